/*
 * Wraps the JSON object of a LIST_ITEMS column, whose "items" member holds the list's strings.
 * Each read copies the array out of the object afresh, and edits go through the jsoncolumn array
 * helpers. toStored() serialises the whole object, so members other than "items" are written back
 * too.
 */
#include "core/documents/listitems.h"

#include "core/documents/jsoncolumn.h"

#include <QJsonArray>

namespace {
const QString kItems = QStringLiteral("items");
}

ListItems ListItems::fromStored(const QVariant &column, bool *isObject)
{
    return ListItems(readJsonObject(column, isObject));
}

QString ListItems::newListText()
{
    // Tab-indented, unlike the four-space bytes of toStored(); readJsonObject parses both forms
    // alike, so a list may be stored in either.
    return QStringLiteral("{\n\t\"items\":\n\t\t[\n\t\t]\n}");
}

int ListItems::count() const
{
    // A missing or non-array "items" converts to an empty array, so the count is 0.
    return obj.value(kItems).toArray().size();
}

QString ListItems::at(int index) const
{
    return obj.value(kItems).toArray().at(index).toString();
}

QStringList ListItems::items() const
{
    // Each element goes through toString(), so a number or object in the array becomes an empty
    // string and keeps its place.
    QStringList result;
    const QJsonArray array = obj.value(kItems).toArray();
    for (const QJsonValue &item : array)
        result.append(item.toString());
    return result;
}

void ListItems::append(const QString &item)
{
    appendArrayElement(obj, kItems, item);
}

bool ListItems::replace(int index, const QString &item)
{
    return replaceArrayElement(obj, kItems, index, item);
}

bool ListItems::removeAt(int index)
{
    return removeArrayElement(obj, kItems, index);
}

QByteArray ListItems::toStored() const
{
    return indentedJson(obj);
}
