/*
 * Turns a rectangle item into a frame that moves when dragged by its inside and resizes when
 * dragged by its edge bands. A press records in the static activeEdges and grabOffset which bands
 * the pointer is in and how far it lies from those edges. Each later move and the release then go
 * through applyResize, which puts the grabbed edges at the pointer plus that offset, lets the
 * shared limits constrain the result, and keeps the rect's top-left fixed in item coordinates by
 * moving the item instead. With no band grabbed, the mouse events go to the base item's own
 * handling.
 */
#include "gui/blanks/resizablerectitem.h"

#include <QCursor>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>

ResizeEdges ResizableRectItem::activeEdges;
QPointF ResizableRectItem::grabOffset;

ResizableRectItem::ResizableRectItem(const QRectF &rect, ResizeLimits *limits, QGraphicsItem *parent)
    : QGraphicsRectItem(rect, parent)
    , limits(limits)
{
}

// Left is tested before right and top before bottom, so in a rect narrower than two bands a point
// near both edges counts as Left or Top. Example: a rect from x 0 to 100 gives Left at x 5 (below
// 8), Right at x 95 (above 92) and neither at x 50.
ResizeEdges ResizableRectItem::edgesAt(const QPointF &pos) const
{
    const QRectF r = rect();
    ResizeEdges edges;
    if (pos.x() < r.left() + bandWidth)
        edges.horizontal = ResizeEdges::Left;
    else if (pos.x() > r.right() - bandWidth)
        edges.horizontal = ResizeEdges::Right;
    if (pos.y() < r.top() + bandWidth)
        edges.vertical = ResizeEdges::Top;
    else if (pos.y() > r.bottom() - bandWidth)
        edges.vertical = ResizeEdges::Bottom;
    return edges;
}

Qt::CursorShape ResizableRectItem::cursorShapeAt(const QPointF &pos) const
{
    const ResizeEdges edges = edgesAt(pos);
    if (edges.horizontal != ResizeEdges::NoHorizontal && edges.vertical != ResizeEdges::NoVertical) {
        // Top-left and bottom-right lie on one diagonal, the other two corners on the other.
        const bool falling = (edges.horizontal == ResizeEdges::Left) == (edges.vertical == ResizeEdges::Top);
        return falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
    }
    if (edges.horizontal != ResizeEdges::NoHorizontal)
        return Qt::SizeHorCursor;
    if (edges.vertical != ResizeEdges::NoVertical)
        return Qt::SizeVerCursor;
    return Qt::ArrowCursor;
}

void ResizableRectItem::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    // Every press makes this item the only selected one, whether it then resizes or moves.
    if (QGraphicsScene *itemScene = scene())
        itemScene->clearSelection();
    setSelected(true);

    const QPointF p = event->pos();
    const QRectF r = rect();
    activeEdges = edgesAt(p);
    // The offset starts at zero on both axes, so an axis without a grabbed edge keeps nothing from
    // an earlier press. For a grabbed edge it is edge minus pointer: right edge at 100 and a press
    // at x 96 give 4, so a pointer later at 150 puts the edge at 154 and the edge does not jump to
    // the pointer.
    grabOffset = QPointF();
    if (activeEdges.horizontal == ResizeEdges::Left)
        grabOffset.setX(r.left() - p.x());
    else if (activeEdges.horizontal == ResizeEdges::Right)
        grabOffset.setX(r.right() - p.x());
    if (activeEdges.vertical == ResizeEdges::Top)
        grabOffset.setY(r.top() - p.y());
    else if (activeEdges.vertical == ResizeEdges::Bottom)
        grabOffset.setY(r.bottom() - p.y());

    // A grabbed edge keeps the mouse for the resize; otherwise the press starts a move.
    if (!activeEdges.any())
        QGraphicsRectItem::mousePressEvent(event);
}

void ResizableRectItem::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    // The cursor follows the band under the pointer on every move the item receives, during a
    // resize and during a move.
    setCursor(cursorShapeAt(event->pos()));
    if (activeEdges.any())
        applyResize(event);
    else
        QGraphicsRectItem::mouseMoveEvent(event);
}

void ResizableRectItem::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    if (activeEdges.any()) {
        // The release applies the last pointer position once more before the cursor goes back to
        // the arrow.
        applyResize(event);
        setCursor(Qt::ArrowCursor);
    } else {
        QGraphicsRectItem::mouseReleaseEvent(event);
    }
}

void ResizableRectItem::applyResize(QGraphicsSceneMouseEvent *event)
{
    const QPointF p = event->pos();
    const QRectF r = rect();
    double left = r.left();
    double top = r.top();
    double right = r.left() + r.width();
    double bottom = r.top() + r.height();

    if (activeEdges.horizontal == ResizeEdges::Left)
        left = grabOffset.x() + p.x();
    else if (activeEdges.horizontal == ResizeEdges::Right)
        right = grabOffset.x() + p.x();
    if (activeEdges.vertical == ResizeEdges::Top)
        top = grabOffset.y() + p.y();
    else if (activeEdges.vertical == ResizeEdges::Bottom)
        bottom = grabOffset.y() + p.y();

    // An edge dragged past its opposite gives a negative width or height here; the limits, when
    // set, receive the rect as is together with the grabbed edges.
    QRectF n(left, top, right - left, bottom - top);
    if (limits)
        limits->constrain(n, activeEdges);

    if (n == r) // fuzzy comparison of each coordinate
        return;

    prepareGeometryChange();
    // The shift of the top-left goes into the position and the rect goes back to its old top-left.
    // Dragging the left edge from 0 to 10 of a 100-wide rect moves the item 10 to the right and
    // leaves a rect 90 wide that still starts at 0.
    setPos(pos() + (n.topLeft() - r.topLeft()));
    n.moveTopLeft(r.topLeft());
    setRect(n);
}
