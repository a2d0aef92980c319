#include "core/blanks/scaledpicture.h"

#include "core/base/regularfile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

namespace {

// At most this many source pixels, evenly spread, make up one shown pixel
// along each side: enough for a preview, and a scan of any size costs little
// more than its decompression.
constexpr int samplesPerSide = 4;

QString pixelSize(const QSize &size)
{
    return QStringLiteral("%1 × %2 пикселей").arg(size.width()).arg(size.height());
}

QString millions(qint64 count)
{
    return QString::number(count / 1'000'000) + QStringLiteral(" млн");
}

struct PngFile
{
    QIODevice *file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    char message[200] = {};

    ~PngFile()
    {
        if (png)
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

void pngError(png_structp png, png_const_charp message)
{
    auto *f = static_cast<PngFile *>(png_get_error_ptr(png));
    std::strncpy(f->message, message ? message : "", sizeof f->message - 1);
    std::longjmp(png_jmpbuf(png), 1);
}

void pngWarning(png_structp, png_const_charp) {}

void pngRead(png_structp png, png_bytep data, size_t length)
{
    auto *f = static_cast<PngFile *>(png_get_io_ptr(png));
    if (f->file->read(reinterpret_cast<char *>(data), qint64(length)) != qint64(length))
        png_error(png, "unexpected end of file");
}

// A source pixel that goes into a shown one: its byte offset in the source
// line and the shown column.
struct Sample
{
    size_t offset;
    int column;
};

// For each shown coordinate, the source coordinates sampled into it.
template<typename Visit>
void forEachSample(int source, int shown, Visit visit)
{
    for (int s = 0; s < shown; ++s) {
        const int begin = int(qint64(s) * source / shown);
        const int end = qMax(begin + 1, int(qint64(s + 1) * source / shown));
        const int step = qMax(1, (end - begin) / samplesPerSide);
        for (int i = begin; i < end; i += step)
            visit(i, s);
    }
}

// Adds the sampled pixels of one source line to the sums of their shown
// columns, channels sums a column.
template<int channels>
void accumulate(const png_byte *line, const std::vector<Sample> &columns, quint32 *sums)
{
    for (const Sample &sample : columns) {
        const png_byte *p = line + sample.offset;
        quint32 *s = sums + size_t(sample.column) * channels;
        for (int c = 0; c < channels; ++c)
            s[c] += p[c];
    }
}

struct PngRead
{
    bool interlaced = false; // left to the whole-picture reader
    QSize size;
    QImage image;
    QString failure; // why a PNG could not be read
};

// A PNG that is not interlaced, decoded line by line into an image of at most
// bounds: only one source line is held at a time, and only the sampled pixels
// of the sampled lines are visited. The file is read from its start.
PngRead readPngScaled(QIODevice &file, const QSize &bounds, bool enlarge)
{
    PngRead result;
    PngFile f;
    f.file = &file;
    f.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &f, pngError, pngWarning);
    if (f.png)
        f.info = png_create_info_struct(f.png);
    if (!f.png || !f.info) {
        result.failure = QStringLiteral("недостаточно памяти");
        return result;
    }

    // Everything a failed read leaves behind is owned here, outside the jump.
    std::vector<png_byte> line;
    std::vector<quint32> sums;
    std::vector<quint32> counts;
    std::vector<Sample> columns;
    std::vector<int> rows;
    QImage image;
    if (setjmp(png_jmpbuf(f.png))) {
        result.failure = QStringLiteral("файл повреждён или обрезан (%1)").arg(QString::fromLatin1(f.message));
        return result;
    }

    png_set_read_fn(f.png, &f, pngRead);
    png_read_info(f.png, f.info);
    const int width = int(png_get_image_width(f.png, f.info));
    const int height = int(png_get_image_height(f.png, f.info));
    result.size = QSize(width, height);
    if (png_get_interlace_type(f.png, f.info) != PNG_INTERLACE_NONE) {
        result.interlaced = true;
        return result;
    }
    const int colorType = png_get_color_type(f.png, f.info);
    png_set_expand(f.png);
    png_set_strip_16(f.png);
    png_read_update_info(f.png, f.info);
    const int channels = png_get_channels(f.png, f.info);
    if (width <= 0 || height <= 0 || channels < 1 || channels > 4
        || png_get_rowbytes(f.png, f.info) != size_t(width) * size_t(channels)) {
        result.failure = QStringLiteral("неизвестное устройство файла PNG");
        return result;
    }

    QSize shown = QSize(width, height).scaled(bounds, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    if (shown.width() > width || shown.height() > height) {
        if (!enlarge || qint64(width) * height > ScaledPicture::maxFullPixels)
            shown = QSize(width, height).boundedTo(shown);
        else
            shown = QSize(width, height); // enlarged afterwards
    }
    const bool alpha = channels == 2 || channels == 4 || (colorType & PNG_COLOR_MASK_ALPHA);
    image = QImage(shown, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull()) {
        result.failure = QStringLiteral("недостаточно памяти для изображения ") + pixelSize(shown);
        return result;
    }
    forEachSample(width, shown.width(),
                  [&](int x, int column) { columns.push_back({size_t(x) * size_t(channels), column}); });
    rows.assign(size_t(height), -1);
    forEachSample(height, shown.height(), [&](int y, int row) { rows[size_t(y)] = row; });
    line.resize(size_t(width) * size_t(channels));
    sums.assign(size_t(shown.width()) * size_t(channels), 0);
    counts.assign(size_t(shown.width()), 0);
    for (const Sample &sample : columns)
        ++counts[size_t(sample.column)];

    int pending = -1; // the shown row being summed
    quint32 pendingRows = 0;
    auto flush = [&](int row) {
        auto *out = reinterpret_cast<QRgb *>(image.scanLine(row));
        for (int x = 0; x < shown.width(); ++x) {
            const quint32 n = qMax(1u, counts[size_t(x)] * pendingRows);
            const quint32 *s = &sums[size_t(x) * size_t(channels)];
            switch (channels) {
            case 1: out[x] = qRgb(int(s[0] / n), int(s[0] / n), int(s[0] / n)); break;
            case 2: out[x] = qRgba(int(s[0] / n), int(s[0] / n), int(s[0] / n), int(s[1] / n)); break;
            case 3: out[x] = qRgb(int(s[0] / n), int(s[1] / n), int(s[2] / n)); break;
            default: out[x] = qRgba(int(s[0] / n), int(s[1] / n), int(s[2] / n), int(s[3] / n)); break;
            }
        }
        std::fill(sums.begin(), sums.end(), 0);
        pendingRows = 0;
    };
    for (int y = 0; y < height; ++y) {
        png_read_row(f.png, line.data(), nullptr);
        const int target = rows[size_t(y)];
        if (target < 0)
            continue;
        if (pending >= 0 && target != pending)
            flush(pending);
        pending = target;
        ++pendingRows;
        switch (channels) {
        case 1: accumulate<1>(line.data(), columns, sums.data()); break;
        case 2: accumulate<2>(line.data(), columns, sums.data()); break;
        case 3: accumulate<3>(line.data(), columns, sums.data()); break;
        default: accumulate<4>(line.data(), columns, sums.data()); break;
        }
    }
    if (pending >= 0)
        flush(pending);

    const QSize wanted = QSize(width, height).scaled(bounds, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    if (enlarge && wanted != shown && shown == QSize(width, height))
        result.image = image.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    else
        result.image = image;
    return result;
}

struct JpegHeader
{
    bool jpeg = false; // the file begins as a JPEG does
    bool progressive = false;
    QSize size;
    int components = 0;
    qint64 afterFrame = 0; // where the segment after the frame header begins
};

// The frame header of a JPEG file, found by walking its markers; the size is
// empty when no frame header comes before the first scan.
JpegHeader readJpegHeader(QIODevice &file)
{
    JpegHeader header;
    uchar start[3];
    if (file.read(reinterpret_cast<char *>(start), 3) != 3 || start[0] != 0xFF || start[1] != 0xD8
        || start[2] != 0xFF)
        return header;
    header.jpeg = true;
    file.seek(2);
    // Each segment names its length; a file cannot make this walk longer than
    // itself, and the count bounds a file made of empty segments.
    for (int segment = 0; segment < 10'000; ++segment) {
        char byte = 0;
        if (!file.getChar(&byte) || uchar(byte) != 0xFF)
            return header;
        uchar marker = 0xFF;
        while (marker == 0xFF) {
            if (!file.getChar(&byte))
                return header;
            marker = uchar(byte);
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8))
            continue; // markers without a segment
        if (marker == 0xD9 || marker == 0xDA)
            return header;
        uchar length[2];
        if (file.read(reinterpret_cast<char *>(length), 2) != 2)
            return header;
        const int size = (length[0] << 8) | length[1];
        if (size < 2)
            return header;
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            uchar sof[6];
            if (size < 8 || file.read(reinterpret_cast<char *>(sof), 6) != 6)
                return header;
            header.progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
            header.size = QSize((sof[3] << 8) | sof[4], (sof[1] << 8) | sof[2]);
            header.components = sof[5];
            header.afterFrame = file.pos() - 6 + size - 2;
            return header;
        }
        if (!file.seek(file.pos() + size - 2))
            return header;
    }
    return header;
}

// Whether the JPEG's data goes on to its end-of-image marker, walked from the
// segment at start: segments are skipped by their length, entropy-coded data
// is searched for the next marker. A file cut short lacks the marker, and the
// decoder fills what is missing with grey and only warns.
bool jpegReachesEnd(QIODevice &file, qint64 start)
{
    if (!file.seek(start))
        return false;
    char chunk[64 * 1024];
    qint64 skip = 0;    // bytes of the current segment still to pass over
    int lengthRead = 0; // bytes of a segment's length read so far
    int length = 0;
    bool marker = false; // the last byte was 0xFF outside a segment
    for (;;) {
        const qint64 got = file.read(chunk, sizeof chunk);
        if (got <= 0)
            return false;
        const auto *p = reinterpret_cast<const uchar *>(chunk);
        const uchar *const end = p + got;
        while (p < end) {
            if (skip > 0) {
                const qint64 n = qMin<qint64>(skip, end - p);
                p += n;
                skip -= n;
            } else if (lengthRead > 0) {
                length = (length << 8) | *p++;
                if (++lengthRead == 3) {
                    if (length < 2)
                        return false;
                    skip = length - 2;
                    lengthRead = 0;
                }
            } else if (marker) {
                const uchar byte = *p++;
                marker = byte == 0xFF;
                if (byte == 0xD9)
                    return true;
                // Stuffed zeros, restart markers and the markers without a
                // segment; anything else opens a segment with its length.
                if (byte != 0x00 && byte != 0xFF && byte != 0x01 && !(byte >= 0xD0 && byte <= 0xD8)) {
                    lengthRead = 1;
                    length = 0;
                }
            } else {
                const auto *ff = static_cast<const uchar *>(std::memchr(p, 0xFF, size_t(end - p)));
                if (!ff) {
                    p = end;
                } else {
                    p = ff + 1;
                    marker = true;
                }
            }
        }
    }
}

QString readFailure(const QString &file, const QString &why)
{
    return QStringLiteral("Не удалось прочитать фоновое изображение ") + QDir::toNativeSeparators(file)
           + QStringLiteral(": ") + why + QLatin1Char('.');
}

QString tooLarge(const QSize &size, const QString &kind, qint64 bound, const QString &advice)
{
    return kind + QLatin1Char(' ') + pixelSize(size) + QStringLiteral(" слишком велико: такое изображение "
                                                                      "читается целиком, а допускается не более ")
           + millions(bound) + QStringLiteral(" пикселей; ") + advice;
}

const QString resaveAdvice = QStringLiteral("уменьшите изображение или сохраните его в формате PNG");

// The whole-picture read through Qt's reader of format, the size checked
// first: stored is the size the file's header claims, read by the same
// decoder that decodes it, and the decoded picture must have it.
QImage readWithQt(QIODevice &file, const char *format, const QSize &stored, const QSize &bounds, bool enlarge,
                  bool scalesWhileReading, QString *why)
{
    if (!file.seek(0)) {
        *why = QStringLiteral("файл не читается (") + file.errorString() + QLatin1Char(')');
        return QImage();
    }
    QImageReader reader(&file, format);
    reader.setAutoDetectImageFormat(false);
    if (!stored.isValid() || stored.isEmpty()) {
        *why = QStringLiteral("размер изображения не указан в файле");
        return QImage();
    }
    QSize shown = stored.scaled(bounds, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    if (!enlarge && shown.width() > stored.width())
        shown = stored;
    const bool smaller = shown.width() < stored.width() || shown.height() < stored.height();
    if (!(smaller && scalesWhileReading) && qint64(stored.width()) * stored.height() > ScaledPicture::maxFullPixels) {
        *why = tooLarge(stored, QStringLiteral("изображение"), ScaledPicture::maxFullPixels, resaveAdvice);
        return QImage();
    }
    const QSize decoded = smaller && scalesWhileReading ? shown : stored;
    if (decoded != stored)
        reader.setScaledSize(decoded);
    QImage image = reader.read();
    if (image.isNull()) {
        *why = QStringLiteral("файл повреждён или обрезан (") + reader.errorString() + QLatin1Char(')');
        return QImage();
    }
    if (image.size() != decoded) {
        *why = QStringLiteral("прочитано изображение ") + pixelSize(image.size())
               + QStringLiteral(", а в заголовке файла указано ") + pixelSize(stored);
        return QImage();
    }
    if (image.size() == shown)
        return image;
    return image.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QString lowerFirst(QString text)
{
    if (!text.isEmpty())
        text[0] = text.at(0).toLower();
    return text;
}

// Why a file that is not PNG, JPEG or BMP is not read, naming its format when
// Qt knows it: the chooser offers only these, and other decoders (an icon
// holding a PNG of any size, for one) are not bounded here.
QString unsupportedFormat(QIODevice &file)
{
    file.seek(0);
    const QByteArray format = QImageReader::imageFormat(&file);
    const QString offered = QStringLiteral("фоном может быть изображение PNG, JPEG или BMP");
    if (format.isEmpty())
        return QStringLiteral("формат файла не распознан; ") + offered;
    return QStringLiteral("это изображение в формате ") + QString::fromLatin1(format).toUpper()
           + QStringLiteral(", а ") + offered;
}

QImage readJpeg(QIODevice &file, const QSize &bounds, bool enlarge, QString *why)
{
    const JpegHeader jpeg = readJpegHeader(file);
    if (jpeg.size.isEmpty()) {
        *why = QStringLiteral("файл повреждён: в нём нет заголовка кадра JPEG");
        return QImage();
    }
    if (jpeg.progressive
        && qint64(jpeg.size.width()) * jpeg.size.height() * qMax(1, jpeg.components)
               > ScaledPicture::maxProgressiveSamples) {
        *why = tooLarge(jpeg.size, QStringLiteral("прогрессивное изображение JPEG"),
                        ScaledPicture::maxProgressiveSamples / qMax(1, jpeg.components),
                        QStringLiteral("уменьшите его или сохраните как обычный (не прогрессивный) JPEG "
                                       "или PNG"));
        return QImage();
    }
    if (!jpegReachesEnd(file, jpeg.afterFrame)) {
        *why = QStringLiteral("файл повреждён или обрезан (данные JPEG кончаются раньше конца изображения)");
        return QImage();
    }
    // JPEG decodes at a fraction of its size; a progressive one still
    // holds all its coefficients, which the bound above keeps small.
    return readWithQt(file, "jpeg", jpeg.size, bounds, enlarge, true, why);
}

QImage readPicture(const QString &file, const QSize &bounds, bool enlarge, QString *why)
{
    // Never a FIFO or a device: opening one blocks until a writer appears.
    QFile device(file);
    QString reason;
    if (!openRegularFile(device, QStringLiteral("файл изображения"), &reason)) {
        const PathKind kind = pathKind(file);
        *why = kind == PathKind::Regular ? QStringLiteral("файл не открывается (") + reason + QLatin1Char(')')
                                         : lowerFirst(reason);
        return QImage();
    }
    // The format is told by the content, whatever the name.
    const QByteArray start = device.peek(8);
    if (start.startsWith("\xFF\xD8\xFF"))
        return readJpeg(device, bounds, enlarge, why);
    if (start.size() == 8 && png_sig_cmp(reinterpret_cast<png_const_bytep>(start.constData()), 0, 8) == 0) {
        PngRead png = readPngScaled(device, bounds, enlarge);
        if (!png.interlaced) {
            *why = png.failure;
            return png.image;
        }
        if (qint64(png.size.width()) * png.size.height() > ScaledPicture::maxFullPixels) {
            *why = tooLarge(png.size, QStringLiteral("чересстрочное изображение PNG"), ScaledPicture::maxFullPixels,
                            QStringLiteral("сохраните его без чересстрочной развёртки (interlace)"));
            return QImage();
        }
        return readWithQt(device, "png", png.size, bounds, enlarge, false, why);
    }
    if (start.startsWith("BM")) {
        QSize stored;
        {
            QImageReader header(&device, "bmp");
            header.setAutoDetectImageFormat(false);
            stored = header.size();
        }
        return readWithQt(device, "bmp", stored, bounds, enlarge, false, why);
    }
    *why = unsupportedFormat(device);
    return QImage();
}

// Failed reads by file, with the size and time of change the file had then
// and what was asked of it: some pictures fail only at a large size.
struct Failure
{
    qint64 size = -1;
    QDateTime modified;
    QSize bounds;
    bool enlarge = false;
    QString message;
};

QHash<QString, Failure> &failures()
{
    static QHash<QString, Failure> remembered;
    return remembered;
}

} // namespace

QImage readScaledPicture(const QString &file, const QSize &bounds, bool enlarge, QString *error)
{
    if (error)
        error->clear();
    if (file.isEmpty() || bounds.width() <= 0 || bounds.height() <= 0)
        return QImage();

    const QFileInfo info(file);
    const QString key = info.absoluteFilePath();
    const qint64 size = info.exists() ? info.size() : -1;
    const QDateTime modified = info.exists() ? info.lastModified() : QDateTime();
    const auto known = failures().constFind(key);
    if (known != failures().cend() && known->size == size && known->modified == modified && known->bounds == bounds
        && known->enlarge == enlarge) {
        if (error)
            *error = known->message;
        return QImage();
    }

    QString why;
    QImage image = readPicture(file, bounds, enlarge, &why);
    if (image.isNull()) {
        if (why.isEmpty())
            why = QStringLiteral("изображение не удалось декодировать");
        // A program run meets few pictures; the bound only keeps a long run small.
        if (failures().size() >= 256)
            failures().clear();
        const QString message = readFailure(file, why);
        failures().insert(key, Failure{size, modified, bounds, enlarge, message});
        if (error)
            *error = message;
        return QImage();
    }
    failures().remove(key);
    return image;
}
