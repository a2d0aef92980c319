#pragma once

#include <QString>

class QCalendarWidget;
class QWidget;

// programDir() + "/" + relative, joined as text.
QString appPath(const QString &relative);

// Whole millimetres to whole pixels of a 96-dpi scene, truncated toward zero.
int mmToPx(int millimetres);

// The common look of every pop-up calendar.
void styleCalendarWidget(QCalendarWidget *calendar);

// Asks a yes/no question; true only when "Да" was clicked.
bool askYesNo(const QString &text, QWidget *parent);

// Asks "Закрыть без сохранения изменений?"; true only when "Да" was clicked
// ("Нет" is the default).
bool askDiscardChanges(QWidget *parent);
