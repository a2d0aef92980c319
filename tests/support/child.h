#pragma once

#include <QAction>
#include <QObject>
#include <QString>
#include <QToolBar>
#include <QtTest>

// The child of that type and object name; a warning names the one missing.
template<class T>
T *child(QObject *parent, const QString &name)
{
    T *found = parent ? parent->findChild<T *>(name) : nullptr;
    if (!found)
        qWarning("no %s named %s", T::staticMetaObject.className(), qPrintable(name));
    return found;
}

template<class T>
T *child(QObject &parent, const QString &name)
{
    return child<T>(&parent, name);
}

// The action with that text on the window's tool bar of that object name; a
// warning names the one missing.
inline QAction *toolBarAction(QWidget *window, const QString &toolBar, const QString &text)
{
    auto *bar = child<QToolBar>(window, toolBar);
    for (QAction *action : bar ? bar->actions() : QList<QAction *>()) {
        if (action->text() == text)
            return action;
    }
    qWarning("no action %s", qPrintable(text));
    return nullptr;
}

// Triggers that action, as a click on its button does; the test fails when
// there is none.
inline void triggerToolBarAction(QWidget *window, const QString &toolBar, const QString &text)
{
    if (QAction *action = toolBarAction(window, toolBar, text))
        action->trigger();
    else
        QFAIL(qPrintable("no action " + text));
}
