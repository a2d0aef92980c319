#pragma once

// Reading a JSON database column (forms.FIELDS, lists.LIST_ITEMS, docs.CONTENT...).
//
//   bool ok = false;
//   QJsonObject obj = readJsonObject(column, &ok);   // a column's value: text or blob, any JSON form
//
// The records' fromStored() read through here; the stores hand them the
// column (TableStore::readRecord).
//
// The value is taken as text (a blob as its UTF-8 bytes) and parsed with
// QJsonDocument::fromJson, so tab-indented, indented and compact texts read alike.

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <string>

// The column's object; an empty object (and *isObject false) when the value is
// null, empty, corrupt or not a JSON object.
QJsonObject readJsonObject(const QVariant &column, bool *isObject = nullptr);

// A few entries of a docs.CONTENT column as DocContent::fromStored(column)
// .entry(key) reads them, for readers of many documents (the export): read
// straight from the text, without the objects of every entry.
struct StoredEntry
{
    bool present = false; // the content has the key
    int type = 0; // ContentEntry::type()
    QString format; // ContentEntry::format()
    QString text; // ContentEntry::text()
    int counter = 0; // ContentEntry::counter()
};
// entries[i] for keys[i] (keys distinct). False, with entries unset, where only the full
// parse reads the text alike: anything but a JSON object of plain JSON (a
// byte order mark, an unusual escape or a lone surrogate in a string, a
// blob's control characters or malformed UTF-8, a number with an exponent
// or of many digits, deep nesting, a text of many megabytes), or a "type" or "value" of an entry asked for that is a number
// with a fraction. Corrupt texts are among these.
bool readStoredEntries(const QVariant &column, const QStringList &keys, QVector<StoredEntry> *entries);

// The indented serialisation (four spaces per level) as UTF-8 bytes; bound as
// a byte array, SQLite stores it as a blob.
QByteArray indentedJson(const QJsonObject &object);
// The same as text, for writers that bind a string.
QString indentedJsonText(const QJsonObject &object);
// The compact serialisation as UTF-8 bytes.
QByteArray compactJson(const QJsonObject &object);
// Appends text as a JSON string as QJsonDocument writes it: UTF-8, with the
// quote, the backslash and the control characters escaped, and a lone
// surrogate as its \u escape; for writers that build a stored text themselves.
void appendJsonString(std::string &out, const QString &text);

// Edits of the array object[key] (a missing or non-array member counts as an
// empty array). replace and remove return false, changing nothing, when index
// is outside the array.
void appendArrayElement(QJsonObject &object, const QString &key, const QJsonValue &value);
bool replaceArrayElement(QJsonObject &object, const QString &key, int index, const QJsonValue &value);
bool removeArrayElement(QJsonObject &object, const QString &key, int index);
