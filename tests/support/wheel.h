#pragma once

#include <QApplication>
#include <QSpontaneKeyEvent>
#include <QWheelEvent>
#include <QWidget>

// Turns the mouse wheel by notches (negative: towards the user, scrolling
// down) over pos of widget, as the window system delivers it: a spontaneous
// event to the deepest child under the pointer, which Qt hands on to the
// parents while they ignore it.
inline void turnWheel(QWidget *widget, const QPoint &pos, int notches)
{
    QWidget *target = widget->childAt(pos);
    if (!target)
        target = widget;
    const QPoint local = target->mapFrom(widget, pos);
    QWheelEvent event(QPointF(local), QPointF(widget->mapToGlobal(pos)), QPoint(), QPoint(0, 120 * notches),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&event);
    // notify() itself: sendEvent() would clear the spontaneous flag.
    QApplication::instance()->notify(target, &event);
}
