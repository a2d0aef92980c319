/*
 * Holds a zip package as its entries' raw compressed bytes and inflates a part only when asked.
 * read loads the whole file into memory, refuses entries that are encrypted, damaged, claimed too
 * large or use an unknown method, and indexes entries by lower-cased name; makeEmpty fills the
 * same list with generated minimal parts. partData and readEntry inflate under size, ratio and CRC
 * checks. saveAs first runs checkCopied and pack, so that every refusal comes before the target is
 * touched, then streams through QuaZip into a QSaveFile, copying untouched entries as stored and
 * writing replaced ones deflated.
 */
#include "core/xlsx/xlsxpackage.h"

#include "core/base/regularfile.h"
#include "core/base/systemreason.h"
#include "core/xlsx/xmlscanner.h"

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

#include <algorithm>
#include <cerrno>
#include <climits>
#include <new>

using namespace XlsxLimits;
using Token = XmlScanner::Token;

namespace {

QString resolveTarget(const QString &folder, const QString &target)
{
    // The target is percent-decoded first, and a leading slash means the package root. With folder
    // "xl", "../docProps/app.xml" cleans to "docProps/app.xml", and "/xl/styles.xml" gives
    // "xl/styles.xml".
    const QString decoded = QUrl::fromPercentEncoding(target.toUtf8());
    if (decoded.startsWith('/'))
        return QDir::cleanPath(decoded.mid(1));
    return QDir::cleanPath(folder.isEmpty() ? decoded : folder + '/' + decoded);
}

QByteArray localName(const char *data, const Token &t)
{
    QByteArray name = QByteArray::fromRawData(data + t.nameBegin, t.nameEnd - t.nameBegin);
    // With no colon, indexOf gives -1, and mid(0) keeps the whole name.
    return name.mid(name.indexOf(':') + 1);
}

// The XML without the elements of that local name whose attribute satisfies the test.
template<typename Test>
QByteArray withoutElements(const QByteArray &xml, const char *name, const char *attribute, Test test)
{
    // The bytes between removed elements are copied; position marks the end of the last element
    // removed.
    QByteArray out;
    XmlScanner scanner(xml.constData(), 0, xml.size());
    Token t;
    int position = 0;
    while (scanner.next(t)) {
        if ((t.kind != Token::Start && t.kind != Token::Empty) || localName(xml.constData(), t) != name
            || !test(QString::fromUtf8(scanner.attribute(t, attribute))))
            continue;
        Token endTag = t;
        // A start tag is skipped to its end tag; if the element cannot be closed, or the scan
        // fails, the XML comes back unchanged rather than half cut.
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
// The file's next call clears its error, and a write cut short leaves no
// reason in it: the reason of the first failure is taken from errno then.
class SaveFileWriter : public QIODevice
{
public:
    explicit SaveFileWriter(QSaveFile *file) : file(file) {}
    // Reporting random access lets QuaZip seek in the file as it writes.
    bool isSequential() const override { return false; }
    qint64 size() const override { return file->size(); }
    bool seek(qint64 position) override
    {
        // errno is cleared before each call, so that kept() reads only what this call set.
        errno = 0;
        return QIODevice::seek(position) && kept(file->seek(position));
    }
    // Why the file failed first; empty while it has not.
    QString failure() const { return reason; }

protected:
    // The device is write-only, so reading always fails.
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 length) override
    {
        errno = 0;
        const qint64 written = file->write(data, length);
        kept(written == length);
        return written;
    }

private:
    bool kept(bool ok)
    {
        const int system = errno;
        // Only the first failure is recorded; later ones are usually its consequence.
        if (!ok && reason.isEmpty())
            reason = system != 0 ? systemReason(system) : fileErrorReason(*file);
        return ok;
    }

    QSaveFile *file;
    QString reason;
};

// The generated workbook: content types, package and workbook relationships, one sheet with empty
// sheetData, and a styles part with one default format.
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

QString tooLarge(const QString &name, qint64 limit)
{
    // The message follows from the limit: maxPartSize means a small part, and any other limit is
    // the sheet and strings bound.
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
    // With ratio 100 and 64 MB slack, 1 MB compressed may claim at most 164 MB. The compressed
    // size is at most the file size, which read bounds to maxFileSize, so the product stays within
    // range.
    if (size > compressed * bounds().maxInflateRatio + bounds().inflateSlack) {
        *refusal = QStringLiteral("часть %1 сжата больше чем в %2 раз: так сжимают архивные бомбы, а не книги")
                       .arg(name)
                       .arg(bounds().maxInflateRatio);
        return false;
    }
    return true;
}

QString damaged(const QString &name, const QString &what)
{
    return QStringLiteral("часть %1 повреждена: %2").arg(name, what);
}

QString unsupportedMethod(const QString &name, int method)
{
    const QHash<int, QString> known = {{9, "Deflate64"}, {12, "bzip2"}, {14, "LZMA"}, {93, "Zstandard"},
                                       {95, "XZ"}, {98, "PPMd"}};
    // A method missing from the table is named by its number.
    const QString title = known.value(method, QStringLiteral("№ %1").arg(method));
    return QStringLiteral("часть %1 сжата методом %2, который здесь не читается: "
                          "сохраните книгу в Excel или LibreOffice заново")
        .arg(name, title);
}

QString packageDamaged()
{
    return QStringLiteral("архив книги повреждён");
}

// An encrypted workbook is no zip package but an OLE file holding the
// encrypted package.
bool isEncryptedWorkbook(const QByteArray &bytes)
{
    static const QByteArray ole("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    // The stream name as 14 UTF-16 characters, so 28 bytes, matched anywhere in the file after the
    // eight-byte signature.
    static const QByteArray stream = QByteArray::fromRawData(reinterpret_cast<const char *>(u"EncryptionInfo"), 28);
    return bytes.startsWith(ole) && bytes.contains(stream);
}

// The text deflated raw, its first huffmanOnly bytes without matches: a
// part whose ratio the reader would take for a bomb is coded so, as far as
// its bound needs. Empty when zlib fails.
QByteArray deflated(const QByteArray &text, int huffmanOnly)
{
    z_stream stream {};
    // Negative window bits give a raw deflate stream with no zlib header, which is what a zip
    // entry holds.
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8,
                     huffmanOnly > 0 ? Z_HUFFMAN_ONLY : Z_DEFAULT_STRATEGY) != Z_OK)
        return QByteArray();
    const auto end = qScopeGuard([&] { deflateEnd(&stream); });
    QByteArray out;
    // The output is sized to deflateBound, so a single finishing call can complete the stream.
    out.resize(int(std::min<quint64>(deflateBound(&stream, uLong(text.size())) + 64, quint64(INT_MAX))));
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    auto run = [&](int from, int to, int flush) {
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.constData() + from));
        stream.avail_in = uInt(to - from);
        const int result = ::deflate(&stream, flush);
        // A block step must consume all its input; the final step must end the stream.
        return flush == Z_FINISH ? result == Z_STREAM_END : result == Z_OK && stream.avail_in == 0;
    };
    const int split = std::min(huffmanOnly, text.size());
    // The first split bytes are coded Huffman-only up to a block boundary; the strategy then
    // switches back so that the rest compresses normally.
    if (split > 0 && (!run(0, split, Z_BLOCK) || deflateParams(&stream, Z_BEST_SPEED, Z_DEFAULT_STRATEGY) != Z_OK))
        return QByteArray();
    if (!run(split, text.size(), Z_FINISH))
        return QByteArray();
    out.resize(int(stream.total_out));
    return out;
}

} // namespace

