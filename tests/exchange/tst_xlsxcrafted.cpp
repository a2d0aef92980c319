// Workbooks from outside that are valid but unusual, damaged or hostile,
// made here as zip packages byte by byte.
#include "core/xlsx/xlsxdocument.h"
#include "core/xlsx/xlsxlimits.h"
#include "core/xlsx/xlsxpackage.h"
#include "pythonscript.h"
#include "testfiles.h"
#include "zipparts.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QXmlStreamReader>
#include <QtTest>

#include <quazip.h>
#include <quazipfile.h>

#include <cmath>
#include <limits>

#include <sys/stat.h>

namespace {

using Parts = ZipParts;

// Builds small xlsx packages in memory from literal XML parts, writes them into one temporary
// folder and checks how XlsxDocument and XlsxPackage read, refuse and save workbooks that are
// unusual, damaged or hostile. The helpers above the class make the parts (workbookParts,
// oneSheet, worksheetXml, sharedStringsXml), patch header bytes of the archive that zipOf returns
// (claimSizes, damageChecksum, markEncrypted) and inspect what a save produced (partOf,
// wellFormed, cellOrder). Most slots follow one path: build parts, let book() zip and write them,
// open an XlsxDocument, read, write and saveAs, then read the saved part back or reopen the saved
// file. Several slots run openpyxl through runPythonScript, or LibreOffice, to compare readings.
// Some lower XlsxLimits bounds for as long as a ScopedBounds object lives.
const char mainNs[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// Bound to the r prefix of workbooks and sheets, and the base of every relationship Type here:
// "/styles", "/sharedStrings", "/officeDocument" or a sheet kind is appended to it.
const char relNs[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// One tab of a workbook for workbookParts. The kind names the part's folder ("xl/<kind>s/"), the
// end of its content type and its relationship type. xml is used only when kind is "worksheet";
// any other kind gets an empty root element.
struct Sheet
{
    QByteArray kind; // worksheet, chartsheet, dialogsheet
    QByteArray xml;  // the sheetData content of a worksheet
};

// Wraps sheet data in an XML declaration and a worksheet root that binds the main namespace as
// default and relNs to r. An empty argument gives an empty sheetData element, which otherEncodings
// uses to find where the root element starts.
QByteArray worksheetXml(const QByteArray &sheetData)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"") + mainNs
        + "\" xmlns:r=\"" + relNs + "\"><sheetData>" + sheetData + "</sheetData></worksheet>";
}

// Each string becomes its own si element in list order, so a t="s" cell whose <v> is 0 shows the
// first string, 1 the second, and so on.
QByteArray sharedStringsXml(const QStringList &strings)
{
    QByteArray xml = QByteArray("<sst xmlns=\"") + mainNs + "\">";
    for (const QString &text : strings)
        xml += "<si><t>" + text.toUtf8() + "</t></si>";
    return xml + "</sst>";
}

// Style 1 is the built-in date format 14.
const QByteArray stylesXml = QByteArray("<styleSheet xmlns=\"") + mainNs
    + "\"><fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
      "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill></fills>"
      "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
      "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
      "<cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
      "<xf numFmtId=\"14\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/></cellXfs>"
      "</styleSheet>";

// The parts of a workbook of those sheets, opening on activeTab (none when < 0).
Parts workbookParts(const QList<Sheet> &sheets, int activeTab = -1, const QByteArray &strings = QByteArray())
{
    // The prefix shared by every content type below; "sheet.main+xml", "styles+xml", a sheet kind
    // plus "+xml" or "sharedStrings+xml" completes it.
    const QByteArray type = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
    // Defaults cover .rels and .xml parts; overrides name the workbook and styles now, and the
    // loop and the shared strings branch add one override per further part.
    QByteArray types = "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                       "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                       "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                       "<Override PartName=\"/xl/workbook.xml\" ContentType=\"" + type + "sheet.main+xml\"/>"
                       "<Override PartName=\"/xl/styles.xml\" ContentType=\"" + type + "styles+xml\"/>";
    // The styles relationship uses the id rIdS and shared strings use rIdT, so neither can collide
    // with the numbered sheet ids rId1, rId2, …
    QByteArray rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                      "<Relationship Id=\"rIdS\" Type=\"" + QByteArray(relNs) + "/styles\" Target=\"styles.xml\"/>";
    QByteArray list;
    Parts parts;
    // For i = 0 and kind "worksheet": part "xl/worksheets/sheet1.xml", relationship rId1 with
    // Target "worksheets/sheet1.xml" (mid(3) drops "xl/", since targets are relative to
    // xl/workbook.xml), and a tab named "Лист1" with sheetId 1.
    for (int i = 0; i < sheets.size(); ++i) {
        const QByteArray n = QByteArray::number(i + 1);
        const QByteArray kind = sheets[i].kind;
        const QByteArray name = "xl/" + kind + "s/sheet" + n + ".xml";
        types += "<Override PartName=\"/" + name + "\" ContentType=\"" + type + kind + "+xml\"/>";
        rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + relNs + '/' + kind + "\" Target=\"" + name.mid(3) + "\"/>";
        list += "<sheet name=\"Лист" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        // Only a worksheet takes the given sheet data; a chartsheet or dialogsheet is an empty
        // element in the main namespace, enough for it to be listed as a tab.
        parts << qMakePair(QString::fromLatin1(name),
                           kind == "worksheet" ? worksheetXml(sheets[i].xml)
                                               : "<" + kind + " xmlns=\"" + mainNs + "\"/>");
    }
    // The shared strings part and its relationship exist only when strings is non-empty, so a
    // workbook without them has no such part at all.
    if (!strings.isEmpty()) {
        types += "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"" + type + "sharedStrings+xml\"/>";
        rels += "<Relationship Id=\"rIdT\" Type=\"" + QByteArray(relNs) + "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
        parts << qMakePair(QStringLiteral("xl/sharedStrings.xml"), strings);
    }
    // A negative activeTab leaves out bookViews entirely, so the reader has to choose the opening
    // sheet by itself.
    const QByteArray view = activeTab < 0 ? QByteArray()
                                          : "<bookViews><workbookView activeTab=\"" + QByteArray::number(activeTab)
            + "\"/></bookViews>";
    // Prepending in this order and appending styles gives the final order [Content_Types].xml,
    // _rels/.rels, xl/_rels/workbook.xml.rels, xl/workbook.xml, the sheets, shared strings if any,
    // then styles.
    parts.prepend(qMakePair(QStringLiteral("xl/workbook.xml"),
                            "<workbook xmlns=\"" + QByteArray(mainNs) + "\" xmlns:r=\"" + relNs + "\">" + view
                                + "<sheets>" + list + "</sheets></workbook>"));
    parts.prepend(qMakePair(QStringLiteral("xl/_rels/workbook.xml.rels"), rels + "</Relationships>"));
    parts.prepend(qMakePair(QStringLiteral("_rels/.rels"),
                            QByteArray("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                       "<Relationship Id=\"rId1\" Type=\"") + relNs
                                + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"));
    parts << qMakePair(QStringLiteral("xl/styles.xml"), stylesXml);
    // Prepended last so that the content types part is the first entry of the archive.
    parts.prepend(qMakePair(QStringLiteral("[Content_Types].xml"), types + "</Types>"));
    return parts;
}

// A workbook of one worksheet and no bookViews. An empty list leaves out the shared strings part,
// so a t="s" cell then has no table to index.
Parts oneSheet(const QByteArray &sheetData, const QStringList &strings = {})
{
    return workbookParts({{"worksheet", sheetData}}, -1, strings.isEmpty() ? QByteArray() : sharedStringsXml(strings));
}

// Opens the archive anew on every call and returns empty bytes on any failure, so a missing part
// and an empty part look the same to a caller.
QByteArray partOf(const QString &path, const QString &name)
{
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdUnzip) || !zip.setCurrentFile(name))
        return QByteArray();
    QuaZipFile file(&zip);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reads to the end; on an error it logs the message with its line and column before reporting
// false, so a failed QVERIFY shows where the XML broke.
bool wellFormed(const QByteArray &xml)
{
    QXmlStreamReader reader(xml);
    while (!reader.atEnd())
        reader.readNext();
    if (reader.hasError())
        qWarning().noquote() << reader.errorString() << reader.lineNumber() << reader.columnNumber();
    return !reader.hasError();
}

// Sets the sizes that the zip's local and central headers claim for a part.
void claimSizes(QByteArray &zip, const QByteArray &name, quint32 compressed, quint32 uncompressed)
{
    // Writes value as four little-endian bytes, low byte first: 0x7FFFFFF0 becomes F0 FF FF 7F.
    auto put = [&](int at, quint32 value) {
        for (int i = 0; i < 4; ++i)
            zip[at + i] = char((value >> (8 * i)) & 0xFF);
    };
    // Local headers: the file name starts 30 bytes after the signature, the compressed size at +18
    // and the uncompressed size at +22. The name check keeps a signature that turns up by chance
    // inside compressed data from being patched.
    for (int at = zip.indexOf("PK\x03\x04"); at >= 0; at = zip.indexOf("PK\x03\x04", at + 4)) {
        if (zip.mid(at + 30, name.size()) == name) {
            put(at + 18, compressed);
            put(at + 22, uncompressed);
        }
    }
    // Central headers: the file name starts at +46, the compressed size at +20 and the
    // uncompressed size at +24. Both headers are patched so that a reader trusting either one sees
    // the same claim.
    for (int at = zip.indexOf("PK\x01\x02"); at >= 0; at = zip.indexOf("PK\x01\x02", at + 4)) {
        if (zip.mid(at + 46, name.size()) == name) {
            put(at + 20, compressed);
            put(at + 24, uncompressed);
        }
    }
}

// Calls edit with the offset of the local and of the central header of the part.
template<typename Edit>
void editHeaders(QByteArray &zip, const QByteArray &name, Edit edit)
{
    // The edit gets false for a local header and true for a central one, since the same field lies
    // at a different offset in each.
    for (int at = zip.indexOf("PK\x03\x04"); at >= 0; at = zip.indexOf("PK\x03\x04", at + 4)) {
        if (zip.mid(at + 30, name.size()) == name)
            edit(at, false);
    }
    // The central directory follows the local entries, so every local call comes before the
    // central ones.
    for (int at = zip.indexOf("PK\x01\x02"); at >= 0; at = zip.indexOf("PK\x01\x02", at + 4)) {
        if (zip.mid(at + 46, name.size()) == name)
            edit(at, true);
    }
}

// The part's checksum made wrong in both headers.
void damageChecksum(QByteArray &zip, const QByteArray &name)
{
    // The CRC-32 field sits at +14 in a local header and at +16 in a central one; XOR with 0x55
    // always changes its lowest byte, so the stored checksum no longer matches the data in either
    // header.
    editHeaders(zip, name, [&](int at, bool central) { zip[at + (central ? 16 : 14)] = char(zip[at + (central ? 16 : 14)] ^ 0x55); });
}

// The part marked encrypted in both headers.
void markEncrypted(QByteArray &zip, const QByteArray &name)
{
    // The general-purpose flag sits at +6 locally and at +8 centrally; setting bit 0 marks the
    // entry encrypted and leaves the other bits as they were.
    editHeaders(zip, name, [&](int at, bool central) { zip[at + (central ? 8 : 6)] = char(zip[at + (central ? 8 : 6)] | 1); });
}

// A cell that holds its own text instead of a shared string index; the text goes in as UTF-8
// between <t> tags.
QByteArray inlineCell(const QByteArray &ref, const QString &text)
{
    return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text.toUtf8() + "</t></is></c>";
}

// The cell addresses of the sheet XML in the order they stand.
QStringList cellOrder(const QByteArray &xml)
{
    // Collects the r attribute of each element whose local name is c, in document order and in any
    // namespace; a cell without r gives an empty entry.
    QStringList refs;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("c"))
            refs << reader.attributes().value("r").toString();
    }
    return refs;
}

} // namespace

