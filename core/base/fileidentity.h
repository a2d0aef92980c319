#pragma once

#include <QtGlobal>

class QString;

// What tells one file from another, whatever name it is reached by: the
// device and inode of the file system.
struct FileIdentity
{
    quint64 device = 0;
    quint64 inode = 0;

    bool operator==(const FileIdentity &other) const { return device == other.device && inode == other.inode; }
    bool operator!=(const FileIdentity &other) const { return !(*this == other); }
};

// The identity of the file at path; false when the file is not there or the
// system gives files no such numbers (Windows).
bool fileIdentity(const QString &path, FileIdentity *identity);

// True when both paths reach one file (the same file, or hard links to it);
// false on Windows.
bool sameFile(const QString &a, const QString &b);