bool XlsxPackage::read(const QString &path, QString *error, QString *refusal)
{
    const PathKind kind = pathKind(path);
    if (kind == PathKind::Missing) {
        *error = QStringLiteral("Файл не найден: %1").arg(path);
        return false;
    }
    const QString expected = QStringLiteral("файл книги Excel");
    if (kind != PathKind::Regular) {
        const QString reason = notRegularFileReason(kind, expected);
        *refusal = reason.left(1).toLower() + reason.mid(1);
        return false;
    }
    QFile file(path);
    QString reason;
    if (!openRegularFile(file, expected, &reason)) {
        *error = QStringLiteral("Не удалось открыть файл %1: %2").arg(path, reason);
        return false;
    }
    // The size is checked before readAll, so an oversized file is never loaded into memory.
    if (file.size() > bounds().maxFileSize) {
        *refusal = QStringLiteral("файл больше %1 МБ").arg(bounds().maxFileSize / (1024 * 1024));
        return false;
    }
    QByteArray bytes = file.readAll();
    file.close();
    if (isEncryptedWorkbook(bytes)) {
        *refusal = QStringLiteral("книга защищена паролем: сохраните её в Excel без пароля");
        return false;
    }

    QBuffer buffer(&bytes);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdUnzip)) {
        // Only a file starting with the zip signature "PK" is called damaged; anything else leaves
        // refusal empty, and load reports that the file is not a workbook.
        if (bytes.startsWith("PK"))
            *refusal = packageDamaged();
        return false;
    }
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        Entry entry;
        if (!zip.getCurrentFileInfo(&entry.info)) {
            *refusal = packageDamaged();
            return false;
        }
        const QString name = entry.info.name;
        if (entry.info.isEncrypted()) {
            *refusal = QStringLiteral("часть %1 зашифрована").arg(name);
            return false;
        }
        // A size claimed beyond the file itself is a damaged or hostile
        // entry; the raw read would reserve it.
        if (entry.info.compressedSize > quint64(bytes.size())) {
            *refusal = damaged(name, QStringLiteral("её сжатый размер в архиве больше самого файла"));
            return false;
        }
        QuaZipFile part(&zip);
        // QuaZip gives no raw data of a method it does not know: such a
        // part can be neither read nor copied.
        if (!part.open(QIODevice::ReadOnly, &entry.method, &entry.level, true)) {
            const int method = entry.info.method;
            *refusal = method != 0 && method != Z_DEFLATED && method != 12
                ? unsupportedMethod(name, method)
                : damaged(name, QStringLiteral("её данные не читаются из архива"));
            return false;
        }
        entry.raw = part.readAll();
        part.close();
        // Fewer raw bytes than claimed means the archive ends inside this entry.
        if (quint64(entry.raw.size()) != entry.info.compressedSize) {
            *refusal = damaged(name, QStringLiteral("архив кончается раньше её данных"));
            return false;
        }
        add(std::move(entry));
    }
    // goToNextFile also returns false on an error, so the loop ending does not by itself mean the
    // directory was read whole.
    if (zip.getZipError() != UNZ_OK) {
        *refusal = packageDamaged();
        return false;
    }
    // An empty zip holds no workbook; refusal stays empty, so the message is "not a workbook".
    if (entries.empty())
        return false;
    zip.close();
    return true;
}