// QtTest runs the private slots in the order declared here and feeds each slot from the _data slot
// of the same name, row by row.
class TestXlsxCrafted : public QObject
{
    Q_OBJECT

private slots:
    void cellsOutOfOrder_data();
    void cellsOutOfOrder();
    void malformedSheetNotSaved();
    void readingChangesNothing();
    void deeplyNestedRuns_data();
    void deeplyNestedRuns();
    void claimedSizes_data();
    void claimedSizes();
    void denseSheets_data();
    void denseSheets();
    void largeWorkbookReads();
    void numbers_data();
    void numbers();
    void openingSheet_data();
    void openingSheet();
    void sharedFormulaGroup_data();
    void sharedFormulaGroup();
    void sharedFormulaInLibreOffice();
    void excelEscapes_data();
    void excelEscapes();
    void literalEscapeWritten();
    void damagedSheets_data();
    void damagedSheets();
    void saveKeepsCellsRead();
    void otherEncodings_data();
    void otherEncodings();
    void styleWrittenEscaped();
    void hostileSharedFormulas();
    void longSharedString();
    void unreadableParts_data();
    void unreadableParts();
    void notRegularFiles_data();
    void notRegularFiles();
    void timesAndDurations();
    void saveKeepsReaderBounds_data();
    void namespacesByWhatTheyName_data();
    void namespacesByWhatTheyName();
    void refusedSaves_data();
    void refusedSaves();
    void saveKeepsReaderBounds();

private:
    // Zips the parts and writes them under the given name in dir, returning the path, or an empty
    // path when zipping or writing fails. Each data row reuses the name and so overwrites the
    // previous row's file.
    QString book(const QString &name, const Parts &parts)
    {
        const QString path = dir.filePath(name);
        const QByteArray zip = zipOf(parts);
        return !zip.isEmpty() && writeFile(path, zip) ? path : QString();
    }
    // One temporary folder for the whole run; every source, saved file, FIFO and LibreOffice
    // profile goes in it, and QTemporaryDir removes it on destruction.
    QTemporaryDir dir;
};

// Each row gives the sheet data, the cells written over, and the order in which the cell addresses
// must stand in the saved sheet.
void TestXlsxCrafted::cellsOutOfOrder_data()
{
    QTest::addColumn<QByteArray>("sheetData");
    QTest::addColumn<QStringList>("writes");
    QTest::addColumn<QStringList>("order");
    // Row 1 stores B1 before A1, and A2 sits in a later row; both A1 and B1 are written.
    QTest::newRow("B1 before A1") << "<row r=\"1\">" + inlineCell("B1", "б") + inlineCell("A1", "а")
            + "</row><row r=\"2\">" + inlineCell("A2", "ниже") + "</row>"
                                  << QStringList{"A1", "B1"} << QStringList{"A1", "B1", "A2"};
    // Three cells of one row in the order C1 A1 B1, with only the middle one written.
    QTest::newRow("C1 A1 B1, one written") << "<row r=\"1\">" + inlineCell("C1", "в") + inlineCell("A1", "а")
            + inlineCell("B1", "б") + "</row>"
                                           << QStringList{"B1"} << QStringList{"A1", "B1", "C1"};
    // Row 3 precedes row 2; A2 adds a cell to row 2, D5 a new row 5, and A1 is empty, so the test
    // also writes A1, which needs a new row 1.
    QTest::newRow("rows 3 then 2") << "<row r=\"3\">" + inlineCell("A3", "три") + "</row><row r=\"2\">"
            + inlineCell("B2", "два") + "</row>"
                                   << QStringList{"A2", "A3", "D5"}
                                   << QStringList{"A1", "A2", "B2", "A3", "D5"};
}

// A row or cell stored out of order goes out in order, and the saved sheet
// is well-formed whatever is written into it.
void TestXlsxCrafted::cellsOutOfOrder()
{
    QFETCH(QByteArray, sheetData);
    QFETCH(QStringList, writes);
    QFETCH(QStringList, order);
    const QString source = book("unordered.xlsx", oneSheet(sheetData));
    const QString target = dir.filePath("unordered-saved.xlsx");
    // Filled from the source before any write, so that cells not written must read back unchanged.
    QHash<QString, QVariant> expected;
    {
        XlsxDocument doc(source);
        QVERIFY2(doc.isLoaded(), qPrintable(doc.errorString()));
        // Reads every expected address first; an address with no cell reads as an invalid
        // QVariant.
        for (const QString &ref : order)
            expected[ref] = doc.read(ref);
        // When A1 is neither written by the row nor holds a value, a text is put there so that row
        // 1 gains a cell that must go before the others; in "rows 3 then 2" this creates row 1.
        if (!writes.contains("A1") && !expected["A1"].isValid())
            QVERIFY(doc.write("A1", "новая")); // the row gains a cell before the others
        for (const QString &ref : writes) {
            QVERIFY(doc.write(ref, "записано " + ref));
            expected[ref] = "записано " + ref;
        }
        // Recorded after the writes so that A1 written by the row keeps the row's text in
        // expected.
        if (!expected["A1"].isValid())
            expected["A1"] = "новая";
        // The document lives in this block, so it is closed before the saved file is opened below.
        QVERIFY2(doc.saveAs(target), qPrintable(doc.errorString()));
    }
    const QByteArray xml = partOf(target, "xl/worksheets/sheet1.xml");
    QVERIFY(wellFormed(xml));
    QVERIFY(xml.trimmed().endsWith("</worksheet>"));
    // The saved sheet must list exactly the addresses of order in that order; a stored cell
    // dropped or duplicated fails here.
    QCOMPARE(cellOrder(xml), order);
    XlsxDocument reopened(target);
    QVERIFY2(reopened.isLoaded(), qPrintable(reopened.errorString()));
    for (const QString &ref : order)
        QCOMPARE(reopened.read(ref), expected[ref]);

    // openpyxl reads the same.
    QByteArray output;
    QString error;
    // openpyxl prints str() of each value joined by "|"; every expected value in these rows is
    // text, so toString() on the C++ side gives the same string.
    QVERIFY2(runPythonScript("import sys, openpyxl\n"
                             "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
                             "print('|'.join(str(ws[r].value) for r in sys.argv[2:]))\n",
                             QStringList{target} + order, &output, &error),
             qPrintable(error));
    QStringList values;
    for (const QString &ref : order)
        values << expected[ref].toString();
    QCOMPARE(QString::fromUtf8(output.trimmed()), values.join('|'));
}

// A sheet whose XML the reader tolerates but that no save can make
// well-formed (an end tag that closes the wrong element) is not saved.
void TestXlsxCrafted::malformedSheetNotSaved()
{
    // The end tag </x> closes the open v element, so the source sheet is not well-formed XML even
    // though the reader loads it.
    const QString source = book("malformed.xlsx", oneSheet("<row r=\"1\"><c r=\"A1\"><v>1</x></c></row>"));
    const QString target = dir.filePath("malformed-saved.xlsx");
    XlsxDocument doc(source);
    QVERIFY2(doc.isLoaded(), qPrintable(doc.errorString()));
    QVERIFY(doc.write("B2", "записано"));
    // The refusal leaves no file at the target and gives a message containing the expected word.
    QVERIFY(!doc.saveAs(target));
    QVERIFY(doc.errorString().contains("испорченным"));
    QVERIFY(!QFile::exists(target));
}

// A cell's value read twice is the same, and the bytes of the sheet stay
// as they were for what was only read.
void TestXlsxCrafted::readingChangesNothing()
{
    // Values padded with spaces: shared string indexes " 1 " and " 0 ", a boolean " 1 " and a
    // number " 42 ".
    const QByteArray cells = "<c r=\"A1\" t=\"s\"><v> 1 </v></c><c r=\"B1\" t=\"s\"><v> 0 </v></c>"
                             "<c r=\"C1\" t=\"b\"><v> 1 </v></c><c r=\"D1\"><v> 42 </v></c>";
    // Shared strings are ["ноль", "один"], so A1 with index 1 reads "один" and B1 with index 0
    // reads "ноль".
    const QString source = book("padded.xlsx", oneSheet("<row r=\"1\">" + cells + "</row>", {"ноль", "один"}));
    const QString target = dir.filePath("padded-saved.xlsx");
    {
        XlsxDocument doc(source);
        QVERIFY2(doc.isLoaded(), qPrintable(doc.errorString()));
        // Three passes: if a read changed what it read, for example by trimming the value in
        // place, a later pass would differ.
        for (int pass = 0; pass < 3; ++pass) {
            QCOMPARE(doc.read("A1"), QVariant("один"));
            QCOMPARE(doc.read("B1"), QVariant("ноль"));
            QCOMPARE(doc.read("C1"), QVariant(true));
            QCOMPARE(doc.read("D1"), QVariant(qlonglong(42)));
        }
        QVERIFY(doc.write("A2", "другое"));
        QVERIFY2(doc.saveAs(target), qPrintable(doc.errorString()));
    }
    // Only A2 is written, so row 1 must come out byte for byte, spaces included.
    QVERIFY(partOf(target, "xl/worksheets/sheet1.xml").contains("<row r=\"1\">" + cells + "</row>"));
    XlsxDocument reopened(target);
    QCOMPARE(reopened.read("A1"), QVariant("один"));
    QCOMPARE(reopened.read("B1"), QVariant("ноль"));
}

void TestXlsxCrafted::deeplyNestedRuns_data()
{
    // The same nesting is tried in a shared string and in an inline string.
    QTest::addColumn<bool>("shared");
    QTest::newRow("inline string") << false;
    QTest::newRow("shared string") << true;
}

