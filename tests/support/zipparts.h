#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>
#include <zlib.h>

// The parts of a zip package in their order: name and content.
using ZipParts = QList<QPair<QString, QByteArray>>;

// The zip package of these parts, deflated at the given level; empty when
// QuaZip fails.
inline QByteArray zipOf(const ZipParts &parts, int level = Z_DEFAULT_COMPRESSION)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdCreate))
        return QByteArray();
    for (const auto &part : parts) {
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(part.first), nullptr, 0, Z_DEFLATED, level)
            || file.write(part.second) != part.second.size())
            return QByteArray();
        file.close();
    }
    zip.close();
    return bytes;
}
