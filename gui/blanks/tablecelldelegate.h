#pragma once

#include <QStyledItemDelegate>

class QTableWidget;

// Draws the cells of a printed table: the whole text, wrapped within the
// column (at word boundaries, a word wider than the column anywhere), never
// elided. cellTextHeight measures a cell exactly as it is drawn, so rows sized
// with it hold their text.
class TableCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Height of text in column of table, laid out as the delegate draws it;
    // 0 in a hidden column.
    static int cellTextHeight(const QTableWidget *table, int column, const QFont &font, const QString &text);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
