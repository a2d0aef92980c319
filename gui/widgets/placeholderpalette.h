#pragma once

#include <QColor>
#include <QObject>

// Draws the placeholder texts of line and text edits in grey. Qt 5's style
// sheets give the placeholder the colour of typed text, so an empty field
// with a hint would look filled in; a palette the program set on purpose
// (placeholder differing from text) is left alone. Installed once, on the
// application object.
class PlaceholderPalette : public QObject
{
    Q_OBJECT

public:
    static void install();
    static QColor colour() { return QColor(0x9E, 0x9E, 0x9E); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};
