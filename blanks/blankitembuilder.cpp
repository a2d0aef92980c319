/*
 * Builds the scene items that draw a blank field. The font takes the field's own family and size,
 * or else the blank's. A QR symbol becomes a pixmap item, and text becomes a rich-text QLabel
 * inside a proxy container with a vertical layout. textItem puts these together: makeContainer
 * gives the container and its layout, and addProxy places the label in it. A field with the strike
 * flag gets a fixed-width label over a Z mark that takes the rest of the height. textItem and
 * qrItem are called without an instance; only itemFont reads the blank's font stored at
 * construction.
 */
#include "blanks/blankitembuilder.h"

#include "blanks/blankfield.h"
#include "blanks/graphicszitem.h"
#include "blanks/qrencoder.h"
#include "blanks/scenefont.h"

#include <QGraphicsLinearLayout>
#include <QGraphicsPixmapItem>
#include <QGraphicsProxyWidget>
#include <QLabel>
#include <QPixmap>
#include <QtMath>

BlankItemBuilder::BlankItemBuilder(const QString &blankFont, int blankFontSize)
    : fontFamily(blankFont)
    , fontSize(blankFontSize)
{
}

QFont BlankItemBuilder::itemFont(const BlankField &field) const
{
    // Starts from the blank's family; the field's family replaces it only when it is non-empty.
    QFont font(fontFamily, -1, -1, false);
    if (!field.font().isEmpty())
        font.setFamily(field.font());
    // Sizes of 5 or less fall back to the blank's size: a field size of 4 with a blank size of 12
    // gives 12.
    setSceneFontSize(font, field.fontSize() > 5 ? field.fontSize() : fontSize);
    return font;
}

QGraphicsPixmapItem *BlankItemBuilder::qrItem(const QString &text)
{
    QPixmap pixmap;
    // makeQrPixmap fills the pixmap passed by reference; the item is made without a parent, and
    // the caller places it.
    makeQrPixmap(text, pixmap);
    return new QGraphicsPixmapItem(pixmap);
}

QGraphicsProxyWidget *BlankItemBuilder::makeContainer(QGraphicsLinearLayout **layout)
{
    // The layout is handed back through the out-parameter so callers can add rows; setLayout gives
    // the container ownership of it.
    auto *container = new QGraphicsProxyWidget;
    *layout = new QGraphicsLinearLayout(Qt::Vertical);
    (*layout)->setSpacing(1);
    container->setLayout(*layout);
    return container;
}

QGraphicsProxyWidget *BlankItemBuilder::addProxy(QGraphicsLinearLayout *layout, QWidget *widget)
{
    auto *proxy = new QGraphicsProxyWidget;
    proxy->setWidget(widget);
    layout->addItem(proxy);
    return proxy;
}

void BlankItemBuilder::addStrikeMark(QGraphicsLinearLayout *layout)
{
    QGraphicsProxyWidget *proxy = addProxy(layout, new GraphicsZItem);
    // A stretch factor of 100 against the label's default lets the Z mark take the free height
    // below the label.
    layout->setStretchFactor(proxy, 100);
}

float BlankItemBuilder::lineSpacing(const QString &text)
{
    // Stored spacings use a decimal comma, as in "1,5", which becomes 1.5; text that fails to
    // parse reads as 0.
    const float value = QString(text).replace(QLatin1Char(','), QLatin1Char('.')).toFloat();
    // Anything below 0.1, including unparsable text and negatives, means single spacing.
    return value < 0.1f ? 1.0f : value;
}

Qt::Alignment BlankItemBuilder::horizontalAlignment(int code)
{
    // Any code other than left and right, center included, centers the text.
    switch (code) {
    case int(HAlign::Left): return Qt::AlignLeft;
    case int(HAlign::Right): return Qt::AlignRight;
    default: return Qt::AlignHCenter;
    }
}

Qt::Alignment BlankItemBuilder::verticalAlignment(int code)
{
    // Likewise, any code other than top and bottom centers vertically.
    switch (code) {
    case int(VAlign::Top): return Qt::AlignTop;
    case int(VAlign::Bottom): return Qt::AlignBottom;
    default: return Qt::AlignVCenter;
    }
}

QGraphicsProxyWidget *BlankItemBuilder::textItem(const QString &html, const BlankField &field, const QFont &font)
{
    QGraphicsLinearLayout *layout = nullptr;
    QGraphicsProxyWidget *container = makeContainer(&layout);
    auto *label = new QLabel;
    addProxy(layout, label);
    label->setFont(font);

    // The spacing becomes a truncated CSS percentage: "1,5" gives 150.
    const int percent = static_cast<int>(lineSpacing(field.lineSpacing()) * 100.0f);
    QString text = QStringLiteral("<p style=\"line-height: %1%;\">").arg(percent) + html + QStringLiteral("</p>");
    // Replaced after wrapping, so line feeds in the value show as HTML line breaks instead of
    // collapsing into spaces.
    text.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    label->setTextFormat(Qt::RichText);
    label->setText(text);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("background: transparent; border: 0;"));

    // Only an f_cut of exactly 1 draws the strike; with it the text sits at the top so the mark
    // fills the space under it.
    const bool strike = field.fCut() == 1;
    const Qt::Alignment vertical = strike ? Qt::AlignTop : verticalAlignment(field.shownVAlign());
    label->setAlignment(horizontalAlignment(field.shownHAlign()) | vertical);

    if (strike) {
        // The label and the Z mark below it stay inside the item's frame.
        qreal marginLeft = 0;
        qreal marginRight = 0;
        layout->getContentsMargins(&marginLeft, nullptr, &marginRight, nullptr);
        // The field's width less both horizontal margins, never negative: margins of 4 and 4 make
        // the label of a 200-unit field 192 wide.
        label->setFixedWidth(qMax(0, static_cast<int>(field.width()) - qCeil(marginLeft + marginRight)));
        label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        addStrikeMark(layout);
    }
    return container;
}
