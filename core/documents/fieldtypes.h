#pragma once

// What each field type is: one row per FieldType, in the order of the codes.
// Every reader and writer of field values asks the row of a value's type
// instead of switching on the code.
//
//   const FieldTypeInfo &type = fieldTypeInfo(entry.type());   // String's row for an unknown code
//   type.placeholder(tag, FieldValue::of(entry));
//   for (const FieldTypeInfo &row : fieldTypes()) row.name ...
//
// The editors of the widgets are rows of their own, in gui/documents/fieldeditors.h.

#include "core/documents/fieldtype.h"
#include "core/documents/doccontent.h"

#include <QDate>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QVariant>
#include <QVector>

// An entry's value as a reader of many documents has it (a ContentEntry or
// a StoredEntry), for the placeholder and the export.
struct FieldValue
{
    QString format;
    QString text;
    int counter = 0;

    static FieldValue of(const ContentEntry &entry) { return {entry.format(), entry.text(), entry.counter()}; }
    // ContentEntry::date() of the same entry.
    QDate date() const { return ContentEntry::dateFrom(text, format); }
};

// One spreadsheet cell as the import reads it; DocsImport gives its readers.
class ImportedCell
{
public:
    virtual ~ImportedCell() = default;
    // The cell's text as shown.
    virtual QString text() const = 0;
    // The whole number the cell holds; false (and 0) where it holds none
    // (DocsImport::counterValue).
    virtual bool counter(int *number) const = 0;
    // The date the cell gives in the import's date format, null when none.
    virtual QDate date() const = 0;
    // The date as text in format, and such a text read back with format.
    virtual QString dateText(const QDate &date, const QString &format) const = 0;
    virtual QDate readDate(const QString &text, const QString &format) const = 0;
};

// The value an imported cell gives its entry.
struct ImportedValue
{
    QJsonValue value; // a string, or a whole number
    bool hasFormat = false; // the entry gets "format"
    QString format;
    bool readable = true; // false: the cell is one of the import's unreadable cells
};

struct FieldTypeInfo
{
    FieldType type;
    // The type's name in the program ("Строка").
    QString name;
    // The column type box of a Table field offers the type at this place; -1: not offered.
    int columnChoice;
    // Its entries and fields carry "list", the lists ID.
    bool usesList;
    // Printed on a blank as a table of rows.
    bool printsAsTable;
    // The keys of a new document's entry besides "name" and "type".
    void (*startEntry)(QJsonObject &entry, const FieldDef &field, const QDate &today);
    // The empty value an entry added to stored documents gets.
    QJsonValue emptyValue;
    // True when the entry holds nothing the user entered.
    bool (*isBlank)(const ContentEntry &entry, const QDate &today);
    // The value as a QVariant (QString, int, QDate or the rows' QJsonArray),
    // and written back from one.
    QVariant (*read)(const ContentEntry &entry);
    void (*write)(ContentEntry &entry, const QVariant &value);
    // On a change of the document type: the old entry's value in the fresh entry.
    void (*carryValue)(const ContentEntry &old, ContentEntry &fresh);
    // What the tag of an entry of this type is replaced with on a blank or in a text.
    QString (*placeholder)(const QString &tag, const FieldValue &value);
    // The import's value of a cell, for a field with fieldFormat.
    ImportedValue (*import)(const ImportedCell &cell, const QString &fieldFormat);
    // The export's text in the template's date format; false: the export
    // gives the placeholder's text.
    bool (*exportText)(const FieldValue &value, const QString &dateFormat, QString *text);
};

// Every type, row i for code i.
const QVector<FieldTypeInfo> &fieldTypes();
// The row of a stored code. An unknown code (another program's, or a newer
// one's) reads, shows and prints as a String, and is kept as stored.
const FieldTypeInfo &fieldTypeInfo(int code);
bool isFieldTypeCode(int code);
// The program-wide map from a type code to its name, in code order.
extern const QMap<int, QString> fieldTypeNames;
// The types a Table's column may have, in the order its type box offers them.
QVector<const FieldTypeInfo *> tableColumnTypes();
