#pragma once

// The items of an export template, the text of export.FIELDS: each pairs a
// spreadsheet column with a tag text, in the order they were added. An item's
// identity is its index.
//
//   ExportFields ef; bool isObject = false;
//   ExportStore().readFields(id, &ef, &isObject, &error);      // FIELDS, text or blob
//   for (int i = 0; i < ef.count(); ++i) ef.at(i).col, ef.at(i).tag;
//   ef.append(ExportItem::newItem()); ef.replace(i, item); ef.removeAt(i);
//   ExportStore().writeFields(id, ef.toCompact(), &error);     // after adding or editing
//   ExportStore().writeFields(id, ef.toIndented(), &error);    // after deleting
//
// A new template (ExportStore::add) gets ExportFields::newTemplateText().

#include <QJsonObject>
#include <QString>
#include <QVariant>

struct ExportItem
{
    QString col; // A1-style column letters; any other text addresses no cell
    QString tag; // a tag, or a text with tags

    // {"col": "колонка excel", "tag": "#TAG"}
    static ExportItem newItem();
    QJsonObject json() const;
};

class ExportFields
{
public:
    ExportFields() = default;
    explicit ExportFields(const QJsonObject &json) : obj(json) {}

    // The column's object; empty (and *isObject false) when it is not a JSON object.
    static ExportFields fromStored(const QVariant &column, bool *isObject = nullptr);
    // FIELDS of a new template: the five-line tab-indented text with an empty array.
    static QString newTemplateText();

    int count() const;
    // A member that is not an object reads as an item with empty texts.
    ExportItem at(int index) const;

    void append(const ExportItem &item);
    // False (and nothing changed) when index is outside the array.
    bool replace(int index, const ExportItem &item);
    bool removeAt(int index);

    // Compact and indented UTF-8 bytes, bound as byte arrays.
    QByteArray toCompact() const;
    QByteArray toIndented() const;

    const QJsonObject &json() const { return obj; }

private:
    QJsonObject obj;
};
