/*
 * Gets the raw sqlite3 pointer out of a Qt SQL connection so that SQLite's C API can be called on
 * it.
 */
#include "core/base/sqlitehandle.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

sqlite3 *sqliteHandle(const QSqlDatabase &db)
{
    if (!db.isOpen())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    // A handle with any other type name gives null, so the cast below only ever reads a sqlite3*
    // variant.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.data());
}
