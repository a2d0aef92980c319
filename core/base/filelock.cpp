/*
 * Takes an exclusive lock without waiting on a file created if need be, reads what an earlier
 * holder left in it, lets the holder rewrite it, and removes the file on release, which the
 * destructor runs. The constructor sets held to Held, Busy or Unavailable; write and release act
 * only while it is Held.
 */
#include "core/base/filelock.h"

#include <QFile>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// The most bytes read back from an earlier holder: 65536.
const int leftBehindLimit = 64 * 1024;

} // namespace

#ifdef Q_OS_WIN

FileLock::FileLock(const QString &path)
    : path(path)
{
    // The Win32 calls get the path with backslashes.
    const QString native = QString(path).replace(QLatin1Char('/'), QLatin1Char('\\'));
    HANDLE file = CreateFileW(reinterpret_cast<const wchar_t *>(native.utf16()), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // A sharing violation counts as a live holder; any other open error makes the lock
        // Unavailable.
        held = GetLastError() == ERROR_SHARING_VIOLATION ? Busy : Unavailable;
        return;
    }
    OVERLAPPED whole = {};
    // The range 0 to MAXDWORD:MAXDWORD covers the whole file, and FAIL_IMMEDIATELY turns a held
    // lock into a failure instead of a wait.
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
        CloseHandle(file);
        held = Busy;
        return;
    }
    handle = file;
    held = Held;
    char buffer[leftBehindLimit];
    DWORD read = 0;
    // The handle is new, so the read starts at offset 0.
    if (ReadFile(file, buffer, sizeof buffer, &read, nullptr))
        left = QByteArray(buffer, int(read));
}

bool FileLock::write(const QByteArray &content)
{
    if (held != Held)
        return false;
    DWORD written = 0;
    // The pointer goes back to 0 and the file is cut there before writing, so shorter content
    // leaves no tail; every step, the flush included, must succeed.
    return SetFilePointer(handle, 0, nullptr, FILE_BEGIN) == 0 && SetEndOfFile(handle)
        && WriteFile(handle, content.constData(), DWORD(content.size()), &written, nullptr)
        && written == DWORD(content.size()) && FlushFileBuffers(handle);
}

void FileLock::release()
{
    if (held != Held)
        return;
    const QString native = QString(path).replace(QLatin1Char('/'), QLatin1Char('\\'));
    DeleteFileW(reinterpret_cast<const wchar_t *>(native.utf16()));
    CloseHandle(handle);
    handle = nullptr;
    held = Unavailable;
}

#else

FileLock::FileLock(const QString &path)
    : path(path)
{
    const QByteArray name = QFile::encodeName(path);
    // The file may be removed by the holder that lets go between our open
    // and our lock: then the lock is on a name no longer there, and is taken
    // again on the file now at the path.
    for (int attempt = 0; attempt < 10; ++attempt) {
        int file = -1;
        do
            file = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0644);
        while (file < 0 && errno == EINTR);
        // An open that fails leaves held at its default, Unavailable.
        if (file < 0)
            return;
        int rc = -1;
        do
            rc = ::flock(file, LOCK_EX | LOCK_NB);
        while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            // EWOULDBLOCK means another open file holds the lock; any other error makes it
            // Unavailable.
            const bool busy = errno == EWOULDBLOCK;
            ::close(file);
            held = busy ? Busy : Unavailable;
            return;
        }
        struct stat opened, named;
        // A locked path that is not a regular file is given up and left Unavailable.
        if (::fstat(file, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            ::close(file);
            return;
        }
        // If the path is gone or names another file, the lock is taken again; after ten such
        // attempts held stays Unavailable.
        if (::stat(name.constData(), &named) != 0 || named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) {
            ::close(file);
            continue;
        }
        fd = file;
        held = Held;
        left.resize(leftBehindLimit);
        ssize_t n = -1;
        do
            n = ::pread(fd, left.data(), size_t(left.size()), 0);
        while (n < 0 && errno == EINTR);
        // A read error or an empty file leaves nothing behind.
        left.resize(n > 0 ? int(n) : 0);
        return;
    }
}

bool FileLock::write(const QByteArray &content)
{
    if (held != Held || ::ftruncate(fd, 0) != 0)
        return false;
    ssize_t n = -1;
    do
        n = ::pwrite(fd, content.constData(), size_t(content.size()), 0);
    while (n < 0 && errno == EINTR);
    // True only when every byte was written and the data reached the disk.
    return n == content.size() && ::fdatasync(fd) == 0;
}

void FileLock::release()
{
    if (held != Held)
        return;
    // Removed while still held, so that no one takes a lock on a file that
    // is about to go.
    ::unlink(QFile::encodeName(path).constData());
    ::close(fd);
    fd = -1;
    // Unavailable after release, so the destructor's second call does nothing.
    held = Unavailable;
}

#endif

FileLock::~FileLock()
{
    release();
}
