/*
 * Cuts each cell's display text to shownLength characters after the base delegate fills the
 * option.
 */
#include "gui/blanks/propertycelldelegate.h"

void PropertyCellDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (option->text.size() > shownLength)
        option->text.truncate(shownLength);
}
