/*
 * Reads a file's device and inode with stat, which follows symbolic links, so two names can be
 * told apart or matched; on Windows both functions always return false.
 */
#include "core/base/fileidentity.h"

#include <QFile>
#include <QString>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

bool fileIdentity(const QString &path, FileIdentity *identity)
{
#ifdef Q_OS_WIN
    Q_UNUSED(path)
    Q_UNUSED(identity)
    return false;
#else
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    identity->device = quint64(info.st_dev);
    identity->inode = quint64(info.st_ino);
    return true;
#endif
}

bool sameFile(const QString &a, const QString &b)
{
    FileIdentity first, second;
    // False when either path cannot be read.
    return fileIdentity(a, &first) && fileIdentity(b, &second) && first == second;
}
