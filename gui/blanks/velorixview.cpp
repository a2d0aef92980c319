#include "gui/blanks/velorixview.h"

#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace {

bool isLayoutItem(const QGraphicsItem *item)
{
    return item && !item->childItems().isEmpty();
}

} // namespace

VelorixView::VelorixView(QWidget *parent)
    : QGraphicsView(parent)
{
    setAlignment(Qt::AlignCenter);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumHeight(100);
    setMinimumWidth(100);
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    setDragMode(QGraphicsView::ScrollHandDrag);
    setBackgroundBrush(QBrush(QColor(0xB9, 0xE5, 0xFF), Qt::SolidPattern));
    viewport()->setCursor(Qt::ArrowCursor);
}

void VelorixView::mouseReleaseEvent(QMouseEvent *event)
{
    QGraphicsView::mouseReleaseEvent(event);
    emit endDrag();
    viewport()->setCursor(Qt::ArrowCursor);
}

void VelorixView::mouseDoubleClickEvent(QMouseEvent *event)
{
    QGraphicsView::mouseDoubleClickEvent(event);
    if (event->button() != Qt::RightButton)
        return;
    // Back to 100 % at the top-left of the scene.
    resetTransform();
    scale(1, 1);
    scrollContentsBy(0, 0);
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
}

void VelorixView::wheelEvent(QWheelEvent *event)
{
    // The wheel zooms and never scrolls; a purely sideways turn does nothing.
    event->accept();
    const int delta = event->angleDelta().y();
    if (delta > 0)
        scale(zoomStep, zoomStep);
    else if (delta < 0)
        scale(1.0 / zoomStep, 1.0 / zoomStep);
}

void VelorixView::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    const bool arrow = key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up
        || key == Qt::Key_Down;
    if (key != Qt::Key_Delete && !arrow) {
        event->ignore();
        return;
    }
    event->accept();

    QGraphicsScene *viewScene = scene();
    if (!viewScene)
        return;
    const QList<QGraphicsItem *> selection = viewScene->selectedItems();
    QGraphicsItem *current = selection.isEmpty() ? nullptr : selection.first();

    if (key == Qt::Key_Delete) {
        // Only a selected frame goes: with none, the topmost item may be a
        // frame whose picture stacks behind it.
        if (isLayoutItem(current)) {
            viewScene->removeItem(current);
            delete current;
        }
        return;
    }

    if (event->modifiers() & Qt::ShiftModifier) {
        // Only a selected layout item that may move moves: never the sheet,
        // the picture, a frame's child or an item kept as it was stored.
        if (!isLayoutItem(current) || !(current->flags() & QGraphicsItem::ItemIsMovable))
            return;
        switch (key) {
        case Qt::Key_Left: current->moveBy(-1, 0); break;
        case Qt::Key_Right: current->moveBy(1, 0); break;
        case Qt::Key_Up: current->moveBy(0, -1); break;
        default: current->moveBy(0, 1); break;
        }
        emit endDrag();
        return;
    }

    // Topmost first; a frame's child comes before its frame (after it when it
    // stacks behind it). Sorted only here: in a large layout it costs more
    // than the gesture.
    const QList<QGraphicsItem *> items = viewScene->items(Qt::DescendingOrder);
    if (items.isEmpty())
        return;
    if (!current)
        current = items.first();

    int index = selection.isEmpty() ? 0 : qMax(0, items.indexOf(current));
    // Step to the next layout item, forward (down the stack) or backward, wrapping.
    if (std::none_of(items.cbegin(), items.cend(), isLayoutItem))
        return;
    const int step = (key == Qt::Key_Right || key == Qt::Key_Up) ? 1 : -1;
    const int count = items.size();
    do {
        index = (index + step + count) % count;
    } while (!isLayoutItem(items.at(index)));

    current->setSelected(false);
    items.at(index)->setSelected(true);
}
