#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// True once pid has ended (gone, or a zombie waiting for its new parent).
inline bool processEnded(qint64 pid)
{
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const int paren = line.lastIndexOf(')');
    return paren >= 0 && line.mid(paren + 2, 1) == "Z";
}
