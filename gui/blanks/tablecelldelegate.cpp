/*
 * Paints table cells with all of their text wrapped to the column and measures cells the same way.
 * Both paint and cellTextHeight pass the text through layoutText, which turns each newline into a
 * line separator, and through layOut, which stacks lines of the given width and sums their
 * heights, with the fixed textMargin on each side. Because these steps are shared, a measured
 * height matches the drawn one. paint lets the style draw the cell without its text, then draws
 * the layout itself, placed by the option's display alignment.
 */
#include "gui/blanks/tablecelldelegate.h"

#include <QApplication>
#include <QPainter>
#include <QTableWidget>
#include <QTextLayout>
#include <QtMath>

namespace {

// Space left and right of a cell's text, scene units: what an item view cell
// keeps on a 96-dpi screen, fixed so that the text does not move with the
// screen's scaling.
constexpr int textMargin = 3;

// Lays text out in lines of width; "\n" starts a new line. Returns the height.
qreal layOut(QTextLayout &layout, qreal width)
{
    QTextOption option;
    // Breaks at word boundaries and falls back to breaking anywhere when one word is wider than
    // the line.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

QString layoutText(QString text)
{
    // The layout breaks lines at QChar::LineSeparator, so each newline becomes one.
    return text.replace(QLatin1Char('\n'), QChar::LineSeparator);
}

} // namespace

int TableCellDelegate::cellTextHeight(const QTableWidget *table, int column, const QFont &font, const QString &text)
{
    if (table->isColumnHidden(column))
        return 0;
    // The width never drops below 1: a 4-pixel column leaves -2 after its margins, which becomes
    // 1.
    const int width = qMax(1, table->columnWidth(column) - 2 * textMargin);
    QTextLayout layout(layoutText(text), font);
    // Rounded up so that a row sized by it also holds a fractional last line, e.g. 37.2 becomes
    // 38.
    return qCeil(layOut(layout, width));
}

void TableCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString text = opt.text;
    // The style then draws background, selection and focus without text of its own, which it might
    // elide.
    opt.text.clear();
    const QWidget *view = opt.widget;
    const QStyle *style = view ? view->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, view);
    if (text.isEmpty())
        return;

    const int margin = textMargin;
    const QRectF area = QRectF(opt.rect).adjusted(margin, 0, -margin, 0);
    QTextLayout layout(layoutText(text), opt.font);
    const qreal height = layOut(layout, qMax(1.0, area.width()));

    const Qt::Alignment align = opt.displayAlignment;
    qreal top = area.top();
    // Example: an area 40 high with text 20 high and AlignVCenter puts the text at area.top() +
    // 10; with AlignBottom at area.top() + 20.
    if (align & Qt::AlignBottom)
        top = area.bottom() - height;
    else if (align & Qt::AlignVCenter)
        top = area.top() + (area.height() - height) / 2;
    for (int i = 0; i < layout.lineCount(); ++i) {
        QTextLine line = layout.lineAt(i);
        qreal left = area.left();
        if (align & Qt::AlignRight)
            left = area.right() - line.naturalTextWidth();
        else if (align & Qt::AlignHCenter)
            left = area.left() + (area.width() - line.naturalTextWidth()) / 2;
        // Line positions are relative to the draw origin, which is area.left(), so the area's left
        // is taken off again.
        line.setPosition(QPointF(left - area.left(), line.y()));
    }

    painter->save();
    // Selected cells use the palette's highlighted text color, others the plain text color.
    painter->setPen(opt.palette.color(opt.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    layout.draw(painter, QPointF(area.left(), top));
    painter->restore();
}
