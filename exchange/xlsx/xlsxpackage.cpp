/*
 * Reads an XLSX package into memory with its entries kept compressed, inflates single parts on
 * request within size and ratio bounds, and writes the package back with some parts replaced and
 * one left out. read or makeEmpty fills entries and entryByName through add; partData then looks
 * parts up by name, and saveAs hands the entries to writeEntries, which copies untouched entries
 * without recompressing them. dropCalcChain prepares the changed content types and workbook
 * relationships for a save without the calculation chain.
 */
#include "exchange/xlsx/xlsxpackage.h"

#include "exchange/xlsx/xmlscanner.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QScopeGuard>
#include <QUrl>
#include <QXmlStreamReader>

#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>
#include <zlib.h>

#include <new>

using namespace XlsxLimits;
using Token = XmlScanner::Token;

namespace {

// Resolves a relationship target against the folder of the part that names it:
// "worksheets/sheet1.xml" from "xl" gives "xl/worksheets/sheet1.xml", "/xl/styles.xml" gives
// "xl/styles.xml" from any folder, and cleanPath folds "..", so "../media/a.png" from "xl" gives
// "media/a.png". Percent escapes are decoded first.
QString resolveTarget(const QString &folder, const QString &target)
{
    const QString decoded = QUrl::fromPercentEncoding(target.toUtf8());
    if (decoded.startsWith('/'))
        return QDir::cleanPath(decoded.mid(1));
    return QDir::cleanPath(folder.isEmpty() ? decoded : folder + '/' + decoded);
}

// With no colon indexOf gives -1 and mid(0) keeps the whole name, so "x:Override" and "Override"
// both give "Override".
QByteArray localName(const char *data, const Token &t)
{
    QByteArray name = QByteArray::fromRawData(data + t.nameBegin, t.nameEnd - t.nameBegin);
    return name.mid(name.indexOf(':') + 1);
}

// The XML without the elements of that local name whose attribute satisfies the test.
template<typename Test>
QByteArray withoutElements(const QByteArray &xml, const char *name, const char *attribute, Test test)
{
    QByteArray out;
    XmlScanner scanner(xml.constData(), 0, xml.size());
    Token t;
    // position marks the end of the last element cut out; the bytes from there up to the next
    // match are copied unchanged.
    int position = 0;
    while (scanner.next(t)) {
        if ((t.kind != Token::Start && t.kind != Token::Empty) || localName(xml.constData(), t) != name
            || !test(QString::fromUtf8(scanner.attribute(t, attribute))))
            continue;
        Token endTag = t;
        // A start tag is cut together with its content up to the matching end tag; when that is
        // not found, or the scanner fails anywhere, the XML is returned unchanged rather than cut
        // half-way.
        if (t.kind == Token::Start && !scanner.skipElement(&endTag))
            return xml;
        out.append(xml.constData() + position, t.begin - position);
        position = endTag.end;
    }
    if (scanner.failed())
        return xml;
    out.append(xml.constData() + position, xml.size() - position);
    return out;
}

// The save file as QuaZip writes it: QuaZip closes its device when done,
// which a QSaveFile must not be (commit() or cancelWriting() end it).
class SaveFileWriter : public QIODevice
{
public:
    explicit SaveFileWriter(QSaveFile *file) : file(file) {}
    bool isSequential() const override { return false; }
    qint64 size() const override { return file->size(); }
    // Both positions move: QIODevice keeps the pos() that QuaZip reads, and the file must follow,
    // since the zip writer may seek back within what it wrote.
    bool seek(qint64 position) override { return QIODevice::seek(position) && file->seek(position); }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 length) override { return file->write(data, length); }

private:
    QSaveFile *file;
};

