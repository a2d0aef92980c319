#include "app/screenfit.h"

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

// A frame that the window manager adds only once the window is mapped is not
// known yet on X11; an already shown decorated window gives the estimate.
QMargins expectedFrame(const QWidget *window)
{
    if (window->windowFlags().testFlag(Qt::FramelessWindowHint))
        return {};
    const QMargins own = frameMargins(window);
    if (!own.isNull())
        return own;
    if (const QWidget *parent = window->parentWidget()) {
        const QMargins margins = frameMargins(parent->window());
        if (!margins.isNull())
            return margins;
    }
    for (const QWidget *other : QApplication::topLevelWidgets()) {
        if (other != window && other->isVisible() && !frameMargins(other).isNull())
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
void place(QWidget *window, bool centre)
{
    const QRect area = availableArea(window);
    const QMargins frame = expectedFrame(window);
    if (!shrink(window, area, frame))
        return;
    QRect outer = window->geometry().marginsAdded(frame);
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
    if (centre)
        window->setProperty(centredAt, client.topLeft());
}

const char frameUnknown[] = "_velorix_frameUnknown";
const char waitsForExposure[] = "_velorix_waitsForExposure";
// How many windows wait for their first exposure: the many later exposures
// of every window cost no walk over the top-level widgets (the widgets of a
// layout's items among them) while none waits.
int waitingWindows = 0;

void setWaiting(QWidget *widget, bool waits)
{
    if (widget->property(waitsForExposure).toBool() == waits)
        return;
    waitingWindows += waits ? 1 : -1;
    widget->setProperty(waitsForExposure, waits ? QVariant(true) : QVariant());
}

// The top-level widget shown in the window while it waits for its first
// exposure, if any.
QWidget *windowWidget(const QWindow *window)
{
    if (waitingWindows == 0)
        return nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->windowHandle() == window)
            return widget->property(waitsForExposure).toBool() ? widget : nullptr;
    }
    return nullptr;
}

// Once framed, the window is fitted once more with the real frame.
void fitFramed(QWidget *widget)
{
    setWaiting(widget, false);
    if (!widget->property(frameUnknown).toBool() || frameMargins(widget).isNull())
        return;
    widget->setProperty(frameUnknown, QVariant());
    if (!availableArea(widget).contains(widget->frameGeometry()))
        place(widget, false);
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
        // The first exposure of a mapped window: the window manager has framed
        // it (X11), and only now are its frame margins to be trusted; moves
        // and resizes while it reparents the window report passing values.
        if (QWidget *widget = windowWidget(static_cast<QWindow *>(watched)))
            fitFramed(widget);
        return QObject::eventFilter(watched, event);
    }
    if (!watched->isWidgetType() || (type != QEvent::Show && type != QEvent::Resize && type != QEvent::Hide)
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
        widget->setProperty(frameUnknown, frameMargins(widget).isNull()
                                              && !widget->windowFlags().testFlag(Qt::FramelessWindowHint));
        setWaiting(widget, true);
    } else if (type == QEvent::Resize) {
        // A box that sizes itself as it is shown (QMessageBox), before or
        // after its first exposure, is centred again with its new size, as
        // long as it still stands where it was centred.
        if (widget->property(centredAt).isValid()
            && (widget->property(waitsForExposure).toBool()
                || widget->property(centredAt).toPoint() == widget->geometry().topLeft()
                || stillCentred(widget, static_cast<QResizeEvent *>(event)->oldSize())))
            place(widget, true);
    } else {
        // Placed here, not by the program: centred afresh when shown again.
        if (widget->property(centredAt).isValid())
            widget->setAttribute(Qt::WA_Moved, false);
        setWaiting(widget, false);
        for (const char *name : {centredAt, frameUnknown})
            widget->setProperty(name, QVariant());
    }
    return QObject::eventFilter(watched, event);
}
