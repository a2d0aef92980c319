#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

class QSqlError;
class QSqlQuery;
class QSqlRecord;

// A table of resources/schema.sql as the program reads and writes it: its
// name and its columns in the schema's order. Each store gives its own
// (DocStore::schema(), ...); the archive requires them of a database it restores.
struct TableSchema
{
    const char *name;
    QStringList columns;
};

// The common part of the per-table stores: the connection they run on, the
// shapes of their statements, and the statement the last call ran, kept for
// the caller's log (as QSqlQuery::lastQuery() was).
class TableStore
{
public:
    const QString &lastQuery() const { return statement; }

protected:
    explicit TableStore(const QSqlDatabase &db) : db(db) {}

    // Prepares sql on query, binds values in order and runs it forward-only;
    // false with the driver's error in *error when either step fails.
    bool run(QSqlQuery &query, const QString &sql, const QVariantList &values, QSqlError *error) const;

    // Runs sql as run() does, on *query made anew on the connection.
    bool select(QSqlQuery *query, const QString &sql, const QVariantList &values, QSqlError *error) const;

    // The first row; an empty record (*found false) when there is none.
    // found may be null.
    bool readRow(const QString &sql, const QVariantList &values, QSqlRecord *row, bool *found,
                 QSqlError *error) const;

    // The first column of the first row; *found false (value untouched) when
    // there is no row. found may be null.
    bool readValue(const QString &sql, const QVariantList &values, QVariant *value, bool *found,
                   QSqlError *error) const;

    // A JSON column of the row with id, read by Record::fromStored() (*isObject
    // as it sets it); no row: *found false, an empty record, *isObject false.
    template <class Record>
    bool readRecord(const QString &sql, const QVariant &id, Record *record, bool *found, bool *isObject,
                    QSqlError *error) const
    {
        QVariant column;
        bool hasRow = false;
        if (!readValue(sql, {id}, &column, &hasRow, error))
            return false;
        bool object = false;
        *record = hasRow ? Record::fromStored(column, &object) : Record();
        setFlag(found, hasRow);
        setFlag(isObject, object);
        return true;
    }

    // An UPDATE or DELETE; *found (may be null) false when it touched no row.
    bool change(const QString &sql, const QVariantList &values, bool *found, QSqlError *error) const;
    // An INSERT; *id is the new row's.
    bool insertRow(const QString &sql, const QVariantList &values, QVariant *id, QSqlError *error) const;

    // Sets *flag when the caller asked for it.
    static void setFlag(bool *flag, bool value)
    {
        if (flag)
            *flag = value;
    }

    QSqlDatabase db;

private:
    mutable QString statement;
};
