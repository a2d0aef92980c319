#include "gui/widgets/wheelguard.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>

namespace {

bool isValueEditor(const QObject *object)
{
    return qobject_cast<const QAbstractSpinBox *>(object) || qobject_cast<const QComboBox *>(object);
}

// True when the editor, or a widget inside it, has the keyboard focus.
bool hasKeyboardFocus(const QWidget *editor)
{
    const QWidget *focused = QApplication::focusWidget();
    return focused && (focused == editor || editor->isAncestorOf(focused));
}

} // namespace

void WheelGuard::install()
{
    if (!qApp->findChild<WheelGuard *>(QString(), Qt::FindDirectChildrenOnly))
        qApp->installEventFilter(new WheelGuard(qApp));
}

bool WheelGuard::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Polish:
        // Qt gives these editors the wheel focus: the first notch over one
        // would move the focus into it and change its value.
        if (isValueEditor(watched)) {
            auto *editor = static_cast<QWidget *>(watched);
            if (editor->focusPolicy() == Qt::WheelFocus)
                editor->setFocusPolicy(Qt::StrongFocus);
        }
        break;
    case QEvent::Wheel:
        if (isValueEditor(watched) && !hasKeyboardFocus(static_cast<QWidget *>(watched))) {
            // Filtered but not accepted: QApplication hands it on to the parent.
            event->ignore();
            return true;
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
