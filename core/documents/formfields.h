#pragma once

// Field definitions of a document type, the text of forms.FIELDS.
//
//   FormFields ff; bool found = false;
//   FormStore().fields(id, &ff, &found, nullptr, &error);      // FIELDS, text or blob
//   for (const FieldDef &f : ff.fields())
//       if (fieldTypeInfo(f.type()).type == FieldType::Table)
//           for (const ColumnDef &c : f.columns()) c.name(), c.typeId(), c.listId();
//   ff.append(def); ff.replace(i, def); ff.removeAt(i);
//   FormStore().setFields(id, ff.toStored(), &found, &error);  // indented UTF-8 bytes (a blob)
//
// A new type (FormStore::insert) gets FormFields::newTypeText(), tab-indented text.
// Every record keeps the object it was read from: keys it does not know (and
// keys of a field's former type) are carried along when it is written back.

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariant>

// One column of a Table field; all values are stored as strings.
class ColumnDef
{
public:
    ColumnDef() = default;
    explicit ColumnDef(const QJsonObject &json) : obj(json) {}

    QString name() const;
    // "typeID" as a decimal string; a JSON number or a missing key gives 0 (String).
    int typeId() const;
    // "edtColumnW" converted to int (0 for a non-decimal text); notString when
    // the key is missing or not a string.
    int editorWidth(int notString) const;
    // Widths under 10 (-1 included) mean: the header text's width plus 10 pixels.
    static bool isAutomaticWidth(int width) { return width < 10; }
    bool hasListId() const { return obj.contains(QStringLiteral("listID")); }
    // "listID" as text (a number is written in decimal).
    QString listId() const;
    // "listID" as stored, invalid when missing; compares by value with a list's ID.
    QVariant listIdValue() const;

    void setName(const QString &name);
    void setTypeId(int type);
    void setEditorWidth(int width);
    void setListId(const QString &id);
    void removeListId();

    const QJsonObject &json() const { return obj; }

private:
    QJsonObject obj;
};

// One field of a document type.
class FieldDef
{
public:
    FieldDef() = default;
    explicit FieldDef(const QJsonObject &json) : obj(json) {}

    // The date format proposed for a new Date field.
    static QString defaultDateFormat() { return QStringLiteral("dd.MM.yyyy"); }
    // The format a Date value is shown and written in: format, or the default
    // when it is empty (an empty one would show the locale's form).
    static QString dateFormatOrDefault(const QString &format)
    {
        return format.isEmpty() ? defaultDateFormat() : format;
    }

    QString tag() const;
    QString name() const;
    // The FieldType code; 0 (String) when missing or not a number.
    int type() const;
    // List fields: the lists ID, 0 when missing.
    int list() const;
    // Date fields: the Qt date format, empty when missing.
    QString format() const;
    // Table fields: the ColumnDef array as stored.
    QJsonArray content() const;
    QList<ColumnDef> columns() const;

    void setTag(const QString &tag);
    void setName(const QString &name);
    void setType(int type);
    void setList(int listId);
    void setFormat(const QString &format);
    void setContent(const QJsonArray &columns);

    const QJsonObject &json() const { return obj; }

private:
    QJsonObject obj;
};

class FormFields
{
public:
    FormFields() = default;
    explicit FormFields(const QJsonObject &json) : obj(json) {}

    // The column's object; empty (and *isObject false) when it is not a JSON object.
    static FormFields fromStored(const QVariant &column, bool *isObject = nullptr);
    // FIELDS of a new type: the five-line tab-indented text with an empty array.
    static QString newTypeText();

    int count() const;
    FieldDef at(int index) const;
    QList<FieldDef> fields() const;

    void append(const FieldDef &field);
    // False (and nothing changed) when index is outside the array.
    bool replace(int index, const FieldDef &field);
    bool removeAt(int index);

    // The whole object, indented, as UTF-8 bytes (bound as a blob).
    QByteArray toStored() const;
    QByteArray toCompact() const;

    const QJsonObject &json() const { return obj; }

private:
    QJsonArray array() const;

    QJsonObject obj;
};
