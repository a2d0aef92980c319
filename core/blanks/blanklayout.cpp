#include "core/blanks/blanklayout.h"
#include "core/documents/jsoncolumn.h"

#include <QJsonArray>
#include <QVariant>

#include <algorithm>

BlankLayout BlankLayout::fromColumn(const QVariant &content, bool *readable)
{
    BlankLayout layout;
    const bool oversized = content.userType() == QMetaType::QByteArray
        ? content.toByteArray().size() > maxColumnBytes
        : content.toString().size() > maxColumnBytes;
    bool isObject = false;
    const QJsonObject root = oversized ? QJsonObject() : readJsonObject(content, &isObject);
    const QJsonValue fieldsValue = root.value(QStringLiteral("fields"));
    const QJsonArray array = fieldsValue.toArray();
    const bool tooMany = array.size() > maxFields;
    if (readable) {
        const bool empty = content.isNull() || content.toString().trimmed().isEmpty();
        *readable = empty
            || (isObject && !tooMany && (fieldsValue.isUndefined() || fieldsValue.isArray()));
    }
    if (tooMany)
        return layout;
    layout.fields.reserve(array.size());
    for (const QJsonValue &v : array)
        layout.fields.append(BlankField(v.toObject()));
    return layout;
}

QByteArray BlankLayout::toColumn() const
{
    QJsonArray array;
    for (const BlankField &f : fields)
        array.append(f.object());
    QJsonObject root;
    root.insert(QStringLiteral("fields"), array);
    return compactJson(root);
}

QVector<BlankField> BlankLayout::creationOrder() const
{
    QVector<BlankField> ordered = fields;
    std::reverse(ordered.begin(), ordered.end());
    return ordered;
}
