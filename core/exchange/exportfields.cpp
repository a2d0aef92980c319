/*
 * Keeps the items in one JSON object whose "items" array holds {"col", "tag"} objects. Each reader
 * looks the array up again, so an edit is visible at once. The edits hand the object and the
 * "items" key to the array helpers of jsoncolumn.h.
 */
#include "core/exchange/exportfields.h"

#include "core/documents/jsoncolumn.h"

#include <QJsonArray>

namespace {
const QString kItems = QStringLiteral("items");
const QString kCol = QStringLiteral("col");
const QString kTag = QStringLiteral("tag");
} // namespace

ExportItem ExportItem::newItem()
{
    return {QStringLiteral("колонка excel"), QStringLiteral("#TAG")};
}

QJsonObject ExportItem::json() const
{
    return QJsonObject{{kCol, col}, {kTag, tag}};
}

ExportFields ExportFields::fromStored(const QVariant &column, bool *isObject)
{
    return ExportFields(readJsonObject(column, isObject));
}

QString ExportFields::newTemplateText()
{
    return QStringLiteral("{\n\t\"items\":\n\t\t[\n\t\t]\n}");
}

int ExportFields::count() const
{
    // A missing or non-array "items" member gives an empty array, so the count is 0.
    return obj.value(kItems).toArray().size();
}

ExportItem ExportFields::at(int index) const
{
    // An index outside the array gives an undefined value, which reads as an empty object and so
    // as an item with empty col and tag.
    const QJsonObject item = obj.value(kItems).toArray().at(index).toObject();
    return {item.value(kCol).toString(), item.value(kTag).toString()};
}

void ExportFields::append(const ExportItem &item)
{
    appendArrayElement(obj, kItems, item.json());
}

bool ExportFields::replace(int index, const ExportItem &item)
{
    return replaceArrayElement(obj, kItems, index, item.json());
}

bool ExportFields::removeAt(int index)
{
    return removeArrayElement(obj, kItems, index);
}

QByteArray ExportFields::toCompact() const
{
    return compactJson(obj);
}

QByteArray ExportFields::toIndented() const
{
    return indentedJson(obj);
}
