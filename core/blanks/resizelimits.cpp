/*
 * Keeps a resized layout frame between its minimum size and maxExtent. constrain clamps only the
 * dragged edges, measuring each against the fixed opposite edge, while clampedSize bounds a bare
 * size in both directions.
 */
#include "core/blanks/resizelimits.h"

#include <QtGlobal>

ResizeLimits::ResizeLimits(double side, const QSizeF &minimumSize)
    : side(side)
    , minSize(minimumSize.isEmpty() ? QSizeF(side, side) : minimumSize)
{
}

void ResizeLimits::constrain(QRectF &rect, const ResizeEdges &edges) const
{
    const double minW = minSize.width();
    const double minH = minSize.height();
    double left = rect.left();
    double top = rect.top();
    double right = rect.left() + rect.width();
    double bottom = rect.top() + rect.height();

    // With right at 100 and a minimum width of 20, a left edge dragged to 90 stops at 80, and one
    // dragged to -2000 stops at -900.
    if (edges.horizontal == ResizeEdges::Left)
        left = qMax(qMin(left, right - minW), right - maxExtent);
    else if (edges.horizontal == ResizeEdges::Right)
        right = qMax(qMin(right, left + maxExtent), left + minW);

    if (edges.vertical == ResizeEdges::Top)
        top = qMax(qMin(top, bottom - minH), bottom - maxExtent);
    else if (edges.vertical == ResizeEdges::Bottom)
        bottom = qMax(qMin(bottom, top + maxExtent), top + minH);

    // Rebuilt from the four edges, so the edges that did not move keep their positions.
    rect = QRectF(left, top, right - left, bottom - top);
}

QSizeF ResizeLimits::clampedSize(const QSizeF &size) const
{
    return QSizeF(qBound(minSize.width(), size.width(), maxExtent),
                  qBound(minSize.height(), size.height(), maxExtent));
}