// Runs nested a hundred thousand deep read without recursion.
void TestXlsxCrafted::deeplyNestedRuns()
{
    QFETCH(bool, shared);
    const int depth = 100000;
    QByteArray runs;
    // Each level adds "<r>" and "</r>", 3 + 4 = 7 bytes, and 64 bytes leave room for the text in
    // the middle.
    runs.reserve(depth * 7 + 64);
    for (int i = 0; i < depth; ++i)
        runs += "<r>";
    runs += "<t>глубоко</t>";
    for (int i = 0; i < depth; ++i)
        runs += "</r>";
    // A1 shows shared string 0, the single deeply nested si.
    const QList<Sheet> sharedSheet{{"worksheet", "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"}};
    Parts parts = shared ? workbookParts(sharedSheet, -1,
                                         QByteArray("<sst xmlns=\"") + mainNs + "\"><si>" + runs + "</si></sst>")
                         : oneSheet("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is>" + runs + "</is></c></row>");
    const QString path = book("nested.xlsx", parts);
    const QByteArray zip = zipOf(parts);
    // About 700,000 bytes of repetitive XML have to deflate below 16 KiB, so a small file produces
    // a very deep document.
    QVERIFY(zip.size() < 16384);
    XlsxDocument doc(path);
    QVERIFY2(doc.isLoaded(), qPrintable(doc.errorString()));
    QCOMPARE(doc.read("A1"), QVariant("глубоко"));
}

void TestXlsxCrafted::claimedSizes_data()
{
    // Zero keeps the size zipOf wrote; any other value replaces the claim in both headers.
    QTest::addColumn<quint32>("compressed"); // 0: as written
    QTest::addColumn<quint32>("uncompressed");
    QTest::addColumn<QString>("reason");
    // A claimed uncompressed size near 2 GB or 4 GB, over the limit, must be refused with a
    // message, not allocated.
    QTest::newRow("sheet claims 2 GB") << quint32(0) << quint32(0x7FFFFFF0) << "больше чем в 240 МБ";
    QTest::newRow("sheet claims 4 GB") << quint32(0) << quint32(0xFFFFFFFF) << "больше чем в 240 МБ";
    // A compressed size larger than the whole file is refused as damage of that named part.
    QTest::newRow("compressed data claims 2 GB") << quint32(0x7FFFFFF0) << quint32(0)
                                                 << "часть xl/worksheets/sheet1.xml повреждена: её сжатый размер в "
                                                    "архиве больше самого файла";
    // Two hundred rows of XML are far more than 100 bytes, so the part inflates past its claimed
    // size.
    QTest::newRow("sheet holds more than claimed") << quint32(0) << quint32(100)
                                                   << "часть xl/worksheets/sheet1.xml повреждена: она распаковывается "
                                                      "больше, чем указано в архиве";
}

// The sizes the zip claims are bounds, never allocations: a claim beyond
// the limit or beyond the data refuses the workbook with a message.
void TestXlsxCrafted::claimedSizes()
{
    QFETCH(quint32, compressed);
    QFETCH(quint32, uncompressed);
    QFETCH(QString, reason);
    // Two hundred rows make the sheet large enough that the "holds more than claimed" row really
    // exceeds a claim of 100.
    QByteArray rows;
    for (int r = 1; r <= 200; ++r)
        rows += "<row r=\"" + QByteArray::number(r) + "\">" + inlineCell("A" + QByteArray::number(r), "строка") + "</row>";
    Parts parts = oneSheet(rows);
    QByteArray zip = zipOf(parts);
    const QByteArray sheetName = "xl/worksheets/sheet1.xml";
    // The sizes as written, read from the central header.
    QByteArray written;
    // Copies the eight bytes at +20 of the sheet's central header: the compressed size, then the
    // uncompressed size.
    for (int at = zip.indexOf("PK\x01\x02"); at >= 0; at = zip.indexOf("PK\x01\x02", at + 4)) {
        if (zip.mid(at + 46, sheetName.size()) == sheetName)
            written = zip.mid(at + 20, 8);
    }
    // Fails if the sheet's central header was not found.
    QCOMPARE(written.size(), 8);
    // Reads four little-endian bytes from written: bytes 10 02 00 00 give 0x0210, that is 528.
    auto le = [&](int at) {
        quint32 v = 0;
        for (int i = 3; i >= 0; --i)
            v = (v << 8) | uchar(written[at + i]);
        return v;
    };
    // Zero in the row keeps the value just read, so only one of the two claims changes per row.
    claimSizes(zip, sheetName, compressed ? compressed : le(0), uncompressed ? uncompressed : le(4));
    const QString path = dir.filePath("claims.xlsx");
    QVERIFY(!zip.isEmpty() && writeFile(path, zip));
    XlsxDocument doc(path);
    QVERIFY(!doc.isLoaded());
    QVERIFY2(doc.errorString().contains(path) && doc.errorString().contains(reason), qPrintable(doc.errorString()));
    // None of these reasons starts with "не является", so every row expects the workbook to be
    // refused, not merely unreadable.
    QCOMPARE(doc.isRefused(), !reason.startsWith("не является"));
    // A refused document yields no value at all, not an empty one.
    QVERIFY(!doc.read("A1").isValid());
}

void TestXlsxCrafted::denseSheets_data()
{
    QTest::addColumn<QByteArray>("unit"); // repeated to fill the sheet data
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("maxCells"); // the bounds for this sheet; 0: as shipped
    QTest::addColumn<int>("maxRowElements");
    QTest::addColumn<QString>("reason"); // empty: the sheet reads
    // A row of seven empty cells repeated 143 times gives 143 × 7 = 1,001 cells.
    const QByteArray sevenCells = "<row>" + QByteArray("<c/>").repeated(7) + "</row>";
    QTest::newRow("1,001 empty cells, 1,000 allowed") << sevenCells << 143 << 1000 << 0 << "больше 1000 ячеек";
    QTest::newRow("1,001 empty cells, 1,001 allowed") << sevenCells << 143 << 1001 << 0 << "";
    // 1,001 row elements, all numbered 1, count against maxRowElements whatever their numbers.
    QTest::newRow("1,001 rows, 1,000 allowed") << QByteArray("<row r=\"1\"/>") << 1001 << 0 << 1000
                                               << "больше 1000 строк";
    QTest::newRow("1,001 rows, 1,001 allowed") << QByteArray("<row r=\"1\"/>") << 1001 << 0 << 1001 << "";
    // An end tag with a space before ">", which a plain search for "</c>" would not find.
    QTest::newRow("300,000 cells closed with a space") << QByteArray("<c r=\"B1\"><v>7</v></c >") << 300000 << 0 << 0
                                                       << "";
    // A comment inside each cell, another case where the end of the cell needs the tokenizer.
    QTest::newRow("300,000 cells with comments") << QByteArray("<c r=\"B1\"><!-- --><v>7</v></c>") << 300000 << 0 << 0
                                                 << "";
}

// A small file that would fill the memory is refused with a message (the
// bound lowered for a sheet that crosses it by one; the shipped bounds are
// in force again afterwards); cells whose end needs the tokenizer are each
// found within their own bytes, so that the sheet is scanned once (a search
// to the end of the sheet per cell takes minutes here).
void TestXlsxCrafted::denseSheets()
{
    QFETCH(QByteArray, unit);
    QFETCH(int, count);
    QFETCH(int, maxCells);
    QFETCH(int, maxRowElements);
    QFETCH(QString, reason);
    QByteArray data;
    data.reserve(unit.size() * count + 32);
    // Cell units are wrapped in a single row 1; row units stand on their own.
    const bool rows = unit.startsWith("<row");
    if (!rows)
        data += "<row r=\"1\">";
    for (int i = 0; i < count; ++i)
        data += unit;
    if (!rows)
        data += "</row>";
    const QString path = book("dense.xlsx", oneSheet(data));
    QVERIFY(!path.isEmpty());
    // The point is a small file: it must stay under 1 MiB while holding what the bounds refuse.
    QVERIFY(QFileInfo(path).size() < 1024 * 1024);
    {
        // Starts from default bounds and lowers only the field the row sets, leaving the others
        // shipped.
        XlsxLimits::Bounds lowered;
        if (maxCells > 0)
            lowered.maxCells = size_t(maxCells);
        if (maxRowElements > 0)
            lowered.maxRowElements = maxRowElements;
        // The lowered bounds stay in force until this block ends.
        const XlsxLimits::ScopedBounds scope(lowered);
        XlsxDocument doc(path);
        // Rows that must read return here, so the check with shipped bounds below runs only for
        // refused rows.
        if (reason.isEmpty()) {
            QVERIFY2(doc.isLoaded(), qPrintable(doc.errorString()));
            // Only the 300,000-cell rows have a B1, whose <v> is 7; the empty-cell and row units
            // read it as no value.
            QCOMPARE(doc.read("B1"), unit.contains("B1") ? QVariant(qlonglong(7)) : QVariant());
            return;
        }
        QVERIFY(!doc.isLoaded());
        QVERIFY(doc.isRefused());
        QVERIFY2(doc.errorString().contains(path) && doc.errorString().contains(reason), qPrintable(doc.errorString()));
    }
    // With the scope gone, the same file must load under the shipped bounds.
    const XlsxDocument shipped(path);
    QVERIFY2(shipped.isLoaded(), qPrintable(shipped.errorString()));
}

// Far below every limit: 10,000 rows of 31 columns, shared strings.
void TestXlsxCrafted::largeWorkbookReads()
{
    QStringList strings;
    QByteArray data;
    for (int r = 1; r <= 10000; ++r) {
        data += "<row r=\"" + QByteArray::number(r) + "\">";
        for (int c = 1; c <= 31; ++c) {
            // columnName turns a 1-based column into letters; column 31 is "AE", as the read of
            // AE10000 below confirms.
            const QByteArray ref = XlsxDocument::columnName(c).toLatin1() + QByteArray::number(r);
            // Each cell points at a fresh string: the index is the list size before that cell's
            // text is appended, so 310,000 distinct strings.
            data += "<c r=\"" + ref + "\" t=\"s\"><v>" + QByteArray::number(strings.size()) + "</v></c>";
            strings << QStringLiteral("Значение %1").arg(QString::fromLatin1(ref));
        }
        data += "</row>";
    }
    XlsxDocument doc(book("large.xlsx", oneSheet(data, strings)));
    QVERIFY2(doc.isLoaded(), qPrintable(doc.errorString()));
    QCOMPARE(doc.read("A1"), QVariant("Значение A1"));
    QCOMPARE(doc.read("AE10000"), QVariant("Значение AE10000"));
    // read(row, column) is 1-based: row 5000, column 17 is Q5000.
    QCOMPARE(doc.read(5000, 17), QVariant("Значение Q5000"));
}

