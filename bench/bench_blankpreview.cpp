// Selects a blank whose background is a huge picture in the blank list, opens
// it in the layout editor, and reads it at a print resolution, as a user does
// with a high-resolution scan; the selection against libpng alone reading the
// rows of the same file. Writes the pictures itself: 8-bit grey PNGs of side x
// side pixels (default 20000), one nearly blank (about 390 KB), one with the
// grain and strokes of a scan (about 200 MB). Wall-clock of each step and the
// peak resident memory of the process.
//   bench_blankpreview [side]
// For the whole process: /usr/bin/time -v bench_blankpreview
#include "core/base/globals.h"
#include "core/base/programfolder.h"
#include "benchdatabase.h"
#include "benchmemory.h"
#include "benchprogram.h"
#include "gui/blanks/blankdlg.h"
#include "gui/blanks/blankwindow.h"
#include "core/blanks/scaledpicture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtEndian>

#include <png.h>
#include <zlib.h>

#include <csetjmp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

void writeChunk(QFile &file, const char *type, const QByteArray &data)
{
    QByteArray chunk(type, 4);
    chunk += data;
    const quint32 length = qToBigEndian(quint32(data.size()));
    const quint32 crc = qToBigEndian(quint32(crc32(0, reinterpret_cast<const Bytef *>(chunk.constData()),
                                                   uInt(chunk.size()))));
    file.write(reinterpret_cast<const char *>(&length), 4);
    file.write(chunk);
    file.write(reinterpret_cast<const char *>(&crc), 4);
}

// An 8-bit grey PNG of side x side pixels, each row made by fill (the filter
// byte first), compressed row by row.
template<typename Fill>
bool writeGreyPng(const QString &path, int side, int level, Fill fill)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("\x89PNG\r\n\x1a\n", 8);
    QByteArray header(13, '\0');
    qToBigEndian(quint32(side), header.data());
    qToBigEndian(quint32(side), header.data() + 4);
    header[8] = 8; // bits per sample
    header[9] = 0; // grey
    writeChunk(file, "IHDR", header);

    z_stream stream{};
    deflateInit(&stream, level);
    std::vector<Bytef> row(size_t(side) + 1, 0);
    std::vector<Bytef> out(1 << 20);
    for (int y = 0; y <= side; ++y) {
        const bool last = y == side;
        if (!last)
            fill(y, row.data());
        stream.next_in = last ? nullptr : row.data();
        stream.avail_in = last ? 0 : uInt(row.size());
        do {
            stream.next_out = out.data();
            stream.avail_out = uInt(out.size());
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            const size_t produced = out.size() - stream.avail_out;
            if (produced > 0)
                writeChunk(file, "IDAT", QByteArray(reinterpret_cast<const char *>(out.data()), int(produced)));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    writeChunk(file, "IEND", QByteArray());
    return true;
}

// White with a black line every 500 rows and columns: nearly nothing to inflate.
bool writeBlankPng(const QString &path, int side)
{
    return writeGreyPng(path, side, 9, [side](int y, Bytef *row) {
        row[0] = 0; // no filter
        std::fill(row + 1, row + 1 + side, Bytef(y % 500 == 0 ? 0 : 255));
        for (int x = 0; x < side; x += 500)
            row[x + 1] = 0;
    });
}

// Paper grain, printed strokes and a ruled grid, as a scan of a form is:
// little of it compresses away.
bool writeScanPng(const QString &path, int side)
{
    quint32 state = 12345;
    return writeGreyPng(path, side, 6, [side, &state](int y, Bytef *row) {
        row[0] = 1; // sub filter, as encoders choose for scans
        Bytef previous = 0;
        for (int x = 0; x < side; ++x) {
            state = state * 1664525u + 1013904223u;
            int value = 224 + int(state >> 28);
            if (y % 400 < 3 || x % 700 < 2 || ((x / 9 + y / 13) % 17 == 0 && y % 400 > 40))
                value = 40 + int(state >> 27);
            row[x + 1] = Bytef(value - previous);
            previous = Bytef(value);
        }
    });
}

// The reference: libpng alone reading every row of the file, with the
// transforms the picture reader asks for, into one line buffer.
double libpngRowsSeconds(const QString &path)
{
    QElapsedTimer clock;
    clock.start();
    std::FILE *file = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!file)
        return -1;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_byte> line;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return -1;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_read_update_info(png, info);
    line.resize(png_get_rowbytes(png, info));
    const png_uint_32 height = png_get_image_height(png, info);
    for (png_uint_32 y = 0; y < height; ++y)
        png_read_row(png, line.data(), nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return clock.nsecsElapsed() / 1e9;
}

bool createDatabase(const QString &path)
{
    return createBenchDatabase(path, [](QSqlDatabase db) {
        return runBenchStatement(db, QStringLiteral("INSERT INTO forms (FORM_NAME, FORM_FULLNAME, FIELDS) VALUES "
                                                    "('Диплом', 'Диплом', '{\"fields\": []}')"))
            && runBenchStatement(db, QStringLiteral("INSERT INTO blanks (NAME, FORM_ID, PAPER_FORMAT, "
                                                    "PAPER_ORIENTATION, PAGES, FONT, FONT_SIZE, BACKGROUND_IMG, "
                                                    "SIZE_WIDTH, SIZE_HEIGHT, OFFSET_X, OFFSET_Y) VALUES "
                                                    "('Без фона', 1, 1, 1, 1, 'Times New Roman', 11, NULL, 210, "
                                                    "297, 0, 0), ('Скан', 1, 1, 1, 1, 'Times New Roman', 11, "
                                                    "'scan.png', 210, 297, 0, 0)"));
    });
}

} // namespace

