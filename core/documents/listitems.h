#pragma once

// The strings of a value list, the text of lists.LIST_ITEMS.
//
//   ListItems li; bool found = false;
//   ListStore().items(id, &li, &found, nullptr, &error);       // LIST_ITEMS, text or blob
//   combo->addItems(li.items());
//   li.append(QStringLiteral("Новый элемент")); li.replace(i, text); li.removeAt(i);
//   ListStore().setItems(id, li.toStored(), &found, &error);   // indented UTF-8 bytes (a blob)
//
// A new list (ListStore::insert) gets ListItems::newListText(), tab-indented text.

#include <QJsonObject>
#include <QStringList>
#include <QVariant>

class ListItems
{
public:
    ListItems() = default;
    explicit ListItems(const QJsonObject &json) : obj(json) {}

    static ListItems fromStored(const QVariant &column, bool *isObject = nullptr);
    // LIST_ITEMS of a new list: the five-line tab-indented text with an empty array.
    static QString newListText();

    int count() const;
    // A non-string element reads as an empty string.
    QString at(int index) const;
    QStringList items() const;

    void append(const QString &item);
    // False (and nothing changed) when index is outside the array.
    bool replace(int index, const QString &item);
    bool removeAt(int index);

    QByteArray toStored() const;

    const QJsonObject &json() const { return obj; }

private:
    QJsonObject obj;
};
