/*
 * Reads and writes rows of the export table through the query helpers of TableStore, binding every
 * value as a parameter. Each method returns false when its query fails, and passes that helper's
 * error back. Lists are cleared only after their query has run.
 */
#include "core/exchange/exportstore.h"

#include "core/base/database.h"
#include "core/base/programfolder.h"
#include "core/exchange/exportfields.h"
#include "core/exchange/exporttemplate.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

ExportStore::ExportStore(const QSqlDatabase &db)
    : TableStore(db)
{
}

const TableSchema &ExportStore::schema()
{
    // Built once, on the first call, and shared by every store.
    static const TableSchema exportTable = {
        "export", {"ID", "NAME", "FIELDS", "TYPE", "TEMPLATE", "FROM_ROW", "TO_ROW", "DATE_FORMAT"}};
    return exportTable;
}

bool ExportStore::list(QList<Entry> *templates, QSqlError *error)
{
    QSqlQuery query(db);
    if (!run(query, QStringLiteral("SELECT * FROM export;"), {}, error))
        return false;
    // A failed query returns before this point, so the caller's list is left as it was.
    templates->clear();
    while (query.next())
        *templates << Entry{query.value(QStringLiteral("ID")), query.value(QStringLiteral("NAME")).toString()};
    // Rows already appended stay in the list even when reading the rest fails.
    return rowsReadToEnd(query, error);
}

bool ExportStore::read(const QVariant &id, ExportTemplate *result, QSqlError *error)
{
    QSqlRecord row;
    bool found = false;
    if (!readRow(QStringLiteral("SELECT FIELDS, TEMPLATE, FROM_ROW, TO_ROW, DATE_FORMAT, NAME FROM export WHERE ID = ?"),
                 {id}, &row, &found, error))
        return false;
    *result = ExportTemplate();
    result->id = id;
    if (found) {
        // Indices follow the SELECT order, with NAME last.
        result->fields = ExportFields::fromStored(row.value(0));
        result->templatePath = row.value(1).toString();
        // A NULL row bound reads as 0.
        result->fromRow = row.value(2).toInt();
        result->toRow = row.value(3).toInt();
        result->dateFormat = row.value(4).toString();
        result->name = row.value(5).toString();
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

bool ExportStore::storedTemplateFiles(QStringList *files, QSqlError *error)
{
    QStringList paths;
    if (!templatePaths(&paths, error))
        return false;
    files->clear();
    for (const QString &path : qAsConst(paths)) {
        const QString file = programFilePath(path);
        // A path for which programFilePath gives empty text is left out.
        if (!file.isEmpty())
            *files << file;
    }
    return true;
}

bool ExportStore::readEdits(const QVariant &id, Edits *edits, QVariant *fields, bool *found, QSqlError *error)
{
    QSqlRecord row;
    if (!readRow(QStringLiteral("SELECT FIELDS, TEMPLATE, FROM_ROW, TO_ROW, DATE_FORMAT FROM export WHERE ID = ?"),
                 {id}, &row, found, error))
        return false;
    if (*found) {
        *fields = row.value(0);
        *edits = Edits{row.value(1).toString(), row.value(2), row.value(3), row.value(4).toString()};
    }
    return true;
}

bool ExportStore::readRows(const QVariant &id, QVariant *fromRow, QVariant *toRow, bool *found, QSqlError *error)
{
    QSqlRecord row;
    if (!readRow(QStringLiteral("SELECT FROM_ROW, TO_ROW FROM export WHERE ID = ?"), {id}, &row, found, error))
        return false;
    // When no row matches, fromRow and toRow are left untouched.
    if (*found) {
        *fromRow = row.value(0);
        *toRow = row.value(1);
    }
    return true;
}

bool ExportStore::readFields(const QVariant &id, ExportFields *fields, bool *isObject, QSqlError *error)
{
    return readRecord(QStringLiteral("SELECT FIELDS FROM export WHERE ID = ?"), id, fields, nullptr, isObject, error);
}

bool ExportStore::add(const QString &name, const QString &dateFormat, QVariant *id, QSqlError *error)
{
    // TO_ROW is bound as text.
    return insertRow(QStringLiteral("INSERT INTO export (NAME, FIELDS, TYPE, TEMPLATE, FROM_ROW, TO_ROW, DATE_FORMAT) "
                                    "VALUES (?, ?, ?, ?, ?, ?, ?)"),
                     {name, ExportFields::newTemplateText(), 0, QString(""), 2, QStringLiteral("99"), dateFormat}, id,
                     error);
}

bool ExportStore::remove(const QVariant &id, QSqlError *error)
{
    return change(QStringLiteral("DELETE FROM export WHERE ID = ?"), {id}, nullptr, error);
}

bool ExportStore::writeEdits(const QVariant &id, const QString *name, const Edits &edits, QSqlError *error)
{
    QVariantList values;
    // The bound values must follow the placeholders: NAME first only when a name is given, then
    // the edits, then the ID last.
    if (name)
        values << *name;
    values << edits.templatePath << edits.fromRow << edits.toRow << edits.dateFormat << id;
    const QString sql = QStringLiteral("UPDATE export SET ") + (name ? QStringLiteral("NAME = ?, ") : QString())
        + QStringLiteral("TEMPLATE = ?, FROM_ROW = COALESCE(?, FROM_ROW), "
                         "TO_ROW = COALESCE(?, TO_ROW), DATE_FORMAT = ? WHERE ID = ?");
    return change(sql, values, nullptr, error);
}

bool ExportStore::writeFields(const QVariant &id, const QByteArray &fields, QSqlError *error)
{
    return change(QStringLiteral("UPDATE export SET FIELDS = ? WHERE ID = ?"), {fields, id}, nullptr, error);
}
