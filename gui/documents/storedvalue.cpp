/*
 * Keeps a stored text on a date or spin editor in a dynamic Qt property; an invalid property means
 * the editor carries no such text. keepStoredText connects the editor's change signal to clear the
 * property only while the editor has no mark, then sets the text.
 */
#include "gui/documents/storedvalue.h"

#include <QDate>
#include <QDateEdit>
#include <QSpinBox>
#include <QVariant>

namespace {

const char *const storedTextProperty = "storedText";

void mark(QWidget *editor, const QString &text)
{
    editor->setProperty(storedTextProperty, text);
}

void unmark(QWidget *editor)
{
    editor->setProperty(storedTextProperty, QVariant());
}

} // namespace

void keepStoredText(QDateEdit *editor, const QString &text)
{
    // An editor that is already marked has its connection, so only the text is replaced.
    if (!keepsStoredText(editor))
        QObject::connect(editor, &QDateEdit::dateChanged, editor, [editor]() { unmark(editor); });
    mark(editor, text);
}

void keepStoredText(QSpinBox *editor, const QString &text)
{
    if (!keepsStoredText(editor))
        QObject::connect(editor, qOverload<int>(&QSpinBox::valueChanged), editor,
                         [editor]() { unmark(editor); });
    mark(editor, text);
}

bool keepsStoredText(const QWidget *editor)
{
    return editor->property(storedTextProperty).isValid();
}

QString storedText(const QWidget *editor)
{
    return editor->property(storedTextProperty).toString();
}

void setStoredDate(QDateEdit *editor, const QDate &date, const QString &text, const QString &format)
{
    // A date that is invalid or outside the editor's range is never passed to setDate; the editor
    // keeps its current date.
    const bool shown = date.isValid() && date >= editor->minimumDate() && date <= editor->maximumDate();
    if (shown)
        editor->setDate(date);
    // The text is kept whenever writing the date back would differ from it, for example an empty
    // text, or a day stored with one digit where the format writes two.
    if (!shown || date.toString(format) != text)
        keepStoredText(editor, text);
    else
        unmark(editor);
}
