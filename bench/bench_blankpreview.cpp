// Selects a blank whose background is a huge, highly compressed picture in the
// blank list, opens it in the layout editor, and reads it at a print
// resolution, as a user does with a high-resolution scan. Writes the picture
// itself: an 8-bit grey PNG of side x side pixels (default 20000, about 390 KB).
// Wall-clock of each step and the peak resident memory of the process.
//   bench_blankpreview [side]
// For the whole process: /usr/bin/time -v bench_blankpreview
#include "app/globals.h"
#include "app/programfolder.h"
#include "benchdatabase.h"
#include "blanks/blankdlg.h"
#include "blanks/blankwindow.h"
#include "blanks/scaledpicture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtEndian>

#include <sys/resource.h>
#include <zlib.h>

#include <cstdio>
#include <vector>

namespace {

long peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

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

// White with a black line every 500 rows and columns, compressed row by row.
bool writeGreyPng(const QString &path, int side)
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
    deflateInit(&stream, 9);
    std::vector<Bytef> row(size_t(side) + 1, 255);
    row[0] = 0; // no filter
    for (int x = 0; x < side; x += 500)
        row[size_t(x) + 1] = 0;
    std::vector<Bytef> line(size_t(side) + 1, 0);
    std::vector<Bytef> out(1 << 20);
    for (int y = 0; y <= side; ++y) {
        const bool last = y == side;
        std::vector<Bytef> &data = y % 500 == 0 ? line : row;
        stream.next_in = last ? nullptr : data.data();
        stream.avail_in = last ? 0 : uInt(data.size());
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

bool createDatabase(const QString &path)
{
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
        db.setDatabaseName(path);
        ok = db.open() && createBenchSchema(db)
            && runBenchStatement(db, QStringLiteral("INSERT INTO forms (FORM_NAME, FORM_FULLNAME, FIELDS) VALUES "
                                                    "('Диплом', 'Диплом', '{\"fields\": []}')"))
            && runBenchStatement(db, QStringLiteral("INSERT INTO blanks (NAME, FORM_ID, PAPER_FORMAT, "
                                                    "PAPER_ORIENTATION, PAGES, FONT, FONT_SIZE, BACKGROUND_IMG, "
                                                    "SIZE_WIDTH, SIZE_HEIGHT, OFFSET_X, OFFSET_Y) VALUES "
                                                    "('Без фона', 1, 1, 1, 1, 'Times New Roman', 11, NULL, 210, "
                                                    "297, 0, 0), ('Скан', 1, 1, 1, 1, 'Times New Roman', 11, "
                                                    "'scan.png', 210, 297, 0, 0)"));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench"));
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int side = args.size() > 1 ? args.at(1).toInt() : 20000;

    QTemporaryDir dir;
    setProgramDir(dir.path());
    QElapsedTimer clock;
    clock.start();
    if (!writeGreyPng(dir.filePath(QStringLiteral("scan.png")), side)
        || !createDatabase(dir.filePath(QStringLiteral("docs.db"))) || !dataBase.open()) {
        std::fprintf(stderr, "could not make the picture or the database\n");
        return 1;
    }
    std::printf("%d x %d grey PNG of %lld KB written in %.2f s; peak %ld MB\n", side, side,
                QFile(dir.filePath(QStringLiteral("scan.png"))).size() / 1024, clock.elapsed() / 1000.0,
                peakMegabytes());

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
            std::printf("blank list, selection %d of the scan: %.3f s; peak %ld MB\n", round,
                        clock.elapsed() / 1000.0, peakMegabytes());
        }
    }

    {
        clock.restart();
        BlankWindow editor;
        editor.blankId = 2;
        editor.loadBlank();
        std::printf("layout editor, blank loaded: %.3f s; peak %ld MB\n", clock.elapsed() / 1000.0,
                    peakMegabytes());
    }

    clock.restart();
    const QImage print = readScaledPicture(dir.filePath(QStringLiteral("scan.png")), QSize(4960, 7016), false);
    std::printf("background read for a 600-dpi A4 page (%d x %d): %.3f s; peak %ld MB\n", print.width(),
                print.height(), clock.elapsed() / 1000.0, peakMegabytes());

    dataBase.close();
    setProgramDir(QString());
    return 0;
}
