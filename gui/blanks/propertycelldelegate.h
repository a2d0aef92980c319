#pragma once

#include <QStyledItemDelegate>

// Draws the value cells of the layout editor's property table. A cell shows
// no more of its text than fits on one line of any screen, so that a value of
// hundreds of thousands of characters is not laid out at every repaint; the
// editor still opens on the whole text.
class PropertyCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    // More characters than any cell shows in one line.
    static constexpr int shownLength = 1000;

    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};
