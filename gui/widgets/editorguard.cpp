/*
 * Selects the whole text of an editor when it gains focus from the keyboard, leaving focus from
 * mouse clicks, pop-ups and window activation alone. protect() installs one filter shared by every
 * editor, and on focus-in that filter lets the editor handle the event first, then selects the
 * text.
 */
#include "gui/widgets/editorguard.h"

#include <QAbstractSpinBox>
#include <QCoreApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPointer>
#include <QScopedValueRollback>

namespace {

// The text to select when the editor gets the focus from the keyboard.
QLineEdit *textOf(QObject *editor)
{
    // Date-time edits never get selected, and a combo box without an editable line also gives
    // null.
    if (qobject_cast<QDateTimeEdit *>(editor))
        return nullptr;
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(editor))
        return spin->findChild<QLineEdit *>();
    if (auto *combo = qobject_cast<QComboBox *>(editor))
        return combo->lineEdit();
    return qobject_cast<QLineEdit *>(editor);
}

} // namespace

EditorGuard::EditorGuard(QObject *parent)
    : QObject(parent)
{
}

void EditorGuard::protect(QWidget *editor)
{
    // One filter serves every editor of the program.
    static QPointer<EditorGuard> guard;
    // The QPointer turns null if the filter is deleted, and a new one is then made.
    if (!guard)
        guard = new EditorGuard(QCoreApplication::instance());
    editor->setFocusPolicy(Qt::StrongFocus);
    editor->installEventFilter(guard);
}

bool EditorGuard::eventFilter(QObject *watched, QEvent *event)
{
    auto *editor = qobject_cast<QWidget *>(watched);
    if (!editor)
        return false;
    switch (event->type()) {
    case QEvent::FocusIn: {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason == Qt::MouseFocusReason || reason == Qt::PopupFocusReason
            || reason == Qt::ActiveWindowFocusReason)
            return false;
        QLineEdit *text = textOf(editor);
        static bool delivering = false;
        if (!text || delivering)
            return false;
        // The editor's own focus handling first, since it may place the caret.
        {
            // sendEvent passes through this filter again; with the flag set it returns false
            // there, so the editor sees the event once, and the true below stops the original
            // delivery.
            const QScopedValueRollback<bool> inside(delivering, true);
            QCoreApplication::sendEvent(editor, event);
        }
        text->selectAll();
        return true;
    }
    default:
        return false;
    }
}
