// Prints a document onto an A4 blank with "Печатать фон", the background a
// 600-dpi A4 scan (4960 x 7016), to a PDF file at the printer's high
// resolution: once a colour PNG, once a CMYK JPEG (made with ImageMagick's
// convert when it is installed). The reference, in the same run: the same
// picture read whole by Qt and drawn alone onto a 600-dpi PDF page with
// QPdfWriter. Wall-clock, peak resident memory during each step (the peak is
// reset before it) and the size of the PDF.
//   bench_printbackground
#include "core/base/globals.h"
#include "core/base/programfolder.h"
#include "benchdatabase.h"
#include "benchmemory.h"
#include "benchprogram.h"
#include "gui/blanks/prinpreviewdialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QProcess>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

// Paper grain, printed lines and coloured seals, as a scan of a form is.
QImage scanPicture()
{
    // At 4 bytes a pixel the picture holds 4960 × 7016 × 4 = 139,197,440 bytes, about 133 MB,
    // before it is saved.
    QImage image(4960, 7016, QImage::Format_RGB32);
    // A fixed seed, so every run makes the same picture and the same PNG.
    quint32 state = 12345;
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // One linear congruential step per pixel; state >> 29 keeps the top three bits, so the
            // grain is 0 to 7 and the brightest channel, 236 + 7 = 243, stays below 255.
            state = state * 1664525u + 1013904223u;
            const int grain = int(state >> 29);
            if (y % 300 < 4 || x % 600 < 3)
                line[x] = qRgb(40 + grain, 40 + grain, 90 + grain);
            else if (((x - 2500) * (x - 2500) + (y - 5800) * (y - 5800)) < 400 * 400)
                line[x] = qRgb(180 + grain, 60 + grain, 60 + grain);
            else
                line[x] = qRgb(236 + grain, 234 + grain, 226 + grain);
        }
    }
    return image;
}

// One form, one document of it and blank 1 of that form, with a single text item showing #LNAME;
// setBackground overwrites the BACKGROUND_IMG value written here before each print.
bool createDatabase(const QString &path)
{
    return createBenchDatabase(path, [](QSqlDatabase db) {
        return runBenchStatement(db, QStringLiteral("INSERT INTO forms (ID, FORM_NAME, FORM_FULLNAME, FIELDS) "
                                                    "VALUES (1, 'Диплом', 'Диплом', '{\"fields\": []}')"))
            && runBenchStatement(db, QStringLiteral("INSERT INTO docs (ID, FNAME, LNAME, DOC_TYPE, TEMPLATE, "
                                                    "CONTENT) VALUES (1, 'Пётр', 'Иванов', 1, 0, '{}')"))
            && runBenchStatement(
                db, QStringLiteral("INSERT INTO blanks (ID, NAME, FORM_ID, PAPER_FORMAT, PAPER_ORIENTATION, "
                                   "PAGES, FONT, FONT_SIZE, BACKGROUND_IMG, SIZE_WIDTH, SIZE_HEIGHT, OFFSET_X, "
                                   "OFFSET_Y, CONTENT) VALUES (1, 'Диплом', 1, 1, 1, 1, 'Liberation Serif', 11, "
                                   "'scan', 210, 297, 0, 0, '{\"fields\":[{\"type\":0,\"value\":\"#LNAME\","
                                   "\"pos_x\":100,\"pos_y\":100,\"size_w\":300,\"size_h\":40}]}')"));
    });
}

// Runs on the default connection and stores the value main gives, the picture's file name without
// its folder.
bool setBackground(const QString &stored)
{
    QSqlQuery query;
    query.prepare(QStringLiteral("UPDATE blanks SET BACKGROUND_IMG = ? WHERE ID = 1"));
    query.addBindValue(stored);
    return query.exec();
}

struct Figure
{
    double seconds = -1;
    long peak = -1;
    qint64 pdfBytes = 0;
};