void TestXlsxCrafted::numbers_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("dateStyle");
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("20 digits") << QByteArray("12345678901234567890") << false << QVariant(12345678901234567890.0);
    QTest::newRow("-20 digits") << QByteArray("-12345678901234567890") << false << QVariant(-12345678901234567890.0);
    QTest::newRow("largest 64-bit") << QByteArray("9223372036854775807") << false
                                    << QVariant(std::numeric_limits<qlonglong>::max());
    QTest::newRow("1e19") << QByteArray("1e19") << false << QVariant(1e19);
    QTest::newRow("-1e300") << QByteArray("-1e300") << false << QVariant(-1e300);
    QTest::newRow("inf") << QByteArray("inf") << false << QVariant(std::numeric_limits<double>::infinity());
    // An integral value written with a decimal point reads as the integer 1, not as a double.
    QTest::newRow("1.0") << QByteArray("1.0") << false << QVariant(qlonglong(1));
    QTest::newRow("date 20 digits") << QByteArray("12345678901234567890") << true << QVariant(12345678901234567890.0);
    QTest::newRow("date 1e300") << QByteArray("1e300") << true << QVariant(1e300);
    QTest::newRow("date -1") << QByteArray("-1") << true << QVariant(-1.0);
    QTest::newRow("date -1e300") << QByteArray("-1e300") << true << QVariant(-1e300);
    QTest::newRow("date inf") << QByteArray("inf") << true << QVariant(std::numeric_limits<double>::infinity());
    // Serial 2958465 is 9999-12-31 (next row); one more lies outside the date range and reads as
    // the plain double.
    QTest::newRow("date after 9999-12-31") << QByteArray("2958466") << true << QVariant(2958466.0);
    QTest::newRow("date 9999-12-31") << QByteArray("2958465") << true << QVariant(QDate(9999, 12, 31));
    // Serial 1 is the first day, 1900-01-01; 44260 is 2021-03-05.
    QTest::newRow("date 1900-01-01") << QByteArray("1") << true << QVariant(QDate(1900, 1, 1));
    QTest::newRow("date 2021-03-05") << QByteArray("44260") << true << QVariant(QDate(2021, 3, 5));
}

// Numbers beyond 64 bits read as doubles, a date outside the range of
// spreadsheet dates as the plain number; no conversion overflows.
void TestXlsxCrafted::numbers()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, dateStyle);
    QFETCH(QVariant, expected);
    // Style 1 of stylesXml carries number format 14, so every cell gets a date format when
    // dateStyle is set.
    const QByteArray style = dateStyle ? " s=\"1\"" : "";
    // B1 holds "nan" under the same style in every row, so NaN is checked with and without a date
    // format.
    XlsxDocument doc(book("numbers.xlsx", oneSheet("<row r=\"1\"><c r=\"A1\"" + style + "><v>" + value + "</v></c>"
                                                   "<c r=\"B1\"" + style + "><v>nan</v></c></row>")));
    QVERIFY2(doc.isLoaded(), qPrintable(doc.errorString()));
    const QVariant read = doc.read("A1");
    // Types are compared first because comparing QVariants can convert between numeric types,
    // which would let a double pass for a qlonglong.
    QCOMPARE(read.userType(), expected.userType());
    QCOMPARE(read, expected);
    const QVariant nan = doc.read("B1");
    QCOMPARE(nan.userType(), int(QMetaType::Double));
    // NaN never equals itself, so it is checked with std::isnan, not QCOMPARE.
    QVERIFY(std::isnan(nan.toDouble()));
}

void TestXlsxCrafted::openingSheet_data()
{
    QTest::addColumn<QByteArrayList>("kinds"); // one per tab
    QTest::addColumn<int>("activeTab");
    QTest::addColumn<int>("opened"); // the tab read and written
    // Without bookViews and with a chart sheet first, the first worksheet, index 1, is opened.
    QTest::newRow("chart sheet first") << QByteArrayList{"chartsheet", "worksheet", "worksheet"} << -1 << 1;
    QTest::newRow("summary first, data active") << QByteArrayList{"worksheet", "worksheet", "worksheet"} << 2 << 2;
    // The active tab is a chart sheet, which holds no cells, so the first worksheet, index 0, is
    // opened.
    QTest::newRow("active tab a chart sheet") << QByteArrayList{"worksheet", "chartsheet", "worksheet"} << 1 << 0;
    QTest::newRow("dialog sheet first, active 0") << QByteArrayList{"dialogsheet", "worksheet"} << 0 << 1;
    // activeTab 7 points past two tabs, and the first worksheet is opened.
    QTest::newRow("active tab beyond the tabs") << QByteArrayList{"worksheet", "worksheet"} << 7 << 0;
}

// The layer reads and writes the sheet a spreadsheet program opens on.
void TestXlsxCrafted::openingSheet()
{
    QFETCH(QByteArrayList, kinds);
    QFETCH(int, activeTab);
    QFETCH(int, opened);
    QList<Sheet> sheets;
    // Each tab's A1 says its own number, "лист 1", "лист 2", …, so reading A1 tells which tab was
    // opened.
    for (int i = 0; i < kinds.size(); ++i)
        sheets << Sheet{kinds[i], "<row r=\"1\">" + inlineCell("A1", QStringLiteral("лист %1").arg(i + 1)) + "</row>"};
    const QString source = book("tabs.xlsx", workbookParts(sheets, activeTab));
    const QString target = dir.filePath("tabs-saved.xlsx");
    {
        XlsxDocument doc(source);
        QVERIFY2(doc.isLoaded(), qPrintable(doc.errorString()));
        QCOMPARE(doc.read("A1"), QVariant(QStringLiteral("лист %1").arg(opened + 1)));
        QVERIFY(doc.write("B2", "записано"));
        QVERIFY2(doc.saveAs(target), qPrintable(doc.errorString()));
    }
    // Each tab's part name is rebuilt as workbookParts made it, e.g. "xl/chartsheets/sheet1.xml".
    for (int i = 0; i < kinds.size(); ++i) {
        const QString name = QStringLiteral("xl/%1s/sheet%2.xml").arg(QString::fromLatin1(kinds[i])).arg(i + 1);
        // Only the opened tab's part may contain the written text.
        QCOMPARE(partOf(target, name).contains("записано"), i == opened);
        // Every other tab's part must come out byte for byte as in the source.
        if (i != opened)
            QCOMPARE(partOf(target, name), partOf(source, name));
    }
    XlsxDocument reopened(target);
    QCOMPARE(reopened.read("B2"), QVariant("записано"));
}

void TestXlsxCrafted::sharedFormulaGroup_data()
{
    // The master sits in C2 with ref C2:D4; the five expected formulas follow the order in which
    // the other cells are stored.
    QTest::addColumn<QString>("formula"); // in C2, shared over C2:D4
    QTest::addColumn<QStringList>("expected"); // D2, C3, D3, C4, D4
    // D2 is one column right of C2 and C3 one row down, so B2*2 becomes C2*2 and B3*2.
    QTest::newRow("relative") << "B2*2" << QStringList{"C2*2", "B3*2", "C3*2", "B4*2", "C4*2"};
    QTest::newRow("absolute parts") << "$B2+B$2+$B$2"
                                    << QStringList{"$B2+C$2+$B$2", "$B3+B$2+$B$2", "$B3+C$2+$B$2", "$B4+B$2+$B$2",
                                                   "$B4+C$2+$B$2"};
    // The quoted "B2" is text and stays; the ranges and LOG10's argument move like any other
    // reference.
    QTest::newRow("range, function, text") << "SUM(B$2:B2)&\"B2\"&LOG10(A1)"
                                           << QStringList{"SUM(C$2:C2)&\"B2\"&LOG10(B1)",
                                                          "SUM(B$2:B3)&\"B2\"&LOG10(A2)",
                                                          "SUM(C$2:C3)&\"B2\"&LOG10(B2)",
                                                          "SUM(B$2:B4)&\"B2\"&LOG10(A3)",
                                                          "SUM(C$2:C4)&\"B2\"&LOG10(B3)"};
    // References to other sheets move too; B:B moves by column only, 2:2 by row only, and 1.5E+3
    // is a number, not a reference.
    QTest::newRow("other sheet, columns, rows") << "'Лист 2'!A1+Sheet2!B:B+2:2+1.5E+3"
                                                << QStringList{"'Лист 2'!B1+Sheet2!C:C+2:2+1.5E+3",
                                                               "'Лист 2'!A2+Sheet2!B:B+3:3+1.5E+3",
                                                               "'Лист 2'!B2+Sheet2!C:C+3:3+1.5E+3",
                                                               "'Лист 2'!A3+Sheet2!B:B+4:4+1.5E+3",
                                                               "'Лист 2'!B3+Sheet2!C:C+4:4+1.5E+3"};
    // XFD is the last column, so XFD1 moved one column right gives #REF!, while rows below still
    // move.
    QTest::newRow("off the sheet") << "XFD1+A1" << QStringList{"#REF!+B1", "XFD2+A2", "#REF!+B2", "XFD3+A3",
                                                               "#REF!+B3"};
}

// Writing over the master cell of a shared formula gives each other cell
// of its group the formula it computed, with its references moved.
void TestXlsxCrafted::sharedFormulaGroup()
{
    QFETCH(QString, formula);
    QFETCH(QStringList, expected);
    const QStringList others{"D2", "C3", "D3", "C4", "D4"};
    QByteArray data;
    // Rows 2 to 4 hold their number in column B, and C and D each hold a shared formula with a
    // cached 0.
    for (int r = 2; r <= 4; ++r) {
        const QByteArray n = QByteArray::number(r);
        data += "<row r=\"" + n + "\"><c r=\"B" + n + "\"><v>" + n + "</v></c>";
        for (const char *column : {"C", "D"}) {
            const QByteArray ref = column + n;
            // The master carries the text and the group's ref; toHtmlEscaped keeps the quotes and
            // & of the third row intact inside the XML.
            if (ref == "C2")
                data += "<c r=\"C2\"><f t=\"shared\" ref=\"C2:D4\" si=\"0\">" + formula.toHtmlEscaped().toUtf8()
                    + "</f><v>0</v></c>";
            else
                data += "<c r=\"" + ref + "\"><f t=\"shared\" si=\"0\"/><v>0</v></c>";
        }
        data += "</row>";
    }
    const QString source = book("shared.xlsx", oneSheet(data));
    const QString target = dir.filePath("shared-saved.xlsx");
    {
        XlsxDocument doc(source);
        QVERIFY2(doc.isLoaded(), qPrintable(doc.errorString()));
        // Writing text over the master leaves the other cells without the formula they were
        // sharing.
        QVERIFY(doc.write("C2", "записано"));
        QVERIFY2(doc.saveAs(target), qPrintable(doc.errorString()));
    }
    const QByteArray xml = partOf(target, "xl/worksheets/sheet1.xml");
    QVERIFY(wellFormed(xml));
    QStringList formulas;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        // Every remaining f element must have lost t="shared" and hold its own formula written out
        // in full.
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("f")) {
            QVERIFY(reader.attributes().value("t").isEmpty());
            formulas << reader.readElementText();
        }
    }
    QCOMPARE(formulas, expected);
}

