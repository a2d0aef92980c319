/*
 * Holds the SQL of table lists and runs each statement through the TableStore helpers, binding
 * values by position in the order of the ? marks. Reading items hands the LIST_ITEMS column to
 * ListItems through readRecord. Writing stores the caller's value as given, so the caller decides
 * between text and blob.
 */
#include "core/documents/liststore.h"

#include "core/base/database.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {

const QString kSelectNames = QStringLiteral("SELECT ID, LIST_NAME FROM lists");
// There is no ORDER BY or LIMIT, so which row counts as first among lists of one name is the order
// the database returns.
const QString kSelectIdByName = QStringLiteral("SELECT ID FROM lists WHERE LIST_NAME = ?");
const QString kSelectItems = QStringLiteral("SELECT LIST_ITEMS FROM lists WHERE ID = ?");
const QString kUpdateItems = QStringLiteral("UPDATE lists SET LIST_ITEMS = ? WHERE ID = ?");
const QString kInsert = QStringLiteral("INSERT INTO lists (LIST_NAME, LIST_ITEMS) VALUES (?, ?)");
const QString kRename = QStringLiteral("UPDATE lists SET LIST_NAME = ? WHERE ID = ?");
const QString kDelete = QStringLiteral("DELETE FROM lists WHERE ID = ?");

} // namespace

const TableSchema &ListStore::schema()
{
    static const TableSchema lists = {"lists", {"ID", "LIST_NAME", "LIST_ITEMS"}};
    return lists;
}

bool ListStore::names(QVector<Name> *names, QSqlError *error)
{
    QSqlQuery query(db);
    if (!run(query, kSelectNames, {}, error))
        return false;
    names->clear();
    // names is cleared only after the query has run, so a failed statement leaves the caller's
    // vector as it was.
    while (query.next())
        names->append({query.value(0), query.value(1).toString()});
    // next() returns false both at the end of the rows and on a failure, so the result comes from
    // rowsReadToEnd rather than true.
    return rowsReadToEnd(query, error);
}

bool ListStore::idByName(const QString &name, QVariant *id, bool *found, QSqlError *error)
{
    return readValue(kSelectIdByName, {name}, id, found, error);
}

bool ListStore::items(const QVariant &id, ListItems *items, bool *found, bool *isObject, QSqlError *error)
{
    return readRecord(kSelectItems, id, items, found, isObject, error);
}

bool ListStore::setItems(const QVariant &id, const QVariant &stored, bool *found, QSqlError *error)
{
    // Bound as {stored, id}, the new value first, to match the marks of SET LIST_ITEMS = ? WHERE
    // ID = ?.
    return change(kUpdateItems, {stored, id}, found, error);
}

bool ListStore::insert(const QString &name, QVariant *id, QSqlError *error)
{
    // A new row starts with the tab-indented empty-list text, bound as a string.
    return insertRow(kInsert, {name, ListItems::newListText()}, id, error);
}

bool ListStore::rename(const QVariant &id, const QString &name, QSqlError *error)
{
    // found is passed as null, so this call does not report whether the ID matched a row.
    return change(kRename, {name, id}, nullptr, error);
}

bool ListStore::remove(const QVariant &id, QSqlError *error)
{
    return change(kDelete, {id}, nullptr, error);
}
