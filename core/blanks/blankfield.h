#pragma once

#include <QJsonObject>
#include <QPoint>
#include <QRectF>
#include <QString>
#include <QVector>

class QVariant;

// "type" of a layout item.
enum class BlankItemType : int { Text = 0, Qr = 1, Table = 2 };

// "h_align" and the elements of "columns_align".
enum class HAlign : int { Left = 0, Right = 1, Center = 2 };

// "v_align" and the elements of "columns_align_vertical".
enum class VAlign : int { Top = 0, Bottom = 1, Center = 2 };

// A scene coordinate as every reader of a layout may use it: within
// ±BlankField::geometryLimit, NaN as 0, so that it converts to int safely.
double saneCoordinate(double value);

// Top-left at which a rectangle of inner's size sits in outer for the given
// HAlign and VAlign codes, each coordinate truncated toward zero; an unknown
// code leaves its coordinate 0. A larger inner rectangle is not clipped;
// coordinates are kept within the geometry limit.
QPoint alignedPos(const QRectF &outer, const QRectF &inner, int hAlign, int vAlign);

// One item of a blank's layout. It keeps the stored JSON object itself, so keys
// that are absent stay absent and keys it does not know survive a rewrite.
// Missing keys read as 0 (or the given default), empty text or an empty array.
class BlankField
{
public:
    // The keys of the stored object.
    static const QString KeyType;
    static const QString KeyValue;
    static const QString KeyPosX;
    static const QString KeyPosY;
    static const QString KeySizeW;
    static const QString KeySizeH;
    static const QString KeyHAlign;
    static const QString KeyVAlign;
    static const QString KeyFont;
    static const QString KeyFontSize;
    static const QString KeyLineSpacing;
    static const QString KeyFCut;
    static const QString KeyColumnsWidth;
    static const QString KeyColumnsAlign;
    static const QString KeyColumnsAlignVertical;
    static const QString KeyRowFrom;
    static const QString KeyRowTo; // written as 10 for a new table; nothing reads it

    BlankField() = default;
    explicit BlankField(const QJsonObject &object) : obj(object) {}

    // The record of an item just placed by the layout editor at rect, in the
    // blank's font family and size (points, as the blank stores them).
    static BlankField newItem(BlankItemType type, const QRectF &rect, const QString &value,
                              const QString &fontFamily, int fontSize);

    // The layout editor's working copy, kept as JSON text in the item's user
    // data; text that is no JSON object reads as an object without keys.
    static BlankField fromText(const QVariant &text);
    QByteArray toText() const;

    const QJsonObject &object() const { return obj; }
    void set(const QString &key, const QJsonValue &value) { obj.insert(key, value); }
    bool has(const QString &key) const { return obj.contains(key); }

    int type(int missing = 0) const;
    bool hasKnownType() const;
    QString value() const;

    // The geometry as stored, kept within ±geometryLimit scene units (a stored
    // NaN reads as 0): about twice the largest blank (500 mm), so that every
    // reader may convert it to int and the preview never sizes a widget
    // beyond what a page can show.
    static constexpr double geometryLimit = 4000;
    double posX() const;
    double posY() const;
    double width() const;
    double height() const;
    QRectF geometry() const;
    // Writes the four geometry keys as doubles.
    void setGeometry(const QRectF &rect);

    int hAlign(int missing = 0) const;
    int vAlign(int missing = 0) const;
    // The alignment the item's text is shown and printed with: a missing
    // code centres it. The layout editor and the print preview both read it so.
    int shownHAlign() const { return hAlign(int(HAlign::Center)); }
    int shownVAlign() const { return vAlign(int(VAlign::Center)); }
    QString font() const;
    // Points, at most maxFontSize (a larger stored size reads as that).
    static constexpr int maxFontSize = 200;
    int fontSize(int missing = 0) const;
    QString lineSpacing() const; // decimal comma, e.g. "1,15"; empty when missing
    // The line spacing as a number: "1,5" is 1.5; below 0.1 (or no number)
    // counts as single spacing, above 10 as 10, so that it multiplies sizes safely.
    float lineSpacingFactor() const;
    int fCut() const; // 1: the empty rest is crossed out

    // Column widths within 0 to geometryLimit scene units.
    QVector<int> columnsWidth() const;
    QVector<int> columnsAlign() const;
    QVector<int> columnsAlignVertical() const;
    void setColumns(const QVector<int> &widths, const QVector<int> &aligns, const QVector<int> &vAligns);
    int rowFrom(int missing = 0) const;

private:
    // A stored whole number; missing for anything else, a number beyond int included.
    int intValue(const QString &key, int missing) const;
    static int intOf(const QJsonValue &value, int missing);
    QVector<int> intArray(const QString &key) const;

    QJsonObject obj;
};