// The parts of a workbook with one empty sheet, used by makeEmpty; the content types,
// relationships and workbook name each other's paths, so a part renamed here must be renamed in
// the others too.
const char contentTypesXml[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
    "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
    "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
    "</Types>";
const char packageRelsXml[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"xl/workbook.xml\"/>"
    "</Relationships>";
const char workbookXml[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<sheets><sheet name=\"Лист1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
const char workbookRelsXml[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/>"
    "</Relationships>";
const char sheetXml[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<sheetData/></worksheet>";
const char stylesXml[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font></fonts>"
    "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
    "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
    "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
    "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/></cellXfs>"
    "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
    "</styleSheet>";

// The message is chosen by the limit: one equal to the part bound names the part, and any other is
// reported as the bound on the sheet and shared strings.
QString tooLarge(const QString &name, qint64 limit)
{
    return limit == bounds().maxPartSize
        ? QStringLiteral("часть %1 распаковывается больше чем в %2 МБ").arg(name).arg(limit / (1024 * 1024))
        : QStringLiteral("лист и общие строки распаковываются больше чем в %1 МБ").arg(bounds().maxHeldSize / (1024 * 1024));
}

bool inflatedSizeFits(const QString &name, quint64 size, quint64 compressed, qint64 limit, QString *refusal)
{
    if (size > quint64(limit)) {
        *refusal = tooLarge(name, limit);
        return false;
    }
    // With a ratio of 100 and a slack of 64 MB, a 1 MB entry may claim up to 164 MB, while a 10 KB
    // entry claiming 100 MB is refused.
    if (size > compressed * bounds().maxInflateRatio + bounds().inflateSlack) {
        *refusal = QStringLiteral("часть %1 сжата больше чем в %2 раз: так сжимают архивные бомбы, а не книги")
                       .arg(name)
                       .arg(bounds().maxInflateRatio);
        return false;
    }
    return true;
}

} // namespace

bool XlsxPackage::read(const QString &path, QString *error, QString *refusal)
{
    QFile file(path);
    if (path.isEmpty() || !file.exists()) {
        *error = QStringLiteral("Файл не найден: %1").arg(path);
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Не удалось открыть файл %1: %2").arg(path, file.errorString());
        return false;
    }
    // The size is checked before readAll, so an oversized file is never loaded.
    if (file.size() > bounds().maxFileSize) {
        *refusal = QStringLiteral("файл больше %1 МБ").arg(bounds().maxFileSize / (1024 * 1024));
        return false;
    }
    QByteArray bytes = file.readAll();
    file.close();

    QBuffer buffer(&bytes);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdUnzip))
        return false;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        Entry entry;
        // A size claimed beyond the file itself is a damaged or hostile
        // entry; the raw read would reserve it.
        if (!zip.getCurrentFileInfo(&entry.info) || entry.info.isEncrypted()
            || entry.info.compressedSize > quint64(bytes.size()))
            return false;
        QuaZipFile part(&zip);
        // Opened raw: readAll takes the stored bytes as they are, and the method and level are
        // kept so that partData can inflate later and writeEntries can copy the entry back
        // untouched.
        if (!part.open(QIODevice::ReadOnly, &entry.method, &entry.level, true))
            return false;
        entry.raw = part.readAll();
        part.close();
        add(std::move(entry));
    }
    // A failed step also ends the loop, so the zip error tells the end of the list from a broken
    // archive; a package with no entries is refused as well.
    if (zip.getZipError() != UNZ_OK || entries.empty())
        return false;
    zip.close();
    return true;
}

void XlsxPackage::add(Entry entry)
{
    // Names are keyed in lower case; when two entries differ only in case, the later one's index
    // replaces the earlier in the hash while both stay in the list.
    entryByName.insert(entry.info.name.toLower(), int(entries.size()));
    entries.push_back(std::move(entry));
}

void XlsxPackage::makeEmpty()
{
    const QDateTime now = QDateTime::currentDateTime();
    const std::pair<const char *, const char *> parts[] = {
        {"[Content_Types].xml", contentTypesXml},
        {"_rels/.rels", packageRelsXml},
        {"xl/workbook.xml", workbookXml},
        {"xl/_rels/workbook.xml.rels", workbookRelsXml},
        {"xl/worksheets/sheet1.xml", sheetXml},
        {"xl/styles.xml", stylesXml},
    };
    for (const auto &part : parts) {
        Entry entry;
        entry.info.name = QString::fromLatin1(part.first);
        entry.info.dateTime = now;
        entry.raw = QByteArray(part.second);
        // generated marks raw as uncompressed XML with no stored CRC: partData returns it as it is
        // and writeEntries deflates it.
        entry.generated = true;
        add(std::move(entry));
    }
}

bool XlsxPackage::partData(const QString &name, QByteArray *out, QString *refusal, qint64 limit) const
{
    const int index = indexOf(name);
    if (index < 0)
        return false;
    const Entry &entry = entries[size_t(index)];
    // Method 0 is a stored entry whose raw bytes are the part itself; a method other than 0 or
    // deflate is refused without a message.
    if (entry.generated || entry.method == 0) {
        if (!entry.generated && entry.raw.size() > limit) {
            *refusal = tooLarge(name, limit);
            return false;
        }
        *out = entry.raw;
    } else if (entry.method != Z_DEFLATED || !inflate(name, entry, out, refusal, limit)) {
        return false;
    }
    // The CRC of the result is compared with the entry's, catching damaged data that still
    // inflated; generated entries have no CRC to compare.
    if (!entry.generated
        && crc32(0, reinterpret_cast<const Bytef *>(out->constData()), uInt(out->size()))
            != entry.info.crc)
        return false;
    return true;
}

// The claimed size is only an upper bound, itself bounded by the limit and
// by the ratio: the buffer is reserved, and takes memory only as far as the
// data fills it; a stream that holds more fails.
bool XlsxPackage::inflate(const QString &name, const Entry &entry, QByteArray *out, QString *refusal,
                          qint64 limit) const
{
    const quint64 size = entry.info.uncompressedSize;
    if (!inflatedSizeFits(name, size, quint64(entry.raw.size()), limit, refusal))
        return false;
    z_stream stream {};
    // Negative window bits select raw deflate without the zlib header, the form zip entries hold.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return false;
    const auto end = qScopeGuard([&] { inflateEnd(&stream); });
    // One byte more than claimed tells a stream that holds more.
    out->resize(int(size + 1));
    preferHugePages(out->data(), out->size());
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(entry.raw.constData()));
    stream.avail_in = uInt(entry.raw.size());
    stream.next_out = reinterpret_cast<Bytef *>(out->data());
    stream.avail_out = uInt(out->size());
    const int result = ::inflate(&stream, Z_FINISH);
    // A stream shorter than claimed fails too: a claim of 1000 bytes that inflates to 990 ends
    // with Z_STREAM_END but total_out 990.
    if (result != Z_STREAM_END || stream.total_out != size)
        return false;
    out->resize(int(size));
    return true;
}

QString XlsxPackage::partFolder(const QString &partName)
{
    const int slash = partName.lastIndexOf('/');
    // "xl/worksheets/sheet1.xml" gives "xl/worksheets"; a name without a slash lies in the package
    // root and gives an empty folder.
    return slash < 0 ? QString() : partName.left(slash);
}

QString XlsxPackage::relsNameOf(const QString &partName)
{
    const QString folder = partFolder(partName);
    const QString file = partName.mid(partName.lastIndexOf('/') + 1);
    // "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels", and a root part "a.xml" gives
    // "_rels/a.xml.rels".
    return (folder.isEmpty() ? QString() : folder + '/') + "_rels/" + file + ".rels";
}

bool XlsxPackage::parseRelationships(const QByteArray &xml, const QString &folder, Relationships *out)
{
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (reader.name() == QLatin1String("Relationship")) {
            const QXmlStreamAttributes attributes = reader.attributes();
            // External targets point outside the package, so they are left out rather than
            // resolved as part names.
            if (attributes.value("TargetMode") == QLatin1String("External"))
                continue;
            Relationship relationship;
            relationship.type = attributes.value("Type").toString();
            relationship.target = resolveTarget(folder, attributes.value("Target").toString());
            out->append(qMakePair(attributes.value("Id").toString(), relationship));
        }
    }
    // Relationships read before an XML error stay in *out even when false is returned.
    return !reader.hasError();
}

