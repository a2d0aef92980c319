/*
 * Converts a blank's layout between a vector of BlankField and its stored JSON column, an object
 * whose "fields" array holds one object per field; creationOrder gives the same fields last first.
 */
#include "blanks/blanklayout.h"
#include "documents/jsoncolumn.h"

#include <QJsonArray>
#include <QVariant>

#include <algorithm>

BlankLayout BlankLayout::fromColumn(const QVariant &content)
{
    BlankLayout layout;
    const QJsonArray array = readJsonObject(content).value(QStringLiteral("fields")).toArray();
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