// The single-shot timer fires once exec has started the dialog's event loop, so the print runs
// from a shown dialog; exec returns when the dialog closes, and a failed print closes it by
// rejecting.
Figure printWithBackground(const QString &pdf)
{
    Figure figure;
    PrinPreviewDialog dialog(1);
    QTimer::singleShot(0, &dialog, [&] {
        dialog.findChild<QCheckBox *>(QStringLiteral("checkPrintBG"))->setChecked(true);
        // Lets the dialog handle the toggled check box before the clock and the peak start, so
        // neither includes it.
        QApplication::processEvents();
        resetPeak();
        QElapsedTimer clock;
        clock.start();
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        if (!dialog.printDocument(&printer))
            dialog.reject();
        figure.seconds = clock.nsecsElapsed() / 1e9;
        figure.peak = peakMegabytes();
    });
    dialog.exec();
    // Read after exec returns, when the lambda and its printer are gone.
    figure.pdfBytes = QFile(pdf).size();
    return figure;
}

Figure qtAlone(const QString &picture, const QString &pdf)
{
    Figure figure;
    resetPeak();
    QElapsedTimer clock;
    clock.start();
    {
        const QImage image = QImageReader(picture).read();
        QPdfWriter writer(pdf);
        // A4 at 600 dpi with no margins is about 4960 × 7016 device pixels, so the picture is
        // drawn at about its own size.
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF());
        writer.setResolution(600);
        QPainter painter(&writer);
        painter.drawImage(QRect(0, 0, writer.width(), writer.height()), image);
    }
    figure.seconds = clock.nsecsElapsed() / 1e9;
    figure.peak = peakMegabytes();
    figure.pdfBytes = QFile(pdf).size();
    return figure;
}

} // namespace

int main(int argc, char *argv[])
{
    useOffscreenUnlessSet();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    if (!openBenchProgram(dir, createDatabase))
        return 1;
    // Times only the making and saving of the PNG.
    QElapsedTimer clock;
    clock.start();
    const QString png = dir.filePath(QStringLiteral("scan.png"));
    if (!scanPicture().save(png)) {
        std::fprintf(stderr, "could not write the picture\n");
        return 1;
    }
    std::printf("4960 x 7016 colour PNG of %lld KB written in %.1f s\n", QFile(png).size() / 1024,
                clock.elapsed() / 1000.0);
    QStringList pictures{png};
    const QString jpeg = dir.filePath(QStringLiteral("scan-cmyk.jpg"));
    // QProcess::execute returns the program's exit code, or a negative value when convert cannot
    // be started or crashes, so anything but 0 leaves the JPEG out.
    if (QProcess::execute(QStringLiteral("convert"), {png, QStringLiteral("-colorspace"), QStringLiteral("CMYK"),
                                                      QStringLiteral("-quality"), QStringLiteral("90"), jpeg})
        == 0)
        pictures << jpeg;
    else
        std::printf("no ImageMagick convert: the CMYK JPEG is left out\n");

    // Each picture in turn becomes blank 1's background; print.pdf and alone.pdf are overwritten
    // for each.
    for (const QString &picture : pictures) {
        const QString name = QFileInfo(picture).fileName();
        if (!setBackground(name))
            return 1;
        const Figure print = printWithBackground(dir.filePath(QStringLiteral("print.pdf")));
        const Figure alone = qtAlone(picture, dir.filePath(QStringLiteral("alone.pdf")));
        std::printf("\n%s (%lld KB):\n", qPrintable(name), QFile(picture).size() / 1024);
        std::printf("  print job with the background   %6.2f s  peak %5ld MB  PDF %6lld KB\n", print.seconds,
                    print.peak, print.pdfBytes / 1024);
        // The ratio falls back to 0 if the reference took no measurable time.
        std::printf("  reference: Qt alone, read+PDF   %6.2f s  peak %5ld MB  PDF %6lld KB   ratio %.2f\n",
                    alone.seconds, alone.peak, alone.pdfBytes / 1024,
                    alone.seconds > 0 ? print.seconds / alone.seconds : 0.0);
    }
    // Closes the program's connection before the temporary folder holding its database is removed
    // on return.
    dataBase.close();
    setProgramDir(QString());
    return 0;
}