int main(int argc, char *argv[])
{
    useOffscreenUnlessSet();
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int side = args.size() > 1 ? args.at(1).toInt() : 20000;

    QTemporaryDir dir;
    if (!openBenchProgram(dir, createDatabase))
        return 1;
    const QString scan = dir.filePath(QStringLiteral("scan.png"));
    QElapsedTimer clock;
    for (const char *kind : {"nearly blank", "scan-like"}) {
        clock.start();
        const bool blank = std::strcmp(kind, "nearly blank") == 0;
        if (!(blank ? writeBlankPng(scan, side) : writeScanPng(scan, side))) {
            std::fprintf(stderr, "could not write the picture\n");
            return 1;
        }
        std::printf("\n%d x %d %s grey PNG of %lld KB written in %.2f s; peak %ld MB\n", side, side, kind,
                    QFile(scan).size() / 1024, clock.elapsed() / 1000.0, peakMegabytes());

        double selected = 0;
        {
            BlankDlg list;
            list.show();
            QApplication::processEvents();
            auto *blanks = list.findChild<QTableWidget *>(QStringLiteral("blanksWidget"));
            for (int round = 1; round <= 2; ++round) {
                blanks->selectRow(0);
                clock.restart();
                blanks->selectRow(1);
                QApplication::processEvents();
                if (round == 1)
                    selected = clock.nsecsElapsed() / 1e9;
                std::printf("blank list, selection %d of the scan: %.3f s; peak %ld MB\n", round,
                            clock.elapsed() / 1000.0, peakMegabytes());
            }
        }
        const double reference = libpngRowsSeconds(scan);
        std::printf("libpng alone reading the rows: %.3f s; first selection / libpng = %.2f\n", reference,
                    selected / reference);

        {
            clock.restart();
            BlankWindow editor;
            editor.blankId = 2;
            editor.loadBlank();
            std::printf("layout editor, blank loaded: %.3f s; peak %ld MB\n", clock.elapsed() / 1000.0,
                        peakMegabytes());
        }

        clock.restart();
        const QImage print = readScaledPicture(scan, QSize(4960, 7016), false);
        std::printf("background read for a 600-dpi A4 page (%d x %d): %.3f s; peak %ld MB\n", print.width(),
                    print.height(), clock.elapsed() / 1000.0, peakMegabytes());
    }

    dataBase.close();
    setProgramDir(QString());
    return 0;
}
