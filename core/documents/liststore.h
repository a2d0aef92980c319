#pragma once

#include "core/documents/listitems.h"
#include "core/base/tablestore.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <QVector>

class QSqlError;

// Table lists: the value lists that list fields offer, each with its items
// (LIST_ITEMS, read and written as ListItems). Every statement on the table
// stands here; a call that fails returns false with the driver's error, and
// the caller shows it.
class ListStore : public TableStore
{
public:
    // One list as the list choosers show it.
    struct Name
    {
        QVariant id;
        QString name; // LIST_NAME
    };

    explicit ListStore(const QSqlDatabase &db = QSqlDatabase::database(QSqlDatabase::defaultConnection, false))
        : TableStore(db)
    {
    }

    // Table lists and its columns, in the schema's order.
    static const TableSchema &schema();

    // Every list's ID and name, in table order.
    bool names(QVector<Name> *names, QSqlError *error = nullptr);
    // The ID of the first list of this name; *found false (id untouched) when
    // no list has it.
    bool idByName(const QString &name, QVariant *id, bool *found, QSqlError *error = nullptr);

    // The items of the list with this ID as ListItems::fromStored() reads them,
    // *isObject as it sets it. No row with the ID: *found false, the items
    // empty and *isObject false. found and isObject may be null.
    bool items(const QVariant &id, ListItems *items, bool *found, bool *isObject, QSqlError *error = nullptr);
    // Stores LIST_ITEMS as given (ListItems::toStored() bytes). *found (may
    // be null) is false when no row has the ID and nothing was stored.
    bool setItems(const QVariant &id, const QVariant &stored, bool *found, QSqlError *error = nullptr);

    // Adds a list without items (ListItems::newListText()); *id is the new row's.
    bool insert(const QString &name, QVariant *id, QSqlError *error = nullptr);
    bool rename(const QVariant &id, const QString &name, QSqlError *error = nullptr);
    bool remove(const QVariant &id, QSqlError *error = nullptr);
};
