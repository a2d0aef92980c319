#pragma once

#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QStringList>
#include <QTimer>

#include <functional>

class QWidget;

// Drives the modal dialogs and message boxes that code under test runs with
// exec(). Queue what to do with each coming modal widget before triggering the
// action; every modal widget that appears is recorded (title and text) and
// handled in turn, a dialog run again as a new one. A modal widget with
// nothing queued for it is rejected and reported, so no test can hang on a
// dialog.
class ModalDriver : public QObject
{
    Q_OBJECT

public:
    struct Seen
    {
        QString className;
        QString title;
        QString text; // a message box's text, or the texts of a dialog's labels
        int icon = -1; // a message box's QMessageBox::Icon
        QString defaultButton; // a message box's default button text
    };

    explicit ModalDriver(QObject *parent = nullptr);
    ~ModalDriver() override;

    // Presses the button with this text (ignoring "&") on the next modal widget.
    void pressButton(const QString &buttonText);
    // Sends a key (Qt::Key_Escape, Qt::Key_Return...) to the next modal widget.
    void pressKey(int key);
    // Answers the next modal widget as named: "Escape", "Enter" or a button's text.
    void answer(const QString &answer);
    // Runs any interaction on the next modal widget; it must close the widget.
    void act(std::function<void(QWidget *)> action);

    // Waits until every queued action ran; the timeout only ends a stuck test.
    bool waitDone(int timeoutMs = 60000);

    int pending() const { return actions.size(); }
    const QList<Seen> &seen() const { return seenWidgets; }
    Seen last() const { return seenWidgets.isEmpty() ? Seen() : seenWidgets.last(); }
    // Failures: unexpected modal widgets, buttons not found.
    QStringList errors() const { return failures; }

    static QString widgetText(QWidget *widget);
    static bool clickButton(QWidget *widget, const QString &buttonText);

private:
    void poll();

    QTimer timer;
    QQueue<std::function<void(QWidget *)>> actions;
    QList<QPointer<QWidget>> handled;
    QList<Seen> seenWidgets;
    QStringList failures;
};
