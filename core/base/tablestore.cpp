/*
 * Runs the per-table stores' statements on their connection through runStatement. Every entry
 * point goes through run, which records the SQL for lastQuery before running it, so even a failed
 * statement can be logged. readValue builds on readRow; the other entry points each make their own
 * query.
 */
#include "core/base/tablestore.h"

#include "core/base/database.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

bool TableStore::run(QSqlQuery &query, const QString &sql, const QVariantList &values, QSqlError *error) const
{
    // statement is mutable so that these const methods can record it, and it is set before running
    // so that a failure still reports this statement.
    statement = sql;
    return runStatement(query, sql, values, error);
}

bool TableStore::select(QSqlQuery *query, const QString &sql, const QVariantList &values, QSqlError *error) const
{
    *query = QSqlQuery(db);
    return run(*query, sql, values, error);
}

bool TableStore::readRow(const QString &sql, const QVariantList &values, QSqlRecord *row, bool *found,
                         QSqlError *error) const
{
    QSqlQuery query(db);
    if (!run(query, sql, values, error))
        return false;
    const bool hasRow = query.next();
    *row = hasRow ? query.record() : QSqlRecord();
    setFlag(found, hasRow);
    return true;
}

bool TableStore::readValue(const QString &sql, const QVariantList &values, QVariant *value, bool *found,
                           QSqlError *error) const
{
    QSqlRecord row;
    bool hasRow = false;
    if (!readRow(sql, values, &row, &hasRow, error))
        return false;
    if (hasRow)
        *value = row.value(0);
    setFlag(found, hasRow);
    return true;
}

bool TableStore::change(const QString &sql, const QVariantList &values, bool *found, QSqlError *error) const
{
    QSqlQuery query(db);
    if (!run(query, sql, values, error))
        return false;
    // A statement that matched no row still succeeds, so found false separates a missing row from
    // a failed statement, which returns false instead.
    setFlag(found, query.numRowsAffected() > 0);
    return true;
}

bool TableStore::insertRow(const QString &sql, const QVariantList &values, QVariant *id, QSqlError *error) const
{
    QSqlQuery query(db);
    if (!run(query, sql, values, error))
        return false;
    *id = query.lastInsertId();
    return true;
}
