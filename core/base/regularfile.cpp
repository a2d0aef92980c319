/*
 * Tells what a path names and opens regular files for reading without blocking on a FIFO or a
 * device. On POSIX systems, pathKind stats the path and kindOfMode maps its mode. openRegularFile
 * gets a checked descriptor from openRegularDescriptor and hands it to the QFile. On Windows,
 * QFileInfo answers the check and the file then opens by its name. notRegularFileReason words a
 * kind in Russian, while systemReason and fileErrorReason word the system's own failures.
 */
#include "core/base/regularfile.h"
#include "core/base/systemreason.h"

#include <QFile>
#include <QFileInfo>

#ifndef Q_OS_WIN
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifndef Q_OS_WIN
// Character and block devices both map to Device; a mode none of the tests accept gives Other.
PathKind kindOfMode(mode_t mode)
{
    if (S_ISREG(mode))
        return PathKind::Regular;
    if (S_ISDIR(mode))
        return PathKind::Directory;
    if (S_ISFIFO(mode))
        return PathKind::Fifo;
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return PathKind::Device;
    if (S_ISSOCK(mode))
        return PathKind::Socket;
    return PathKind::Other;
}
#endif

} // namespace

PathKind pathKind(const QString &path)
{
    // An empty path names nothing, so it is Missing without any system call.
    if (path.isEmpty())
        return PathKind::Missing;
#ifdef Q_OS_WIN
    const QFileInfo info(path);
    if (!info.exists())
        return PathKind::Missing;
    if (info.isDir())
        return PathKind::Directory;
    return info.isFile() ? PathKind::Regular : PathKind::Other;
#else
    struct stat info;
    // stat follows links, so a link reports its target's kind; any stat failure, not only a
    // missing file, reads as Missing.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return PathKind::Missing;
    return kindOfMode(info.st_mode);
#endif
}

QString notRegularFileReason(PathKind kind, const QString &expected)
{
    switch (kind) {
    case PathKind::Regular:
        return QString();
    case PathKind::Missing:
        return QStringLiteral("Файл не найден");
    case PathKind::Directory:
        return QStringLiteral("Это папка, а не ") + expected;
    case PathKind::Fifo:
        return QStringLiteral("Это канал (FIFO), а не ") + expected;
    case PathKind::Device:
        return QStringLiteral("Это устройство, а не ") + expected;
    case PathKind::Socket:
        return QStringLiteral("Это сокет, а не ") + expected;
    // Other breaks out to share the last return, which also covers a value outside the enum.
    case PathKind::Other:
        break;
    }
    return QStringLiteral("Это особый файл, а не ") + expected;
}

QString notRegularFileReason(const QString &path, const QString &expected)
{
    return notRegularFileReason(pathKind(path), expected);
}

bool openRegularFile(QFile &file, const QString &expected, QString *reason)
{
    const QString path = file.fileName();
#ifdef Q_OS_WIN
    const PathKind kind = pathKind(path);
    if (kind != PathKind::Regular) {
        if (reason)
            *reason = notRegularFileReason(kind, expected);
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        if (reason)
            *reason = fileErrorReason(file);
        return false;
    }
    return true;
#else
    // Starts as Regular because openRegularDescriptor leaves it Regular when the system refused
    // the open; the reason then comes from errno rather than from a kind.
    PathKind kind = PathKind::Regular;
    const int fd = openRegularDescriptor(path, &kind);
    if (fd < 0) {
        if (reason)
            *reason = kind != PathKind::Regular ? notRegularFileReason(kind, expected)
                                                : systemReason(errno);
        return false;
    }
    // AutoCloseHandle hands the descriptor to the file only when this open succeeds, so a failed
    // open closes it here by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        if (reason)
            *reason = fileErrorReason(file);
        return false;
    }
    return true;
#endif
}

#ifndef Q_OS_WIN
int openRegularDescriptor(const QString &path, PathKind *kind)
{
    *kind = PathKind::Regular;
    const QByteArray name = QFile::encodeName(path);
    int fd = -1;
    // The open is retried while a signal interrupts it. O_NONBLOCK keeps it from waiting for a
    // FIFO's writer, O_NOCTTY keeps a terminal from becoming the controlling one, and O_CLOEXEC
    // keeps the descriptor out of child processes.
    do
        fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        // A socket or a device without its driver fails to open: say what it is.
        *kind = error == ENOENT ? PathKind::Missing : pathKind(path);
        // errno is put back because the stat inside pathKind may overwrite it, and the caller
        // reads errno for the reason.
        errno = error;
        return -1;
    }
    struct stat info;
    // fstat judges the descriptor actually opened, not the path, so a file swapped in after the
    // open is still caught; a failed fstat counts as Other.
    const PathKind opened = ::fstat(fd, &info) == 0 ? kindOfMode(info.st_mode) : PathKind::Other;
    // Reads of a regular file never block; the flag only kept open() itself
    // from waiting for a FIFO's writer.
    const int flags = opened == PathKind::Regular ? ::fcntl(fd, F_GETFL) : -1;
    // The descriptor is closed when its kind is not Regular or its flags cannot be read or
    // cleared. A regular file whose flags failed reports Other, so *kind is never Regular on this
    // path.
    if (opened != PathKind::Regular || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        *kind = opened == PathKind::Regular ? PathKind::Other : opened;
        return -1;
    }
    return fd;
}
#endif
