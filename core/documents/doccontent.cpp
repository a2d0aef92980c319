/*
 * Keeps a document's field values as JSON objects and reads or writes them by key, so any key the
 * code does not touch survives a round trip. TableValue stores each row as a JSON array of
 * strings, ContentEntry reads one field's keys with empty or zero defaults, and DocContent maps
 * field tags to entries. Work that depends on the field type (the starting value, blankness,
 * carrying a value across a type change) is handed to fieldTypeInfo(type). A new document starts
 * from skeleton(), and takeValuesOf() then fills it from the content of the previous type.
 */
#include "core/documents/doccontent.h"
#include "core/base/dateformat.h"

#include "core/documents/fieldtypes.h"
#include "core/documents/jsoncolumn.h"

#include <cmath>
#include <limits>

namespace {
// Every getter and setter below uses these keys, so an entry written here reads back under the
// same names.
const QString kName = QStringLiteral("name");
const QString kType = QStringLiteral("type");
const QString kValue = QStringLiteral("value");
const QString kList = QStringLiteral("list");
const QString kFormat = QStringLiteral("format");
const QString kColumns = QStringLiteral("columns");
}

// TableValue

QStringList TableValue::row(int index) const
{
    QStringList cells;
    // An index out of range gives an undefined value, which converts to an empty array, so the
    // result is an empty list.
    const QJsonArray row = array.at(index).toArray();
    for (const QJsonValue &cell : row)
        cells.append(cell.toString());
    return cells;
}

void TableValue::appendRow(const QStringList &cells)
{
    array.append(QJsonArray::fromStringList(cells));
}

// ContentEntry

QString ContentEntry::name() const
{
    return obj.value(kName).toString();
}

int ContentEntry::type() const
{
    return obj.value(kType).toInt(0);
}

QJsonValue ContentEntry::value() const
{
    return obj.value(kValue);
}

QString ContentEntry::text() const
{
    return value().toString();
}

int ContentEntry::counter() const
{
    const QJsonValue v = value();
    if (!v.isDouble())
        return 0;
    const double d = v.toDouble();
    // A JSON number is a double, so only whole values inside the int range are accepted: 3.0 gives
    // 3, while 2.5 (trunc 2 differs) and 3e10 (above the int maximum) both give 0. A NaN also
    // fails the trunc comparison and gives 0.
    if (std::trunc(d) != d || d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
        return 0;
    return int(d);
}

int ContentEntry::list() const
{
    return obj.value(kList).toInt(0);
}

QString ContentEntry::format() const
{
    return obj.value(kFormat).toString();
}

QDate ContentEntry::date() const
{
    return dateFrom(text(), format());
}

// The entry's own format is tried first; docsDateFormat is the fallback for text that does not
// match it, or when no format is stored.
QDate ContentEntry::dateFrom(const QString &text, const QString &format)
{
    QDate date;
    if (!format.isEmpty())
        date = QDate::fromString(text, format);
    if (!date.isValid())
        date = QDate::fromString(text, docsDateFormat);
    return date;
}

QJsonArray ContentEntry::columns() const
{
    return obj.value(kColumns).toArray();
}

TableValue ContentEntry::table() const
{
    return TableValue(value().toArray());
}

void ContentEntry::setValue(const QJsonValue &v)
{
    obj.insert(kValue, v);
}

void ContentEntry::setText(const QString &text)
{
    obj.insert(kValue, text);
}

void ContentEntry::setCounter(int v)
{
    obj.insert(kValue, v);
}

void ContentEntry::setList(int listId)
{
    obj.insert(kList, listId);
}

QString ContentEntry::storedDateFormat(const QString &format)
{
    // Only this one format is rewritten; any other format is stored unchanged.
    return format == QLatin1String("dd-MM-yyyy") ? docsDateFormat : format;
}

void ContentEntry::setDate(const QDate &date, const QString &format)
{
    // "format" and "value" are written with the same stored format, so date() can read the value
    // back through format().
    const QString stored = storedDateFormat(format);
    obj.insert(kFormat, stored);
    obj.insert(kValue, date.toString(stored));
}

void ContentEntry::setTable(const TableValue &table)
{
    obj.insert(kValue, table.json());
}

bool ContentEntry::isBlank(const QDate &today) const
{
    return fieldTypeInfo(type()).isBlank(*this, today);
}

// DocContent

DocContent DocContent::fromStored(const QVariant &column, bool *isObject)
{
    return DocContent(readJsonObject(column, isObject));
}

DocContent DocContent::skeleton(const FormFields &fields, const QDate &today)
{
    QJsonObject content;
    // insert() replaces an existing key, so a later field with an earlier field's tag takes over
    // its entry.
    for (const FieldDef &field : fields.fields()) {
        const QJsonObject &def = field.json();
        const int type = field.type();
        QJsonObject entry;
        // insert() of an undefined value (a missing key) adds nothing.
        entry.insert(kName, def.value(kName));
        entry.insert(kType, type);
        // The type fills in its starting value, for example today for a Date.
        fieldTypeInfo(type).startEntry(entry, field, today);
        content.insert(field.tag(), entry);
    }
    return DocContent(content);
}

QStringList DocContent::takeValuesOf(const DocContent &previous, const QDate &today)
{
    QStringList lost;
    for (const QString &tag : previous.tags()) {
        const ContentEntry old = previous.entry(tag);
        ContentEntry fresh = entry(tag);
        // The tag must exist here as an object and have the same field type as the old entry;
        // otherwise the old value has nowhere to go.
        const bool fits = obj.value(tag).isObject() && fresh.type() == old.type();
        if (!fits) {
            // A blank old value is not reported, because dropping it loses nothing.
            if (!old.isBlank(today))
                lost << old.name();
            continue;
        }
        // With no stored value, fresh keeps the starting value that skeleton() gave it.
        if (old.value().isUndefined())
            continue;
        fieldTypeInfo(fresh.type()).carryValue(old, fresh);
        // entry() returns a copy, so the changed entry must be written back.
        setEntry(tag, fresh);
    }
    return lost;
}

ContentEntry DocContent::entry(const QString &tag) const
{
    return ContentEntry(obj.value(tag).toObject());
}

void DocContent::setEntry(const QString &tag, const ContentEntry &entry)
{
    obj.insert(tag, entry.json());
}

QString DocContent::toText() const
{
    return indentedJsonText(obj);
}

QByteArray DocContent::toCompact() const
{
    return compactJson(obj);
}