// The same seen by LibreOffice: the group computes what it computed before
// its master was written over.
void TestXlsxCrafted::sharedFormulaInLibreOffice()
{
    const QString soffice = QStandardPaths::findExecutable("soffice");
    // The test is skipped, not failed, on a machine without soffice.
    if (soffice.isEmpty())
        QSKIP("LibreOffice (soffice) is not installed: apt-get install libreoffice-calc-nogui");
    QByteArray data;
    // Rows 2 to 6: A holds r × 10, B holds r, and C holds the shared formula B2*2+$A$2 with C2 as
    // master; no cached values are given.
    for (int r = 2; r <= 6; ++r) {
        const QByteArray n = QByteArray::number(r);
        data += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + QByteArray::number(r * 10) + "</v></c><c r=\"B" + n
            + "\"><v>" + n + "</v></c><c r=\"C" + n + "\">"
            + (r == 2 ? "<f t=\"shared\" ref=\"C2:C6\" si=\"0\">B2*2+$A$2</f>" : "<f t=\"shared\" si=\"0\"/>")
            + "</c></row>";
    }
    const QString source = book("lo-source.xlsx", oneSheet(data));
    const QString target = dir.filePath("lo-target.xlsx");
    {
        XlsxDocument doc(source);
        QVERIFY2(doc.isLoaded(), qPrintable(doc.errorString()));
        QVERIFY(doc.write("C2", "записано"));
        QVERIFY2(doc.saveAs(target), qPrintable(doc.errorString()));
    }
    // Both converted by one start of LibreOffice, which takes seconds.
    const QString out = dir.filePath("csv");
    QDir().mkpath(out);
    QProcess process;
    // A user profile inside the temporary folder keeps this run from using or changing the
    // machine's own LibreOffice settings; both files are converted in one start.
    process.start(soffice, {"-env:UserInstallation=" + QUrl::fromLocalFile(dir.filePath("lo-profile")).toString(),
                            "--headless", "--norestore", "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76",
                            "--outdir", out, source, target});
    // Five minutes at most; a LibreOffice still running is killed and waited for before the test
    // fails.
    if (!process.waitForFinished(300000)) {
        process.kill();
        process.waitForFinished();
        QFAIL("soffice did not finish");
    }
    // The CSV is named after the file's base name in the output folder; when it is missing,
    // LibreOffice's error output is logged and an empty list makes the size checks fail.
    const auto csvOf = [&](const QString &path) -> QStringList {
        QFile csv(out + '/' + QFileInfo(path).completeBaseName() + ".csv");
        if (!csv.open(QIODevice::ReadOnly)) {
            qWarning().noquote() << process.readAllStandardError();
            return {};
        }
        return QString::fromUtf8(csv.readAll()).split('\n', Qt::SkipEmptyParts);
    };
    const QStringList before = csvOf(source);
    const QStringList after = csvOf(target);
    // Row 1 has no cells but still gives a line of separators, which SkipEmptyParts keeps, so six
    // lines.
    QCOMPARE(before.size(), 6); // an empty row 1, rows 2 to 6
    QCOMPARE(after.size(), before.size());
    QCOMPARE(before.at(2).section(',', 2, 2), QString("26")); // B3*2+$A$2
    QCOMPARE(after.at(1).section(',', 2, 2), QString("записано"));
    // Rows 3 to 6 must compute exactly what they computed before the master was written over.
    for (int r = 2; r < before.size(); ++r)
        QCOMPARE(after.at(r), before.at(r));
}

void TestXlsxCrafted::excelEscapes_data()
{
    QTest::addColumn<QByteArray>("xml"); // the text as stored
    QTest::addColumn<QString>("expected");
    // Character references to NUL and other code points XML does not allow are dropped, and the
    // letters around them stay.
    QTest::newRow("NUL reference") << QByteArray("Ив&#0;анов") << "Иванов";
    QTest::newRow("control references") << QByteArray("Ив&#1;ан&#x1F;ов&#xFFFE;") << "Иванов";
    QTest::newRow("Excel escape") << QByteArray("_x0041_БВ") << "AБВ";
    QTest::newRow("escaped line break") << QByteArray("раз_x000D__x000A_два") << "раз\r\nдва";
    // _x005F_ is the escaped underscore, so this decodes to the literal text _x0041_.
    QTest::newRow("escaped escape") << QByteArray("_x005F_x0041_") << "_x0041_";
    QTest::newRow("escaped NUL") << QByteArray("Ив_x0000_анов") << "Иванов";
    // Three digits, an upper-case X and a non-hex digit: none is an escape, and each stays as
    // written.
    QTest::newRow("not an escape") << QByteArray("_x004_ _X0041_ _x00G1_") << "_x004_ _X0041_ _x00G1_";
    // Every letter a reference, as openpyxl writes them.
    QTest::newRow("letters as references") << QByteArray("&#1048;&#x432;&#0;&#1072;&#1085;&#x43e;&#1074;")
                                           << "Иванов";
    // An escape assembled from character references is still decoded: &#95; is "_", giving _x0041_
    // and _x0000_, and the NUL is dropped.
    QTest::newRow("escape in references") << QByteArray("&#95;x0041_&#1041;&#95;x0000_") << "AБ";
    // A code point beyond 16 bits becomes a surrogate pair; the XML line ends \r\n and \r become
    // \n, while &#13; keeps a \r.
    QTest::newRow("references beyond 16 bits, line ends")
        << QByteArray("&#x1F600;&#128512; a\r\nb\rc &amp;&lt;&#13;") << QString::fromUtf8("😀😀 a\nb\nc &<\r");
}

// Characters XML cannot hold are left out, never the rest of the text, and
// Excel's _xHHHH_ escapes are decoded, in shared and inline strings alike.
void TestXlsxCrafted::excelEscapes()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, expected);
    const QByteArray sst = QByteArray("<sst xmlns=\"") + mainNs + "\"><si><t>" + xml + "</t></si></sst>";
    // The same text stands in a shared string (A1), an inline string (B1) and a formula's cached
    // string result (C1).
    XlsxDocument doc(book("escapes.xlsx",
                          workbookParts({{"worksheet", "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c>"
                                                       "<c r=\"B1\" t=\"inlineStr\"><is><t>" + xml + "</t></is></c>"
                                                       "<c r=\"C1\" t=\"str\"><f>A1</f><v>" + xml + "</v></c></row>"}},
                                        -1, sst)));
    QVERIFY2(doc.isLoaded(), qPrintable(doc.errorString()));
    QCOMPARE(doc.read("A1"), QVariant(expected));
    QCOMPARE(doc.read("B1"), QVariant(expected));
    QCOMPARE(doc.read("C1"), QVariant(expected));
}

// A literal _xHHHH_ typed by a user is written escaped and reads back as typed.
void TestXlsxCrafted::literalEscapeWritten()
{
    // Holds two valid-looking escapes and _x41_, which has only two hex digits.
    const QString text = "Код _x0041_ и _x005F_ и _x41_";
    const QString target = dir.filePath("literal.xlsx");
    {
        XlsxDocument doc;
        QVERIFY(doc.write("A1", text));
        QVERIFY2(doc.saveAs(target), qPrintable(doc.errorString()));
    }
    // The underscore starting each escape-shaped run is written as _x005F_; _x41_ is not an escape
    // and is left as typed.
    QVERIFY(partOf(target, "xl/worksheets/sheet1.xml").contains("Код _x005F_x0041_ и _x005F_x005F_ и _x41_"));
    XlsxDocument reopened(target);
    QCOMPARE(reopened.read("A1"), QVariant(text));
}

void TestXlsxCrafted::damagedSheets_data()
{
    QTest::addColumn<QByteArray>("sheetData");
    // Split at the first "=", so the value may be empty, meaning the cell must read as nothing.
    QTest::addColumn<QStringList>("cells"); // address=value, "" for an empty cell
    // The cell list is also handed to openpyxl; readOnly chooses its read-only mode, the one that
    // loads the row past the last sheet row.
    QTest::addColumn<bool>("readOnly"); // openpyxl reads it only in its read-only mode
    QTest::newRow("a cell beyond XFD") << QByteArray("<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"XFE1\"><v>2</v></c>"
                                                     "<c><v>3</v></c></row><row r=\"2\"><c r=\"A2\"><v>4</v></c></row>")
                                       << QStringList{"A1=1", "A2=4", "B1="} << false;
    QTest::newRow("row 0") << QByteArray("<row r=\"0\"><c r=\"A0\"><v>9</v></c></row><row><c><v>5</v></c></row>"
                                         "<row r=\"2\"><c r=\"A2\"><v>4</v></c></row>")
                           << QStringList{"A1=5", "A2=4"} << false;
    QTest::newRow("row 1048577") << QByteArray("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                                               "<row r=\"1048577\"><c r=\"A1048577\"><v>9</v></c></row>")
                                 << QStringList{"A1=1", "A1048576="} << true;
    QTest::newRow("a cell naming another row") << QByteArray("<row r=\"1\"><c r=\"B5\"><v>5</v></c><c><v>6</v></c>"
                                                             "</row><row r=\"5\"><c r=\"A5\"><v>1</v></c></row>")
                                               << QStringList{"B5=5", "C1=6", "A5=1", "B1="} << false;
    QTest::newRow("two rows of one number") << QByteArray("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\"/>"
                                                          "<row r=\"1\"><c r=\"B1\"><v>2</v></c></row>")
                                            << QStringList{"A1=1", "B1=2", "A2="} << false;
}

// A damaged sheet is read as far as it can be, as openpyxl reads it; what
// lies outside the sheet is skipped.
void TestXlsxCrafted::damagedSheets()
{
    QFETCH(QByteArray, sheetData);
    QFETCH(QStringList, cells);
    QFETCH(bool, readOnly);
    const QString path = book("damaged.xlsx", oneSheet(sheetData));
    XlsxDocument doc(path);
    QVERIFY2(doc.isLoaded(), qPrintable(doc.errorString()));
    QStringList refs, values;
    for (const QString &cell : cells) {
        refs << cell.section('=', 0, 0);
        values << cell.section('=', 1);
        // toString() turns an invalid QVariant into an empty string, matching the "" of an empty
        // cell.
        QCOMPARE(doc.read(refs.last()).toString(), values.last());
    }
    QByteArray output;
    QString error;
    // Gathers every non-None value by coordinate, then prints each requested address, with '' for
    // an absent one, so the line matches values.join.
    QVERIFY2(runPythonScript("import sys, openpyxl\n"
                             "ws = openpyxl.load_workbook(sys.argv[1], read_only=sys.argv[2] == '1').active\n"
                             "cells = {}\n"
                             "for row in ws.iter_rows():\n"
                             "    for c in row:\n"
                             "        if c.value is not None: cells[c.coordinate] = c.value\n"
                             "print('|'.join(str(cells.get(r, '')) for r in sys.argv[3:]))\n",
                             QStringList{path, readOnly ? "1" : "0"} + refs, &output, &error),
             qPrintable(error));
    QCOMPARE(QString::fromUtf8(output.trimmed()), values.join('|'));
}