void XlsxPackage::add(Entry entry)
{
    // Names are lower-cased in the index, as zip part names are compared without case.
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
        // Generated entries hold their text uncompressed in raw; readEntry returns it as is, and
        // pack deflates it on save.
        entry.raw = QByteArray(part.second);
        entry.generated = true;
        add(std::move(entry));
    }
}

bool XlsxPackage::partData(const QString &name, QByteArray *out, QString *refusal, qint64 limit) const
{
    const int index = indexOf(name);
    return index >= 0 && readEntry(entries[size_t(index)], out, refusal, limit);
}

bool XlsxPackage::readEntry(const Entry &entry, QByteArray *out, QString *refusal, qint64 limit) const
{
    const QString &name = entry.info.name;
    // Generated text needs no size, method or CRC check.
    if (entry.generated) {
        *out = entry.raw;
        return true;
    }
    if (entry.method == 0) {
        // A stored entry is its raw bytes, so its limit is checked on the raw size; its claimed
        // size must then equal that.
        if (entry.raw.size() > limit) {
            *refusal = tooLarge(name, limit);
            return false;
        }
        if (entry.info.uncompressedSize != quint64(entry.raw.size())) {
            *refusal = damaged(name, QStringLiteral("её размер не тот, что указан в архиве"));
            return false;
        }
        *out = entry.raw;
    } else if (entry.method != Z_DEFLATED) {
        *refusal = unsupportedMethod(name, entry.method);
        return false;
    } else if (!inflate(name, entry, out, refusal, limit)) {
        return false;
    }
    // The CRC is taken over the uncompressed bytes, whether they were stored or inflated.
    if (crc32(0, reinterpret_cast<const Bytef *>(out->constData()), uInt(out->size())) != entry.info.crc) {
        *refusal = damaged(name, QStringLiteral("не сходится её контрольная сумма"));
        return false;
    }
    // A checked entry is not read again by checkCopied when saving.
    entry.checked = true;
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
    // A failed zlib start is treated as lack of memory, which load and saveAs catch and report.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        throw std::bad_alloc();
    const auto end = qScopeGuard([&] { inflateEnd(&stream); });
    // One byte more than claimed tells a stream that holds more.
    out->resize(int(size + 1));
    preferHugePages(out->data(), out->size());
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(entry.raw.constData()));
    stream.avail_in = uInt(entry.raw.size());
    stream.next_out = reinterpret_cast<Bytef *>(out->data());
    stream.avail_out = uInt(out->size());
    // One call inflates as far as the buffer allows; avail_out keeps the output within the claimed
    // size plus one byte.
    const int result = ::inflate(&stream, Z_FINISH);
    // Checked first because a stream that overran the buffer also fails to end; this gives the
    // more specific reason.
    if (stream.total_out > size) {
        *refusal = damaged(name, QStringLiteral("она распаковывается больше, чем указано в архиве"));
        return false;
    }
    if (result != Z_STREAM_END) {
        *refusal = damaged(name, QStringLiteral("её сжатые данные испорчены или обрываются"));
        return false;
    }
    if (stream.total_out != size) {
        *refusal = damaged(name, QStringLiteral("она распаковывается меньше, чем указано в архиве"));
        return false;
    }
    // Drops the extra byte, leaving exactly the claimed size.
    out->resize(int(size));
    return true;
}

