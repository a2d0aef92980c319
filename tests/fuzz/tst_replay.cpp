#include "testfiles.h"
#include "xlsxfuzzinput.h"

#include "core/xlsx/xlsxdocument.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <zlib.h>

// Replays every input that once made the workbook layer crash, hang or take
// gigabytes: the small ones kept in tests/fuzz/crashes (and the seed corpus),
// the large ones made here. Each must be read or refused, the layer's own
// checks holding, without a sanitizer report.

namespace {

struct ZipEntry
{
    QByteArray name;
    QByteArray data; // as stored
    int method = 0;
    quint32 crc = 0;
    quint32 size = 0; // uncompressed, as claimed
};

void put16(QByteArray &out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void put32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

// A zip package with the sizes and checksums as given, not as they are.
QByteArray zipPackage(const QList<ZipEntry> &entries)
{
    QByteArray out, directory;
    for (const ZipEntry &entry : entries) {
        const quint32 offset = quint32(out.size());
        auto header = [&](QByteArray &to, bool central) {
            put32(to, central ? 0x02014b50 : 0x04034b50);
            if (central)
                put16(to, 20);
            put16(to, 20);
            put16(to, 0);
            put16(to, quint16(entry.method));
            put32(to, 0); // time and date
            put32(to, entry.crc);
            put32(to, quint32(entry.data.size()));
            put32(to, entry.size);
            put16(to, quint16(entry.name.size()));
            put16(to, 0);
            if (central) {
                put16(to, 0);
                put16(to, 0);
                put16(to, 0);
                put32(to, 0);
                put32(to, offset);
            }
            to += entry.name;
        };
        header(out, false);
        out += entry.data;
        header(directory, true);
    }
    const quint32 start = quint32(out.size());
    out += directory;
    put32(out, 0x06054b50);
    put32(out, 0);
    put16(out, quint16(entries.size()));
    put16(out, quint16(entries.size()));
    put32(out, quint32(directory.size()));
    put32(out, start);
    put16(out, 0);
    return out;
}

ZipEntry deflated(const char *name, const QByteArray &text)
{
    ZipEntry entry;
    entry.name = name;
    entry.method = Z_DEFLATED;
    entry.crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(text.constData()), uInt(text.size())));
    entry.size = quint32(text.size());
    z_stream stream {};
    deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    entry.data.resize(int(deflateBound(&stream, uLong(text.size()))));
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.constData()));
    stream.avail_in = uInt(text.size());
    stream.next_out = reinterpret_cast<Bytef *>(entry.data.data());
    stream.avail_out = uInt(entry.data.size());
    deflate(&stream, Z_FINISH);
    entry.data.resize(int(stream.total_out));
    deflateEnd(&stream);
    return entry;
}

// head + repeats times chunk + tail, deflated without ever holding it: the
// chunk's compressed bytes after a full flush are the same every time.
ZipEntry repeated(const char *name, const QByteArray &head, const QByteArray &chunk, int repeats,
                  const QByteArray &tail)
{
    ZipEntry entry;
    entry.name = name;
    entry.method = Z_DEFLATED;
    z_stream stream {};
    deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    auto pack = [&](const QByteArray &text, int flush) {
        QByteArray out(int(deflateBound(&stream, uLong(text.size()))) + 64, '\0');
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.constData()));
        stream.avail_in = uInt(text.size());
        stream.next_out = reinterpret_cast<Bytef *>(out.data());
        stream.avail_out = uInt(out.size());
        deflate(&stream, flush);
        out.resize(out.size() - int(stream.avail_out));
        return out;
    };
    auto crcOf = [](const QByteArray &text) {
        return crc32(0, reinterpret_cast<const Bytef *>(text.constData()), uInt(text.size()));
    };
    entry.data = pack(head, Z_FULL_FLUSH);
    const QByteArray first = pack(chunk, Z_FULL_FLUSH);
    const QByteArray unit = pack(chunk, Z_FULL_FLUSH);
    entry.data += first;
    for (int i = 1; i < repeats; ++i)
        entry.data += unit;
    entry.data += pack(tail, Z_FINISH);
    deflateEnd(&stream);
    uLong crc = crcOf(head);
    const uLong chunkCrc = crcOf(chunk);
    for (int i = 0; i < repeats; ++i)
        crc = crc32_combine(crc, chunkCrc, z_off_t(chunk.size()));
    crc = crc32_combine(crc, crcOf(tail), z_off_t(tail.size()));
    entry.crc = quint32(crc);
    entry.size = quint32(quint64(head.size()) + quint64(chunk.size()) * quint64(repeats) + quint64(tail.size()));
    return entry;
}

