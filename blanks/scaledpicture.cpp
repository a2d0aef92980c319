/*
 * Decodes a picture file into an image that fits the bounds it is shown in, so memory follows the
 * view rather than the source. readScaledPicture first tries readPngScaled, which reads a
 * non-interlaced PNG row by row and averages a few evenly spread source pixels into each shown
 * pixel, holding one source row at a time. Any other file goes to QImageReader, which lets JPEG
 * decode at a reduced size and reads other formats whole only up to ScaledPicture::maxFullPixels.
 * Enlarging is done only after decoding at the source size. A libpng error longjmps back into
 * readPngScaled, so every buffer the reader fills is declared before setjmp and is freed by the
 * normal return.
 */
#include "blanks/scaledpicture.h"

#include <QFile>
#include <QImageReader>

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

namespace {

// At most this many source pixels, evenly spread, make up one shown pixel
// along each side: enough for a preview, and a scan of any size costs little
// more than its decompression.
constexpr int samplesPerSide = 4;

// Owns the file and the libpng structures, so every return from readPngScaled, including the one
// after a longjmp, releases them in the destructor.
struct PngFile
{
    std::FILE *file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;

    ~PngFile()
    {
        // The info struct is handed over only once it was created.
        if (png)
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        if (file)
            std::fclose(file);
    }
};

// libpng needs an error handler that does not return; this one jumps to the setjmp in
// readPngScaled, which returns a null image.
void pngError(png_structp png, png_const_charp)
{
    std::longjmp(png_jmpbuf(png), 1);
}

// Warnings are dropped.
void pngWarning(png_structp, png_const_charp) {}

// For each source coordinate, the shown coordinate it is sampled into, or -1.
std::vector<int> sampleMap(int source, int shown)
{
    // Each shown coordinate s covers source coordinates [s*source/shown, (s+1)*source/shown), and
    // at most samplesPerSide of them are marked. For example, source 1000 and shown 10 give s = 0
    // the range [0, 100) with step 25, so 0, 25, 50 and 75 map to 0 and the rest stay -1.
    std::vector<int> map(size_t(source), -1);
    for (int s = 0; s < shown; ++s) {
        const int begin = int(qint64(s) * source / shown);
        // The qint64 product avoids overflow, and qMax keeps at least one source coordinate for
        // each shown one.
        const int end = qMax(begin + 1, int(qint64(s + 1) * source / shown));
        const int step = qMax(1, (end - begin) / samplesPerSide);
        for (int i = begin; i < end; i += step)
            map[size_t(i)] = s;
    }
    return map;
}

// A PNG that is not interlaced, decoded line by line into an image of at most
// bounds: only one source line is held at a time. *handled is false for a
// file that is no such PNG.
QImage readPngScaled(const QString &path, const QSize &bounds, bool enlarge, bool *handled)
{
    *handled = false;
    PngFile f;
    f.file = std::fopen(QFile::encodeName(path).constData(), "rb");
    png_byte signature[8];
    // A file that cannot be opened or lacks the PNG signature leaves *handled false, and the
    // caller falls back to QImageReader.
    if (!f.file || std::fread(signature, 1, 8, f.file) != 8 || png_sig_cmp(signature, 0, 8) != 0)
        return QImage();
    f.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (!f.png)
        return QImage();
    f.info = png_create_info_struct(f.png);
    if (!f.info)
        return QImage();

    // Everything a failed read leaves behind is owned here, outside the jump.
    std::vector<png_byte> line;
    std::vector<quint32> sums;
    std::vector<quint32> counts;
    std::vector<int> columns;
    std::vector<int> rows;
    QImage image;
    // A libpng error from here on lands at this point. Once *handled is true, a damaged PNG gives
    // a null image instead of the fallback.
    if (setjmp(png_jmpbuf(f.png)))
        return QImage();

    png_init_io(f.png, f.file);
    png_set_sig_bytes(f.png, 8);
    png_read_info(f.png, f.info);
    // An interlaced PNG still has *handled false, so QImageReader decodes it whole.
    if (png_get_interlace_type(f.png, f.info) != PNG_INTERLACE_NONE)
        return QImage();
    *handled = true;
    const int width = int(png_get_image_width(f.png, f.info));
    const int height = int(png_get_image_height(f.png, f.info));
    const int colorType = png_get_color_type(f.png, f.info);
    // Expansion and stripping turn palette, low-bit gray, tRNS and 16-bit data into one byte per
    // channel, and the rowbytes check confirms that layout.
    png_set_expand(f.png);
    png_set_strip_16(f.png);
    png_read_update_info(f.png, f.info);
    const int channels = png_get_channels(f.png, f.info);
    if (width <= 0 || height <= 0 || channels < 1 || channels > 4
        || png_get_rowbytes(f.png, f.info) != size_t(width) * size_t(channels))
        return QImage();

    // For example, 20000 x 10000 in 800 x 600 bounds gives 800 x 400.
    QSize shown = QSize(width, height).scaled(bounds, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    // If fitting would enlarge, decoding stays at the source size, and the scale-up at the end
    // runs only with enlarge and no more than maxFullPixels.
    if (shown.width() > width || shown.height() > height) {
        if (!enlarge || qint64(width) * height > ScaledPicture::maxFullPixels)
            shown = QSize(width, height).boundedTo(shown);
        else
            shown = QSize(width, height); // enlarged afterwards
    }
    const bool alpha = channels == 2 || channels == 4 || (colorType & PNG_COLOR_MASK_ALPHA);
    image = QImage(shown, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull())
        return QImage();
    columns = sampleMap(width, shown.width());
    rows = sampleMap(height, shown.height());
    line.resize(size_t(width) * size_t(channels));
    // Four running sums per shown column: red, green, blue and alpha.
    sums.assign(size_t(shown.width()) * 4, 0);
    counts.assign(size_t(shown.width()), 0);

    int pending = -1; // the shown row being summed
    // Writes the averages for the pending shown row and clears the sums. A count of zero divides
    // by one, which gives 0.
    auto flush = [&](int row) {
        auto *out = reinterpret_cast<QRgb *>(image.scanLine(row));
        for (int x = 0; x < shown.width(); ++x) {
            const quint32 n = qMax(1u, counts[size_t(x)]);
            const quint32 *s = &sums[size_t(x) * 4];
            // Format_ARGB32 is not premultiplied, which matches the plain averages passed to
            // qRgba.
            out[x] = qRgba(int(s[0] / n), int(s[1] / n), int(s[2] / n), int(s[3] / n));
        }
        std::fill(sums.begin(), sums.end(), 0);
        std::fill(counts.begin(), counts.end(), 0);
    };
    for (int y = 0; y < height; ++y) {
        // Every row is read, even one that is not sampled, because libpng decodes rows in order.
        png_read_row(f.png, line.data(), nullptr);
        const int target = rows[size_t(y)];
        if (target < 0)
            continue;
        // Source rows map to shown rows in increasing order, so a new target means the pending row
        // is complete.
        if (pending >= 0 && target != pending)
            flush(pending);
        pending = target;
        const png_byte *p = line.data();
        for (int x = 0; x < width; ++x, p += channels) {
            const int column = columns[size_t(x)];
            if (column < 0)
                continue;
            quint32 *s = &sums[size_t(column) * 4];
            switch (channels) {
            // Gray is copied into red, green and blue, with opaque alpha when there is no alpha
            // channel.
            case 1: s[0] += p[0]; s[1] += p[0]; s[2] += p[0]; s[3] += 255; break;
            case 2: s[0] += p[0]; s[1] += p[0]; s[2] += p[0]; s[3] += p[1]; break;
            case 3: s[0] += p[0]; s[1] += p[1]; s[2] += p[2]; s[3] += 255; break;
            default: s[0] += p[0]; s[1] += p[1]; s[2] += p[2]; s[3] += p[3]; break;
            }
            ++counts[size_t(column)];
        }
    }
    // The last shown row has no following target to flush it.
    if (pending >= 0)
        flush(pending);

    const QSize wanted = QSize(width, height).scaled(bounds, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    // This enlarges only a picture decoded at its own size because it was smaller than the bounds.
    if (enlarge && wanted != shown && shown == QSize(width, height))
        return image.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace

QImage readScaledPicture(const QString &file, const QSize &bounds, bool enlarge)
{
    if (file.isEmpty() || bounds.width() <= 0 || bounds.height() <= 0)
        return QImage();
    bool png = false;
    // Once the PNG path handled the file, its result is final, even if it is null.
    QImage scaled = readPngScaled(file, bounds, enlarge, &png);
    if (png)
        return scaled;

    QImageReader reader(file);
    const QSize stored = reader.size();
    if (!stored.isValid() || stored.isEmpty())
        return QImage();
    QSize shown = stored.scaled(bounds, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    // With the aspect ratio kept, the width alone tells whether fitting enlarges.
    if (!enlarge && shown.width() > stored.width())
        shown = stored;
    const bool smaller = shown.width() < stored.width() || shown.height() < stored.height();
    // JPEG decodes at a fraction of its size; other formats are read whole.
    const bool scalesWhileReading = reader.format() == "jpeg" || reader.format() == "jpg";
    // Without JPEG's reduced decoding, the whole picture is read into memory, so it is refused
    // above the pixel limit.
    if (!(smaller && scalesWhileReading) && qint64(stored.width()) * stored.height() > ScaledPicture::maxFullPixels)
        return QImage();
    if (smaller && scalesWhileReading)
        reader.setScaledSize(shown);
    QImage image = reader.read();
    // Other formats, and JPEG's scaler, may return a size other than shown.
    if (image.isNull() || image.size() == shown)
        return image;
    return image.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}
