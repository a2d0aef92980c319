/*
 * Builds the table of field types that the rest of the program consults instead of switching on a
 * type code. Each row starts from likeString(), which fills every behaviour with the plain-text
 * functions below, and the other types overwrite only the members that differ, using lambdas
 * without captures so they convert to the row's function pointers. fieldTypes() keeps the rows in
 * one static vector whose index is the type code, and fieldTypeInfo(), isFieldTypeCode(),
 * fieldTypeNames and tableColumnTypes() all rely on that.
 */
#include "core/documents/fieldtypes.h"

#include "core/documents/placeholders.h"
#include "core/base/dateformat.h"
#include "core/documents/formfields.h"

#include <QJsonArray>

#include <algorithm>

namespace {

// The key of an entry's stored value, used by the text start and the date start.
const QString kValue = QStringLiteral("value");

// The rows' parts that several types share.

void startText(QJsonObject &entry, const FieldDef &, const QDate &)
{
    entry.insert(kValue, QString());
}

// Undefined, null and empty-string values count as blank; any other value, a number included,
// counts as entered.
bool isBlankText(const ContentEntry &entry, const QDate &)
{
    const QJsonValue v = entry.value();
    return v.isUndefined() || v.isNull() || (v.isString() && v.toString().isEmpty());
}

QVariant readText(const ContentEntry &entry)
{
    return entry.text();
}

void writeText(ContentEntry &entry, const QVariant &value)
{
    entry.setText(value.toString());
}

void keepValue(const ContentEntry &old, ContentEntry &fresh)
{
    fresh.setValue(old.value());
}

QString placeholderText(const QString &, const FieldValue &value)
{
    return value.text;
}

ImportedValue importText(const ImportedCell &cell, const QString &)
{
    ImportedValue imported;
    imported.value = cell.text();
    return imported;
}

bool exportPlaceholder(const FieldValue &, const QString &, QString *)
{
    return false;
}

// The rows of the types: each starts as a String's.

FieldTypeInfo likeString(FieldType type, const QString &name, int columnChoice)
{
    // The order follows FieldTypeInfo's members: neither a list nor a table, a new entry gets an
    // empty "value", stored documents get an empty JSON string, and exportPlaceholder makes the
    // export fall back to the placeholder text.
    return {type, name, columnChoice, false, false,
            startText, QString(), isBlankText, readText, writeText, keepValue,
            placeholderText, importText, exportPlaceholder};
}

FieldTypeInfo stringType()
{
    return likeString(FieldType::String, QStringLiteral("Строка"), 0);
}

FieldTypeInfo listType()
{
    // columnChoice 3 puts List last of the four types a Table column offers.
    FieldTypeInfo row = likeString(FieldType::List, QStringLiteral("Список"), 3);
    row.usesList = true;
    // A new entry copies the field definition's "list" value as it is.
    row.startEntry = [](QJsonObject &entry, const FieldDef &field, const QDate &) {
        entry.insert(QStringLiteral("list"), field.json().value(QStringLiteral("list")));
    };
    return row;
}

FieldTypeInfo counterType()
{
    FieldTypeInfo row = likeString(FieldType::Counter, QStringLiteral("Счетчик"), 2);
    row.isBlank = [](const ContentEntry &entry, const QDate &) {
        const QJsonValue v = entry.value();
        // A zero counter counts as blank only when no non-empty text is stored beside it.
        return entry.counter() == 0 && (!v.isString() || v.toString().isEmpty());
    };
    row.read = [](const ContentEntry &entry) { return QVariant(entry.counter()); };
    row.write = [](ContentEntry &entry, const QVariant &value) { entry.setCounter(value.toInt()); };
    row.placeholder = [](const QString &, const FieldValue &value) { return QString::number(value.counter); };
    row.import = [](const ImportedCell &cell, const QString &) {
        ImportedValue imported;
        int number = 0;
        // A cell without a whole number marks the value unreadable and imports 0.
        imported.readable = cell.counter(&number);
        imported.value = number;
        return imported;
    };
    return row;
}

FieldTypeInfo dateType()
{
    FieldTypeInfo row = likeString(FieldType::Date, QStringLiteral("Дата"), 1);
    row.startEntry = [](QJsonObject &entry, const FieldDef &field, const QDate &today) {
        // An empty format would store the value as "".
        const QString format = FieldDef::dateFormatOrDefault(field.format());
        entry.insert(QStringLiteral("format"), format);
        entry.insert(kValue, today.toString(format));
    };
    row.isBlank = [](const ContentEntry &entry, const QDate &today) {
        // startEntry fills in today, so an entry still holding today counts as blank, as does an
        // empty text.
        return entry.text().isEmpty() || entry.date() == today;
    };
    row.read = [](const ContentEntry &entry) { return QVariant(entry.date()); };
    row.write = [](ContentEntry &entry, const QVariant &value) {
        entry.setValue(value.toDate().toString(FieldDef::dateFormatOrDefault(entry.format())));
    };
    // A date moves into the new field's format; one that does not read stays as written.
    row.carryValue = [](const ContentEntry &old, ContentEntry &fresh) {
        const QDate date = old.date();
        // A day read in the old entry's format is written again in the fresh entry's format; a
        // text that reads as no date is copied unchanged.
        if (date.isValid())
            fresh.setValue(date.toString(FieldDef::dateFormatOrDefault(fresh.format())));
        else
            fresh.setValue(old.value());
    };
    row.placeholder = [](const QString &, const FieldValue &value) { return formatDateLong(value.date()); };
    // Stored in the field's own format when that keeps the day (as the
    // document dialog saves it), so every reader shows the same date; else
    // in "yyyy-MM-dd".
    row.import = [](const ImportedCell &cell, const QString &fieldFormat) {
        const QDate date = cell.date();
        const QString format = ContentEntry::storedDateFormat(fieldFormat);
        const QString dateText = cell.dateText(date, format);
        // The day must survive being written in format and read back; a format that loses part of
        // the date, such as one without a year, fails this, and so does an empty format, and the
        // value then falls back to docsDateFormat while the entry keeps the field's own format.
        const bool keeps = !format.isEmpty() && cell.readDate(dateText, format) == date;
        ImportedValue imported;
        // Every date import gives its entry a format, whichever branch is taken.
        imported.hasFormat = true;
        imported.format = keeps ? format : fieldFormat;
        imported.value = keeps ? dateText : cell.dateText(date, docsDateFormat);
        return imported;
    };
    // Its column holds the dates in the template's format, so that a
    // spreadsheet (and the import) reads them back.
    row.exportText = [](const FieldValue &value, const QString &dateFormat, QString *text) {
        *text = value.date().toString(dateFormat);
        return true;
    };
    return row;
}

FieldTypeInfo tableType()
{
    // -1: a Table column can never itself be a Table.
    FieldTypeInfo row = likeString(FieldType::Table, QStringLiteral("Таблица"), -1);
    row.printsAsTable = true;
    row.startEntry = [](QJsonObject &entry, const FieldDef &field, const QDate &) {
        entry.insert(QStringLiteral("columns"), field.json().value(QStringLiteral("content")));
    };
    // Stored documents that gain a Table entry get an empty array rather than an empty string.
    row.emptyValue = QJsonArray();
    row.isBlank = [](const ContentEntry &entry, const QDate &) {
        const QJsonValue v = entry.value();
        // A non-array value counts as blank when its string is empty; QJsonValue::toString() of a
        // number or object is empty, so those count as blank too.
        return v.isArray() ? v.toArray().isEmpty() : v.toString().isEmpty();
    };
    row.read = [](const ContentEntry &entry) { return QVariant(entry.table().json()); };
    row.write = [](ContentEntry &entry, const QVariant &value) {
        entry.setTable(TableValue(value.toJsonArray()));
    };
    // The blank prints its rows; a text shows the tag.
    row.placeholder = [](const QString &tag, const FieldValue &) { return tag; };
    return row;
}

FieldTypeInfo textType()
{
    return likeString(FieldType::Text, QStringLiteral("Текст"), -1);
}

} // namespace

