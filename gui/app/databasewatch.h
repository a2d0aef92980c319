#pragma once

#include <QObject>

// An application-wide event filter: before a click, a key press or a shortcut
// reaches a window, it checks that docs.db is still the file the connection
// has open. When another copy of the program has replaced it, the clerk is
// told once, the input is swallowed, and replaced() asks the program to end,
// so nothing is written to the replaced file.
class DatabaseWatch : public QObject
{
    Q_OBJECT

public:
    explicit DatabaseWatch(QObject *parent = nullptr);

signals:
    void replaced();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool told = false;
};
