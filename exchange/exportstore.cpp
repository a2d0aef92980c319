/*
 * Reads and changes rows of the export table on the store's connection; every statement goes
 * through TableStore's run, which fills error when it fails. The readers differ in the columns
 * they return and in how they report a missing row. read and readFields return true with defaults,
 * while readEdits and readRows set found. list and templatePaths clear their output only after the
 * query ran, then also depend on rowsReadToEnd.
 */
#include "exchange/exportstore.h"

#include "app/database.h"
#include "exchange/exportfields.h"
#include "exchange/exporttemplate.h"

#include <QSqlError>
#include <QSqlQuery>

ExportStore::ExportStore(const QSqlDatabase &db)
    : TableStore(db)
{
}

bool ExportStore::list(QList<Entry> *templates, QSqlError *error)
{
    QSqlQuery query(db);
    if (!run(query, QStringLiteral("SELECT * FROM export;"), {}, error))
        return false;
    templates->clear();
    while (query.next())
        *templates << Entry{query.value(QStringLiteral("ID")), query.value(QStringLiteral("NAME")).toString()};
    return rowsReadToEnd(query, error);
}

bool ExportStore::read(const QVariant &id, ExportTemplate *result, QSqlError *error)
{
    QSqlQuery query(db);
    if (!run(
            query,
            QStringLiteral("SELECT FIELDS, TEMPLATE, FROM_ROW, TO_ROW, DATE_FORMAT, NAME FROM export WHERE ID = :Id"),
            {id}, error))
        return false;
    *result = ExportTemplate();
    // With no row for the id, the result is a default template carrying only the id, and the call
    // still returns true.
    result->id = id;
    if (query.next()) {
        result->fields = ExportFields::fromStored(query.value(0));
        result->templatePath = query.value(1).toString();
        result->fromRow = query.value(2).toInt();
        result->toRow = query.value(3).toInt();
        result->dateFormat = query.value(4).toString();
        result->name = query.value(5).toString();
    }
    return true;
}

bool ExportStore::templatePaths(QStringList *paths, QSqlError *error)
{
    QSqlQuery query(db);
    if (!run(query, QStringLiteral("SELECT TEMPLATE FROM export"), {}, error))
        return false;
    paths->clear();
    while (query.next())
        *paths << query.value(0).toString();
    return rowsReadToEnd(query, error);
}

bool ExportStore::readEdits(const QVariant &id, Edits *edits, QVariant *fields, bool *found, QSqlError *error)
{
    QSqlQuery query(db);
    if (!run(
            query,
            QStringLiteral("SELECT FIELDS, TEMPLATE, FROM_ROW, TO_ROW, DATE_FORMAT FROM export WHERE ID = :Id"),
            {id}, error))
        return false;
    *found = query.next();
    // The row bounds stay QVariants and are not converted to int, so the caller gets the column
    // values as read.
    if (*found) {
        *fields = query.value(0);
        *edits = Edits{query.value(1).toString(), query.value(2), query.value(3), query.value(4).toString()};
    }
    return true;
}

bool ExportStore::readRows(const QVariant &id, QVariant *fromRow, QVariant *toRow, bool *found, QSqlError *error)
{
    QSqlQuery query(db);
    if (!run(query, QStringLiteral("SELECT FROM_ROW, TO_ROW FROM export WHERE ID = :Id"), {id}, error))
        return false;
    *found = query.next();
    if (*found) {
        *fromRow = query.value(0);
        *toRow = query.value(1);
    }
    return true;
}

bool ExportStore::readFields(const QVariant &id, ExportFields *fields, bool *isObject, QSqlError *error)
{
    QSqlQuery query(db);
    if (!run(query, QStringLiteral("SELECT FIELDS FROM export WHERE ID = :Id"), {id}, error))
        return false;
    *isObject = false;
    // When no row exists, isObject stays false and fields is left unchanged.
    if (query.next())
        *fields = ExportFields::fromStored(query.value(0), isObject);
    return true;
}

bool ExportStore::add(const QString &name, const QString &dateFormat, QVariant *id, QSqlError *error)
{
    QSqlQuery query(db);
    // TO_ROW is bound as text.
    if (!run(query,
                      QStringLiteral("INSERT INTO export (NAME, FIELDS, TYPE, TEMPLATE, FROM_ROW, TO_ROW, DATE_FORMAT) "
                                     "VALUES (:Name, :Fields, :Type, :Template, :From, :To, :DateFormat)"),
                      {name, ExportFields::newTemplateText(), 0, QString(""), 2, QStringLiteral("99"), dateFormat},
                      error))
        return false;
    *id = query.lastInsertId();
    return true;
}

bool ExportStore::remove(const QVariant &id, QSqlError *error)
{
    QSqlQuery query(db);
    return run(query, QStringLiteral("DELETE FROM export WHERE ID = :Id"), {id}, error);
}

bool ExportStore::writeEdits(const QVariant &id, const QString *name, const Edits &edits, QSqlError *error)
{
    // The value list follows the placeholders' order, with the name in both or in neither. A null
    // fromRow or toRow keeps the stored bound through COALESCE.
    QVariantList values;
    if (name)
        values << *name;
    values << edits.templatePath << edits.fromRow << edits.toRow << edits.dateFormat << id;
    const QString sql = QStringLiteral("UPDATE export SET ") + (name ? QStringLiteral("NAME = :Name, ") : QString())
        + QStringLiteral("TEMPLATE = :Template, FROM_ROW = COALESCE(:From, FROM_ROW), "
                         "TO_ROW = COALESCE(:To, TO_ROW), DATE_FORMAT = :DateFormat WHERE ID = :Id");
    QSqlQuery query(db);
    return run(query, sql, values, error);
}

bool ExportStore::writeFields(const QVariant &id, const QByteArray &fields, QSqlError *error)
{
    QSqlQuery query(db);
    // The FIELDS bytes are written as given, with no check of their content.
    return run(query, QStringLiteral("UPDATE export SET FIELDS = :Items WHERE ID = :Id"), {fields, id},
                        error);
}
