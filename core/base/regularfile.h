#pragma once

#include <QString>

class QFile;

// What a path names, told without reading from it. A FIFO or a device opened
// for reading can block the window for ever, so every reader of a file the
// clerk chose or a record names asks this first, or opens through
// openRegularFile.
enum class PathKind { Missing, Regular, Directory, Fifo, Device, Socket, Other };

// Follows links, as opening the path would.
PathKind pathKind(const QString &path);

// Why the path is not a regular file, in Russian, naming what was expected:
// notRegularFileReason(path, "файл архива") gives "Это папка, а не файл
// архива", "Это канал (FIFO), а не файл архива", "Это устройство, а не файл
// архива"... Empty for a regular file.
QString notRegularFileReason(const QString &path, const QString &expected);
QString notRegularFileReason(PathKind kind, const QString &expected);

// Opens a regular file read-only. The path is opened without blocking and the
// open descriptor itself is checked, so a FIFO put in the file's place after a
// check still never blocks. On failure file stays closed and reason says why
// (the kind of the path, or the system's reason). The opened file is bound to
// its descriptor, so fileName() is empty afterwards: keep the path for messages.
bool openRegularFile(QFile &file, const QString &expected, QString *reason = nullptr);

#ifndef Q_OS_WIN
// The same on a descriptor, for readers that take one (a FILE *): an open,
// blocking descriptor of a regular file, or -1 with *kind telling what the
// path is (Regular when the system refused, errno then holding why).
int openRegularDescriptor(const QString &path, PathKind *kind);
#endif