// A save never drops a cell that was read: a row whose cell takes its column
// from one of another row is not rebuilt into a sheet that reads otherwise.
void TestXlsxCrafted::saveKeepsCellsRead()
{
    // Row 1 holds B5, then an r-less cell that reads as C1 because it follows column B.
    const QString source = book("stray.xlsx", oneSheet("<row r=\"1\"><c r=\"B5\"><v>5</v></c><c><v>64</v></c></row>"));
    const QString target = dir.filePath("stray-saved.xlsx");
    {
        XlsxDocument doc(source);
        QVERIFY2(doc.isLoaded(), qPrintable(doc.errorString()));
        QCOMPARE(doc.read("C1"), QVariant(qlonglong(64)));
        // Writing into row 1 would rebuild that row, and the rebuilt row would no longer put 64 in
        // C1, so the save is refused and no file is made.
        QVERIFY(doc.write("A1", "записано"));
        QVERIFY(!doc.saveAs(target));
        QVERIFY(doc.errorString().contains("испорченным"));
        QVERIFY(!QFile::exists(target));
    }
    // A fresh document writing into row 2 leaves row 1 as stored, so the save goes through and
    // both odd cells read back.
    XlsxDocument doc(source);
    QVERIFY(doc.write("A2", "записано"));
    QVERIFY2(doc.saveAs(target), qPrintable(doc.errorString()));
    XlsxDocument reopened(target);
    QCOMPARE(reopened.read("C1"), QVariant(qlonglong(64)));
    QCOMPARE(reopened.read("B5"), QVariant(qlonglong(5)));
    QCOMPARE(reopened.read("A2"), QVariant("записано"));
}

void TestXlsxCrafted::otherEncodings_data()
{
    // The declaration must name UTF-16, since the parts below are encoded that way.
    const QByteArray declaration = "<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"yes\"?>\n";
    // The worksheet XML with its own UTF-8 declaration cut away by mid(), so only the UTF-16
    // declaration remains; B1 is inline and A1 points at shared string 0.
    const QString sheet = QString::fromUtf8(declaration + worksheetXml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c>"
                                                                        + inlineCell("B1", "строка") + "</row>")
                                                .mid(worksheetXml("").indexOf("<worksheet")));
    const QString strings = QString::fromUtf8(declaration + sharedStringsXml({"общая"}));
    // Writes each UTF-16 code unit in the chosen byte order, with the matching byte order mark FF
    // FE or FE FF when bom is set.
    auto utf16 = [](const QString &text, bool little, bool bom) {
        QByteArray out = bom ? (little ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF")) : QByteArray();
        for (const QChar c : text) {
            const char low = char(c.unicode() & 0xFF), high = char(c.unicode() >> 8);
            out += little ? low : high;
            out += little ? high : low;
        }
        return out;
    };
    QTest::addColumn<QByteArray>("sheet");
    QTest::addColumn<QByteArray>("strings");
    // Sheet and shared strings in opposite byte orders, each with its byte order mark.
    QTest::newRow("UTF-16LE with BOM, strings UTF-16BE") << utf16(sheet, true, true) << utf16(strings, false, true);
    // Without a byte order mark the declaration alone must give the encoding.
    QTest::newRow("UTF-16LE without BOM") << utf16(sheet, true, false) << utf16(strings, true, false);
    // Plain UTF-8: the sheet binds the main namespace both as default and to x and uses x
    // throughout; the shared strings bind it the other way round.
    QTest::newRow("main namespace bound twice, the prefix used")
        << QByteArray("<worksheet xmlns=\"") + mainNs + "\" xmlns:x=\"" + mainNs
            + "\"><x:sheetData><x:row r=\"1\"><x:c r=\"A1\" t=\"s\"><x:v>0</x:v></x:c><x:c r=\"B1\" t=\"inlineStr\">"
              "<x:is><x:t>строка</x:t></x:is></x:c></x:row></x:sheetData></worksheet>"
        << "<x:sst xmlns:x=\"" + QByteArray(mainNs) + "\" xmlns=\"" + mainNs + "\"><si><t>общая</t></si></x:sst>";
}

// Parts in UTF-16, which the package format allows, and a namespace bound
// twice read as openpyxl reads them, and save into a sheet that reads.
void TestXlsxCrafted::otherEncodings()
{
    QFETCH(QByteArray, sheet);
    QFETCH(QByteArray, strings);
    // A non-empty string list makes oneSheet include a shared strings part, which the loop below
    // replaces.
    Parts parts = oneSheet("", {"x"});
    for (auto &part : parts) {
        if (part.first == "xl/worksheets/sheet1.xml")
            part.second = sheet;
        else if (part.first == "xl/sharedStrings.xml")
            part.second = strings;
    }
    const QString source = book("encoded.xlsx", parts);
    const QString target = dir.filePath("encoded-saved.xlsx");
    {
        XlsxDocument doc(source);
        QVERIFY2(doc.isLoaded(), qPrintable(doc.errorString()));
        QCOMPARE(doc.read("A1"), QVariant("общая"));
        QCOMPARE(doc.read("B1"), QVariant("строка"));
        QVERIFY(doc.write("C1", "записано"));
        QVERIFY2(doc.saveAs(target), qPrintable(doc.errorString()));
    }
    QByteArray output;
    QString error;
    // Both files are read by openpyxl; before the save C1 is empty, so it prints None.
    for (const QString &path : {source, target}) {
        QVERIFY2(runPythonScript("import sys, openpyxl\n"
                                 "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
                                 "print('|'.join(str(ws[r].value) for r in ('A1', 'B1', 'C1')))\n",
                                 {path}, &output, &error),
                 qPrintable(error));
        QCOMPARE(QString::fromUtf8(output.trimmed()), QString(path == source ? "общая|строка|None" : "общая|строка|записано"));
    }
}

// A style value that holds quotes goes out escaped: the saved cell has that
// style and no attribute made of it.
void TestXlsxCrafted::styleWrittenEscaped()
{
    // After entity decoding the row's s attribute is 1" x=", quotes included; customFormat marks
    // it as a style of the row.
    const QString source = book("quoted.xlsx", oneSheet("<row r=\"1\" s=\"1&quot; x=&quot;\" customFormat=\"1\">"
                                                        "<c r=\"A1\"><v>1</v></c></row>"));
    const QString target = dir.filePath("quoted-saved.xlsx");
    XlsxDocument doc(source);
    QVERIFY2(doc.isLoaded(), qPrintable(doc.errorString()));
    // D1 is a new cell in that row; the checks below expect it to carry the row's s value.
    QVERIFY(doc.write("D1", "записано"));
    QVERIFY2(doc.saveAs(target), qPrintable(doc.errorString()));
    const QByteArray xml = partOf(target, "xl/worksheets/sheet1.xml");
    QVERIFY(wellFormed(xml));
    QXmlStreamReader reader(xml);
    bool found = false;
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("c")
            && reader.attributes().value("r") == QLatin1String("D1")) {
            found = true;
            // The quotes must come back inside the one s attribute, not split into a second
            // attribute x.
            QCOMPARE(reader.attributes().value("s").toString(), QString("1\" x=\""));
            QVERIFY(!reader.attributes().hasAttribute("x"));
        }
    }
    QVERIFY(found);
}

// Every cell of a template the master of a shared formula over the whole
// sheet, each written over: the save walks the sheet's cells once (one walk
// of each master's range took minutes here).
void TestXlsxCrafted::hostileSharedFormulas()
{
    // 1,000 rows of 31 columns make 31,000 cells, each the master of its own group.
    const int rows = 1000, columns = 31;
    QByteArray data;
    for (int r = 1; r <= rows; ++r) {
        data += "<row r=\"" + QByteArray::number(r) + "\">";
        for (int c = 1; c <= columns; ++c) {
            const QByteArray ref = XlsxDocument::columnName(c).toLatin1() + QByteArray::number(r);
            // Each master's range covers the whole sheet, A1:XFD1048576, and each has a distinct
            // si, so no two groups share an index.
            data += "<c r=\"" + ref + "\"><f t=\"shared\" ref=\"A1:XFD1048576\" si=\""
                + QByteArray::number((r - 1) * columns + c) + "\">A1+1</f><v>1</v></c>";
        }
        data += "</row>";
    }
    const QString source = book("masters.xlsx", oneSheet(data));
    const QString target = dir.filePath("masters-saved.xlsx");
    // The clock covers loading, the 31,000 writes and the save.
    QElapsedTimer clock;
    clock.start();
    {
        XlsxDocument doc(source);
        QVERIFY2(doc.isLoaded(), qPrintable(doc.errorString()));
        for (int r = 1; r <= rows; ++r) {
            for (int c = 1; c <= columns; ++c)
                QVERIFY(doc.write(r, c, QString::number(r * c)));
        }
        QVERIFY2(doc.saveAs(target), qPrintable(doc.errorString()));
    }
    // Thirty seconds for the whole run.
    QVERIFY2(clock.elapsed() < 30000, qPrintable(QString("%1 ms").arg(clock.elapsed())));
    XlsxDocument reopened(target);
    // The last cell, row 1000 column 31, was written with 1000 × 31 = 31000.
    QCOMPARE(reopened.read(rows, columns), QVariant(QString::number(rows * columns)));
    // Every master was written over, so no formula is left in the saved sheet.
    QVERIFY(!partOf(target, "xl/worksheets/sheet1.xml").contains("<f"));
}

// A thousand cells showing one shared string of 500,000 characters: the
// string is decoded once, and each cell gives the 32,767 characters a cell
// holds, saying it was cut.
void TestXlsxCrafted::longSharedString()
{
    // 50 rows of 20 columns, 1,000 cells, all pointing at shared string 0.
    QByteArray data;
    for (int r = 1; r <= 50; ++r) {
        data += "<row r=\"" + QByteArray::number(r) + "\">";
        for (int c = 1; c <= 20; ++c)
            data += "<c r=\"" + XlsxDocument::columnName(c).toLatin1() + QByteArray::number(r) + "\" t=\"s\"><v>0</v></c>";
        data += "</row>";
    }
    // 250,000 copies of one Cyrillic letter followed by 250,000 of "a", so the first 32,767
    // characters are all the Cyrillic letter.
    const QString text = QString(250000, QChar(0x416)) + QString(250000, 'a');
    const QString path = book("long.xlsx", oneSheet(data, {text}));
    // The text repeats, so the file stays under 64 KiB while holding half a million characters.
    QVERIFY(QFileInfo(path).size() < 64 * 1024);
    QElapsedTimer clock;
    clock.start();
    XlsxDocument doc(path);
    QVERIFY2(doc.isLoaded(), qPrintable(doc.errorString()));
    for (int r = 1; r <= 50; ++r) {
        for (int c = 1; c <= 20; ++c) {
            bool cut = false;
            // cut is set by the read when the value was shortened to what a cell holds.
            const QVariant value = doc.read(r, c, &cut);
            QVERIFY(cut);
            QCOMPARE(value.toString().size(), 32767);
        }
    }
    QCOMPARE(doc.read("A1").toString(), text.left(32767));
    // Decoded for every cell, the reads took a minute here.
    QVERIFY2(clock.elapsed() < 20000, qPrintable(QString("%1 ms").arg(clock.elapsed())));
    // Starts true, so a read that leaves the flag alone fails the check below.
    bool cut = true;
    // Row 51 has no cells: no value and nothing cut.
    QCOMPARE(doc.read(51, 1, &cut), QVariant());
    QVERIFY(!cut);
}