const char sheetHead[] = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
const char sheetTail[] = "</sheetData></worksheet>";

// The package of a workbook around the given sheet and shared strings.
QByteArray workbook(const ZipEntry &sheet, const ZipEntry *strings = nullptr)
{
    QList<ZipEntry> entries;
    const QByteArray types =
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>";
    const QByteArray rels =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
    const QByteArray book =
        "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
        "<sheets><sheet name=\"a\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    const QByteArray bookRels =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        "worksheet\" Target=\"worksheets/sheet1.xml\"/>"
        "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        "sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>";
    entries << deflated("[Content_Types].xml", types) << deflated("_rels/.rels", rels)
            << deflated("xl/workbook.xml", book) << deflated("xl/_rels/workbook.xml.rels", bookRels) << sheet;
    if (strings)
        entries << *strings;
    return zipPackage(entries);
}

QByteArray nested(int depth)
{
    QByteArray text = QByteArray(sheetHead) + "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is>";
    for (int i = 0; i < depth; ++i)
        text += "<r>";
    text += "<t>текст</t>";
    for (int i = 0; i < depth; ++i)
        text += "</r>";
    return text + "</is></c></row>" + sheetTail;
}

} // namespace

class TestReplay : public QObject
{
    Q_OBJECT

private slots:
    void replay_data();
    void replay();
    void refusals_data();
    void refusals();
};

void TestReplay::replay_data()
{
    QTest::addColumn<QByteArray>("input");
    for (const char *folder : {"crashes", "corpus"}) {
        const QDir dir(QStringLiteral(VELORIX_FUZZ_DIR "/") + folder);
        const QStringList files = dir.entryList(QDir::Files, QDir::Name);
        for (const QString &name : files) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QTest::newRow(qPrintable(QString::fromLatin1(folder) + '/' + name)) << file.readAll();
        }
    }

    // 100,000 rich-text runs nested around one text, 2.4 KB packed.
    QTest::newRow("nested runs") << workbook(deflated("xl/worksheets/sheet1.xml", nested(100000)));
    // A sheet whose zip entry claims 2^31 - 16 bytes.
    {
        ZipEntry sheet = deflated("xl/worksheets/sheet1.xml", QByteArray(sheetHead) + sheetTail);
        sheet.size = 0x7ffffff0;
        QTest::newRow("claimed size 2^31-16") << workbook(sheet);
    }
    // Sheets that inflate to 2 GB of blanks and 134 million empty cells, and
    // a shared string of 1.1 GB.
    const QByteArray blanks(1 << 20, ' ');
    QTest::newRow("2 GB of blanks") << workbook(
        repeated("xl/worksheets/sheet1.xml", QByteArray(sheetHead) + "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>",
                 blanks, 2047, sheetTail));
    QByteArray cells = "<row>";
    for (int i = 0; i < 16000; ++i)
        cells += "<c/>";
    cells += "</row>";
    QTest::newRow("134 million empty cells")
        << workbook(repeated("xl/worksheets/sheet1.xml", sheetHead, cells, 134000000 / 16000, sheetTail));
    const ZipEntry huge = repeated("xl/sharedStrings.xml",
                                   "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>",
                                   QByteArray(1 << 20, 'a'), 1100, "</t></si></sst>");
    QTest::newRow("1.1 GB shared string") << workbook(
        deflated("xl/worksheets/sheet1.xml",
                 QByteArray(sheetHead) + "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>" + sheetTail),
        &huge);
    // 100,000 cells closed as "</c >": each cell's end was searched to the
    // end of the sheet (40,000 took 30 s here).
    QByteArray spaced = sheetHead;
    for (int row = 1; row <= 10000; ++row) {
        spaced += "<row r=\"" + QByteArray::number(row) + "\">";
        for (int column = 0; column < 10; ++column)
            spaced += "<c><v>" + QByteArray::number(column) + "</v></c >";
        spaced += "</row>";
    }
    QTest::newRow("100,000 cells closed as </c >")
        << workbook(deflated("xl/worksheets/sheet1.xml", spaced + sheetTail));
}

