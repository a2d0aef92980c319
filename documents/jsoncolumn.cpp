#include "documents/jsoncolumn.h"

#include <QJsonArray>
#include <QJsonDocument>

QJsonObject readJsonObject(const QVariant &column, bool *isObject)
{
    const QByteArray bytes = column.userType() == QMetaType::QByteArray
            ? column.toByteArray()
            : column.toString().toUtf8();
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (isObject)
        *isObject = doc.isObject();
    return doc.object();
}

QByteArray indentedJson(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

QString indentedJsonText(const QJsonObject &object)
{
    return QString::fromUtf8(indentedJson(object));
}

QByteArray compactJson(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

void appendArrayElement(QJsonObject &object, const QString &key, const QJsonValue &value)
{
    QJsonArray array = object.value(key).toArray();
    array.append(value);
    object.insert(key, array);
}

bool replaceArrayElement(QJsonObject &object, const QString &key, int index, const QJsonValue &value)
{
    QJsonArray array = object.value(key).toArray();
    if (index < 0 || index >= array.size())
        return false;
    array.replace(index, value);
    object.insert(key, array);
    return true;
}

bool removeArrayElement(QJsonObject &object, const QString &key, int index)
{
    QJsonArray array = object.value(key).toArray();
    if (index < 0 || index >= array.size())
        return false;
    array.removeAt(index);
    object.insert(key, array);
    return true;
}
