#pragma once

#include <QFont>
#include <QString>

class BlankField;
class QGraphicsLinearLayout;
class QGraphicsPixmapItem;
class QGraphicsProxyWidget;
class QTableWidget;
class QWidget;

// Builds the scene items of layout items as the print preview shows and
// prints them. The layout editor shows its frames with the same items, so
// what it shows is what prints:
//
//   BlankItemBuilder builder(blank.font, blank.fontSize);
//   QGraphicsProxyWidget *text = builder.textItem(html, field, builder.itemFont(field));
//   text->setGeometry(field.geometry());
class BlankItemBuilder
{
public:
    BlankItemBuilder() = default;
    BlankItemBuilder(const QString &blankFont, int blankFontSize);

    const QString &blankFont() const { return fontFamily; }
    int blankFontSize() const { return fontSize; }

    // The item's font: its own family, else the blank's; its own size when
    // above 5 points, else the blank's; sized for the 96-dpi scene.
    QFont itemFont(const BlankField &field) const;

    // A QR Code item at its print size, one pixel per module; an empty
    // pixmap for a text that gives no symbol.
    static QGraphicsPixmapItem *qrItem(const QString &text);

    // The most characters of a text item's markup that are laid out. The
    // label lays its text out again for each size it is asked about, a few
    // times per item; this is far more than an item on an A3 page shows at
    // 6 points, and lays out within a fraction of a second.
    static constexpr int maxShownText = 50'000;

    // A text item: html (markup of the layout's own, "\n" a line break) as
    // rich text in font, white space kept as typed, with the item's line
    // spacing and alignment, and with "f_cut" the Z strike mark below it. Its
    // geometry is the caller's. Markup longer than maxShownText is shown and
    // printed cut to it; then *notice says so, naming the item by its value,
    // else it is cleared.
    static QGraphicsProxyWidget *textItem(const QString &html, const BlankField &field, const QFont &font,
                                          QString *notice = nullptr);

    // A table item, its table set up for the item's columns (widths, line
    // spacing, print look), and the height its rows may take.
    struct TableItem
    {
        QGraphicsProxyWidget *container = nullptr;
        QGraphicsLinearLayout *layout = nullptr;
        QTableWidget *table = nullptr;
        int availableHeight = 0;
    };
    static TableItem tableItem(int columnCount, const BlankField &field, const QFont &font);
    // One cell in font, with its column's alignment; the row grows to hold it.
    static void setCell(QTableWidget *table, int row, int column, const QString &text, const BlankField &field,
                        const QFont &font);
    // With "f_cut", the table keeps the height of its rows and the Z strike
    // mark fills the rest of the item.
    static void finishTable(const TableItem &item, const BlankField &field);

    // The parts of every text and table item: a graphics widget with a
    // vertical layout of proxied widgets.
    static QGraphicsProxyWidget *makeContainer(QGraphicsLinearLayout **layout);
    static QGraphicsProxyWidget *addProxy(QGraphicsLinearLayout *layout, QWidget *widget);
    // Fills the space below the item's content with the Z strike mark.
    static void addStrikeMark(QGraphicsLinearLayout *layout);

    // HAlign and VAlign codes as Qt alignments; an unknown code centres.
    static Qt::Alignment horizontalAlignment(int code);
    static Qt::Alignment verticalAlignment(int code);

private:
    QString fontFamily;
    int fontSize = 0;
};
