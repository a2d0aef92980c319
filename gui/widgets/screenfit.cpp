#include "gui/widgets/screenfit.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace {

QMargins frameMargins(const QWidget *window)
{
    return window->windowHandle() ? window->windowHandle()->frameMargins() : QMargins();
}

// Whether the window manager has framed the window: until then X11 gives no
// margins, or margins measured against a frame it is still building (a
// frame of 1 x 1 around the window gives negative ones). Qt keeps what it
// measured until the window is next configured, so they are asked for only
// once the window is mapped, when the window manager has told them.
bool frameReported(const QWidget *window)
{
    if (!window->windowHandle() || !window->windowHandle()->isExposed())
        return false;
    const QMargins m = frameMargins(window);
    return !m.isNull() && m.left() >= 0 && m.top() >= 0 && m.right() >= 0 && m.bottom() >= 0;
}

// A frame that the window manager adds only once the window is mapped is not
// known yet on X11; an already shown decorated window gives the estimate.
QMargins expectedFrame(const QWidget *window)
{
    if (window->windowFlags().testFlag(Qt::FramelessWindowHint))
        return {};
    if (frameReported(window))
        return frameMargins(window);
    if (const QWidget *parent = window->parentWidget()) {
        if (frameReported(parent->window()))
            return frameMargins(parent->window());
    }
    for (const QWidget *other : QApplication::topLevelWidgets()) {
        if (other != window && other->isVisible() && frameReported(other))
            return frameMargins(other);
    }
    return {};
}

QScreen *screenOf(const QWidget *window)
{
    if (const QWidget *parent = window->parentWidget())
        return parent->window()->screen();
    return window->screen();
}

bool placesItself(const QWidget *window)
{
    // Widgets embedded in a graphics scene (the print preview's tables and
    // texts) keep the size of their item.
    if (window->testAttribute(Qt::WA_DontShowOnScreen) || window->graphicsProxyWidget())
        return true;
    switch (window->windowType()) {
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::Desktop:
        return true;
    default:
        return window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized);
    }
}

QRect availableArea(const QWidget *window)
{
    QScreen *screen = screenOf(window);
    return screen ? screen->availableGeometry() : QRect();
}

// Shrinks the window to the area, frame included; false without a screen.
bool shrink(QWidget *window, const QRect &area, const QMargins &frame)
{
    if (area.isEmpty())
        return false;
    const QSize room(area.width() - frame.left() - frame.right(), area.height() - frame.top() - frame.bottom());
    const QSize size = window->size().boundedTo(room).expandedTo(window->minimumSize());
    if (size != window->size())
        window->resize(size);
    return true;
}

// Where place() last centred the window (its client rectangle's top-left).
const char centredAt[] = "_velorix_centredAt";
// Where the program or place() last put the window (its client rectangle):
// what X11 reports while the window manager frames it may be a passing place.
const char putAt[] = "_velorix_putAt";

// The point place() centres the window on.
QPoint centreFor(const QWidget *window)
{
    const QWidget *parent = window->parentWidget();
    return parent && parent->isVisible() ? parent->window()->frameGeometry().center()
                                         : availableArea(window).center();
}

// True while the window, at its size before a resize, still stands centred
// where place() put it (the window manager may have shifted its client
// rectangle by its frame since).
bool stillCentred(const QWidget *window, const QSize &oldSize)
{
    if (!oldSize.isValid())
        return false;
    const QRect before = QRect(window->geometry().topLeft(), oldSize).marginsAdded(expectedFrame(window));
    const QPoint offset = before.center() - centreFor(window);
    return qAbs(offset.x()) <= 2 && qAbs(offset.y()) <= 2;
}

// Moves the frame wholly onto the area, centred first when asked. Placed by
// its client rectangle, since pos() of a window includes a frame that Qt may
// not have caught up with yet.
void place(QWidget *window, bool centre, const QRect &from)
{
    const QRect area = availableArea(window);
    const QMargins frame = expectedFrame(window);
    if (!shrink(window, area, frame))
        return;
    QRect outer = QRect(from.topLeft(), window->size()).marginsAdded(frame);
    if (centre)
        outer.moveCenter(centreFor(window));
    // The top-left corner wins when the window cannot shrink to the area.
    outer.moveRight(qMin(outer.right(), area.right()));
    outer.moveBottom(qMin(outer.bottom(), area.bottom()));
    outer.moveLeft(qMax(outer.left(), area.left()));
    outer.moveTop(qMax(outer.top(), area.top()));
    const QRect client = outer.marginsRemoved(frame);
    if (client != window->geometry())
        window->setGeometry(client);
    window->setProperty(putAt, client);
    if (centre)
        window->setProperty(centredAt, client.topLeft());
}

