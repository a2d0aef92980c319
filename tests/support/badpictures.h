#pragma once

// Background pictures that cannot be shown, made small on disk: headers that
// claim a huge picture over a few bytes of data, a cut file, a progressive
// JPEG.
//
//   QVERIFY(BadPictures::writePngHeader(path, QSize(20000, 20000), true));  // interlaced
//   QVERIFY(BadPictures::writeTruncatedPng(path));
//   QVERIFY(BadPictures::writeIcoWithPng(path, QSize(20000, 20000)));

#include "testfiles.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <QSize>
#include <QString>
#include <QtEndian>

namespace BadPictures {

inline quint32 crc32(const QByteArray &data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (char c : data) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Headers are written into a local buffer and copied: gcc 12 takes the
// writes through QByteArray::data() for overflows of its shared empty array.
inline QByteArray bigEndian32(quint32 value)
{
    uchar bytes[4];
    qToBigEndian(value, bytes);
    return QByteArray(reinterpret_cast<const char *>(bytes), sizeof bytes);
}

inline QByteArray pngChunk(const QByteArray &type, const QByteArray &data)
{
    return bigEndian32(quint32(data.size())) + type + data + bigEndian32(crc32(type + data));
}

// An 8-bit RGB PNG of the given size whose image data holds only its first
// lines.
inline bool writePngHeader(const QString &path, const QSize &size, bool interlaced)
{
    QByteArray header = bigEndian32(quint32(size.width())) + bigEndian32(quint32(size.height()));
    header += QByteArray("\x08\x02\x00\x00", 4) + char(interlaced ? 1 : 0);
    const QByteArray rows(3 * 1024, '\x40');
    const QByteArray data = qCompress(rows).mid(4); // a zlib stream without Qt's length
    return writeFile(path, QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", data)
                               + pngChunk("IEND", {}));
}

// Noise, so that the data does not compress to nothing.
inline QImage noise(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = random.generate() | 0xFF000000u;
    }
    return image;
}

inline QByteArray encoded(const QImage &image, const char *format, bool progressive = false)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setProgressiveScanWrite(progressive);
    return writer.write(image) ? bytes : QByteArray();
}

// A picture of noise in format ("png", "jpeg") cut in the middle of its
// image data.
inline bool writeTruncated(const QString &path, const char *format)
{
    const QByteArray whole = encoded(noise(QSize(300, 200)), format);
    return !whole.isEmpty() && writeFile(path, whole.left(whole.size() / 2));
}

inline bool writeTruncatedPng(const QString &path)
{
    return writeTruncated(path, "png");
}

// A progressive JPEG, 64 x 48; with a valid claimed size its frame header
// claims that size instead.
inline bool writeProgressiveJpeg(const QString &path, const QSize &claimed = QSize())
{
    QByteArray bytes = encoded(noise(QSize(64, 48)), "jpeg", true);
    const int frame = bytes.indexOf(QByteArray("\xFF\xC2", 2));
    if (frame < 0)
        return false;
    if (claimed.isValid()) {
        uchar sides[4];
        qToBigEndian(quint16(claimed.height()), sides);
        qToBigEndian(quint16(claimed.width()), sides + 2);
        bytes.replace(frame + 5, sizeof sides, reinterpret_cast<const char *>(sides), sizeof sides);
    }
    return writeFile(path, bytes);
}

// A 24-bit BMP header of the given size over a few bytes of pixels.
inline bool writeBmpHeader(const QString &path, const QSize &size)
{
    uchar header[54] = {'B', 'M'};
    qToLittleEndian(quint32(54 + 1024), header + 2);
    qToLittleEndian(quint32(54), header + 10);
    qToLittleEndian(quint32(40), header + 14);
    qToLittleEndian(qint32(size.width()), header + 18);
    qToLittleEndian(qint32(size.height()), header + 22);
    qToLittleEndian(quint16(1), header + 26);
    qToLittleEndian(quint16(24), header + 28);
    return writeFile(path, QByteArray(reinterpret_cast<const char *>(header), sizeof header) + QByteArray(1024, '\x7f'));
}

// An icon (ICO) whose one image is a PNG from writePngHeader of the given
// size; its directory claims 256 x 256, as for any large icon.
inline bool writeIcoWithPng(const QString &path, const QSize &size)
{
    if (!writePngHeader(path, size, false))
        return false;
    const QByteArray png = fileBytes(path);
    QByteArray ico;
    const auto append16 = [&ico](quint32 value) {
        ico.append(char(value & 0xFF));
        ico.append(char((value >> 8) & 0xFF));
    };
    append16(0); // reserved
    append16(1); // an icon
    append16(1); // one image
    ico.append(4, '\0'); // 256 x 256, no palette, reserved
    append16(1);  // planes
    append16(32); // bits a pixel
    append16(quint32(png.size()) & 0xFFFF);
    append16(quint32(png.size()) >> 16);
    append16(6 + 16); // the image follows the directory
    append16(0);
    return writeFile(path, ico + png);
}

} // namespace BadPictures
