/*
 * Lets every event through unchecked except presses, shortcuts and activation; those check the
 * database until a replaced one has been reported once.
 */
#include "gui/app/databasewatch.h"

#include "core/archive/databasearchive.h"
#include "core/base/globals.h"

#include <QApplication>
#include <QEvent>
#include <QMessageBox>

DatabaseWatch::DatabaseWatch(QObject *parent)
    : QObject(parent)
{
}

bool DatabaseWatch::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    // A key bound to a command reaches its QShortcut or QAction as this,
    // never as a key press.
    case QEvent::Shortcut:
    case QEvent::ApplicationActivate:
        break;
    default:
        return QObject::eventFilter(watched, event);
    }
    // Once told is set, every event passes unchecked, so the box appears only once.
    if (told || !dataBase.isReplaced())
        return QObject::eventFilter(watched, event);
    told = true;
    QMessageBox::critical(QApplication::activeWindow(), QStringLiteral("Ошибка"), DatabaseArchive::replacedMessage(),
                          QMessageBox::Ok);
    emit replaced();
    // Returning true swallows the press or shortcut; activation is passed on.
    return event->type() != QEvent::ApplicationActivate;
}
