#pragma once

#include "core/base/programfolder.h" // appPath()

#include <QString>

class QCalendarWidget;
class QSqlError;
class QWidget;

// Whole millimetres to whole pixels of a 96-dpi scene, truncated toward zero.
int mmToPx(int millimetres);

// What a window's constructor does after setupUi(): the base style sheet goes
// before the form's own rules (which so win over it), and the title bar gets
// no "?" button; `addedHints` are further title-bar buttons to show.
void applyDialogStyle(QWidget *window, Qt::WindowFlags addedHints = {});
// The base style sheet alone, before the form's own rules.
void applyBaseStyleSheet(QWidget *window);

// The common look of every pop-up calendar.
void styleCalendarWidget(QCalendarWidget *calendar);

// Asks a yes/no question; true only when "Да" was clicked.
bool askYesNo(const QString &text, QWidget *parent);

// A yes/no question whose "Да" loses something (a deletion): warning icon,
// "Нет" the default button, so Enter keeps everything.
bool askWarningYesNo(const QString &text, QWidget *parent);

// "Закрыть без сохранения изменений?" as askWarningYesNo; true for "Да".
bool askDiscardChanges(QWidget *parent);

enum class Answer { Yes, No, Cancel };

// Asks a question with "Да", "Нет" (the default) and "Отмена"; Escape and
// closing the box answer Cancel.
Answer askYesNoCancel(const QString &text, QWidget *parent);

// Tells the clerk that an action failed: a box titled "Ошибка" with what could
// not be done (a text such as "Не удалось сохранить документ: ") and why. Every
// failure of an action the clerk started is shown through this box.
void showError(QWidget *parent, const QString &what, const QString &why = QString());

// showError() for a failed statement, the reason as sqlErrorText() gives it.
void showDatabaseError(QWidget *parent, const QString &what, const QSqlError &error);
// The same when only the driver's text of the error is at hand.
void showDatabaseError(QWidget *parent, const QString &what, const QString &driverError);
