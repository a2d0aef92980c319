#pragma once

// What a printed PDF holds, read with poppler's tools:
//
//   for (const PdfText::Word &w : PdfText::pdfWords(pdf)) w.text, w.box;   // points from the top-left
//   QString text = PdfText::run("pdftotext", {"-layout", pdf, "-"});
//   QString qr = PdfText::decodeQr(pdf, areaInPoints);

#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

class QVariant;

namespace PdfText {

// Points per scene pixel on paper: a scene pixel is 1/3.7795 mm.
constexpr double ptPerPx = 72.0 / (25.4 * 3.7795);

// Runs a program (no shell) and gives its standard output as UTF-8 text.
QString run(const QString &program, const QStringList &arguments, int *exitCode = nullptr);

struct Word
{
    QString text;
    QRectF box; // points, from the page's top-left
};

// Every word of the PDF with its box, from pdftotext -bbox.
QList<Word> pdfWords(const QString &pdf);
// The first word with this text; an empty word when there is none.
Word findWord(const QList<Word> &words, const QString &text);

// The QR Codes of the first page as a 600-dpi printer puts them on paper,
// decoded by zbarimg; only the area (points, from the page's top-left) is
// rasterised, the whole page when it is empty.
QString decodeQr(const QString &pdf, const QRectF &area = QRectF(), int *exitCode = nullptr);

// Opens the print preview of the document on its first blank and prints it
// to a PDF file, as "Печать" does with a PDF printer; false when it did not
// print or an unexpected modal widget came up.
bool printToPdf(const QVariant &docId, const QString &pdf);

} // namespace PdfText