void place(QWidget *window, bool centre)
{
    place(window, centre, window->geometry());
}

// Set on the QWindow of a shown window whose frame is not reported yet: the
// widget, so that the window's exposures find it without a walk over the
// top-level widgets (the widgets of a layout's items among them).
const char waitsForFrame[] = "_velorix_waitsForFrame";

void setWaiting(QWidget *widget, bool waits)
{
    if (QWindow *handle = widget->windowHandle())
        handle->setProperty(waitsForFrame, waits ? QVariant::fromValue<QObject *>(widget) : QVariant());
}

QWidget *waitingWidget(const QObject *window)
{
    return window ? qobject_cast<QWidget *>(window->property(waitsForFrame).value<QObject *>()) : nullptr;
}

// Once framed, the window is fitted once more with the real frame: centred
// again unless the program has moved it since it was centred (the clerk
// cannot have: it had no frame to drag), else moved onto the screen. Its
// geometry may still be a passing one of the reparenting (X11 reports the
// window at the corner of a 1 x 1 frame), so where it was put is taken.
void fitFramed(QWidget *widget)
{
    if (!frameReported(widget))
        return;
    setWaiting(widget, false);
    const QVariant putVariant = widget->property(putAt);
    const QRect put = putVariant.isValid() ? putVariant.toRect() : widget->geometry();
    if (widget->property(centredAt).isValid())
        place(widget, true);
    else if (!availableArea(widget).contains(QRect(put.topLeft(), widget->size()).marginsAdded(frameMargins(widget))))
        place(widget, false, put);
}

} // namespace

void ScreenFit::install()
{
    if (!qApp->findChild<ScreenFit *>(QString(), Qt::FindDirectChildrenOnly))
        qApp->installEventFilter(new ScreenFit(qApp));
}

bool ScreenFit::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::Expose && watched->isWindowType()) {
        // A mapped window is exposed once the window manager has framed it
        // (X11), and only then are its frame margins to be trusted; a window
        // manager that starts later frames it, and exposes it again, then.
        if (QWidget *widget = waitingWidget(watched))
            fitFramed(widget);
        return QObject::eventFilter(watched, event);
    }
    if (!watched->isWidgetType()
        || (type != QEvent::Show && type != QEvent::Resize && type != QEvent::Move && type != QEvent::Hide)
        || event->spontaneous())
        return QObject::eventFilter(watched, event);
    auto *widget = static_cast<QWidget *>(watched);
    if (!widget->isWindow() || placesItself(widget))
        return QObject::eventFilter(watched, event);

    if (type == QEvent::Show) {
        // Sent before the window is mapped and before QDialog would place a
        // dialog itself (a frame's height above the centre); a window placed
        // here counts as moved, so QDialog leaves it where it is.
        const bool moved = widget->testAttribute(Qt::WA_Moved);
        place(widget, !moved);
        // Margins kept from an earlier showing may no longer hold.
        setWaiting(widget, !widget->windowFlags().testFlag(Qt::FramelessWindowHint));
    } else if (type == QEvent::Resize) {
        // A box that sizes itself as it is shown (QMessageBox), before or
        // after its first exposure, is centred again with its new size, as
        // long as it still stands where it was centred.
        if (widget->property(centredAt).isValid()
            && (waitingWidget(widget->windowHandle()) == widget
                || widget->property(centredAt).toPoint() == widget->geometry().topLeft()
                || stillCentred(widget, static_cast<QResizeEvent *>(event)->oldSize())))
            place(widget, true);
    } else if (type == QEvent::Move) {
        // Moved by the program elsewhere than it was centred (the window
        // system's own moves are spontaneous): it stays where it was put.
        if (widget->property(centredAt).isValid() && widget->property(centredAt).toPoint() != widget->geometry().topLeft())
            widget->setProperty(centredAt, QVariant());
        widget->setProperty(putAt, widget->geometry());
    } else {
        // Placed here, not by the program: centred afresh when shown again.
        if (widget->property(centredAt).isValid())
            widget->setAttribute(Qt::WA_Moved, false);
        setWaiting(widget, false);
        for (const char *name : {centredAt, putAt})
            widget->setProperty(name, QVariant());
    }
    return QObject::eventFilter(watched, event);
}
