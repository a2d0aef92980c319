/*
 * A red, word-wrapped, selectable plain-text label, hidden at first, that shows a message and its
 * tooltip only while that message is not empty.
 */
#include "gui/blanks/backgroundnotice.h"

BackgroundNotice::BackgroundNotice(QWidget *parent)
    : QLabel(parent)
{
    setObjectName(QStringLiteral("backgroundNotice"));
    setWordWrap(true);
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setStyleSheet(QStringLiteral("color: #B02020;"));
    hide();
}

void BackgroundNotice::setError(const QString &error)
{
    setText(error);
    setToolTip(error);
    setVisible(!error.isEmpty());
}
