#pragma once

#include <QObject>
#include <QString>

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
