/*
 * Resolves the program folder, which setProgramDir can override, and turns stored file paths into
 * absolute ones under it.
 */
#include "app/programfolder.h"

#include <QCoreApplication>
#include <QDir>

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

QString programFilePath(const QString &stored)
{
    if (stored.isEmpty())
        return QString();
    QString path = stored;
    // Backslashes become slashes, so "a\b.png" resolves to programDir() + "/a/b.png".
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (QDir::isAbsolutePath(path))
        return path;
    return programDir() + QLatin1Char('/') + path;
}
