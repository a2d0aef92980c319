#pragma once

#include "core/blanks/resizelimits.h"

#include <QGraphicsRectItem>
#include <QPointF>

class QGraphicsSceneMouseEvent;

// The frame of one layout item: dragging its inside moves it, dragging one of
// the bands along its edges (or a corner, two bands at once) resizes it within
// the shared limits. The frame's top-left stays at its own origin; moving the
// left or top edge moves the item instead.
class ResizableRectItem : public QGraphicsRectItem
{
public:
    // Width of the grab band inside each edge, scene units.
    static constexpr double bandWidth = 8.0;

    // limits is shared by the items of one editor and outlives them.
    ResizableRectItem(const QRectF &rect, ResizeLimits *limits, QGraphicsItem *parent = nullptr);

    // The edge bands that a point in item coordinates lies in.
    ResizeEdges edgesAt(const QPointF &pos) const;
    // The cursor shape for a point in item coordinates.
    Qt::CursorShape cursorShapeAt(const QPointF &pos) const;

    // Moves the grabbed edges to the pointer of event.
    void applyResize(QGraphicsSceneMouseEvent *event);

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;

private:
    ResizeLimits *limits;

    // One gesture at a time for the whole program: the edges grabbed by the
    // last press and the distance from the pointer to them at the press.
    static ResizeEdges activeEdges;
    static QPointF grabOffset;
};