QString XlsxPackage::partFolder(const QString &partName)
{
    const int slash = partName.lastIndexOf('/');
    // "xl/workbook.xml" gives "xl"; a name without a slash lies at the root, giving an empty
    // folder.
    return slash < 0 ? QString() : partName.left(slash);
}

QString XlsxPackage::relsNameOf(const QString &partName)
{
    const QString folder = partFolder(partName);
    const QString file = partName.mid(partName.lastIndexOf('/') + 1);
    // "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels", and "workbook.xml" gives
    // "_rels/workbook.xml.rels".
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
            // External targets (links, files outside the package) name no part and are left out.
            if (attributes.value("TargetMode") == QLatin1String("External"))
                continue;
            Relationship relationship;
            relationship.type = attributes.value("Type").toString();
            relationship.target = resolveTarget(folder, attributes.value("Target").toString());
            // Pairs are appended in document order, so the first relationship of a type is the
            // first one written.
            out->append(qMakePair(attributes.value("Id").toString(), relationship));
        }
    }
    return !reader.hasError();
}

void XlsxPackage::dropCalcChain(const QString &calcChainName, const QString &workbookRelsName,
                                QHash<int, QByteArray> *changed, int *dropped) const
{
    *dropped = indexOf(calcChainName);
    // Content-type overrides name parts from the package root with a leading slash, and are
    // compared without case, as entry names are.
    const QString partName = '/' + calcChainName;
    QByteArray xml;
    QString refusal;
    // A part that cannot be read is not added to changed and is saved as it came.
    if (partData("[Content_Types].xml", &xml, &refusal))
        changed->insert(indexOf("[content_types].xml"), withoutElements(xml, "Override", "PartName", [&](const QString &name) {
            return name.compare(partName, Qt::CaseInsensitive) == 0;
        }));
    if (partData(workbookRelsName, &xml, &refusal))
        changed->insert(indexOf(workbookRelsName), withoutElements(xml, "Relationship", "Type", [](const QString &type) {
            return type.endsWith("/calcChain");
        }));
}

// Every part copied as it was stored is read through once, unless it
// already was: a damaged one would make the saved file unreadable. A part
// compressed in a way not read here is copied as it came.
bool XlsxPackage::checkCopied(const QHash<int, QByteArray> &changed, int dropped, QString *refusal) const
{
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry &entry = entries[i];
        // Entries dropped, replaced, generated or already checked are passed over, as are entries
        // whose method cannot be read; all others are inflated once under maxHeldSize.
        if (int(i) == dropped || changed.contains(int(i)) || entry.generated || entry.checked
            || (entry.method != 0 && entry.method != Z_DEFLATED))
            continue;
        QByteArray text;
        if (!readEntry(entry, &text, refusal, bounds().maxHeldSize))
            return false;
    }
    return true;
}

