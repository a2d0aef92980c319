/*
 * Reads printed PDFs through external poppler and zbar programs started with QProcess. pdfWords
 * parses pdftotext's bounding-box output into words with boxes in points. decodeQr rasterises page
 * 1, or part of it, with pdftoppm and reads the picture with zbarimg. printToPdf makes the PDF by
 * driving the print preview dialog with a ModalDriver.
 */
#include "pdftext.h"

#include "gui/blanks/prinpreviewdialog.h"
#include "modaldriver.h"

#include <QFile>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTextDocument>
#include <QVariant>

namespace PdfText {

QString run(const QString &program, const QStringList &arguments, int *exitCode)
{
    QProcess process;
    process.start(program, arguments);
    // Waits up to 120 s. The output is read either way, so a hung or missing program gives
    // whatever it wrote, possibly nothing.
    process.waitForFinished(120000);
    if (exitCode)
        *exitCode = process.exitCode();
    return QString::fromUtf8(process.readAllStandardOutput());
}

QList<Word> pdfWords(const QString &pdf)
{
    QList<Word> words;
    const QString html = run("pdftotext", {"-bbox", pdf, "-"});
    static const QRegularExpression word(
        "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>");
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        const QPointF topLeft(m.captured(1).toDouble(), m.captured(2).toDouble());
        const QPointF bottomRight(m.captured(3).toDouble(), m.captured(4).toDouble());
        // The word text arrives HTML-escaped; setHtml followed by toPlainText turns, for example,
        // "&amp;" back into "&".
        QTextDocument decode;
        decode.setHtml(m.captured(5));
        words << Word{decode.toPlainText(), QRectF(topLeft, bottomRight)};
    }
    return words;
}

Word findWord(const QList<Word> &words, const QString &text)
{
    for (const Word &w : words) {
        if (w.text == text)
            return w;
    }
    return {};
}

QString decodeQr(const QString &pdf, const QRectF &area, int *exitCode)
{
    const int dpi = 600;
    QStringList arguments{"-r", QString::number(dpi), "-png", "-singlefile", "-f", "1", "-l", "1"};
    if (!area.isEmpty()) {
        // Points become pixels at 600 dpi by multiplying by 600/72, so 36 pt becomes 300 px.
        // toAlignedRect rounds outward so no edge is cut, and x and y are clamped at 0.
        const QRect pixels = QRectF(area.topLeft() * dpi / 72, area.size() * dpi / 72).toAlignedRect();
        arguments << "-x" << QString::number(qMax(0, pixels.x())) << "-y" << QString::number(qMax(0, pixels.y()))
                  << "-W" << QString::number(pixels.width()) << "-H" << QString::number(pixels.height());
    }
    const QString picture = pdf + "-qr";
    // The code relies on pdftoppm writing its picture to picture + ".png". Removing that file
    // first keeps an old picture from being decoded if pdftoppm writes nothing.
    QFile::remove(picture + ".png");
    run("pdftoppm", arguments << pdf << picture);
    return run("zbarimg", {"--raw", "-q", "-Sbinary", picture + ".png"}, exitCode);
}

bool printToPdf(const QVariant &docId, const QString &pdf)
{
    ModalDriver driver;
    PrinPreviewDialog preview(docId);
    bool printed = false;
    // Queued before exec(), so it runs inside the preview's own event loop. A failed print rejects
    // the dialog so that exec() returns.
    driver.act([&](QWidget *) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        printed = preview.printDocument(&printer);
        if (!printed)
            preview.reject();
    });
    preview.exec();
    return driver.waitDone() && driver.errors().isEmpty() && printed;
}

} // namespace PdfText
