#pragma once

#include "core/base/tablestore.h"

#include <QByteArray>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

class ExportFields;
class ExportTemplate;
class QSqlError;

// Every statement on table export (the export templates). Each method returns
// false, with the driver's error in error, when its statement fails; "no such
// row" is told apart through found and is never reported as a failure.
class ExportStore : public TableStore
{
public:
    // One template of the list: its ID and NAME.
    struct Entry
    {
        QVariant id;
        QString name;
    };

    // The columns the template dialog edits, as stored.
    struct Edits
    {
        QString templatePath;
        QVariant fromRow; // null when writing: the stored row number stays
        QVariant toRow;   // the same
        QString dateFormat;
    };

    explicit ExportStore(const QSqlDatabase &db = QSqlDatabase::database(QSqlDatabase::defaultConnection, false));

    // Table export and its columns, in the schema's order.
    static const TableSchema &schema();

    // Every template, in the order the database returns them.
    bool list(QList<Entry> *templates, QSqlError *error = nullptr);
    // The row of id as the export and the import read it; a missing row
    // gives empty values.
    bool read(const QVariant &id, ExportTemplate *result, QSqlError *error = nullptr);
    // TEMPLATE of every row, as stored.
    bool templatePaths(QStringList *paths, QSqlError *error = nullptr);
    // The workbook files of every stored template (an export must never be
    // saved over one), as ExportTemplate::templateFile() gives them.
    bool storedTemplateFiles(QStringList *files, QSqlError *error = nullptr);

    // The edited columns of id; fields is FIELDS as stored.
    bool readEdits(const QVariant &id, Edits *edits, QVariant *fields, bool *found, QSqlError *error = nullptr);
    // FROM_ROW and TO_ROW of id, as stored.
    bool readRows(const QVariant &id, QVariant *fromRow, QVariant *toRow, bool *found, QSqlError *error = nullptr);
    // FIELDS of id; isObject is false when there is no such row (fields then
    // empty) or FIELDS holds no JSON object.
    bool readFields(const QVariant &id, ExportFields *fields, bool *isObject, QSqlError *error = nullptr);

    // A new template of the given name and date format, with the items of a
    // new template, no workbook and rows 2 to 99; id is the new row's.
    bool add(const QString &name, const QString &dateFormat, QVariant *id, QSqlError *error = nullptr);
    bool remove(const QVariant &id, QSqlError *error = nullptr);
    // Writes the edits (and NAME, when name is given) into the row of id.
    bool writeEdits(const QVariant &id, const QString *name, const Edits &edits, QSqlError *error = nullptr);
    bool writeFields(const QVariant &id, const QByteArray &fields, QSqlError *error = nullptr);

};
