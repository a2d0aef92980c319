#pragma once

// The field values of a document, the text of docs.CONTENT: one ContentEntry
// per field tag, iterated in ascending tag order.
//
//   QSqlRecord row; bool found = false;
//   DocStore().document(id, &row, &found, &error);
//   DocContent content = DocContent::fromStored(row.value("CONTENT"));  // text or blob
//   DocContent fresh = DocContent::skeleton(formFields);                // a new document
//   for (const QString &tag : content.tags()) {
//       ContentEntry e = content.entry(tag);
//       fieldTypeInfo(e.type()).read(e);                  // core/documents/fieldtypes.h
//       e.setText(...); content.setEntry(tag, e);
//   }
//   values.content = content.toText();   // DocStore::Values of an insert or update: indented text
//
// Any key may be missing and reads as empty (empty string, 0, empty array).
// Entries keep every key they were read with; setters change only their own.

#include "core/documents/formfields.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <QVariant>

// A Table value: rows of strings in column order.
class TableValue
{
public:
    TableValue() = default;
    explicit TableValue(const QJsonArray &rows) : array(rows) {}

    int rowCount() const { return array.size(); }
    // The row's cells as text (a non-string cell reads as "").
    QStringList row(int index) const;
    void appendRow(const QStringList &cells);

    const QJsonArray &json() const { return array; }

private:
    QJsonArray array;
};

// One field's value.
class ContentEntry
{
public:
    ContentEntry() = default;
    explicit ContentEntry(const QJsonObject &json) : obj(json) {}

    QString name() const;
    // The FieldType code; 0 when missing or not a number.
    int type() const;
    // "value" as stored (undefined when missing).
    QJsonValue value() const;
    // "value" as text; "" when it is not a string.
    QString text() const;
    // Counter: "value" as a whole number; 0 when it is not an integral JSON
    // number (the empty string of a fresh entry included).
    int counter() const;
    // List: the lists ID, 0 when missing.
    int list() const;
    // Date: the format "value" is written in.
    QString format() const;
    // Date: "value" read with format(), else with "yyyy-MM-dd" (imported
    // documents); a null QDate when neither reads it.
    QDate date() const;
    // text read as date() reads "value" written in format.
    static QDate dateFrom(const QString &text, const QString &format);
    // Table: the ColumnDef array.
    QJsonArray columns() const;
    // Table: true when "value" is an array; anything else must be kept as stored.
    bool hasTable() const { return value().isArray(); }
    TableValue table() const;

    void setValue(const QJsonValue &value);
    void setText(const QString &text);
    void setCounter(int value);
    void setList(int listId);
    // Writes "format" and "value"; a "dd-MM-yyyy" format is stored as "yyyy-MM-dd".
    void setDate(const QDate &date, const QString &format);
    void setTable(const TableValue &table);

    // The format a date entry is saved with.
    static QString storedDateFormat(const QString &format);

    // True when the entry holds nothing the user entered: an empty text, a
    // zero counter, a table without rows, a date that is today (a new
    // document's) or empty.
    bool isBlank(const QDate &today = QDate::currentDate()) const;

    const QJsonObject &json() const { return obj; }

private:
    QJsonObject obj;
};

class DocContent
{
public:
    DocContent() = default;
    explicit DocContent(const QJsonObject &json) : obj(json) {}

    // The column's object; empty (and *isObject false) when it is not a JSON object.
    static DocContent fromStored(const QVariant &column, bool *isObject = nullptr);
    // The fresh content of a document of a type: one entry per field, a later
    // field with the same tag replacing the earlier; Date values are today.
    static DocContent skeleton(const FormFields &fields, const QDate &today = QDate::currentDate());

    // On a change of the document type (this being the new type's fresh
    // content): takes over the values of the previous content's entries
    // whose tag this content has with the same field type. Returns the
    // names of the previous entries whose value has no place here and is
    // not blank, the values the change would lose.
    QStringList takeValuesOf(const DocContent &previous, const QDate &today = QDate::currentDate());

    // Ascending (character code) order.
    QStringList tags() const { return obj.keys(); }
    int count() const { return obj.size(); }
    bool isEmpty() const { return obj.isEmpty(); }
    bool contains(const QString &tag) const { return obj.contains(tag); }
    ContentEntry entry(const QString &tag) const;
    void setEntry(const QString &tag, const ContentEntry &entry);

    // Indented text, as document writers bind it.
    QString toText() const;
    // Compact UTF-8 bytes.
    QByteArray toCompact() const;

    const QJsonObject &json() const { return obj; }

private:
    QJsonObject obj;
};
