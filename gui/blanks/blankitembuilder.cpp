#include "gui/blanks/blankitembuilder.h"

#include "core/blanks/blankfield.h"
#include "gui/blanks/graphicszitem.h"
#include "core/blanks/qrencoder.h"
#include "core/blanks/scenefont.h"
#include "gui/blanks/tablecelldelegate.h"

#include <QGraphicsLinearLayout>
#include <QGraphicsPixmapItem>
#include <QGraphicsProxyWidget>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPixmap>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTextDocument>
#include <QTextFormat>
#include <QtMath>

namespace {

// Space around the content of every text and table item, scene units: the
// layout default of a 96-dpi screen. Fixed, so that what prints does not
// move with the scaling of the screen it was printed from.
constexpr qreal itemMargin = 9;

// Width of a table column that the layout gives no width of its own: the
// header default of a 96-dpi screen.
constexpr int defaultColumnWidth = 100;

// A document that loads nothing: it only notes that its markup asked for a
// resource while it was read (a style sheet).
class ResourceProbe : public QTextDocument
{
public:
    bool asked = false;

protected:
    QVariant loadResource(int, const QUrl &) override
    {
        asked = true;
        return QVariant();
    }
};

// The rich text a label may show: the markup as it is, unless it names a
// resource, which the label would read from the disk; then its text alone.
QString withoutResources(const QString &html)
{
    // Markup that names no resource has none of these.
    static const QRegularExpression mayLoad(QStringLiteral("src|url|href|import|background|\\\\"),
                                            QRegularExpression::CaseInsensitiveOption);
    if (!html.contains(mayLoad))
        return html;
    // Read, never laid out: the layout itself would load pictures.
    ResourceProbe probe;
    probe.setHtml(html);
    bool names = probe.asked;
    const QVector<QTextFormat> formats = probe.allFormats();
    for (const QTextFormat &format : formats)
        names = names || format.isImageFormat() || format.hasProperty(QTextFormat::BackgroundImageUrl);
    if (!names)
        return html;
    QString text = probe.toPlainText();
    text.remove(QChar::ObjectReplacementCharacter);
    return text.toHtmlEscaped();
}

// At most maxShownText characters of html, never half of a surrogate pair.
QString shownMarkup(const QString &html)
{
    int length = BlankItemBuilder::maxShownText;
    if (html.size() <= length)
        return html;
    if (html.at(length - 1).isHighSurrogate())
        --length;
    return html.left(length);
}

QString cutTextNotice(const BlankField &field, int length)
{
    constexpr int shownName = 40;
    QString name = field.value().left(shownName + 1).simplified();
    if (name.size() > shownName)
        name = name.left(shownName) + QChar(0x2026);
    const QLocale russian(QLocale::Russian);
    return QStringLiteral("Текст элемента «%1» слишком длинный (%2 знаков, допускается не более %3): показано "
                          "и печатается только его начало.")
        .arg(name, russian.toString(length), russian.toString(BlankItemBuilder::maxShownText));
}

} // namespace

BlankItemBuilder::BlankItemBuilder(const QString &blankFont, int blankFontSize)
    : fontFamily(blankFont)
    , fontSize(blankFontSize)
{
}

QFont BlankItemBuilder::itemFont(const BlankField &field) const
{
    QFont font(fontFamily, -1, -1, false);
    if (!field.font().isEmpty())
        font.setFamily(field.font());
    setSceneFontSize(font, field.fontSize() > 5 ? field.fontSize() : fontSize);
    return font;
}

QGraphicsPixmapItem *BlankItemBuilder::qrItem(const QString &text)
{
    QPixmap pixmap;
    makeQrPixmap(text, pixmap);
    return new QGraphicsPixmapItem(pixmap);
}

QGraphicsProxyWidget *BlankItemBuilder::makeContainer(QGraphicsLinearLayout **layout)
{
    auto *container = new QGraphicsProxyWidget;
    *layout = new QGraphicsLinearLayout(Qt::Vertical);
    (*layout)->setSpacing(1);
    (*layout)->setContentsMargins(itemMargin, itemMargin, itemMargin, itemMargin);
    container->setLayout(*layout);
    return container;
}

QGraphicsProxyWidget *BlankItemBuilder::addProxy(QGraphicsLinearLayout *layout, QWidget *widget)
{
    // An embedded widget is a window of its own, and a window that is shown
    // gets a native one: on X11 a server round trip for each of thousands of
    // items, and again whenever one moves. The scene paints it through the
    // proxy alone, so it is marked as created and never asks the window system
    // for one; anything that needs a native handle (winId) still creates it.
    widget->setAttribute(Qt::WA_DontShowOnScreen);
    widget->setAttribute(Qt::WA_WState_Created);
    auto *proxy = new QGraphicsProxyWidget;
    proxy->setWidget(widget);
    layout->addItem(proxy);
    return proxy;
}

void BlankItemBuilder::addStrikeMark(QGraphicsLinearLayout *layout)
{
    QGraphicsProxyWidget *proxy = addProxy(layout, new GraphicsZItem);
    layout->setStretchFactor(proxy, 100);
}

Qt::Alignment BlankItemBuilder::horizontalAlignment(int code)
{
    switch (code) {
    case int(HAlign::Left): return Qt::AlignLeft;
    case int(HAlign::Right): return Qt::AlignRight;
    default: return Qt::AlignHCenter;
    }
}

