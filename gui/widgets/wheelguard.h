#pragma once

#include <QObject>

class QWidget;

// The program-wide rule for the mouse wheel: a spin box, date editor or combo
// box changes its value by the wheel only while it has the keyboard focus.
// Without the focus it hands the wheel on to its parent, so a table or a
// scrolled form under the pointer scrolls instead. Such editors take the
// focus by click or Tab only, never by the wheel itself. Installed once, on
// the application object, before the first window is shown.
class WheelGuard : public QObject
{
    Q_OBJECT

public:
    static void install();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};
