/*
 * Wraps the JSON object stored in a form type's FIELDS. FormFields holds the top object and its
 * "fields" array, each element is read as a FieldDef, and a Table field's "content" array is read
 * as ColumnDefs. Every getter reads the kept object again on each call, and every setter inserts
 * into it, so keys no accessor knows stay in place. Objects come in through readJsonObject() and
 * go out through indentedJson() or compactJson(). Array edits copy the array out, change it and
 * insert it back.
 */
#include "core/documents/formfields.h"

#include "core/documents/jsoncolumn.h"

namespace {
const QString kFields = QStringLiteral("fields");
const QString kTag = QStringLiteral("tag");
const QString kName = QStringLiteral("name");
const QString kType = QStringLiteral("type");
const QString kList = QStringLiteral("list");
const QString kFormat = QStringLiteral("format");
const QString kContent = QStringLiteral("content");
const QString kTypeId = QStringLiteral("typeID");
const QString kWidth = QStringLiteral("edtColumnW");
const QString kListId = QStringLiteral("listID");
}

// ColumnDef

QString ColumnDef::name() const
{
    return obj.value(kName).toString();
}

int ColumnDef::typeId() const
{
    // The value must be a JSON string: toString() gives empty text for a number, and toInt() of
    // empty or non-decimal text is 0, so "3" gives 3 while 3 gives 0.
    return obj.value(kTypeId).toString().toInt();
}

int ColumnDef::editorWidth(int notString) const
{
    const QJsonValue width = obj.value(kWidth);
    // "120" gives 120 and "wide" gives 0; the number 120, or a missing key, gives notString.
    return width.isString() ? width.toString().toInt() : notString;
}

QString ColumnDef::listId() const
{
    // Going through QVariant writes a JSON number as decimal text; a missing key gives empty text.
    return obj.value(kListId).toVariant().toString();
}

QVariant ColumnDef::listIdValue() const
{
    const QJsonValue id = obj.value(kListId);
    // A missing key gives an invalid QVariant, so callers can tell it apart from any stored value.
    return id.isUndefined() ? QVariant() : id.toVariant();
}

void ColumnDef::setName(const QString &name)
{
    obj.insert(kName, name);
}

void ColumnDef::setTypeId(int type)
{
    // Stored as decimal text, the form typeId() parses back.
    obj.insert(kTypeId, QString::number(type));
}

void ColumnDef::setEditorWidth(int width)
{
    // Decimal text again, since editorWidth() reads only a string.
    obj.insert(kWidth, QString::number(width));
}

void ColumnDef::setListId(const QString &id)
{
    obj.insert(kListId, id);
}

void ColumnDef::removeListId()
{
    obj.remove(kListId);
}

// FieldDef

QString FieldDef::tag() const
{
    return obj.value(kTag).toString();
}

QString FieldDef::name() const
{
    return obj.value(kName).toString();
}

int FieldDef::type() const
{
    // Unlike ColumnDef's "typeID", this is a JSON number; a missing key or a non-number gives 0.
    return obj.value(kType).toInt(0);
}

int FieldDef::list() const
{
    return obj.value(kList).toInt(0);
}

QString FieldDef::format() const
{
    return obj.value(kFormat).toString();
}

QJsonArray FieldDef::content() const
{
    // A missing key or a value that is not an array gives an empty array.
    return obj.value(kContent).toArray();
}

QList<ColumnDef> FieldDef::columns() const
{
    QList<ColumnDef> result;
    const QJsonArray array = content();
    // An element that is not an object becomes a ColumnDef with an empty object.
    for (const QJsonValue &column : array)
        result.append(ColumnDef(column.toObject()));
    return result;
}

void FieldDef::setTag(const QString &tag)
{
    obj.insert(kTag, tag);
}

void FieldDef::setName(const QString &name)
{
    obj.insert(kName, name);
}

void FieldDef::setType(int type)
{
    // Stored as a JSON number, the form type() reads.
    obj.insert(kType, type);
}

void FieldDef::setList(int listId)
{
    obj.insert(kList, listId);
}

void FieldDef::setFormat(const QString &format)
{
    obj.insert(kFormat, format);
}

void FieldDef::setContent(const QJsonArray &columns)
{
    obj.insert(kContent, columns);
}

// FormFields

FormFields FormFields::fromStored(const QVariant &column, bool *isObject)
{
    // isObject may be null; readJsonObject() writes it only when given.
    return FormFields(readJsonObject(column, isObject));
}

QString FormFields::newTypeText()
{
    // Fixed text holding the "fields" key and an empty array. It is a QString (a text column),
    // while toStored() gives bytes.
    return QStringLiteral("{\n\t\"fields\":\n\t\t[\n\t\t]\n}");
}

QJsonArray FormFields::array() const
{
    // A copy of the array on each call, so count(), at() and fields() each re-read the object.
    return obj.value(kFields).toArray();
}

int FormFields::count() const
{
    return array().size();
}

FieldDef FormFields::at(int index) const
{
    // QJsonArray::at() gives Undefined for an index out of range, which toObject() turns into an
    // empty FieldDef.
    return FieldDef(array().at(index).toObject());
}

QList<FieldDef> FormFields::fields() const
{
    QList<FieldDef> result;
    const QJsonArray fields = array();
    for (const QJsonValue &field : fields)
        result.append(FieldDef(field.toObject()));
    return result;
}

void FormFields::append(const FieldDef &field)
{
    // The field's whole object is stored, with any keys FieldDef does not read.
    appendArrayElement(obj, kFields, field.json());
}

bool FormFields::replace(int index, const FieldDef &field)
{
    // An index outside the array returns false and leaves obj unchanged.
    return replaceArrayElement(obj, kFields, index, field.json());
}

bool FormFields::removeAt(int index)
{
    return removeArrayElement(obj, kFields, index);
}

QByteArray FormFields::toStored() const
{
    return indentedJson(obj);
}

QByteArray FormFields::toCompact() const
{
    return compactJson(obj);
}
