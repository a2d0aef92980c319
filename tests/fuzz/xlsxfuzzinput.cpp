/*
 * Turns a fuzz input into an .xlsx package and drives it through the workbook layer, returning the
 * first misbehaviour as text. workbookBytes passes a zip through unchanged. Otherwise it splits
 * the input at 0x1e into sheet, shared strings, styles and workbook parts, fills missing ones with
 * minimal defaults and zips them with fixed content-type and relationship parts. run writes that
 * package to folder, opens it, reads a grid of cells twice, writes three cells, saves to a second
 * file, reopens it, and compares the written texts and every other cell read before. A load or
 * save refused with a reason counts as correct behaviour.
 */
#include "xlsxfuzzinput.h"

#include "core/xlsx/xlsxdocument.h"
#include "zipparts.h"

#include <QFile>
#include <QList>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace XlsxFuzzInput {

namespace {

// Lists every part workbookBytes puts in the package, so the overrides match the zip whichever
// parts come from the input.
const char contentTypes[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
    "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
    "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
    "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
    "</Types>";
const char packageRels[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"xl/workbook.xml\"/>"
    "</Relationships>";
// rId1 is the worksheet, the id that defaultWorkbook's only sheet names; an input workbook part
// reaches sheet1.xml only through that id.
const char workbookRels[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/>"
    "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" Target=\"sharedStrings.xml\"/>"
    "</Relationships>";
const char defaultWorkbook[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<sheets><sheet name=\"Лист1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
const char defaultSheet[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData/></worksheet>";
const char defaultStrings[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"/>";
const char defaultStyles[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<cellXfs count=\"1\"><xf numFmtId=\"0\"/></cellXfs></styleSheet>";

// The reads of the first rows and columns; more would only slow the run.
const int readRows = 64;
// The saved values list holds rows × readColumns entries, and the index used for the second pass
// depends on this width.
const int readColumns = 40;

// Types must match first. Doubles are compared by their bits, so any two NaNs agree but 0.0 and
// -0.0 do not. Other types use QVariant equality.
bool sameValue(const QVariant &a, const QVariant &b)
{
    if (a.userType() != b.userType())
        return false;
    if (a.userType() == QMetaType::Double) {
        const double x = a.toDouble(), y = b.toDouble();
        return (std::isnan(x) && std::isnan(y)) || std::memcmp(&x, &y, sizeof x) == 0;
    }
    return a == b;
}

// The cell's address as the document's column name followed by the row number, used only in
// failure texts.
QString describe(int row, int column)
{
    return XlsxDocument::columnName(column) + QString::number(row);
}

} // namespace

QByteArray workbookBytes(const QByteArray &input)
{
    // "PK\3\4" is the zip local header signature; such input is taken as the package itself.
    if (input.startsWith("PK\3\4"))
        return input;
    // "a\x1e\x1eb" gives ["a", "", "b"]: sheet a, default shared strings, styles b, default
    // workbook. Empty or absent parts take their default, and parts after the fourth are ignored.
    const QList<QByteArray> parts = input.split('\x1e');
    auto part = [&](int i, const char *fallback) {
        return i < parts.size() && !parts.at(i).isEmpty() ? parts.at(i) : QByteArray(fallback);
    };
    // Deflated quickly: the fuzzer makes a package for every input.
    return zipOf({{QStringLiteral("[Content_Types].xml"), contentTypes},
                  {QStringLiteral("_rels/.rels"), packageRels},
                  {QStringLiteral("xl/workbook.xml"), part(3, defaultWorkbook)},
                  {QStringLiteral("xl/_rels/workbook.xml.rels"), workbookRels},
                  {QStringLiteral("xl/worksheets/sheet1.xml"), part(0, defaultSheet)},
                  {QStringLiteral("xl/sharedStrings.xml"), part(1, defaultStrings)},
                  {QStringLiteral("xl/styles.xml"), part(2, defaultStyles)}},
                 1);
}

QString run(const QByteArray &input, const QString &folder)
{
    const QString source = folder + QStringLiteral("/input.xlsx");
    const QString saved = folder + QStringLiteral("/saved.xlsx");
    {
        QFile file(source);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return QStringLiteral("cannot write ") + source;
        // The file is closed at the end of this block, before XlsxDocument opens it by path.
        file.write(workbookBytes(input));
    }
    XlsxDocument book(source);
    // A refusal that gives an errorString is accepted; only a refusal with no reason is reported.
    if (!book.isLoaded())
        return book.errorString().isEmpty() ? QStringLiteral("refused without a reason") : QString();

    const int lastRow = book.lastRow();
    // 1048576 is the row limit of an xlsx sheet, so anything outside 0..1048576 is reported.
    if (lastRow < 0 || lastRow > 1048576)
        return QStringLiteral("last row %1").arg(lastRow);
    // lastRow 0 reads no rows; lastRow 500 reads 64.
    const int rows = std::min(lastRow, readRows);
    QList<QVariant> values; // row by row
    // Values are appended row by row, so row 2, column 3 lands at index (2-1)*40 + 3-1 = 42.
    for (int row = 1; row <= rows; ++row) {
        for (int column = 1; column <= readColumns; ++column) {
            const QVariant first = book.read(row, column);
            const QVariant again = book.read(row, column);
            if (!sameValue(first, again))
                return QStringLiteral("%1 reads %2, then %3")
                    .arg(describe(row, column), first.toString(), again.toString());
            values << first;
        }
    }

    // Written texts, over what may be there and after the last row.
    const QList<std::pair<int, int>> cells = {{1, 1}, {1, 2}, {std::max(1, std::min(lastRow, 1048575)) + 1, 3}};
    // The text holds XML special characters, Cyrillic and the input size, so escaping and encoding
    // go through the save.
    const QString text = QStringLiteral("Проверка <&> ")
        + QString::number(input.size());
    // The third cell lies one row past lastRow, clamped to the sheet: lastRow 0 gives row 2, and
    // lastRow 1048576 gives row 1048576.
    for (const auto &cell : cells) {
        if (!book.write(cell.first, cell.second, text))
            return QStringLiteral("cannot write %1").arg(describe(cell.first, cell.second));
    }
    // A refused save is accepted here, as a refused load is.
    if (!book.saveAs(saved))
        return QString(); // refused with errorString()
    const XlsxDocument back(saved);
    if (!back.isLoaded())
        return QStringLiteral("the saved workbook does not read: ") + back.errorString();
    for (const auto &cell : cells) {
        const QVariant value = back.read(cell.first, cell.second);
        if (value.toString() != text)
            return QStringLiteral("the saved %1 reads %2").arg(describe(cell.first, cell.second), value.toString());
    }
    // A save keeps every cell it did not write.
    for (int row = 1; row <= rows; ++row) {
        for (int column = 1; column <= readColumns; ++column) {
            // Written cells are checked against the text above, so the grid comparison skips them.
            if (cells.contains({row, column}))
                continue;
            const QVariant before = values.at((row - 1) * readColumns + column - 1);
            const QVariant after = back.read(row, column);
            if (!sameValue(before, after))
                return QStringLiteral("%1 read %2, the saved one %3")
                    .arg(describe(row, column), before.toString(), after.toString());
        }
    }
    return QString();
}

} // namespace XlsxFuzzInput
