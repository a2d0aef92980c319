#include "app/programfolder.h"

#include <QCoreApplication>

namespace {
QString &overriddenDir()
{
    static QString dir;
    return dir;
}
} // namespace

QString programDir()
{
    const QString &dir = overriddenDir();
    return dir.isEmpty() ? QCoreApplication::applicationDirPath() : dir;
}

void setProgramDir(const QString &path)
{
    overriddenDir() = path;
}