// Generates main() for this test class; the moc include after it is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_MAIN(TestXlsxCrafted)
#include "tst_xlsxcrafted.moc"

void TestXlsxCrafted::unreadableParts_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QByteArray>("part");
    QTest::addColumn<QString>("reason");
    // Empty when openpyxl fails too; for the bzip2 and LZMA rows it reads the name, so the layer
    // refuses what another reader accepts.
    QTest::addColumn<QString>("openpyxl"); // what openpyxl reads from A1; empty when it refuses too
    // The checksum of the shared strings, the styles or the workbook part is damaged in both
    // headers.
    QTest::newRow("shared strings fail their checksum") << "checksum" << QByteArray("xl/sharedStrings.xml")
                                                        << "не сходится её контрольная сумма" << "";
    QTest::newRow("styles fail their checksum") << "checksum" << QByteArray("xl/styles.xml")
                                                << "не сходится её контрольная сумма" << "";
    QTest::newRow("workbook fails its checksum") << "checksum" << QByteArray("xl/workbook.xml")
                                                 << "не сходится её контрольная сумма" << "";
    // Those two parts are recompressed by Python's zipfile with a method other than deflate.
    QTest::newRow("shared strings in bzip2") << "bzip2" << QByteArray("xl/sharedStrings.xml")
                                             << "сжата методом bzip2, который здесь не читается" << "Иванов";
    QTest::newRow("styles in LZMA") << "lzma" << QByteArray("xl/styles.xml")
                                    << "сжата методом LZMA, который здесь не читается" << "Иванов";
    QTest::newRow("shared strings encrypted") << "encrypted" << QByteArray("xl/sharedStrings.xml")
                                              << "зашифрована" << "";
    // The archive ends 20 bytes into its last central header.
    QTest::newRow("the archive cut short") << "cut" << QByteArray() << "архив книги повреждён" << "";
    // Not a zip at all; the file holds the name EncryptionInfo.
    QTest::newRow("an encrypted workbook") << "ole" << QByteArray() << "книга защищена паролем" << "";
}

// A part that is present but cannot be read refuses the workbook with a
// reason that names it: the shared strings never read as empty texts, the
// styles never as no dates.
void TestXlsxCrafted::unreadableParts()
{
    QFETCH(QString, damage);
    QFETCH(QByteArray, part);
    QFETCH(QString, reason);
    QFETCH(QString, openpyxl);
    // A1 shows shared string 0 and B1 carries the date style over serial 44260, so losing either
    // part would change what they read.
    const QString source = book("source.xlsx", oneSheet("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c>"
                                                        "<c r=\"B1\" s=\"1\"><v>44260</v></c></row>",
                                                        {"Иванов"}));
    QVERIFY(!source.isEmpty());
    const QString path = dir.filePath("unreadable.xlsx");
    // Removes the previous row's file, so a step that fails to write cannot leave a stale one to
    // be read.
    QFile::remove(path);
    // Copies every entry, compressing the named part with bzip2 or LZMA and the rest with deflate.
    if (damage == "bzip2" || damage == "lzma") {
        QString error;
        QVERIFY2(runPythonScript("import sys, zipfile\n"
                                 "method = zipfile.ZIP_BZIP2 if sys.argv[4] == 'bzip2' else zipfile.ZIP_LZMA\n"
                                 "with zipfile.ZipFile(sys.argv[1]) as src, zipfile.ZipFile(sys.argv[2], 'w') as out:\n"
                                 "    for info in src.infolist():\n"
                                 "        out.writestr(info.filename, src.read(info.filename),\n"
                                 "                     method if info.filename == sys.argv[3] else zipfile.ZIP_DEFLATED)\n",
                                 {source, path, QString::fromLatin1(part), damage}, nullptr, &error),
                 qPrintable(error));
    } else {
        QByteArray zip = fileBytes(source);
        if (damage == "checksum")
            damageChecksum(zip, part);
        else if (damage == "encrypted")
            markEncrypted(zip, part);
        else if (damage == "cut")
            zip.chop(zip.size() - zip.lastIndexOf("PK\x01\x02") - 20);
        else
            zip = QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(504, '\0')
                + QByteArray(reinterpret_cast<const char *>(u"EncryptionInfo"), 28) + QByteArray(1024, '\0');
        QVERIFY(writeFile(path, zip));
    }
    XlsxDocument doc(path);
    QVERIFY(!doc.isLoaded());
    QVERIFY(doc.isRefused());
    QVERIFY2(doc.errorString().contains(path) && doc.errorString().contains(reason)
                 && doc.errorString().contains(QString::fromLatin1(part)),
             qPrintable(doc.errorString()));
    // A refused document reads no value at all, so no cell can appear empty in place of its real
    // text.
    QVERIFY(!doc.read("A1").isValid());

    QByteArray output;
    // runPythonScript fails when openpyxl raises an error, and that case compares an empty string
    // with the row's empty expectation.
    const bool read = runPythonScript("import sys, openpyxl\n"
                                      "print(openpyxl.load_workbook(sys.argv[1]).active['A1'].value)\n",
                                      {path}, &output);
    QCOMPARE(read ? QString::fromUtf8(output.trimmed()) : QString(), openpyxl);
}

void TestXlsxCrafted::notRegularFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a FIFO") << "fifo" << "это канал (FIFO), а не файл книги Excel";
    QTest::newRow("a device") << "device" << "это устройство, а не файл книги Excel";
    QTest::newRow("a folder") << "folder" << "это папка, а не файл книги Excel";
}

// Only a regular file is read: a FIFO would keep the window waiting for a
// writer, a device for ever.
void TestXlsxCrafted::notRegularFiles()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    // Each kind gets its own name ending in .xlsx in the temporary folder, except the device,
    // which replaces it.
    QString path = dir.filePath(kind + ".xlsx");
    // A FIFO readable and writable only by the owner; nothing ever writes to it.
    if (kind == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == "device")
        path = "/dev/zero";
    else
        QVERIFY(QDir().mkpath(path));
    XlsxDocument doc(path);
    QVERIFY(!doc.isLoaded());
    QVERIFY(doc.isRefused());
    QVERIFY2(doc.errorString().contains(path) && doc.errorString().contains(reason), qPrintable(doc.errorString()));
}

// Times of day and durations read as openpyxl reads them: a t="d" cell of a
// time alone is that time, a number in an elapsed format ([h]:mm:ss, [mm]:ss,
// [s]) the hours, minutes and seconds it lasts, not a date.
void TestXlsxCrafted::timesAndDurations()
{
    // Styles: 1 [h]:mm:ss, 2 [mm]:ss, 3 the built-in [h]:mm:ss, 4 h:mm (a time of
    // day), 5 "[ss].00" with its elapsed seconds.
    const QByteArray styles = QByteArray("<styleSheet xmlns=\"") + mainNs + "\"><numFmts count=\"3\">"
        "<numFmt numFmtId=\"164\" formatCode=\"[h]:mm:ss\"/><numFmt numFmtId=\"165\" formatCode=\"[mm]:ss\"/>"
        "<numFmt numFmtId=\"166\" formatCode=\"[ss].00\"/></numFmts><cellXfs count=\"6\"><xf numFmtId=\"0\"/>"
        "<xf numFmtId=\"164\"/><xf numFmtId=\"165\"/><xf numFmtId=\"46\"/><xf numFmtId=\"20\"/>"
        "<xf numFmtId=\"166\"/></cellXfs></styleSheet>";
    // Thirteen cells, columns A to M: ISO times, dates and durations in t="d" cells, then numbers
    // under the elapsed formats (styles 1, 2, 3, 5) and under the time of day (style 4).
    const QList<QPair<QByteArray, QByteArray>> cells = {
        {"t=\"d\"", "13:45:00"},       {"t=\"d\"", "07:05"},
        {"t=\"d\"", "2024-01-05T13:45:00"}, {"t=\"d\"", "2024-01-05"},
        {"t=\"d\"", "PT36H"},          {"t=\"d\"", "PT1H30M15.5S"},
        {"s=\"1\"", "1.5"},             {"s=\"2\"", "0.0625"},
        {"s=\"3\"", "2"},               {"s=\"1\"", "-0.25"},
        {"s=\"5\"", "0.000011574"},     {"s=\"4\"", "1.5"},
        {"s=\"4\"", "0.5"},
    };
    QByteArray row = "<row r=\"1\">";
    QStringList refs;
    for (int i = 0; i < cells.size(); ++i) {
        refs << XlsxDocument::columnName(i + 1) + "1";
        row += "<c r=\"" + refs.last().toLatin1() + "\" " + cells[i].first + "><v>" + cells[i].second + "</v></c>";
    }
    Parts parts = oneSheet(row + "</row>");
    // Replaces the default stylesheet with the one whose xf indexes the list above uses.
    for (auto &part : parts) {
        if (part.first == "xl/styles.xml")
            part.second = styles;
    }
    const QString path = book("times.xlsx", parts);
    XlsxDocument doc(path);
    QVERIFY2(doc.isLoaded(), qPrintable(doc.errorString()));
    QStringList values;
    for (const QString &ref : refs) {
        const QVariant value = doc.read(ref);
        // Times, dates and date-times print in ISO form; any other type prints as its type name
        // and text.
        switch (value.userType()) {
        case QMetaType::QTime:
            // Milliseconds appear only when there are any.
            values << value.toTime().toString(value.toTime().msec() ? Qt::ISODateWithMs : Qt::ISODate);
            break;
        case QMetaType::QDate:
            values << value.toDate().toString(Qt::ISODate);
            break;
        case QMetaType::QDateTime:
            values << value.toDateTime().toString(Qt::ISODate);
            break;
        default:
            // Durations read as text, so they print as "QString " plus the text, the form the
            // Python script builds for a timedelta.
            values << QString(value.typeName()) + ' ' + value.toString();
        }
    }
    QByteArray output;
    QString error;
    // Formats a timedelta as [-]h:mm:ss with milliseconds only when non-zero and prefixed "QString
    // ", and dates and times with isoformat, so the two joined lines can be compared as a whole.
    QVERIFY2(runPythonScript("import sys, datetime, openpyxl\n"
                             "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
                             "def text(v):\n"
                             "    if isinstance(v, datetime.timedelta):\n"
                             "        ms = round(abs(v.total_seconds()) * 1000)\n"
                             "        s = ms // 1000\n"
                             "        t = '%s%d:%02d:%02d' % ('-' if v.total_seconds() < 0 else '', s // 3600, s // 60 % 60, s % 60)\n"
                             "        return 'QString ' + t + ('.%03d' % (ms % 1000) if ms % 1000 else '')\n"
                             "    if isinstance(v, datetime.datetime):\n"
                             "        return v.isoformat()\n"
                             "    return v.isoformat() if isinstance(v, (datetime.date, datetime.time)) else repr(v)\n"
                             "print('|'.join(text(ws[r].value) for r in sys.argv[2:]))\n",
                             QStringList{path} + refs, &output, &error),
             qPrintable(error));
    QCOMPARE(values.join('|'), QString::fromUtf8(output.trimmed()));
    // The t="d" time of day alone reads as that time, not as a date-time.
    QCOMPARE(values.at(0), QString("13:45:00"));
    // Column G is 1.5 under [h]:mm:ss: 1.5 days × 24 = 36 hours, printed as a duration, not a
    // date.
    QCOMPARE(values.at(6), QString("QString 36:00:00"));
}

