#pragma once

#include <QByteArray>
#include <QString>

// A file's bytes, or "<missing>" when it cannot be read, so that a missing
// file never compares equal to an empty one.
QByteArray fileBytes(const QString &path);

// Writes bytes as the whole file, making its folder first; true when all of
// them were written.
bool writeFile(const QString &path, const QByteArray &bytes);
