#pragma once

#include <QString>

class QDateEdit;
class QSpinBox;
class QWidget;

// An editor that cannot show a stored value exactly (an empty or unreadable
// date, a number beyond its range) keeps that value until the user changes the
// editor, so that opening and saving a document changes nothing.

// Marks the editor as holding the stored text; its first change clears the mark.
void keepStoredText(QDateEdit *editor, const QString &text);
void keepStoredText(QSpinBox *editor, const QString &text);
// True while the editor still stands for the stored value it could not show.
bool keepsStoredText(const QWidget *editor);
QString storedText(const QWidget *editor);

// Puts the date read from text into the editor: with format, else as
// "yyyy-MM-dd". Unless it reads with format, the stored text is kept.
void setStoredDate(QDateEdit *editor, const QString &text, const QString &format);
