#include "app/screenfit.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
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
    switch (window->windowType()) {
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::Desktop:
        return true;
    default:
        return window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized);
    }
}

} // namespace

void fitToScreen(QWidget *window)
{
    QScreen *screen = window ? screenOf(window) : nullptr;
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QMargins frame = expectedFrame(window);
    const QSize room(area.width() - frame.left() - frame.right(), area.height() - frame.top() - frame.bottom());
    const QSize size = window->size().boundedTo(room).expandedTo(window->minimumSize());
    if (size != window->size())
        window->resize(size);

    if (qobject_cast<QDialog *>(window) && !window->testAttribute(Qt::WA_Moved))
        return;

    QRect outer(window->pos(), size.grownBy(frame));
    if (!window->testAttribute(Qt::WA_Moved)) {
        const QWidget *parent = window->parentWidget();
        outer.moveCenter(parent && parent->isVisible() ? parent->window()->frameGeometry().center()
                                                       : area.center());
    }
    // The top-left corner wins when the window cannot shrink to the area.
    outer.moveRight(qMin(outer.right(), area.right()));
    outer.moveBottom(qMin(outer.bottom(), area.bottom()));
    outer.moveLeft(qMax(outer.left(), area.left()));
    outer.moveTop(qMax(outer.top(), area.top()));
    if (outer.topLeft() != window->pos())
        window->move(outer.topLeft());
}

void ScreenFit::install()
{
    if (!qApp->findChild<ScreenFit *>(QString(), Qt::FindDirectChildrenOnly))
        qApp->installEventFilter(new ScreenFit(qApp));
}

bool ScreenFit::eventFilter(QObject *watched, QEvent *event)
{
    // Sent before the window is mapped, and before QDialog places it.
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        if (widget->isWindow() && !placesItself(widget))
            fitToScreen(widget);
    }
    return QObject::eventFilter(watched, event);
}
