/*
 * Keeps at most one write transaction per object. begin opens it with BEGIN IMMEDIATE and commit
 * ends it; rollback, which the destructor also runs, undoes it only while open is true.
 */
#include "core/base/writetransaction.h"

#include "core/base/database.h"
#include "core/base/logging.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {

bool runOn(const QSqlDatabase &db, const QString &sql, QSqlError *error)
{
    QSqlQuery query(db);
    return runStatement(query, sql, {}, error);
}

} // namespace

bool WriteTransaction::begin(QSqlError *error)
{
    // A transaction still open is rolled back first, so a second begin starts afresh instead of
    // nesting.
    rollback();
    open = runOn(db, QStringLiteral("BEGIN IMMEDIATE"), error);
    return open;
}

bool WriteTransaction::commit(QSqlError *error)
{
    if (!open)
        return false;
    if (runOn(db, QStringLiteral("COMMIT"), error)) {
        open = false;
        return true;
    }
    // After a failed COMMIT, open is still true, so the transaction is rolled back here before
    // false is returned.
    rollback();
    return false;
}

void WriteTransaction::rollback()
{
    if (!open)
        return;
    // open is cleared before ROLLBACK runs, so a failed rollback is only logged and never tried
    // again.
    open = false;
    QSqlError error;
    if (!runOn(db, QStringLiteral("ROLLBACK"), &error))
        qCDebug(velorixLog) << "Unable to roll back" << error.text();
}