Qt::Alignment BlankItemBuilder::verticalAlignment(int code)
{
    switch (code) {
    case int(VAlign::Top): return Qt::AlignTop;
    case int(VAlign::Bottom): return Qt::AlignBottom;
    default: return Qt::AlignVCenter;
    }
}

QGraphicsProxyWidget *BlankItemBuilder::textItem(const QString &html, const BlankField &field, const QFont &font,
                                                 QString *notice)
{
    if (notice)
        *notice = html.size() > maxShownText ? cutTextNotice(field, html.size()) : QString();
    QGraphicsLinearLayout *layout = nullptr;
    QGraphicsProxyWidget *container = makeContainer(&layout);
    auto *label = new QLabel;
    addProxy(layout, label);
    label->setFont(font);

    const int percent = static_cast<int>(field.lineSpacingFactor() * 100.0f);
    // Spaces print as typed, leading and repeated ones too, as the QR Code
    // of the same value holds them.
    const auto paragraph = [percent](const QString &inner) {
        QString text = QStringLiteral("<p style=\"line-height: %1%; white-space: pre-wrap;\">").arg(percent) + inner
                       + QStringLiteral("</p>");
        // Kept white space would make a carriage return a paragraph of its own.
        text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
        return text.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    };
    QString text = paragraph(shownMarkup(html));
    const QString shown = withoutResources(text);
    if (shown != text)
        text = paragraph(shown);
    label->setTextFormat(Qt::RichText);
    label->setText(text);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("background: transparent; border: 0;"));

    const bool strike = field.fCut() == 1;
    const Qt::Alignment vertical = strike ? Qt::AlignTop : verticalAlignment(field.shownVAlign());
    label->setAlignment(horizontalAlignment(field.shownHAlign()) | vertical);

    if (strike) {
        // The label and the Z mark below it stay inside the item's frame.
        qreal marginLeft = 0;
        qreal marginRight = 0;
        layout->getContentsMargins(&marginLeft, nullptr, &marginRight, nullptr);
        label->setFixedWidth(qMax(0, static_cast<int>(field.width()) - qCeil(marginLeft + marginRight)));
        label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        addStrikeMark(layout);
    }
    return container;
}

BlankItemBuilder::TableItem BlankItemBuilder::tableItem(int columnCount, const BlankField &field, const QFont &font)
{
    TableItem item;
    item.container = makeContainer(&item.layout);
    item.table = new QTableWidget;
    addProxy(item.layout, item.table);

    QTableWidget *table = item.table;
    table->setGridStyle(Qt::NoPen);
    table->setShowGrid(false);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->horizontalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->hide();
    table->setStyleSheet(QStringLiteral("background: transparent; border: 0px;"));
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Cells print their whole text, wrapped as their rows were measured.
    table->setItemDelegate(new TableCellDelegate(table));
    if (columnCount == 0)
        return item;

    table->horizontalHeader()->setMinimumSectionSize(0);
    table->horizontalHeader()->setDefaultSectionSize(defaultColumnWidth);
    table->setColumnCount(columnCount);
    const QVector<int> widths = field.columnsWidth();
    for (int i = 0; i < widths.size(); ++i) {
        if (i < columnCount && widths.at(i) > 4)
            table->setColumnWidth(i, widths.at(i));
    }
    // The cells stay inside the table, on screen and on paper alike: a column
    // reaching past its right edge is narrowed to end there, and one starting
    // beyond it is not shown.
    const int tableWidth = qMax(0, static_cast<int>(field.width()) - qCeil(2 * itemMargin));
    int start = 0;
    for (int i = 0; i < columnCount; ++i) {
        const int room = tableWidth - start;
        if (room <= 0)
            table->setColumnHidden(i, true);
        else if (table->columnWidth(i) > room)
            table->setColumnWidth(i, room);
        start += table->isColumnHidden(i) ? 0 : table->columnWidth(i);
    }

    const float spacing = field.lineSpacingFactor();
    table->verticalHeader()->setMinimumSectionSize(5);
    table->verticalHeader()->setDefaultSectionSize(
        static_cast<int>(static_cast<float>(QFontMetrics(font).height()) * spacing));

    // Rows must stay inside the item and inside the table's own viewport.
    qreal marginTop = 0;
    qreal marginBottom = 0;
    item.layout->getContentsMargins(nullptr, &marginTop, nullptr, &marginBottom);
    const int itemHeight = static_cast<int>(field.height());
    item.availableHeight = qMin(itemHeight - 20, itemHeight - qCeil(marginTop + marginBottom));
    return item;
}

void BlankItemBuilder::setCell(QTableWidget *table, int row, int column, const QString &text, const BlankField &field,
                               const QFont &font)
{
    auto *cell = new QTableWidgetItem(text);
    cell->setFont(font);
    table->setItem(row, column, cell);
    const int height = TableCellDelegate::cellTextHeight(table, column, font, text);
    if (table->rowHeight(row) < height)
        table->setRowHeight(row, height);
    cell->setTextAlignment(static_cast<int>(verticalAlignment(field.columnsAlignVertical().value(column, 0))
                                            | horizontalAlignment(field.columnsAlign().value(column, 0))));
}

void BlankItemBuilder::finishTable(const TableItem &item, const BlankField &field)
{
    if (field.fCut() != 1)
        return;
    int rowsHeight = 0;
    for (int r = 0; r < item.table->rowCount(); ++r)
        rowsHeight += item.table->rowHeight(r);
    item.table->setFixedHeight(rowsHeight);
    addStrikeMark(item.layout);
}
