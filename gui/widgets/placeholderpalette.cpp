#include "gui/widgets/placeholderpalette.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

bool showsPlaceholder(const QObject *object)
{
    return qobject_cast<const QLineEdit *>(object) || qobject_cast<const QPlainTextEdit *>(object)
        || qobject_cast<const QTextEdit *>(object);
}

void greyPlaceholder(QWidget *edit)
{
    QPalette palette = edit->palette();
    bool changed = false;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        if (palette.color(group, QPalette::PlaceholderText) == palette.color(group, QPalette::Text)) {
            palette.setColor(group, QPalette::PlaceholderText, PlaceholderPalette::colour());
            changed = true;
        }
    }
    // The new palette differs, so the change event it sends ends here.
    if (changed)
        edit->setPalette(palette);
}

} // namespace

void PlaceholderPalette::install()
{
    if (!qApp->findChild<PlaceholderPalette *>(QString(), Qt::FindDirectChildrenOnly))
        qApp->installEventFilter(new PlaceholderPalette(qApp));
}

bool PlaceholderPalette::eventFilter(QObject *watched, QEvent *event)
{
    // The style sheet sets its palette with every polish; the change event
    // follows each time.
    if (event->type() == QEvent::PaletteChange && showsPlaceholder(watched))
        greyPlaceholder(static_cast<QWidget *>(watched));
    return QObject::eventFilter(watched, event);
}