// The parts changed or made here, deflated fast, as far as the reader's
// bounds allow: a large part that would inflate more than the reader takes
// has its start coded without matches, and a package larger than the reader
// reads is not written.
bool XlsxPackage::pack(const QHash<int, QByteArray> &changed, QHash<int, Packed> *packed, QString *refusal) const
{
    // 22 bytes for the zip end-of-central-directory record; each entry adds an allowance of 128
    // bytes for its headers and two copies of its name, one in the local header and one in the
    // central directory.
    quint64 total = 22;
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry &entry = entries[i];
        total += 128 + 2 * quint64(entry.info.name.toUtf8().size());
        const auto replacement = changed.constFind(int(i));
        if (!entry.generated && replacement == changed.constEnd()) {
            total += quint64(entry.raw.size());
            continue;
        }
        const QByteArray &text = replacement != changed.constEnd() ? *replacement : entry.raw;
        const quint64 size = quint64(text.size());
        auto fits = [&](const QByteArray &data) {
            // The same rule that inflatedSizeFits applies when reading, so every packed part reads
            // back under the ratio.
            return !data.isEmpty() && size <= quint64(data.size()) * bounds().maxInflateRatio + bounds().inflateSlack;
        };
        Packed part;
        part.data = deflated(text, 0);
        if (!part.data.isEmpty() && !fits(part.data)) {
            // Without matches a byte takes a bit at least: eight times the
            // bytes missing so coded make them up, whatever the text.
            const quint64 needed = (size - bounds().inflateSlack) / bounds().maxInflateRatio + 1;
            const quint64 missing = needed - quint64(part.data.size());
            part.data = deflated(text, int(std::min<quint64>(size, 8 * missing + 1024 * 1024)));
            if (!part.data.isEmpty() && !fits(part.data))
                part.data = deflated(text, text.size());
        }
        // An empty result means zlib failed, which saveAs reports as lack of memory.
        if (part.data.isEmpty())
            throw std::bad_alloc();
        if (!fits(part.data)) {
            *refusal = QStringLiteral("часть %1 сжалась бы больше чем в %2 раз, а такую книгу не прочитать обратно")
                           .arg(entry.info.name)
                           .arg(bounds().maxInflateRatio);
            return false;
        }
        part.size = text.size();
        part.crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(text.constData()), uInt(text.size())));
        total += quint64(part.data.size());
        packed->insert(int(i), std::move(part));
    }
    // The estimate must stay within the reader's file bound, or the saved workbook would be
    // refused on opening.
    if (total > quint64(bounds().maxFileSize)) {
        *refusal = QStringLiteral("файл занял бы больше %1 МБ, а такую книгу не прочитать обратно")
                       .arg(bounds().maxFileSize / (1024 * 1024));
        return false;
    }
    return true;
}

// Every entry of the package into the zip: the parts changed as packed, the
// others as they were stored.
bool XlsxPackage::writeEntries(QuaZip &zip, const QHash<int, Packed> &changed, int dropped) const
{
    for (size_t i = 0; i < entries.size(); ++i) {
        if (int(i) == dropped)
            continue;
        const Entry &entry = entries[i];
        QuaZipNewInfo info(entry.info);
        QuaZipFile part(&zip);
        bool ok;
        const auto replacement = changed.constFind(int(i));
        if (replacement != changed.constEnd()) {
            info.uncompressedSize = ulong(replacement->size);
            // Written raw with the CRC and size taken before compressing, so the packed data goes
            // into the zip as it is.
            ok = part.open(QIODevice::WriteOnly, info, nullptr, replacement->crc, Z_DEFLATED, Z_BEST_SPEED, true)
                && part.write(replacement->data) == replacement->data.size();
        } else {
            info.uncompressedSize = ulong(entry.info.uncompressedSize);
            // Untouched entries are copied raw with their own method, level and CRC, byte for
            // byte.
            ok = part.open(QIODevice::WriteOnly, info, nullptr, entry.info.crc, entry.method, entry.level, true)
                && part.write(entry.raw) == entry.raw.size();
        }
        // Closed on success and on failure alike, before the zip's error is read.
        part.close();
        if (!ok || part.getZipError() != ZIP_OK)
            return false;
    }
    return true;
}

bool XlsxPackage::saveAs(const QString &path, const QHash<int, QByteArray> &changed, int dropped,
                         QString *error) const
{
    QHash<int, Packed> packed;
    QString refusal;
    bool ready = false;
    try {
        // All checks and compression happen before the target is opened, so a refusal leaves path
        // untouched.
        ready = checkCopied(changed, dropped, &refusal) && pack(changed, &packed, &refusal);
    } catch (const std::bad_alloc &) {
        refusal = QStringLiteral("книга не помещается в памяти");
    }
    if (!ready) {
        *error = QStringLiteral("Книга Excel не сохранена: %1").arg(refusal);
        return false;
    }
    // Written straight into the file: a copy of the whole package would
    // stand beside the sheet in the memory.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = fileErrorReason(file);
        return false;
    }
    SaveFileWriter device(&file);
    // The wrapper must itself be open for writing before QuaZip writes through it.
    device.open(QIODevice::WriteOnly);
    bool ok = false;
    {
        QuaZip zip(&device);
        ok = zip.open(QuaZip::mdCreate) && writeEntries(zip, packed, dropped);
        // Closing writes the central directory; its error counts too, and the zip is gone before
        // the file is committed.
        zip.close();
        ok = ok && zip.getZipError() == ZIP_OK;
    }
    if (ok && file.commit())
        return true;
    // A failed write of the file (a full disk) fails the zip too: the
    // file's reason is the one to tell.
    if (ok)
        *error = fileErrorReason(file); // of the commit
    else if (!device.failure().isEmpty())
        *error = device.failure();
    else
        *error = QStringLiteral("Не удалось собрать книгу Excel");
    // Discards the partial output, leaving whatever was at path as it was.
    file.cancelWriting();
    return false;
}
