/*
 * Answers modal widgets from a queue of actions. A 20 ms timer, which still fires inside the
 * nested event loop that exec() runs, polls for the active modal widget, records it as a Seen and
 * hands it the oldest queued action. Each widget is handled once while it stays visible. One that
 * appears with the queue empty is logged as a failure and rejected or closed, so exec() returns.
 * Actions must be queued before the code that opens the widget runs, and waitDone spins the event
 * loop until every action has been handed out.
 */
#include "modaldriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <algorithm>

ModalDriver::ModalDriver(QObject *parent)
    : QObject(parent)
{
    timer.setInterval(20);
    connect(&timer, &QTimer::timeout, this, &ModalDriver::poll);
    timer.start();
}

ModalDriver::~ModalDriver() = default;

void ModalDriver::pressButton(const QString &buttonText)
{
    act([this, buttonText](QWidget *w) {
        // When the button is missing, the widget is still closed, so the test records a failure
        // instead of hanging in exec().
        if (!clickButton(w, buttonText)) {
            failures << QStringLiteral("no button \"%1\" on \"%2\"").arg(buttonText, w->windowTitle());
            if (auto *d = qobject_cast<QDialog *>(w))
                d->reject();
            else
                w->close();
        }
    });
}

void ModalDriver::pressKey(int key)
{
    act([key](QWidget *w) { QTest::keyClick(w, static_cast<Qt::Key>(key)); });
}

void ModalDriver::answer(const QString &answer)
{
    if (answer == QLatin1String("Escape"))
        pressKey(Qt::Key_Escape);
    else if (answer == QLatin1String("Enter"))
        pressKey(Qt::Key_Return);
    else
        pressButton(answer);
}

void ModalDriver::act(std::function<void(QWidget *)> action)
{
    actions.enqueue(std::move(action));
}

bool ModalDriver::waitDone(int timeoutMs)
{
    QElapsedTimer elapsed;
    elapsed.start();
    // qWait processes events, which lets the timer poll. An action leaves the queue when poll
    // hands it out, before its deferred call runs, so true means every action was dispatched to a
    // widget.
    while (!actions.isEmpty() && elapsed.elapsed() < timeoutMs)
        QTest::qWait(20);
    return actions.isEmpty();
}

QString ModalDriver::widgetText(QWidget *widget)
{
    if (auto *box = qobject_cast<QMessageBox *>(widget))
        return box->text();
    QStringList texts;
    for (QLabel *label : widget->findChildren<QLabel *>()) {
        if (label->isVisible() && !label->text().isEmpty())
            texts << label->text();
    }
    return texts.join(QLatin1Char('\n'));
}

bool ModalDriver::clickButton(QWidget *widget, const QString &buttonText)
{
    for (QAbstractButton *button : widget->findChildren<QAbstractButton *>()) {
        // Mnemonic ampersands are dropped before comparing, so "&Да" matches "Да"; the first
        // visible, enabled match in findChildren order is clicked.
        if (button->isVisible() && button->isEnabled()
            && button->text().remove(QLatin1Char('&')) == buttonText) {
            button->click();
            return true;
        }
    }
    return false;
}

void ModalDriver::poll()
{
    // A dialog that was closed and is shown again (exec() once more) is a new
    // modal widget to handle.
    handled.erase(std::remove_if(handled.begin(), handled.end(),
                                 [](const QPointer<QWidget> &w) { return !w || !w->isVisible(); }),
                  handled.end());
    QWidget *modal = QApplication::activeModalWidget();
    // The handled check stops a second action from going to a widget that is still showing.
    if (!modal || !modal->isVisible() || handled.contains(modal))
        return;
    handled << modal;
    Seen seen;
    seen.className = QString::fromLatin1(modal->metaObject()->className());
    seen.title = modal->windowTitle();
    seen.text = widgetText(modal);
    if (auto *box = qobject_cast<QMessageBox *>(modal)) {
        seen.icon = box->icon();
        if (box->defaultButton())
            seen.defaultButton = box->defaultButton()->text();
    }
    seenWidgets << seen;
    if (actions.isEmpty()) {
        failures << QStringLiteral("unexpected modal \"%1\": %2")
                        .arg(modal->windowTitle(), seenWidgets.last().text);
        if (auto *d = qobject_cast<QDialog *>(modal))
            d->reject();
        else
            modal->close();
        return;
    }
    // Run the action outside the timer slot, once the dialog's own event loop spins.
    auto action = actions.dequeue();
    QPointer<QWidget> target(modal);
    // With modal as the context object, the call is dropped if the widget is destroyed before it
    // fires; the QPointer check covers the same case inside the lambda.
    QTimer::singleShot(0, modal, [action, target]() {
        if (target)
            action(target);
    });
}
