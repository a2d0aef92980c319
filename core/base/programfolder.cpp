/*
 * Resolves paths against one program folder. That folder is the executable's folder unless
 * setProgramDir stored an override, and programDir, appPath and programFilePath read it afresh on
 * each call.
 */
#include "core/base/programfolder.h"

#include <QCoreApplication>
#include <QDir>

namespace {
QString &overriddenDir()
{
    // A function-local static exists before its first use; an empty value means no override.
    static QString dir;
    return dir;
}
} // namespace

QString programDir()
{
    const QString &dir = overriddenDir();
    return dir.isEmpty() ? QCoreApplication::applicationDirPath() : dir;
}

QString appPath(const QString &relative)
{
    return programDir() + QLatin1Char('/') + relative;
}

QString docsDbPath()
{
    return appPath(QStringLiteral("docs.db"));
}

QString backupDbPath()
{
    return appPath(QStringLiteral("docs_backup.db"));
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
    // A stored "docs\\a.txt" becomes "docs/a.txt", which is relative, so it comes back as the
    // program folder followed by "/docs/a.txt".
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (QDir::isAbsolutePath(path))
        return path;
    return programDir() + QLatin1Char('/') + path;
}
