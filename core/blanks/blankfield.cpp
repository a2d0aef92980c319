/*
 * Wraps one field of a printed blank, kept as a JSON object in obj. Readers take typed values from
 * its keys and bound them, setters write them back, and newItem fills in the defaults for a new
 * field. Tables also get columns and a row range. fromText and toText move the object to and from
 * its stored JSON text. Coordinates pass through saneCoordinate and integers through intOf on
 * every read, so damaged stored values still give bounded numbers. alignedPos places one rect
 * inside another by the same alignment codes the fields store.
 */
#include "core/blanks/blankfield.h"
#include "core/documents/jsoncolumn.h"

#include <QJsonArray>
#include <QVariant>

#include <cmath>
#include <limits>

namespace {

// Order is kept, so index i of the widths, aligns and vertical aligns describe the same column.
QJsonArray toJsonArray(const QVector<int> &values)
{
    QJsonArray array;
    for (int v : values)
        array.append(v);
    return array;
}

} // namespace

// These are the JSON keys as stored, so renaming one would leave the value under the old key
// unread.
const QString BlankField::KeyType = QStringLiteral("type");
const QString BlankField::KeyValue = QStringLiteral("value");
const QString BlankField::KeyPosX = QStringLiteral("pos_x");
const QString BlankField::KeyPosY = QStringLiteral("pos_y");
const QString BlankField::KeySizeW = QStringLiteral("size_w");
const QString BlankField::KeySizeH = QStringLiteral("size_h");
const QString BlankField::KeyHAlign = QStringLiteral("h_align");
const QString BlankField::KeyVAlign = QStringLiteral("v_align");
const QString BlankField::KeyFont = QStringLiteral("font");
const QString BlankField::KeyFontSize = QStringLiteral("font_size");
const QString BlankField::KeyLineSpacing = QStringLiteral("line_spacing");
const QString BlankField::KeyFCut = QStringLiteral("f_cut");
const QString BlankField::KeyColumnsWidth = QStringLiteral("columns_width");
const QString BlankField::KeyColumnsAlign = QStringLiteral("columns_align");
const QString BlankField::KeyColumnsAlignVertical = QStringLiteral("columns_align_vertical");
const QString BlankField::KeyRowFrom = QStringLiteral("row_from");
const QString BlankField::KeyRowTo = QStringLiteral("row_to");

// NaN becomes 0, and infinities or huge values clamp to ±geometryLimit, which keeps the int
// conversions in alignedPos in range.
double saneCoordinate(double value)
{
    if (std::isnan(value))
        return 0;
    return qBound(-BlankField::geometryLimit, value, BlankField::geometryLimit);
}

// One coordinate: codes 0 (Left, Top), 1 (Right, Bottom), 2 (Center); any
// other code gives 0.
static double alignedCoordinate(double start, double outerLength, double innerLength, int code)
{
    // For example, with start 10, an outer length of 100 and an inner length of 40, code 1 gives
    // 70 and code 2 gives 40.
    switch (code) {
    case 0: return start;
    case 1: return start + outerLength - innerLength;
    case 2: return start + (outerLength - innerLength) * 0.5;
    default: return 0;
    }
}

QPoint alignedPos(const QRectF &outer, const QRectF &inner, int hAlign, int vAlign)
{
    // One helper serves both axes, so the horizontal and vertical codes must agree, as the
    // assertion checks.
    static_assert(int(HAlign::Right) == int(VAlign::Bottom) && int(HAlign::Center) == int(VAlign::Center),
                  "both alignments share their codes");
    const double x = alignedCoordinate(outer.left(), outer.width(), inner.width(), hAlign);
    const double y = alignedCoordinate(outer.top(), outer.height(), inner.height(), vAlign);
    // The values are bounded before the cast, which truncates toward zero: 12.7 gives 12 and -0.5
    // gives 0.
    return QPoint(static_cast<int>(saneCoordinate(x)), static_cast<int>(saneCoordinate(y)));
}

BlankField BlankField::newItem(BlankItemType type, const QRectF &rect, const QString &value,
                               const QString &fontFamily, int fontSize)
{
    BlankField f;
    const bool table = type == BlankItemType::Table;
    if (table) {
        // A new table starts with one column 150 wide, aligned left and top, and with rows 1 to
        // 10.
        f.setColumns({150}, {int(HAlign::Left)}, {int(VAlign::Top)});
        f.set(KeyRowFrom, 1);
        f.set(KeyRowTo, 10);
    }
    // Tables default to top-left; every other type defaults to centred.
    f.set(KeyHAlign, table ? int(HAlign::Left) : int(HAlign::Center));
    f.set(KeyVAlign, table ? int(VAlign::Top) : int(VAlign::Center));
    f.set(KeyType, int(type));
    f.setGeometry(rect);
    f.set(KeyValue, value);
    f.set(KeyFont, fontFamily);
    f.set(KeyFontSize, fontSize);
    // Stored with a decimal comma, which lineSpacingFactor reads back as 1.0.
    f.set(KeyLineSpacing, QStringLiteral("1,0"));
    return f;
}

