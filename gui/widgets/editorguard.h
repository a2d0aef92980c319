#pragma once

#include <QObject>

class QWidget;

// Guards a value editor (combo box, spin box, date editor) that sits where the
// mouse wheel is meant to scroll, such as a cell of a table: the editor takes
// the keyboard focus by click or Tab only (the wheel itself is WheelGuard's,
// for every editor of the program). An editor that gets the focus from the
// keyboard (a table moving its current cell, Tab) selects its whole text, so
// what is typed replaces the value; date editors keep their own section
// selection.
//
//   auto *spin = new QSpinBox(table);
//   EditorGuard::protect(spin);
class EditorGuard : public QObject
{
    Q_OBJECT

public:
    static void protect(QWidget *editor);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit EditorGuard(QObject *parent);
};