void TestReplay::replay()
{
    QFETCH(QByteArray, input);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QElapsedTimer clock;
    clock.start();
    const QString fault = XlsxFuzzInput::run(input, folder.path());
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    // The gigabyte inputs took 2-3 minutes and 5-7 GB here, the cells closed
    // as "</c >" longer; read or refused, each takes a second or two. The
    // bound stays within a quarter to a half of the slow cases' times.
    QVERIFY2(clock.elapsed() < 60000, qPrintable(QString("%1 ms").arg(clock.elapsed())));
}

void TestReplay::refusals_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("reason");
    const QByteArray row = "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>";
    QTest::newRow("2 GB from 2 MB") << workbook(repeated("xl/worksheets/sheet1.xml", QByteArray(sheetHead) + row,
                                                         QByteArray(1 << 20, ' '), 2047, sheetTail))
                                    << "больше чем в 240 МБ";
    // 124 MB of sheet and 127 MB of shared strings in a few hundred KB: each
    // part below the bound, the two together far above the memory's.
    const ZipEntry strings = repeated("xl/sharedStrings.xml",
                                      "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>",
                                      QByteArray(1 << 20, 'a'), 127, "</t></si></sst>");
    QTest::newRow("124 MB sheet, 127 MB strings") << workbook(repeated("xl/worksheets/sheet1.xml",
                                                                       QByteArray(sheetHead) + row,
                                                                       QByteArray(1 << 20, ' '), 124, sheetTail),
                                                              &strings)
                                                  << "сжата больше чем в 100 раз";
    // Packages with a part present but unreadable, kept in crashes: each is
    // refused with what is wrong with which part, never read as without it.
    const QList<QPair<const char *, const char *>> damaged = {
        {"found-shared-strings-bzip2.xlsx", "xl/sharedStrings.xml сжата методом bzip2"},
        {"found-styles-lzma.xlsx", "xl/styles.xml сжата методом LZMA"},
        {"found-shared-strings-bad-checksum.xlsx", "xl/sharedStrings.xml повреждена: не сходится её контрольная сумма"},
        {"found-styles-bad-checksum.xlsx", "xl/styles.xml повреждена: не сходится её контрольная сумма"},
        {"found-shared-strings-encrypted.xlsx", "xl/sharedStrings.xml зашифрована"},
        {"found-sheet-size-lies.xlsx", "xl/worksheets/sheet1.xml повреждена: она распаковывается больше"},
    };
    for (const auto &input : damaged)
        QTest::newRow(input.first) << fileBytes(QStringLiteral(VELORIX_FUZZ_DIR "/crashes/") + input.first)
                                   << QString::fromUtf8(input.second);
}

// Zip bombs are refused before they are inflated, with the reason.
void TestReplay::refusals()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, reason);
    QVERIFY(input.size() < 4 * 1024 * 1024);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath("bomb.xlsx");
    QVERIFY(writeFile(path, input));
    const XlsxDocument book(path);
    QVERIFY(!book.isLoaded());
    QVERIFY(book.isRefused());
    QVERIFY2(book.errorString().contains(reason), qPrintable(book.errorString()));
}

QTEST_GUILESS_MAIN(TestReplay)
#include "tst_replay.moc"