namespace {

// The save's bounds lowered to a megabyte, so that a part past them is small.
XlsxLimits::Bounds loweredSaveBounds()
{
    // Starts from default bounds and lowers only the inflate slack and the file size bound, both
    // to 1 MiB.
    XlsxLimits::Bounds lowered;
    lowered.inflateSlack = 1024 * 1024;
    lowered.maxFileSize = 1024 * 1024;
    return lowered;
}

} // namespace

void TestXlsxCrafted::saveKeepsReaderBounds_data()
{
    QTest::addColumn<QByteArray>("sheet");
    QTest::addColumn<QString>("refusal"); // empty when the save must read back
    const XlsxLimits::Bounds lowered = loweredSaveBounds();
    // One byte repeated deflates 229 times at the fastest level: from
    // fifteen eighths of the slack the reader would take it for a bomb.
    const int size = int(lowered.inflateSlack * 15 / 8);
    QTest::newRow("a repetitive part past the slack") << QByteArray(size, ' ') << "";
    // Data that does not compress, just over the bound of the file.
    QByteArray noise(int(lowered.maxFileSize + 64 * 1024), '\0');
    // Seed 7 makes the same bytes on every run; fillRange writes size / 4 = 278,528 32-bit words
    // over the whole buffer.
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
    QTest::newRow("a package past the file's bound") << noise << "файл занял бы больше 1 МБ";
}

void TestXlsxCrafted::saveKeepsReaderBounds()
{
    QFETCH(QByteArray, sheet);
    QFETCH(QString, refusal);
    // The lowered bounds cover both the save and the reading back below.
    const XlsxLimits::ScopedBounds scope(loweredSaveBounds());
    XlsxPackage package;
    package.makeEmpty();
    const int sheetEntry = package.indexOf("xl/worksheets/sheet1.xml");
    QVERIFY(sheetEntry >= 0);
    const QString path = dir.filePath("bounds.xlsx");
    // Removed first, so the check that a refused save leaves no file cannot see an old one.
    QFile::remove(path);
    QString error;
    // The sheet's entry index is mapped to the new bytes; the saved file must contain exactly
    // those bytes.
    const bool saved = package.saveAs(path, {{sheetEntry, sheet}}, -1, &error);
    // A refusal must say why and must not leave a file at the target.
    if (!refusal.isEmpty()) {
        QVERIFY(!saved);
        QVERIFY2(error.contains(refusal), qPrintable(error));
        QVERIFY(!QFile::exists(path));
        return;
    }
    QVERIFY2(saved, qPrintable(error));
    XlsxPackage reread;
    QString readError, readRefusal;
    // A saved package must pass the reader's checks under the same bounds it was saved with.
    QVERIFY2(reread.read(path, &readError, &readRefusal), qPrintable(readError + readRefusal));
    QByteArray text;
    // The part is read back with the held-size bound currently in force.
    QVERIFY2(reread.partData("xl/worksheets/sheet1.xml", &text, &readRefusal, XlsxLimits::bounds().maxHeldSize),
             qPrintable(readRefusal));
    // The part must come back byte for byte as it went in.
    QVERIFY(text == sheet);
}

void TestXlsxCrafted::namespacesByWhatTheyName_data()
{
    QTest::addColumn<QByteArray>("sheet");
    const QByteArray ns = mainNs;
    // Prefixed and unprefixed elements of the main namespace mixed within one row and one cell.
    QTest::newRow("bound twice, mixed") << "<worksheet xmlns=\"" + ns + "\" xmlns:y=\"" + ns
            + "\"><sheetData><y:row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><y:is><t>старое</t></y:is></c>"
              "<y:c r=\"B1\"><v>5</v></y:c></y:row><row r=\"2\"><y:c r=\"A2\"><y:v>6</y:v></y:c></row>"
              "</sheetData></worksheet>";
    // The root uses the prefix x, row 1 binds the namespace again as default, and row 2 binds a
    // third prefix z for its cell.
    QTest::newRow("bound again on a row") << "<x:worksheet xmlns:x=\"" + ns
            + "\"><x:sheetData><row xmlns=\"" + ns + "\" r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>старое</t></is></c>"
              "<c r=\"B1\"><v>5</v></c></row><x:row r=\"2\" xmlns:z=\"" + ns + "\"><z:c r=\"A2\"><z:v>6</z:v></z:c></x:row>"
              "</x:sheetData></x:worksheet>";
    // A cell binds its own prefix q, and a v element binds an unused prefix w.
    QTest::newRow("bound on a cell") << "<worksheet xmlns=\"" + ns
            + "\"><sheetData><row r=\"1\"><q:c xmlns:q=\"" + ns + "\" r=\"A1\" t=\"inlineStr\"><q:is><q:t>старое</q:t></q:is>"
              "</q:c><c r=\"B1\"><v xmlns:w=\"" + ns + "\">5</v></c></row><row r=\"2\"><c r=\"A2\"><v>6</v></c></row>"
              "</sheetData></worksheet>";
}

// Elements are told by their namespace, whichever prefix names it where:
// the cells read as openpyxl reads them, and a cell written over replaces
// the one read, in a sheet whose rows stay one to a number and in order.
void TestXlsxCrafted::namespacesByWhatTheyName()
{
    QFETCH(QByteArray, sheet);
    // An empty sheet that the loop below replaces with the row's sheet.
    Parts parts = oneSheet("");
    for (auto &part : parts) {
        if (part.first == "xl/worksheets/sheet1.xml")
            part.second = sheet;
    }
    const QString source = book("namespaces.xlsx", parts);
    const QString target = dir.filePath("namespaces-saved.xlsx");
    const QString readScript = "import sys, openpyxl\n"
                               "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
                               "print('|'.join(str(ws[r].value) for r in sys.argv[2:]))\n";
    // C3 has no cell in any source row, so openpyxl prints None for it before the save.
    const QStringList refs = {"A1", "B1", "A2", "C3"};
    QByteArray output;
    QString error;
    QVERIFY2(runPythonScript(readScript, QStringList{source} + refs, &output, &error), qPrintable(error));
    QCOMPARE(QString::fromUtf8(output.trimmed()), QString("старое|5|6|None"));
    {
        XlsxDocument doc(source);
        QVERIFY2(doc.isLoaded(), qPrintable(doc.errorString()));
        QCOMPARE(doc.read("A1"), QVariant("старое"));
        QCOMPARE(doc.read("B1"), QVariant(qlonglong(5)));
        QCOMPARE(doc.read("A2"), QVariant(qlonglong(6)));
        // Row 2 is the last row with cells, whichever prefix its elements use.
        QCOMPARE(doc.lastRow(), 2);
        QVERIFY(doc.write("A1", "новое"));
        // C3 needs a new row 3, placed after the existing rows.
        QVERIFY(doc.write("C3", "третья"));
        QVERIFY2(doc.saveAs(target), qPrintable(doc.errorString()));
    }
    QVERIFY2(runPythonScript(readScript, QStringList{target} + refs, &output, &error), qPrintable(error));
    QCOMPARE(QString::fromUtf8(output.trimmed()), QString("новое|5|6|третья"));
    // The rows of the saved sheet by namespace: one to a number, ascending.
    QXmlStreamReader reader(partOf(target, "xl/worksheets/sheet1.xml"));
    QStringList rows;
    while (!reader.atEnd()) {
        // Rows are matched by local name and namespace, not by prefix, so every prefix form
        // counts.
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("row")
            && reader.namespaceUri() == QLatin1String(mainNs))
            rows << reader.attributes().value("r").toString();
    }
    QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
    // One row element per number, ascending: no row was duplicated by a prefix the saver did not
    // match.
    QCOMPARE(rows, (QStringList{"1", "2", "3"}));
}

void TestXlsxCrafted::refusedSaves_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QString>("reason");
    // A part the layer does not read is checked before a save copies it: a
    // damaged one would make the saved file unreadable.
    Parts parts = oneSheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
    // A part no reader of this layer looks at, so only a check made at save time could notice its
    // damage.
    parts << qMakePair(QStringLiteral("docProps/app.xml"), QByteArray("<Properties/>"));
    QByteArray zip = zipOf(parts);
    // Its checksum no longer matches its data in either header.
    damageChecksum(zip, "docProps/app.xml");
    // The reason names the damaged part.
    QTest::newRow("a damaged part copied") << zip << "docProps/app.xml повреждена";
    // Two row elements of one number are not rebuilt: both would be kept,
    // and a spreadsheet program shows one of them.
    QTest::newRow("two rows of one number") << zipOf(oneSheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                                                              "<row r=\"1\"><c r=\"B1\"><v>2</v></c></row>"))
                                            << "несколько строк с одним номером";
}

// A workbook that reads but would not be saved whole is not saved, and says why.
void TestXlsxCrafted::refusedSaves()
{
    QFETCH(QByteArray, source);
    QFETCH(QString, reason);
    const QString path = dir.filePath("refused-save.xlsx");
    // The bytes from the data row are written as they are, not through book().
    QVERIFY(writeFile(path, source));
    const QString target = dir.filePath("refused-save-saved.xlsx");
    XlsxDocument doc(path);
    QVERIFY2(doc.isLoaded(), qPrintable(doc.errorString()));
    // The write succeeds; only the save is refused.
    QVERIFY(doc.write("A1", "записано"));
    QVERIFY(!doc.saveAs(target));
    QVERIFY2(doc.errorString().contains(reason), qPrintable(doc.errorString()));
    // A refused save leaves no file at the target.
    QVERIFY(!QFile::exists(target));
}
