#pragma once

#include <QObject>

class QWidget;

// Shrinks a top-level window to the available area of its screen where it is
// larger (each side on its own, frame included) and moves it wholly onto that
// area; a window that fits keeps its size. A dialog that was never moved is
// left to QDialog, which centres it over its parent inside the same area.
void fitToScreen(QWidget *window);

// Fits every top-level window of the application as it is shown (menus,
// pop-ups and tool tips place themselves). Installed once, on the application
// object, before the first window is shown.
class ScreenFit : public QObject
{
    Q_OBJECT

public:
    static void install();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};
