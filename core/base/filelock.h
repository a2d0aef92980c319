#pragma once

#include <QByteArray>
#include <QString>

// A lock held on an open file that the system itself ends with the process
// (flock on Linux, LockFileEx on Windows): a file that a killed process or a
// power cut left behind, empty, cut or whole, never blocks. Taken without
// waiting; the file is removed when the lock is let go. What the holder
// writes into it stays for the next holder only when the holder did not get
// to let go.
class FileLock
{
public:
    enum State {
        Held,       // this process holds the lock
        Busy,       // a live process holds it
        Unavailable // the file cannot be opened, a folder that cannot be written
    };

    explicit FileLock(const QString &path);
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    State state() const { return held; }
    // What an earlier holder that never let go had written (at most 64 KB).
    QByteArray leftBehind() const { return left; }
    // Replaces what the file holds; false when it could not be written.
    bool write(const QByteArray &content);

private:
    void release();

    QString path;
    State held = Unavailable;
    QByteArray left;
#ifdef Q_OS_WIN
    void *handle = nullptr;
#else
    int fd = -1;
#endif
};
