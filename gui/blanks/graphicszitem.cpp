/*
 * Paints a Z on a transparent widget: a top and a bottom line one pixel inside its edges, joined
 * corner to corner.
 */
#include "gui/blanks/graphicszitem.h"

#include <QPainter>

GraphicsZItem::GraphicsZItem(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void GraphicsZItem::paintEvent(QPaintEvent *)
{
    const int w = width();
    const int h = height();
    // At three pixels or less there is no room between the strokes, so nothing is drawn.
    if (h <= 3)
        return;
    QPainter painter(this);
    painter.setPen(QPen(Qt::black, 1, Qt::SolidLine));
    painter.drawLine(0, 1, w, 1);
    painter.drawLine(w, 1, 0, h - 1);
    painter.drawLine(0, h - 1, w, h - 1);
}