const QVector<FieldTypeInfo> &fieldTypes()
{
    // The order must match the FieldType codes 0 to 5, because fieldTypeInfo() and
    // isFieldTypeCode() use a code as an index into this vector.
    static const QVector<FieldTypeInfo> rows = {stringType(), listType(), counterType(),
                                                dateType(),   tableType(), textType()};
    return rows;
}

bool isFieldTypeCode(int code)
{
    return code >= 0 && code < fieldTypes().size();
}

const FieldTypeInfo &fieldTypeInfo(int code)
{
    // Any code outside 0 to 5, such as 7 or -1, gets String's row at index 0.
    return fieldTypes().at(isFieldTypeCode(code) ? code : fieldTypeCode(FieldType::String));
}

static QMap<int, QString> namesOfTypes()
{
    QMap<int, QString> names;
    for (const FieldTypeInfo &type : fieldTypes())
        names.insert(fieldTypeCode(type.type), type.name);
    return names;
}

// fieldTypes() builds its rows on its first call, so this map can be filled during static
// initialisation from the rows' names, keyed and ordered by code.
const QMap<int, QString> fieldTypeNames = namesOfTypes();

QVector<const FieldTypeInfo *> tableColumnTypes()
{
    QVector<const FieldTypeInfo *> offered;
    for (const FieldTypeInfo &type : fieldTypes()) {
        // Types with -1 are left out; with String 0, Date 1, Counter 2 and List 3 the result is
        // String, Date, Counter, List.
        if (type.columnChoice >= 0)
            offered.append(&type);
    }
    // The pointers point into the static vector, so they stay valid for the whole run.
    std::sort(offered.begin(), offered.end(), [](const FieldTypeInfo *a, const FieldTypeInfo *b) {
        return a->columnChoice < b->columnChoice;
    });
    return offered;
}
