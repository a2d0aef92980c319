#pragma once

#include <QRectF>
#include <QSizeF>

// The edges of a frame that a resize moves.
struct ResizeEdges
{
    enum Horizontal : int { NoHorizontal = 0, Left = 1, Right = 2 };
    enum Vertical : int { NoVertical = 0, Top = 1, Bottom = 2 };

    int horizontal = NoHorizontal;
    int vertical = NoVertical;

    bool any() const { return horizontal != NoHorizontal || vertical != NoVertical; }
};

// Smallest and largest frame that a resize of a layout item may produce.
struct ResizeLimits
{
    // A minimum size with a width or height of 0 or less means side x side.
    ResizeLimits(double side, const QSizeF &minimumSize);

    // The largest frame, whatever the minimum.
    static constexpr double maxExtent = 1000.0;

    // Clamps the moving edges of rect in place; the opposite edges stay.
    void constrain(QRectF &rect, const ResizeEdges &edges) const;

    // A frame size brought into [minSize, maxExtent] in both directions.
    QSizeF clampedSize(const QSizeF &size) const;

    double side;
    QSizeF minSize;
};
