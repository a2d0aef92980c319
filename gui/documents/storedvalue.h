#pragma once

#include <QString>

class QDate;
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

// Shows date in the editor (an invalid date or one outside the editor's range
// leaves its initial date). Unless date written with format gives back text
// exactly, the editor keeps text until the user changes the date; otherwise
// it keeps no text.
void setStoredDate(QDateEdit *editor, const QDate &date, const QString &text, const QString &format);