BlankField BlankField::fromText(const QVariant &text)
{
    return BlankField(readJsonObject(text));
}

QByteArray BlankField::toText() const
{
    return compactJson(obj);
}

int BlankField::intOf(const QJsonValue &value, int missing)
{
    // The negated test also rejects NaN, and it runs before toInt so that no out-of-range double
    // is turned into an int. toInt then gives missing for a value that is not a number or not
    // whole, such as 2.5.
    const double number = value.toDouble();
    if (!(number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max()))
        return missing;
    return value.toInt(missing);
}

int BlankField::intValue(const QString &key, int missing) const
{
    return intOf(obj.value(key), missing);
}

QVector<int> BlankField::intArray(const QString &key) const
{
    QVector<int> values;
    const QJsonArray array = obj.value(key).toArray();
    values.reserve(array.size());
    for (const QJsonValue &v : array)
        values.append(intOf(v, 0));
    return values;
}

int BlankField::type(int missing) const { return intValue(KeyType, missing); }

bool BlankField::hasKnownType() const
{
    // Only these three codes are known; a field with any other type code, or none, is not.
    const int t = type();
    return t == int(BlankItemType::Text) || t == int(BlankItemType::Qr) || t == int(BlankItemType::Table);
}

QString BlankField::value() const { return obj.value(KeyValue).toString(); }
double BlankField::posX() const { return saneCoordinate(obj.value(KeyPosX).toDouble()); }
double BlankField::posY() const { return saneCoordinate(obj.value(KeyPosY).toDouble()); }
double BlankField::width() const { return saneCoordinate(obj.value(KeySizeW).toDouble()); }
double BlankField::height() const { return saneCoordinate(obj.value(KeySizeH).toDouble()); }
QRectF BlankField::geometry() const { return QRectF(posX(), posY(), width(), height()); }

void BlankField::setGeometry(const QRectF &rect)
{
    // Values are stored as given; they are bounded only when read back.
    obj.insert(KeyPosX, rect.x());
    obj.insert(KeyPosY, rect.y());
    obj.insert(KeySizeW, rect.width());
    obj.insert(KeySizeH, rect.height());
}

int BlankField::hAlign(int missing) const { return intValue(KeyHAlign, missing); }
int BlankField::vAlign(int missing) const { return intValue(KeyVAlign, missing); }
QString BlankField::font() const { return obj.value(KeyFont).toString(); }
// Bounded from above only, at maxFontSize, and the missing default is bounded too.
int BlankField::fontSize(int missing) const { return qMin(intValue(KeyFontSize, missing), maxFontSize); }
QString BlankField::lineSpacing() const { return obj.value(KeyLineSpacing).toString(); }

float BlankField::lineSpacingFactor() const
{
    // "1,5" and "1.5" both read as 1.5; text that does not parse gives 0, which falls to the
    // default.
    const float value = lineSpacing().replace(QLatin1Char(','), QLatin1Char('.')).toFloat();
    if (!(value >= 0.1f)) // NaN included
        return 1.0f;
    // For example, "0,05" gives 1.0 and "25" gives 10.0.
    return qMin(value, 10.0f);
}
int BlankField::fCut() const { return intValue(KeyFCut, 0); }

QVector<int> BlankField::columnsWidth() const
{
    QVector<int> widths = intArray(KeyColumnsWidth);
    for (int &width : widths)
        width = qBound(0, width, static_cast<int>(geometryLimit));
    return widths;
}
// The alignment codes are returned as stored; alignedCoordinate places a code it does not know at
// 0.
QVector<int> BlankField::columnsAlign() const { return intArray(KeyColumnsAlign); }
QVector<int> BlankField::columnsAlignVertical() const { return intArray(KeyColumnsAlignVertical); }

void BlankField::setColumns(const QVector<int> &widths, const QVector<int> &aligns, const QVector<int> &vAligns)
{
    obj.insert(KeyColumnsWidth, toJsonArray(widths));
    obj.insert(KeyColumnsAlign, toJsonArray(aligns));
    obj.insert(KeyColumnsAlignVertical, toJsonArray(vAligns));
}

// As with every integer reader here, a fractional or out-of-range stored value gives missing.
int BlankField::rowFrom(int missing) const { return intValue(KeyRowFrom, missing); }