void XlsxPackage::dropCalcChain(const QString &calcChainName, const QString &workbookRelsName,
                                QHash<int, QByteArray> *changed, int *dropped) const
{
    *dropped = indexOf(calcChainName);
    // Content-type overrides name parts with a leading slash, as "/xl/calcChain.xml", and are
    // compared ignoring case.
    const QString partName = '/' + calcChainName;
    QByteArray xml;
    QString refusal;
    // Each of the two files is changed only when it can be read; one that cannot is written as it
    // was stored.
    if (partData("[Content_Types].xml", &xml, &refusal))
        changed->insert(indexOf("[content_types].xml"), withoutElements(xml, "Override", "PartName", [&](const QString &name) {
            return name.compare(partName, Qt::CaseInsensitive) == 0;
        }));
    if (partData(workbookRelsName, &xml, &refusal))
        changed->insert(indexOf(workbookRelsName), withoutElements(xml, "Relationship", "Type", [](const QString &type) {
            return type.endsWith("/calcChain");
        }));
}

// Every entry of the package into the zip: the parts changed as given, the
// others as they were stored.
bool XlsxPackage::writeEntries(QuaZip &zip, const QHash<int, QByteArray> &changed, int dropped) const
{
    for (size_t i = 0; i < entries.size(); ++i) {
        // dropped is negative when the part is absent, so then no entry matches it.
        if (int(i) == dropped)
            continue;
        const Entry &entry = entries[i];
        QuaZipNewInfo info(entry.info);
        QuaZipFile part(&zip);
        bool ok;
        const auto replacement = changed.constFind(int(i));
        // Replaced parts and generated ones are plain bytes, deflated at the fastest level; a
        // replacement takes precedence over generated raw data.
        if (entry.generated || replacement != changed.constEnd()) {
            const QByteArray data = replacement != changed.constEnd() ? *replacement : entry.raw;
            ok = part.open(QIODevice::WriteOnly, info, nullptr, 0, Z_DEFLATED, Z_BEST_SPEED)
                && part.write(data) == data.size();
        } else {
            // A raw write takes the CRC and the uncompressed size from the caller, as QuaZip
            // cannot compute them from compressed bytes; both come from the entry as it was read.
            info.uncompressedSize = ulong(entry.info.uncompressedSize);
            ok = part.open(QIODevice::WriteOnly, info, nullptr, entry.info.crc, entry.method, entry.level, true)
                && part.write(entry.raw) == entry.raw.size();
        }
        part.close();
        // close() ends the entry, so the zip error is checked after it as well as the results of
        // open and write.
        if (!ok || part.getZipError() != ZIP_OK)
            return false;
    }
    return true;
}

bool XlsxPackage::saveAs(const QString &path, const QHash<int, QByteArray> &changed, int dropped,
                         QString *error) const
{
    // Written straight into the file: a copy of the whole package would
    // stand beside the sheet in the memory.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("Не удалось сохранить файл %1: %2").arg(path, file.errorString());
        return false;
    }
    SaveFileWriter device(&file);
    device.open(QIODevice::WriteOnly);
    QString failure = QStringLiteral("Не удалось собрать книгу Excel");
    bool ok = false;
    {
        QuaZip zip(&device);
        ok = zip.open(QuaZip::mdCreate) && writeEntries(zip, changed, dropped);
        zip.close();
        ok = ok && zip.getZipError() == ZIP_OK;
    }
    // commit replaces the target only now; on any failure cancelWriting drops the temporary file
    // and a file already at path stays as it was.
    if (ok && !file.commit())
        failure = QStringLiteral("Не удалось сохранить файл %1: %2").arg(path, file.errorString());
    else if (ok)
        return true;
    file.cancelWriting();
    *error = failure;
    return false;
}
