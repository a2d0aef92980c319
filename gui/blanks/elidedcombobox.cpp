/*
 * Draws a combo box whose current text is cut at the right with an ellipsis to fit the style's
 * edit field. shownText and paintEvent both measure against textField, so the text reported is the
 * text painted.
 */
#include "gui/blanks/elidedcombobox.h"

#include <QStyleOptionComboBox>
#include <QStylePainter>

ElidedComboBox::ElidedComboBox(QWidget *parent)
    : QComboBox(parent)
{
}

QRect ElidedComboBox::textField(const QStyleOptionComboBox &option) const
{
    // The style draws the label inset by a pixel on each side.
    return style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this)
        .adjusted(1, 0, -1, 0);
}

QString ElidedComboBox::shownText() const
{
    QStyleOptionComboBox option;
    initStyleOption(&option);
    return fontMetrics().elidedText(option.currentText, Qt::ElideRight, textField(option).width());
}

void ElidedComboBox::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    // Only the label's copy of the text is shortened; the frame and arrow above were drawn from
    // the unchanged option.
    option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideRight, textField(option).width());
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}
