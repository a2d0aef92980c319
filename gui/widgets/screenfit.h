#pragma once

#include <QObject>

// Keeps every top-level window of the application inside the available area
// of its screen: as a window is shown it is shrunk to that area where larger
// (each side on its own, frame included; a window that fits keeps its size)
// and moved wholly onto it; a window or dialog the program never moved is
// centred, frame included, over its parent or the screen, afresh each time it
// is shown. Where the window manager adds the frame only after the window is
// mapped (X11), the window is fitted once more as soon as the frame is
// reported: centred again while neither the program nor the clerk has moved
// it, else moved onto the screen. Menus, pop-ups, tool tips and maximised
// windows place themselves.
// Installed once, on the application object, before the first window is shown.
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
