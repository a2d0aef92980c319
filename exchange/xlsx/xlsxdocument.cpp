#include "exchange/xlsx/xlsxdocument.h"

#include "exchange/xlsx/xmlscanner.h"

#include <QBuffer>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScopeGuard>
#include <QUrl>
#include <QXmlStreamReader>

#include <quazip.h>
#include <quazipfile.h>
#include <quazipfileinfo.h>
#include <quazipnewinfo.h>
#include <zlib.h>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <new>
#include <vector>

namespace {

const int maxRows = 1048576;
const int maxColumns = 16384;

// What one workbook may take; a larger or denser one is refused with a
// message instead of filling the memory.
const qint64 maxFileSize = 100 * 1024 * 1024;
const int maxPartSize = 128 * 1024 * 1024; // one small part (styles, relationships), inflated
// The sheet and the shared strings together, inflated: the layer holds both,
// and a save a second sheet beside them. The sheet of 100,000 exported
// documents takes 208 MB.
const int maxHeldSize = 240 * 1024 * 1024;
// What one compressed byte of a large part may inflate to. Sheets compress
// 5 to 40 times, a zip bomb a thousand times; below the slack the bounds on
// cells and strings hold.
const int maxInflateRatio = 100;
const quint64 inflateSlack = 64 * 1024 * 1024;
// Excel's own bound on the text of a cell.
const int maxCellText = 32767;
const qint64 maxDecodedSize = 32 * 1024 * 1024; // characters of shared strings kept decoded
const size_t maxCells = 8000000; // in the cell index of the sheet
const size_t maxStrings = 8000000;

const char mainNamespace[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char strictMainNamespace[] = "http://purl.oclc.org/ooxml/spreadsheetml/main";
const char relationshipsNamespace[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const char strictRelationshipsNamespace[] =
    "http://purl.oclc.org/ooxml/officeDocument/relationships";

using Token = XmlScanner::Token;

// One entry of the zip package as it was read: its stored bytes are written
// back unchanged unless the layer changes the part.
struct Entry
{
    QuaZipFileInfo64 info;
    QByteArray raw;
    int method = 0;
    int level = 0;
    bool generated = false; // a part made here; raw holds its text
};

struct CellSpan
{
    int column;
    int begin;
    int end;
    // The row its reference names where that is not its row element's, or
    // any row for a cell of a second element of one row; 0 otherwise.
    int row = 0;
};

struct RowSpan
{
    int number;
    int begin;
    int end;
    int contentBegin; // after the start tag; for <row/> the position of "/>"
    int cellsEnd; // after the cell that stands last in the XML
    bool empty;
    bool ordered; // the cells stand in column order in the XML
    int firstCell = 0; // its cells in the sheet's cell index, in column order
    int cellCount = 0; // none for <row/>
    int strayCount = 0; // cells of other rows, after its own in the index
};

// The master cell of a shared formula, written over: the group's other
// cells then get formulas of their own.
struct SharedMaster
{
    int row;
    int column;
    QByteArray index; // si
    int top, left, bottom, right; // ref
    QString formula;
};

using CellRewrites = std::map<int, std::map<int, QByteArray>>; // row -> column -> cell XML

struct NewCell
{
    QByteArray style;
    QString text;
};

// Qualified names of the elements of one part, with the prefix it uses for
// the SpreadsheetML namespace.
struct Names
{
    explicit Names(const QByteArray &prefix = QByteArray())
        : prefix(prefix), sheetData(prefix + "sheetData"), row(prefix + "row"), c(prefix + "c"),
          v(prefix + "v"), is(prefix + "is"), t(prefix + "t"), r(prefix + "r"), si(prefix + "si"),
          dimension(prefix + "dimension"), cols(prefix + "cols"), col(prefix + "col"), f(prefix + "f")
    {
    }
    QByteArray prefix, sheetData, row, c, v, is, t, r, si, dimension, cols, col, f;
};

struct ColumnStyle
{
    int min;
    int max;
    QByteArray style;
};

bool isSpaceChar(ushort c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

int parseColumnLetters(const char *s, int n, int *used)
{
    int column = 0;
    int i = 0;
    for (; i < n && i < 4; ++i) {
        char c = s[i];
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        if (c < 'A' || c > 'Z')
            break;
        column = column * 26 + (c - 'A' + 1);
    }
    *used = i;
    return column;
}

void appendNumber(QByteArray &out, int n)
{
    char buffer[12];
    int i = sizeof buffer;
    do {
        buffer[--i] = char('0' + n % 10);
        n /= 10;
    } while (n > 0);
    out.append(buffer + i, int(sizeof buffer) - i);
}

void appendColumnName(QByteArray &out, int column)
{
    char buffer[4];
    int i = sizeof buffer;
    while (column > 0 && i > 0) {
        const int digit = (column - 1) % 26;
        buffer[--i] = char('A' + digit);
        column = (column - 1) / 26;
    }
    out.append(buffer + i, int(sizeof buffer) - i);
}

int hexDigit(ushort c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "_xHHHH_" at s[i], the escape Excel writes for a UTF-16 unit; -1 when there is none.
int excelEscape(const ushort *s, int n, int i)
{
    if (i + 6 >= n || s[i] != '_' || s[i + 1] != 'x' || s[i + 6] != '_')
        return -1;
    int code = 0;
    for (int k = 2; k < 6; ++k) {
        const int digit = hexDigit(s[i + k]);
        if (digit < 0)
            return -1;
        code = code * 16 + digit;
    }
    return code;
}

// The text of a cell as Excel shows it: "_xHHHH_" stands for the UTF-16 unit
// HHHH ("_x005F_" for "_"), and control characters that XML cannot hold are
// left out (a NUL would cut the text short further on).
QString cellString(const char *s, int n)
{
    bool plain = true;
    for (int i = 0; i < n && plain; ++i) {
        const uchar c = uchar(s[i]);
        plain = (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') && !(c == '_' && i + 1 < n && s[i + 1] == 'x');
    }
    QString text = QString::fromUtf8(s, n);
    if (plain)
        return text;
    QString out;
    out.reserve(text.size());
    const ushort *u = text.utf16();
    const int size = text.size();
    for (int i = 0; i < size; ++i) {
        const int code = excelEscape(u, size, i);
        if (code >= 0) {
            i += 6;
            if (code != 0)
                out += QChar(ushort(code));
        } else if (u[i] >= 0x20 || u[i] == '\t' || u[i] == '\n' || u[i] == '\r') {
            out += QChar(u[i]);
        }
    }
    return out;
}

// Appends text as escaped UTF-8 element content, dropping what XML 1.0 cannot hold.
// At most 7 bytes for one UTF-16 unit ("_x005F_" for "_").
const int maxEscapedUnit = 7;

// Writes text at p and returns the end; see appendEscaped.
char *writeEscaped(char *p, const QString &text)
{
    const ushort *s = text.utf16();
    const int n = text.size();
    auto put = [&p](const char *literal, int length) {
        std::memcpy(p, literal, size_t(length));
        p += length;
    };
    for (int i = 0; i < n; ++i) {
        const uint c = s[i];
        if (c < 0x80) {
            switch (c) {
            case '&': put("&amp;", 5); break;
            case '<': put("&lt;", 4); break;
            case '>': put("&gt;", 4); break;
            case '\r': put("&#13;", 5); break;
            case '_':
                // A literal escape is written escaped, so that Excel shows it as typed.
                if (excelEscape(s, n, i) >= 0)
                    put("_x005F_", 7);
                else
                    *p++ = '_';
                break;
            default:
                if (c >= 0x20 || c == '\t' || c == '\n')
                    *p++ = char(c);
            }
        } else if (c < 0x800) {
            *p++ = char(0xC0 | (c >> 6));
            *p++ = char(0x80 | (c & 0x3F));
        } else if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
                const uint code = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
                ++i;
                *p++ = char(0xF0 | (code >> 18));
                *p++ = char(0x80 | ((code >> 12) & 0x3F));
                *p++ = char(0x80 | ((code >> 6) & 0x3F));
                *p++ = char(0x80 | (code & 0x3F));
            }
        } else if ((c >= 0xDC00 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF) {
            // not a character of XML 1.0
        } else {
            *p++ = char(0xE0 | (c >> 12));
            *p++ = char(0x80 | ((c >> 6) & 0x3F));
            *p++ = char(0x80 | (c & 0x3F));
        }
    }
    return p;
}

// At most 6 bytes for one byte of an attribute value ("&quot;").
const int maxEscapedAttributeByte = 6;

// Writes the UTF-8 value at p as the content of a quoted attribute and
// returns the end: the value read back is the value given.
char *writeEscapedAttribute(char *p, const QByteArray &value)
{
    for (const char c : value) {
        const char *escape = nullptr;
        switch (c) {
        case '&': escape = "&amp;"; break;
        case '<': escape = "&lt;"; break;
        case '>': escape = "&gt;"; break;
        case '"': escape = "&quot;"; break;
        case '\t': escape = "&#9;"; break;
        case '\n': escape = "&#10;"; break;
        case '\r': escape = "&#13;"; break;
        default:
            if (uchar(c) >= 0x20)
                *p++ = c; // other control characters XML cannot hold
            continue;
        }
        const size_t length = std::strlen(escape);
        std::memcpy(p, escape, length);
        p += length;
    }
    return p;
}

// The text cut to what a cell may hold, a surrogate pair left whole.
QString cutText(const QString &text)
{
    int size = std::min(text.size(), maxCellText);
    if (size > 0 && text.at(size - 1).isHighSurrogate())
        --size;
    return text.left(size);
}

// Appends text as escaped UTF-8 element content, dropping what XML 1.0 cannot
// hold; written through a pointer, since a sheet holds millions of characters.
void appendEscaped(QByteArray &out, const QString &text)
{
    const int size = out.size();
    out.resize(size + text.size() * maxEscapedUnit);
    out.resize(int(writeEscaped(out.data() + size, text) - out.constData()));
}

// The prefixes ("x:" or "") bound to the SpreadsheetML namespace by the
// declarations of a start tag; false when the tag binds none.
bool mainPrefixes(const XmlScanner &scanner, const char *data, const Token &tag, QList<QByteArray> *prefixes)
{
    int from = tag.nameEnd;
    int nb, ne, vb, ve;
    while (scanner.nextAttribute(tag, &from, &nb, &ne, &vb, &ve)) {
        const QByteArray name = QByteArray::fromRawData(data + nb, ne - nb);
        const QByteArray value = QByteArray::fromRawData(data + vb, ve - vb);
        if (value != mainNamespace && value != strictMainNamespace)
            continue;
        if (name == "xmlns")
            prefixes->append(QByteArray(""));
        else if (name.startsWith("xmlns:"))
            prefixes->append(name.mid(6) + ':');
    }
    return !prefixes->isEmpty();
}

// The names of the element's own prefix when that is one of the main
// namespace's: a part may bind it twice and use either.
void followPrefix(const char *data, const Token &t, const QList<QByteArray> &prefixes, Names *names)
{
    const QByteArray name = QByteArray::fromRawData(data + t.nameBegin, t.nameEnd - t.nameBegin);
    const int colon = name.indexOf(':');
    const QByteArray prefix = colon < 0 ? QByteArray("") : name.left(colon + 1);
    if (prefix != names->prefix && prefixes.contains(prefix))
        *names = Names(prefix);
}

// A part written in UTF-16, which the package format allows beside UTF-8,
// as UTF-8 with its declaration saying so; any other text as it is.
void convertFromUtf16(QByteArray &xml)
{
    if (xml.size() < 2)
        return;
    const uchar first = uchar(xml.at(0)), second = uchar(xml.at(1));
    const bool bom = (first == 0xFF && second == 0xFE) || (first == 0xFE && second == 0xFF);
    const bool little = bom ? first == 0xFF : first == '<' && second == 0;
    if (!bom && !little && !(first == 0 && second == '<'))
        return;
    const int skip = bom ? 2 : 0;
    const int units = (xml.size() - skip) / 2;
    QString text(units, Qt::Uninitialized);
    ushort *out = reinterpret_cast<ushort *>(text.data());
    const uchar *in = reinterpret_cast<const uchar *>(xml.constData()) + skip;
    for (int i = 0; i < units; ++i)
        out[i] = little ? ushort(in[2 * i] | (in[2 * i + 1] << 8)) : ushort((in[2 * i] << 8) | in[2 * i + 1]);
    xml.clear();
    if (text.startsWith(QLatin1String("<?xml"))) {
        const int end = text.indexOf(QLatin1String("?>"));
        static const QRegularExpression encoding(QStringLiteral("encoding\\s*=\\s*(\"[^\"]*\"|'[^']*')"));
        if (end > 0)
            text.replace(0, end, text.left(end).replace(encoding, QStringLiteral("encoding=\"UTF-8\"")));
    }
    xml = text.toUtf8();
}

// The characters of text tokens; a single token without references is
// taken from the XML as it is.
class TextCollector
{
public:
    TextCollector(const XmlScanner &scanner, const char *data) : scanner(scanner), data(data) {}

    void add(const Token &t)
    {
        const size_t length = size_t(t.end - t.begin);
        const bool plain = t.kind == Token::Text && !std::memchr(data + t.begin, '&', length)
            && !std::memchr(data + t.begin, '\r', length);
        if (!buffered && begin < 0 && plain) {
            begin = t.begin;
            end = t.end;
            return;
        }
        if (!buffered && begin >= 0)
            buffer.append(data + begin, end - begin);
        buffered = true;
        scanner.appendText(t, buffer);
    }
    bool isEmpty() const { return buffered ? buffer.isEmpty() : begin == end; }
    QByteArray bytes() const
    {
        return buffered ? buffer : QByteArray::fromRawData(data + std::max(begin, 0), end - begin);
    }
    QString text() const
    {
        return buffered ? cellString(buffer.constData(), buffer.size())
                        : cellString(data + std::max(begin, 0), end - begin);
    }

private:
    const XmlScanner &scanner;
    const char *data;
    int begin = -1;
    int end = -1;
    QByteArray buffer;
    bool buffered = false;
};

// A stack of flags, in a word for the first 64 levels; deeper levels, which
// only a hostile file has, go to the heap.
class FlagStack
{
public:
    void push(bool flag)
    {
        if (depth < 64)
            bits = (bits & ~(quint64(1) << depth)) | (quint64(flag) << depth);
        else
            deeper.push_back(flag);
        ++depth;
    }
    void pop()
    {
        if (--depth >= 64)
            deeper.pop_back();
    }
    bool top() const { return depth <= 64 ? (bits >> (depth - 1)) & 1 : deeper.back(); }
    bool isEmpty() const { return depth == 0; }

private:
    quint64 bits = 0;
    int depth = 0;
    std::vector<bool> deeper;
};

// Collects the text of the t elements of a rich text container (si, is, r),
// leaving phonetic runs out; the scanner stands after the container's start
// tag. Nested runs are followed with a stack of flags, not by recursion, so
// that no depth is left to the file.
bool collectText(XmlScanner &scanner, const Names &names, TextCollector &out, bool inT)
{
    FlagStack inText;
    inText.push(inT);
    Token t;
    while (scanner.next(t)) {
        switch (t.kind) {
        case Token::Start:
            if (scanner.nameIs(t, names.t))
                inText.push(true);
            else if (scanner.nameIs(t, names.r))
                inText.push(false);
            else if (!scanner.skipElement())
                return false;
            break;
        case Token::End:
            inText.pop();
            if (inText.isEmpty())
                return true;
            break;
        case Token::Text:
        case Token::CData:
            if (inText.top())
                out.add(t);
            break;
        default:
            break;
        }
    }
    return false;
}

// The end of a cell element whose start tag ends at from, found by walking
// its inner tags up to its end tag; -1 where comments, CDATA, a nested cell
// or an end tag written with spaces need the tokenizer. Never reads past
// the cell's own end, so that finding every cell of a sheet stays linear.
int fastCellEnd(const QByteArray &xml, int from, const QByteArray &name)
{
    const char *data = xml.constData();
    const char *end = data + xml.size();
    const int length = name.size();
    auto namedHere = [&](const char *p) {
        if (end - p <= length || std::memcmp(p, name.constData(), size_t(length)) != 0)
            return false;
        const char next = p[length];
        return next == ' ' || next == '>' || next == '/' || next == '\t' || next == '\n' || next == '\r';
    };
    for (const char *p = data + from; p < end; ++p) {
        p = static_cast<const char *>(std::memchr(p, '<', size_t(end - p)));
        if (!p || end - p < 2)
            return -1;
        if (p[1] == '!' || p[1] == '?')
            return -1;
        if (p[1] == '/') {
            if (namedHere(p + 2))
                return p[2 + length] == '>' ? int(p - data) + length + 3 : -1;
        } else if (namedHere(p + 1)) {
            return -1;
        }
    }
    return -1;
}

// Asks for the large pages of the memory under a large buffer: a sheet of
// tens of megabytes then takes a few dozen page faults instead of thousands.
void preferHugePages(char *data, int size)
{
#if defined(Q_OS_LINUX) && defined(MADV_HUGEPAGE)
    const quintptr page = 4096;
    const quintptr begin = (quintptr(data) + page - 1) & ~(page - 1);
    const quintptr end = (quintptr(data) + quintptr(size)) & ~(page - 1);
    if (size >= 4 * 1024 * 1024 && end > begin)
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#else
    Q_UNUSED(data);
    Q_UNUSED(size);
#endif
}

QString partFolder(const QString &partName)
{
    const int slash = partName.lastIndexOf('/');
    return slash < 0 ? QString() : partName.left(slash);
}

QString relsNameOf(const QString &partName)
{
    const QString folder = partFolder(partName);
    const QString file = partName.mid(partName.lastIndexOf('/') + 1);
    return (folder.isEmpty() ? QString() : folder + '/') + "_rels/" + file + ".rels";
}

QString resolveTarget(const QString &folder, const QString &target)
{
    const QString decoded = QUrl::fromPercentEncoding(target.toUtf8());
    if (decoded.startsWith('/'))
        return QDir::cleanPath(decoded.mid(1));
    return QDir::cleanPath(folder.isEmpty() ? decoded : folder + '/' + decoded);
}

struct Relationship
{
    QString type;
    QString target;
};

// Relationships of a .rels part by Id, in document order.
bool parseRelationships(const QByteArray &xml, const QString &folder,
                        QList<QPair<QString, Relationship>> *out)
{
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (reader.name() == QLatin1String("Relationship")) {
            const QXmlStreamAttributes attributes = reader.attributes();
            if (attributes.value("TargetMode") == QLatin1String("External"))
                continue;
            Relationship relationship;
            relationship.type = attributes.value("Type").toString();
            relationship.target = resolveTarget(folder, attributes.value("Target").toString());
            out->append(qMakePair(attributes.value("Id").toString(), relationship));
        }
    }
    return !reader.hasError();
}

bool isDateFormatCode(const QString &code)
{
    // Only the first section counts; quoted text and bracketed locale or
    // colour codes hold no date letters (elapsed [h], [m], [s] do).
    const QString section = code.section(';', 0, 0);
    bool previousBackslash = false;
    for (int i = 0; i < section.size(); ++i) {
        const QChar c = section.at(i);
        if (c == '"') {
            const int close = section.indexOf('"', i + 1);
            if (close < 0)
                return false;
            i = close;
            previousBackslash = false;
            continue;
        }
        if (c == '[') {
            const int close = section.indexOf(']', i + 1);
            if (close < 0)
                return false;
            const QString inner = section.mid(i + 1, close - i - 1).toLower();
            if (inner == "h" || inner == "hh" || inner == "m" || inner == "mm" || inner == "s"
                || inner == "ss")
                return true;
            i = close;
            previousBackslash = false;
            continue;
        }
        if (!previousBackslash && QStringLiteral("dmhysDMHYS").contains(c))
            return true;
        previousBackslash = c == '\\';
    }
    return false;
}

bool isBuiltInDateFormat(int id)
{
    return (id >= 14 && id <= 22) || (id >= 45 && id <= 47);
}

// The serial number as a date, a date and time or a time of day; the plain
// number when it is no spreadsheet date (before 1900-01-01 or the 1904
// system's first day, after 9999-12-31, infinite, not a number).
QVariant dateFromSerial(double serial, bool date1904)
{
    const double lastSerial = date1904 ? 2957004.0 : 2958466.0; // the day after 9999-12-31
    if (!(serial >= 0 && serial < lastSerial))
        return serial;
    double day = std::floor(serial);
    qint64 ms = qint64(std::llround((serial - day) * 86400000.0));
    if (ms >= 86400000) {
        day += 1;
        ms -= 86400000;
    }
    if (serial < 1 && day == 0)
        return QTime::fromMSecsSinceStartOfDay(int(ms));
    if (!date1904 && serial < 60)
        day += 1; // the 1900 system counts a 29 February 1900 that never was
    const QDate epoch = date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
    const QDate date = epoch.addDays(qint64(day));
    if (!date.isValid() || date.year() > 9999)
        return serial;
    if (ms == 0)
        return date;
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(int(ms)));
}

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
    int position = 0;
    while (scanner.next(t)) {
        if ((t.kind != Token::Start && t.kind != Token::Empty) || localName(xml.constData(), t) != name
            || !test(QString::fromUtf8(scanner.attribute(t, attribute))))
            continue;
        Token endTag = t;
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

// True when the XML has one root element, every end tag closes the element
// opened last and only white space and markup stand outside the root.
bool isWellFormed(const QByteArray &xml)
{
    const char *data = xml.constData();
    const int start = xml.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    XmlScanner scanner(data, start, xml.size());
    std::vector<std::pair<int, int>> open; // names of the open elements
    bool rootDone = false;
    Token t;
    while (scanner.next(t)) {
        switch (t.kind) {
        case Token::Start:
            if (rootDone)
                return false;
            open.emplace_back(t.nameBegin, t.nameEnd);
            break;
        case Token::Empty:
            if (rootDone)
                return false;
            rootDone = open.empty();
            break;
        case Token::End: {
            if (open.empty())
                return false;
            const auto name = open.back();
            open.pop_back();
            if (name.second - name.first != t.nameEnd - t.nameBegin
                || std::memcmp(data + name.first, data + t.nameBegin, size_t(name.second - name.first)) != 0)
                return false;
            rootDone = open.empty();
            break;
        }
        case Token::Text:
            for (int i = t.begin; open.empty() && i < t.end; ++i) {
                if (!isSpaceChar(uchar(data[i])))
                    return false;
            }
            break;
        case Token::CData:
            if (open.empty())
                return false;
            break;
        default:
            break;
        }
    }
    return !scanner.failed() && rootDone;
}

bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == '_' || c == '.' || c == '\\' || c == '$';
}

// A reference part: "$A$1", "A1" (cell), "$A" (column) or "$1" (row).
struct ReferencePart
{
    enum Kind { None, Cell, Column, Row };
    Kind kind = None;
    bool absoluteColumn = false;
    bool absoluteRow = false;
    int column = 0;
    int row = 0;
};

ReferencePart referencePart(const QStringRef &text)
{
    ReferencePart part;
    int i = 0;
    const int n = text.size();
    if (i < n && text.at(i) == '$') {
        part.absoluteColumn = true;
        ++i;
    }
    int letters = 0;
    for (; i < n && letters < 4 && text.at(i).unicode() < 128 && std::isalpha(text.at(i).unicode()); ++i, ++letters)
        part.column = part.column * 26 + (std::toupper(text.at(i).unicode()) - 'A' + 1);
    if (letters > 3 || part.column > maxColumns)
        return ReferencePart();
    if (letters == 0) {
        part.absoluteRow = part.absoluteColumn;
        part.absoluteColumn = false;
    } else if (i < n && text.at(i) == '$') {
        part.absoluteRow = true;
        ++i;
    }
    int digits = 0;
    for (; i < n && digits < 8 && text.at(i).isDigit() && text.at(i).unicode() < 128; ++i, ++digits)
        part.row = part.row * 10 + (text.at(i).unicode() - '0');
    if (i != n || (digits > 0 && (part.row < 1 || part.row > maxRows)) || (letters == 0 && digits == 0))
        return ReferencePart();
    part.kind = letters && digits ? ReferencePart::Cell : letters ? ReferencePart::Column : ReferencePart::Row;
    return part;
}

// The part moved; false when it leaves the sheet.
bool appendMoved(QString &out, ReferencePart part, int rows, int columns)
{
    if (part.kind != ReferencePart::Row) {
        if (!part.absoluteColumn)
            part.column += columns;
        if (part.column < 1 || part.column > maxColumns)
            return false;
        if (part.absoluteColumn)
            out += '$';
        out += XlsxDocument::columnName(part.column);
    }
    if (part.kind != ReferencePart::Column) {
        if (!part.absoluteRow)
            part.row += rows;
        if (part.row < 1 || part.row > maxRows)
            return false;
        if (part.absoluteRow)
            out += '$';
        out += QString::number(part.row);
    }
    return true;
}

// The formula of another cell of a shared formula: its relative references
// moved by that cell's distance from the master cell, as a spreadsheet
// program moves them; a reference moved off the sheet becomes #REF!.
QString shiftFormula(const QString &formula, int rows, int columns)
{
    QString out;
    const int n = formula.size();
    int i = 0;
    // The end of a quoted text (string literal or sheet name) starting at from.
    auto quotedEnd = [&](int from) {
        const QChar quote = formula.at(from);
        int j = from + 1;
        while (j < n && (formula.at(j) != quote || (j + 1 < n && formula.at(j + 1) == quote && ++j)))
            ++j;
        return std::min(j + 1, n);
    };
    auto runEnd = [&](int from) {
        while (from < n && isNameChar(formula.at(from)))
            ++from;
        return from;
    };
    while (i < n) {
        const QChar c = formula.at(i);
        if (c == '"' || c == '\'') {
            const int j = quotedEnd(i);
            out += formula.midRef(i, j - i);
            i = j;
        } else if (c == '[') {
            // A structured reference or a book index: copied as it is.
            int depth = 0;
            int j = i;
            for (; j < n; ++j) {
                if (formula.at(j) == '[')
                    ++depth;
                else if (formula.at(j) == ']' && --depth == 0)
                    break;
            }
            j = std::min(j + 1, n);
            out += formula.midRef(i, j - i);
            i = j;
        } else if (isNameChar(c)) {
            int j = runEnd(i);
            const QStringRef first = formula.midRef(i, j - i);
            // A function name or a sheet name is no reference.
            if (j < n && (formula.at(j) == '(' || formula.at(j) == '!')) {
                out += first;
                i = j;
                continue;
            }
            ReferencePart from = referencePart(first);
            ReferencePart to;
            int k = j;
            if (from.kind != ReferencePart::None && j + 1 < n && formula.at(j) == ':' && isNameChar(formula.at(j + 1))) {
                k = runEnd(j + 1);
                to = referencePart(formula.midRef(j + 1, k - j - 1));
                if (to.kind != from.kind)
                    k = j;
            }
            const bool range = k > j;
            const bool single = from.kind == ReferencePart::Cell;
            if (!range && !single) {
                out += first; // a number, a name, TRUE
                i = j;
                continue;
            }
            QString moved;
            const bool ok = appendMoved(moved, from, rows, columns)
                && (!range || (moved += ':', appendMoved(moved, to, rows, columns)));
            out += ok ? moved : QStringLiteral("#REF!");
            i = range ? k : j;
        } else {
            out += c;
            ++i;
        }
    }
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
    bool seek(qint64 position) override { return QIODevice::seek(position) && file->seek(position); }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 length) override { return file->write(data, length); }

private:
    QSaveFile *file;
};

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

} // namespace

struct XlsxDocument::Private
{
    bool loaded = false;
    QString error;
    // Why a workbook is refused although it may be one: too large or too
    // dense to hold; empty for a file that is no workbook.
    QString refusal;

    std::vector<Entry> entries;
    QHash<QString, int> entryByName; // lower-case part names

    bool date1904 = false;
    std::vector<char> dateStyles; // by cell style index

    QByteArray strings; // the shared strings part
    Names stringNames;
    std::vector<std::pair<int, int>> stringSpans; // content of each si
    // The strings read so far, each decoded once: many cells may show one
    // long string.
    mutable std::vector<QString> decodedStrings;
    mutable std::vector<bool> decoded;
    mutable qint64 decodedSize = 0; // characters

    int sheetEntry = -1;
    QByteArray sheet;
    Names names;
    int dataBegin = 0; // content of sheetData
    int dataTagBegin = 0; // <sheetData/> written as an empty tag
    int dataTagEnd = 0;
    int dataAttributesEnd = 0;
    bool dataEmpty = false;
    int dimensionBegin = -1; // the ref value of <dimension>
    int dimensionEnd = -1;
    std::vector<RowSpan> rows;
    std::vector<CellSpan> cells; // of all rows, row by row
    std::vector<std::pair<int, int>> rowIndex; // number -> rows index, sorted
    std::vector<std::pair<qint64, int>> strayIndex; // cellKey -> cells index of other rows' cells, sorted
    bool rowsOrdered = true; // the rows stand in ascending order in the XML
    int rowsEnd = 0; // after the row that stands last in the XML
    std::vector<ColumnStyle> columnStyles;

    std::map<int, std::map<int, NewCell>> edits;
    // A formula written over goes out of the calculation chain, which then
    // is dropped as a whole (Excel rebuilds it).
    bool formulaReplaced = false;
    std::vector<SharedMaster> sharedMasters;
    QString calcChainName;
    QString workbookRelsName;

    bool load(const QString &path);
    bool readPackage(const QString &path);
    void makeEmpty();
    bool parseParts();
    bool partData(const QString &name, QByteArray *out, qint64 limit = maxPartSize);
    bool inflatedSizeFits(const QString &name, quint64 size, quint64 compressed, qint64 limit);
    static QString tooLarge(const QString &name, qint64 limit);
    bool parseWorkbook(const QByteArray &xml, QStringList *sheetIds, int *activeTab);
    bool parseStyles(const QByteArray &xml);
    bool parseStrings();
    bool parseSheet();

    bool parseRow(XmlScanner &scanner, const Token &t, int *previousRow, size_t *cellCount,
                  std::vector<bool> &rowSeen);
    bool parseCells(XmlScanner &scanner, RowSpan *row, size_t *cellCount, bool second);
    static qint64 cellKey(int row, int column) { return qint64(row) * (maxColumns + 1) + column; }

    const RowSpan *findRow(int number) const;
    const CellSpan *findCell(const RowSpan &row, int column) const;
    // The cell at that address: in its row's element, else the last one given
    // elsewhere.
    const CellSpan *findAnyCell(int row, int column) const;
    const CellSpan *cellsBegin(const RowSpan &row) const { return cells.data() + row.firstCell; }
    const CellSpan *cellsEnd(const RowSpan &row) const { return cellsBegin(row) + row.cellCount; }
    QVariant cellValue(int begin, int end) const;
    QVariant numberValue(const QByteArray &text, int style) const;
    QString sharedString(int index) const;
    QByteArray styleFor(int row, int column) const;

    void noteReplacedFormula(const CellSpan &cell, int row);
    CellRewrites sharedFormulaRewrites() const;
    bool sharedFormulaCell(const CellSpan &cell, int row, const QHash<QByteArray, const SharedMaster *> &masters,
                           QByteArray *xml) const;
    QByteArray buildSheet(const CellRewrites &rewrites) const;
    bool keepsCellsRead(const QByteArray &built, const CellRewrites &rewrites) const;
    bool writeEntries(QuaZip &zip, const QHash<int, QByteArray> &changed, int dropped, bool sheetChanged,
                      const QByteArray &sheetXml) const;
    void appendRow(QByteArray &out, const RowSpan &row, const std::map<int, NewCell> *written,
                   const std::map<int, QByteArray> *rewrites) const;
    void appendNewRow(QByteArray &out, int number, const std::map<int, NewCell> &cells) const;
    void appendCell(QByteArray &out, int row, int column, const NewCell &cell) const;
    QByteArray dimensionRef() const;
};

bool XlsxDocument::Private::load(const QString &path)
{
    // Whatever a hostile file asks for, an allocation that fails refuses it.
    try {
        if (readPackage(path))
            return true;
    } catch (const std::bad_alloc &) {
        refusal = QStringLiteral("книга не помещается в памяти");
    }
    if (!refusal.isEmpty())
        error = QStringLiteral("Книга Excel %1 не прочитана: %2").arg(path, refusal);
    else if (error.isEmpty())
        error = QStringLiteral("Файл %1 не является книгой Excel (.xlsx)").arg(path);
    return false;
}

bool XlsxDocument::Private::readPackage(const QString &path)
{
    QFile file(path);
    if (path.isEmpty() || !file.exists()) {
        error = QStringLiteral("Файл не найден: %1").arg(path);
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("Не удалось открыть файл %1: %2").arg(path, file.errorString());
        return false;
    }
    if (file.size() > maxFileSize) {
        refusal = QStringLiteral("файл больше %1 МБ").arg(maxFileSize / (1024 * 1024));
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
        if (!part.open(QIODevice::ReadOnly, &entry.method, &entry.level, true))
            return false;
        entry.raw = part.readAll();
        part.close();
        entryByName.insert(entry.info.name.toLower(), int(entries.size()));
        entries.push_back(std::move(entry));
    }
    if (zip.getZipError() != UNZ_OK || entries.empty())
        return false;
    zip.close();
    return parseParts();
}

void XlsxDocument::Private::makeEmpty()
{
    const QString reason = error;
    const QString refused = refusal;
    *this = Private();
    error = reason;
    refusal = refused;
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
        entry.generated = true;
        entryByName.insert(entry.info.name.toLower(), int(entries.size()));
        entries.push_back(std::move(entry));
    }
    parseParts();
}

QString XlsxDocument::Private::tooLarge(const QString &name, qint64 limit)
{
    return limit == maxPartSize
        ? QStringLiteral("часть %1 распаковывается больше чем в %2 МБ").arg(name).arg(limit / (1024 * 1024))
        : QStringLiteral("лист и общие строки распаковываются больше чем в %1 МБ").arg(maxHeldSize / (1024 * 1024));
}

bool XlsxDocument::Private::inflatedSizeFits(const QString &name, quint64 size, quint64 compressed, qint64 limit)
{
    if (size > quint64(limit)) {
        refusal = tooLarge(name, limit);
        return false;
    }
    if (size > compressed * maxInflateRatio + inflateSlack) {
        refusal = QStringLiteral("часть %1 сжата больше чем в %2 раз: так сжимают архивные бомбы, а не книги")
                      .arg(name)
                      .arg(maxInflateRatio);
        return false;
    }
    return true;
}

bool XlsxDocument::Private::partData(const QString &name, QByteArray *out, qint64 limit)
{
    const int index = entryByName.value(name.toLower(), -1);
    if (index < 0)
        return false;
    const Entry &entry = entries[size_t(index)];
    if (entry.generated || entry.method == 0) {
        if (!entry.generated && entry.raw.size() > limit) {
            refusal = tooLarge(name, limit);
            return false;
        }
        *out = entry.raw;
    } else if (entry.method == Z_DEFLATED) {
        // The claimed size is only an upper bound, itself bounded by the
        // limit and by the ratio: the buffer is reserved, and takes memory
        // only as far as the data fills it; a stream that holds more fails.
        const quint64 size = entry.info.uncompressedSize;
        if (!inflatedSizeFits(name, size, quint64(entry.raw.size()), limit))
            return false;
        z_stream stream {};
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
        const int result = inflate(&stream, Z_FINISH);
        if (result != Z_STREAM_END || stream.total_out != size)
            return false;
        out->resize(int(size));
    } else {
        return false;
    }
    if (!entry.generated
        && crc32(0, reinterpret_cast<const Bytef *>(out->constData()), uInt(out->size()))
            != entry.info.crc)
        return false;
    return true;
}

bool XlsxDocument::Private::parseParts()
{
    QByteArray xml;
    if (!partData("_rels/.rels", &xml))
        return false;
    QList<QPair<QString, Relationship>> packageRels;
    if (!parseRelationships(xml, QString(), &packageRels))
        return false;
    QString workbookName;
    for (const auto &relationship : packageRels) {
        if (relationship.second.type.endsWith("/officeDocument")) {
            workbookName = relationship.second.target;
            break;
        }
    }
    QStringList sheetIds;
    int activeTab = 0;
    if (workbookName.isEmpty() || !partData(workbookName, &xml) || !parseWorkbook(xml, &sheetIds, &activeTab))
        return false;

    QList<QPair<QString, Relationship>> workbookRels;
    if (!partData(relsNameOf(workbookName), &xml)
        || !parseRelationships(xml, partFolder(workbookName), &workbookRels))
        return false;
    QHash<QString, QString> worksheets; // Id -> part of each worksheet
    QString stylesName, stringsName;
    for (const auto &relationship : workbookRels) {
        if (relationship.second.type.endsWith("/worksheet"))
            worksheets.insert(relationship.first, relationship.second.target);
        else if (relationship.second.type.endsWith("/styles"))
            stylesName = relationship.second.target;
        else if (relationship.second.type.endsWith("/sharedStrings"))
            stringsName = relationship.second.target;
        else if (relationship.second.type.endsWith("/calcChain"))
            calcChainName = relationship.second.target;
    }
    // The sheet a spreadsheet program opens on: the active tab when it is a
    // worksheet, else the first worksheet; chart, dialog and macro sheets
    // hold no cells of ours.
    QString sheetName = worksheets.value(sheetIds.value(activeTab));
    for (int i = 0; sheetName.isEmpty() && i < sheetIds.size(); ++i)
        sheetName = worksheets.value(sheetIds.at(i));
    workbookRelsName = relsNameOf(workbookName);
    if (!stylesName.isEmpty() && partData(stylesName, &xml) && !parseStyles(xml))
        return false;
    if (!stringsName.isEmpty() && partData(stringsName, &strings, maxHeldSize)
        && (convertFromUtf16(strings), !parseStrings()))
        return false;
    if (!refusal.isEmpty())
        return false; // a part too large to read

    sheetEntry = entryByName.value(sheetName.toLower(), -1);
    if (sheetEntry < 0 || !partData(sheetName, &sheet, maxHeldSize - strings.size()))
        return false;
    convertFromUtf16(sheet);
    return parseSheet();
}

// The relationship Ids of the workbook's sheets in tab order, and the tab
// its view opens on.
bool XlsxDocument::Private::parseWorkbook(const QByteArray &xml, QStringList *sheetIds, int *activeTab)
{
    QXmlStreamReader reader(xml);
    *activeTab = 0;
    bool viewSeen = false;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes attributes = reader.attributes();
        if (reader.name() == QLatin1String("workbookPr")) {
            const QStringRef value = attributes.value("date1904");
            date1904 = value == QLatin1String("1") || value == QLatin1String("true");
        } else if (reader.name() == QLatin1String("workbookView") && !viewSeen) {
            viewSeen = true;
            *activeTab = attributes.value("activeTab").toInt();
        } else if (reader.name() == QLatin1String("sheet")) {
            QString id = attributes.value(relationshipsNamespace, "id").toString();
            if (id.isEmpty())
                id = attributes.value(strictRelationshipsNamespace, "id").toString();
            sheetIds->append(id);
        }
    }
    return !reader.hasError() && !sheetIds->isEmpty();
}

bool XlsxDocument::Private::parseStyles(const QByteArray &xml)
{
    QHash<int, bool> customDate;
    std::vector<int> formats;
    QXmlStreamReader reader(xml);
    int cellXfsDepth = -1;
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType type = reader.readNext();
        if (type == QXmlStreamReader::EndElement) {
            if (--depth == cellXfsDepth)
                cellXfsDepth = -1;
            continue;
        }
        if (type != QXmlStreamReader::StartElement)
            continue;
        ++depth;
        const QXmlStreamAttributes attributes = reader.attributes();
        if (reader.name() == QLatin1String("numFmt")) {
            customDate.insert(attributes.value("numFmtId").toInt(),
                              isDateFormatCode(attributes.value("formatCode").toString()));
        } else if (reader.name() == QLatin1String("cellXfs")) {
            cellXfsDepth = depth - 1;
        } else if (reader.name() == QLatin1String("xf") && cellXfsDepth >= 0
                   && depth == cellXfsDepth + 2) {
            formats.push_back(attributes.value("numFmtId").toInt());
        }
    }
    if (reader.hasError())
        return false;
    dateStyles.resize(formats.size());
    for (size_t i = 0; i < formats.size(); ++i) {
        const auto custom = customDate.constFind(formats[i]);
        dateStyles[i] = custom != customDate.constEnd() ? *custom : isBuiltInDateFormat(formats[i]);
    }
    return true;
}

bool XlsxDocument::Private::parseStrings()
{
    XmlScanner scanner(strings.constData(), 0, strings.size());
    Token t;
    bool rootSeen = false;
    QList<QByteArray> prefixes;
    while (scanner.next(t)) {
        if (t.kind != Token::Start && t.kind != Token::Empty)
            continue;
        if (!rootSeen) {
            if (!mainPrefixes(scanner, strings.constData(), t, &prefixes))
                return false;
            stringNames = Names(prefixes.first());
            followPrefix(strings.constData(), t, prefixes, &stringNames);
            rootSeen = true;
            continue;
        }
        followPrefix(strings.constData(), t, prefixes, &stringNames);
        Token endTag = t;
        if (t.kind == Token::Start && !scanner.skipElement(&endTag))
            return false;
        if (scanner.nameIs(t, stringNames.si))
            stringSpans.emplace_back(t.end, t.kind == Token::Start ? endTag.begin : t.end);
        if (stringSpans.size() > maxStrings) {
            refusal = QStringLiteral("общих строк больше %1").arg(maxStrings);
            return false;
        }
    }
    return rootSeen && !scanner.failed();
}

bool XlsxDocument::Private::parseSheet()
{
    const char *data = sheet.constData();
    XmlScanner scanner(data, 0, sheet.size());
    Token t;
    bool rootSeen = false;
    bool dataSeen = false;
    QList<QByteArray> prefixes;
    while (!dataSeen && scanner.next(t)) {
        if (t.kind == Token::Start || t.kind == Token::Empty) {
            if (!rootSeen) {
                if (t.kind != Token::Start || !mainPrefixes(scanner, data, t, &prefixes))
                    return false;
                names = Names(prefixes.first());
                followPrefix(data, t, prefixes, &names);
                rootSeen = true;
                continue;
            }
            followPrefix(data, t, prefixes, &names);
            if (scanner.nameIs(t, names.sheetData)) {
                dataSeen = true;
                dataTagBegin = t.begin;
                dataTagEnd = t.end;
                dataAttributesEnd = t.attributesEnd;
                dataEmpty = t.kind == Token::Empty;
                dataBegin = t.end;
            } else if (scanner.nameIs(t, names.dimension)) {
                if (!scanner.attribute(t, "ref", &dimensionBegin, &dimensionEnd))
                    dimensionBegin = dimensionEnd = -1;
            } else if (scanner.nameIs(t, names.col)) {
                const int min = scanner.attribute(t, "min").toInt();
                const int max = scanner.attribute(t, "max").toInt();
                const QByteArray style = scanner.attribute(t, "style");
                if (min > 0 && max >= min && !style.isEmpty() && style != "0")
                    columnStyles.push_back({min, max, style});
            }
            if (t.kind == Token::Start && !scanner.nameIs(t, names.sheetData)
                && !scanner.nameIs(t, names.cols) && !scanner.skipElement())
                return false;
        }
    }
    if (!dataSeen)
        return false;
    rowsEnd = dataBegin;
    // Most cells take 20 bytes of XML or more: reserved, the index is
    // rarely copied as it grows, and takes memory only as far as it is filled.
    cells.reserve(std::min<size_t>(maxCells, size_t(sheet.size() - dataBegin) / 20 + 16));
    preferHugePages(reinterpret_cast<char *>(cells.data()), int(cells.capacity() * sizeof(CellSpan)));

    int previousRow = 0;
    size_t cellCount = 0;
    std::vector<bool> rowSeen(size_t(maxRows) + 1);
    bool done = dataEmpty;
    while (!done && scanner.next(t)) {
        if (t.kind == Token::End) {
            done = true; // </sheetData>
            break;
        }
        if (t.kind != Token::Start && t.kind != Token::Empty)
            continue;
        if (!scanner.nameIs(t, names.row)) {
            if (t.kind == Token::Start && !scanner.skipElement())
                return false;
            continue;
        }
        if (!parseRow(scanner, t, &previousRow, &cellCount, rowSeen))
            return false;
    }
    if (!done || scanner.failed())
        return false;
    std::stable_sort(rowIndex.begin(), rowIndex.end(),
                     [](const std::pair<int, int> &a, const std::pair<int, int> &b) { return a.first < b.first; });
    rowIndex.erase(std::unique(rowIndex.begin(), rowIndex.end(),
                               [](const std::pair<int, int> &a, const std::pair<int, int> &b) { return a.first == b.first; }),
                   rowIndex.end());
    std::stable_sort(strayIndex.begin(), strayIndex.end(),
                     [](const std::pair<qint64, int> &a, const std::pair<qint64, int> &b) { return a.first < b.first; });
    return true;
}

// A row element and its cells, read as openpyxl reads them: a row or a cell
// that lies outside the sheet is skipped, a cell whose reference names
// another row belongs to that row, and the cells of a second element of one
// row join the row's cells.
bool XlsxDocument::Private::parseRow(XmlScanner &scanner, const Token &t, int *previousRow, size_t *cellCount,
                                     std::vector<bool> &rowSeen)
{
    if (rows.size() >= size_t(maxRows)) {
        refusal = QStringLiteral("на листе больше %1 строк").arg(maxRows);
        return false;
    }
    const QByteArray number = scanner.attribute(t, "r");
    const qint64 claimed = number.isNull() ? qint64(*previousRow) + 1 : number.toLongLong();
    *previousRow = int(std::max<qint64>(0, std::min<qint64>(claimed, maxRows + 1)));
    if (claimed < 1 || claimed > maxRows)
        return t.kind == Token::Empty || scanner.skipElement();
    RowSpan row;
    row.begin = t.begin;
    row.firstCell = int(cells.size());
    row.number = int(claimed);
    const bool second = rowSeen[size_t(row.number)];
    rowSeen[size_t(row.number)] = true;
    row.empty = t.kind == Token::Empty;
    row.ordered = true;
    if (row.empty) {
        row.contentBegin = t.attributesEnd;
        row.end = t.end;
        row.cellsEnd = t.end;
    } else {
        row.contentBegin = t.end;
        row.cellsEnd = t.end;
        if (!parseCells(scanner, &row, cellCount, second))
            return false;
    }
    if (!rows.empty() && rows.back().number >= row.number)
        rowsOrdered = false;
    rowsEnd = row.end;
    rowIndex.emplace_back(row.number, int(rows.size()));
    rows.push_back(std::move(row));
    return true;
}

// The cells of a row element up to its end tag, into the cell index: the
// row's own in column order, then those of other rows.
bool XlsxDocument::Private::parseCells(XmlScanner &scanner, RowSpan *row, size_t *cellCount, bool second)
{
    const char *data = sheet.constData();
    int previousColumn = 0;
    bool inOrder = true;
    Token c;
    while (scanner.next(c)) {
        if (c.kind == Token::End) {
            row->end = c.end;
            break;
        }
        if (c.kind != Token::Start && c.kind != Token::Empty)
            continue;
        if (!scanner.nameIs(c, names.c)) {
            if (c.kind == Token::Start && !scanner.skipElement())
                return false;
            continue;
        }
        if (++*cellCount > maxCells) {
            refusal = QStringLiteral("на листе больше %1 ячеек").arg(maxCells);
            return false;
        }
        CellSpan cell;
        cell.begin = c.begin;
        int vb, ve, used = 0;
        qint64 cellRow = 0;
        if (scanner.attribute(c, "r", &vb, &ve)) {
            cell.column = parseColumnLetters(data + vb, ve - vb, &used);
            for (int i = vb + used; i < ve && data[i] >= '0' && data[i] <= '9' && cellRow <= maxRows; ++i)
                cellRow = cellRow * 10 + (data[i] - '0');
        }
        if (used == 0)
            cell.column = previousColumn + 1;
        previousColumn = std::min(cell.column, maxColumns + 1);
        if (used == 0 || cellRow == 0 || used == ve - vb)
            cellRow = row->number;
        cell.end = c.end;
        if (c.kind == Token::Start) {
            cell.end = fastCellEnd(sheet, c.end, names.c);
            Token endTag;
            if (cell.end >= 0)
                scanner.setPosition(cell.end);
            else if (scanner.skipElement(&endTag))
                cell.end = endTag.end;
            else
                return false;
        }
        row->cellsEnd = cell.end;
        if (cell.column < 1 || cell.column > maxColumns || cellRow < 1 || cellRow > maxRows) {
            inOrder = false; // outside the sheet: left where it stands
            continue;
        }
        if (second || cellRow != row->number)
            cell.row = int(cellRow);
        if (!cells.empty() && int(cells.size()) > row->firstCell
            && (cell.row != 0 || cells.back().row != 0 || cells.back().column > cell.column))
            inOrder = false;
        cells.push_back(cell);
    }
    if (row->end <= row->contentBegin)
        return false; // no end tag
    // Cells go to the index in column order, those of other rows last.
    const auto first = cells.begin() + row->firstCell;
    const auto byColumn = [](const CellSpan &a, const CellSpan &b) {
        return (a.row != 0) != (b.row != 0) ? b.row != 0 : a.column < b.column;
    };
    row->cellCount = int(std::count_if(first, cells.end(), [](const CellSpan &cell) { return cell.row == 0; }));
    row->strayCount = int(cells.size()) - row->firstCell - row->cellCount;
    row->ordered = inOrder && row->strayCount == 0;
    if (!row->ordered)
        std::stable_sort(first, cells.end(), byColumn);
    for (int i = row->firstCell + row->cellCount; i < int(cells.size()); ++i)
        strayIndex.emplace_back(cellKey(cells[size_t(i)].row, cells[size_t(i)].column), i);
    return true;
}

const RowSpan *XlsxDocument::Private::findRow(int number) const
{
    const auto it = std::lower_bound(rowIndex.begin(), rowIndex.end(), number,
                                     [](const std::pair<int, int> &a, int n) { return a.first < n; });
    if (it == rowIndex.end() || it->first != number)
        return nullptr;
    return &rows[size_t(it->second)];
}

const CellSpan *XlsxDocument::Private::findCell(const RowSpan &row, int column) const
{
    const CellSpan *end = cellsEnd(row);
    const CellSpan *it = std::lower_bound(cellsBegin(row), end, column,
                                          [](const CellSpan &a, int n) { return a.column < n; });
    if (it == end || it->column != column)
        return nullptr;
    return it;
}

const CellSpan *XlsxDocument::Private::findAnyCell(int row, int column) const
{
    if (const RowSpan *span = findRow(row)) {
        if (const CellSpan *cell = findCell(*span, column))
            return cell;
    }
    const qint64 key = cellKey(row, column);
    const auto it = std::upper_bound(strayIndex.begin(), strayIndex.end(), key,
                                     [](qint64 k, const std::pair<qint64, int> &a) { return k < a.first; });
    if (it == strayIndex.begin() || (it - 1)->first != key)
        return nullptr;
    return &cells[size_t((it - 1)->second)];
}

QString XlsxDocument::Private::sharedString(int index) const
{
    if (index < 0 || size_t(index) >= stringSpans.size())
        return QString();
    if (decoded.empty()) {
        decodedStrings.resize(stringSpans.size());
        decoded.resize(stringSpans.size());
    }
    if (decoded[size_t(index)])
        return decodedStrings[size_t(index)];
    const auto &span = stringSpans[size_t(index)];
    XmlScanner scanner(strings.constData(), span.first, span.second);
    TextCollector collector(scanner, strings.constData());
    collectText(scanner, stringNames, collector, false);
    QString text = collector.text();
    // Kept one character longer than a cell may hold, so that a read tells
    // the text was cut; within a bound, since every string may be read.
    if (text.size() > maxCellText)
        text.truncate(maxCellText + 1);
    if (decodedSize + text.size() <= maxDecodedSize) {
        decodedSize += text.size();
        decodedStrings[size_t(index)] = text;
        decoded[size_t(index)] = true;
    }
    return text;
}

QVariant XlsxDocument::Private::numberValue(const QByteArray &text, int style) const
{
    const QByteArray number = text.trimmed();
    const bool isDate = style >= 0 && size_t(style) < dateStyles.size() && dateStyles[size_t(style)];
    const bool fraction = number.contains('.') || number.contains('e') || number.contains('E');
    bool ok = false;
    if (!fraction) {
        const qlonglong integer = number.toLongLong(&ok);
        if (ok)
            return isDate ? dateFromSerial(double(integer), date1904) : QVariant(integer);
    }
    // Beyond 64 bits, with a fraction or an exponent, "inf" or "nan".
    const double value = number.toDouble(&ok);
    if (!ok)
        return QString::fromUtf8(text);
    if (isDate)
        return dateFromSerial(value, date1904);
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 9007199254740992.0)
        return qlonglong(value);
    return value;
}

QVariant XlsxDocument::Private::cellValue(int begin, int end) const
{
    const char *data = sheet.constData();
    XmlScanner scanner(data, begin, end);
    Token c;
    if (!scanner.next(c) || c.kind == Token::Empty)
        return QVariant();
    int typeBegin = 0, typeEnd = 0;
    scanner.attribute(c, "t", &typeBegin, &typeEnd);
    const QByteArray type = QByteArray::fromRawData(data + typeBegin, typeEnd - typeBegin);
    int style = 0;
    int styleBegin, styleEnd;
    if (scanner.attribute(c, "s", &styleBegin, &styleEnd)) {
        for (int i = styleBegin; i < styleEnd && data[i] >= '0' && data[i] <= '9' && style < 1000000; ++i)
            style = style * 10 + (data[i] - '0');
    }

    TextCollector value(scanner, data);
    bool hasValue = false;
    TextCollector inlineText(scanner, data);
    bool hasInline = false;
    Token t;
    while (scanner.next(t) && t.kind != Token::End) {
        if (t.kind != Token::Start)
            continue;
        if (scanner.nameIs(t, names.v)) {
            hasValue = collectText(scanner, names, value, true);
        } else if (scanner.nameIs(t, names.is)) {
            hasInline = collectText(scanner, names, inlineText, false);
        } else if (!scanner.skipElement()) {
            break;
        }
    }
    if (type == "inlineStr")
        return hasInline ? QVariant(inlineText.text()) : QVariant();
    if (!hasValue || value.isEmpty())
        return QVariant();
    // A view into the sheet: trimmed() of a temporary one would cut the
    // sheet's own bytes.
    const QByteArray bytes = value.bytes();
    if (type == "s") {
        bool ok = false;
        const int index = bytes.trimmed().toInt(&ok);
        if (!ok || index < 0 || size_t(index) >= stringSpans.size())
            return QVariant();
        return sharedString(index);
    }
    if (type == "b")
        return bytes.trimmed().toInt() != 0;
    if (type == "str" || type == "e")
        return value.text();
    if (type == "d") {
        const QString iso = value.text().trimmed();
        if (!iso.contains('T'))
            return QDate::fromString(iso, Qt::ISODate);
        const QDateTime dateTime = QDateTime::fromString(iso, Qt::ISODate);
        return dateTime.isValid() ? QVariant(dateTime) : QVariant(iso);
    }
    return numberValue(bytes, style);
}

QByteArray XlsxDocument::Private::styleFor(int row, int column) const
{
    const RowSpan *span = findRow(row);
    if (span) {
        if (const CellSpan *cell = findCell(*span, column)) {
            XmlScanner scanner(sheet.constData(), cell->begin, cell->end);
            Token c;
            if (scanner.next(c))
                return scanner.attribute(c, "s");
        }
        XmlScanner scanner(sheet.constData(), span->begin, span->end);
        Token r;
        if (scanner.next(r)) {
            const QByteArray custom = scanner.attribute(r, "customFormat");
            if (custom == "1" || custom == "true")
                return scanner.attribute(r, "s");
        }
    }
    for (const ColumnStyle &style : columnStyles) {
        if (column >= style.min && column <= style.max)
            return style.style;
    }
    return QByteArray();
}

void XlsxDocument::Private::appendCell(QByteArray &out, int row, int column, const NewCell &cell) const
{
    // Written through a pointer into room for the longest form of the cell.
    const int size = out.size();
    out.resize(size + 80 + 3 * names.c.size() + names.is.size() * 2 + names.t.size() * 2
               + cell.style.size() * maxEscapedAttributeByte + cell.text.size() * maxEscapedUnit);
    char *p = out.data() + size;
    auto put = [&p](const char *text, int length) {
        std::memcpy(p, text, size_t(length));
        p += length;
    };
    auto putName = [&](const QByteArray &name) { put(name.constData(), name.size()); };
    *p++ = '<';
    putName(names.c);
    put(" r=\"", 4);
    char digits[16];
    int i = sizeof digits;
    for (int n = row; n > 0 || i == int(sizeof digits); n /= 10)
        digits[--i] = char('0' + n % 10);
    for (int c = column; c > 0; c = (c - 1) / 26)
        digits[--i] = char('A' + (c - 1) % 26);
    put(digits + i, int(sizeof digits) - i);
    *p++ = '"';
    if (!cell.style.isEmpty()) {
        put(" s=\"", 4);
        p = writeEscapedAttribute(p, cell.style);
        *p++ = '"';
    }
    if (cell.text.isEmpty()) {
        put("/>", 2);
    } else {
        put(" t=\"inlineStr\"><", 16);
        putName(names.is);
        put("><", 2);
        putName(names.t);
        if (isSpaceChar(cell.text.front().unicode()) || isSpaceChar(cell.text.back().unicode()))
            put(" xml:space=\"preserve\"", 21);
        *p++ = '>';
        p = writeEscaped(p, cell.text);
        put("</", 2);
        putName(names.t);
        put("></", 3);
        putName(names.is);
        put("></", 3);
        putName(names.c);
        *p++ = '>';
    }
    out.resize(int(p - out.constData()));
}

void XlsxDocument::Private::appendNewRow(QByteArray &out, int number, const std::map<int, NewCell> &cells) const
{
    out += '<';
    out += names.row;
    out += " r=\"";
    appendNumber(out, number);
    out += "\">";
    for (const auto &cell : cells)
        appendCell(out, number, cell.first, cell.second);
    out += "</";
    out += names.row;
    out += '>';
}

void XlsxDocument::Private::appendRow(QByteArray &out, const RowSpan &row, const std::map<int, NewCell> *written,
                                      const std::map<int, QByteArray> *rewrites) const
{
    static const std::map<int, NewCell> noCells;
    static const std::map<int, QByteArray> noRewrites;
    written = written ? written : &noCells;
    rewrites = rewrites ? rewrites : &noRewrites;
    const char *data = sheet.constData();
    out.append(data + row.begin, row.contentBegin - row.begin);
    if (row.empty)
        out += '>';
    // Cells go out in column order; what stands between them is kept only
    // where the XML had them in that order.
    int position = row.contentBegin;
    auto edit = written->begin();
    for (const CellSpan *cell = cellsBegin(row); cell != cellsEnd(row); ++cell) {
        if (row.ordered)
            out.append(data + position, cell->begin - position);
        for (; edit != written->end() && edit->first < cell->column; ++edit)
            appendCell(out, row.number, edit->first, edit->second);
        if (edit != written->end() && edit->first == cell->column) {
            appendCell(out, row.number, edit->first, edit->second);
            ++edit;
        } else {
            const auto rewrite = rewrites->find(cell->column);
            if (rewrite != rewrites->end())
                out += rewrite->second;
            else
                out.append(data + cell->begin, cell->end - cell->begin);
        }
        position = cell->end;
    }
    for (; edit != written->end(); ++edit)
        appendCell(out, row.number, edit->first, edit->second);
    for (const CellSpan *cell = cellsEnd(row); cell != cellsEnd(row) + row.strayCount; ++cell)
        out.append(data + cell->begin, cell->end - cell->begin);
    if (row.empty) {
        out += "</";
        out += names.row;
        out += '>';
    } else {
        out.append(data + row.cellsEnd, row.end - row.cellsEnd);
    }
}

QByteArray XlsxDocument::Private::dimensionRef() const
{
    int top = maxRows + 1, left = maxColumns + 1, bottom = 0, right = 0;
    auto include = [&](int row, int column) {
        top = std::min(top, row);
        bottom = std::max(bottom, row);
        left = std::min(left, column);
        right = std::max(right, column);
    };
    const QString ref = QString::fromUtf8(sheet.mid(dimensionBegin, dimensionEnd - dimensionBegin));
    for (const QString &corner : ref.split(':')) {
        int row, column;
        if (!XlsxDocument::parseAddress(corner, &row, &column))
            return QByteArray();
        include(row, column);
    }
    for (const auto &row : edits) {
        if (!row.second.empty()) {
            include(row.first, row.second.begin()->first);
            include(row.first, row.second.rbegin()->first);
        }
    }
    QByteArray out;
    appendColumnName(out, left);
    appendNumber(out, top);
    if (bottom != top || right != left) {
        out += ':';
        appendColumnName(out, right);
        appendNumber(out, bottom);
    }
    return out;
}

QByteArray XlsxDocument::Private::buildSheet(const CellRewrites &rewrites) const
{
    if (edits.empty() && rewrites.empty())
        return sheet;
    const char *data = sheet.constData();
    // Room for the usual size of every written cell (Cyrillic text takes two
    // bytes a character), in large pages: the sheet is written once.
    qint64 room = sheet.size();
    for (const auto &row : edits) {
        room += 32;
        for (const auto &cell : row.second)
            room += 48 + cell.second.style.size() + 2 * cell.second.text.size();
    }
    QByteArray out;
    out.reserve(int(std::min<qint64>(room, std::numeric_limits<int>::max() / 2)));
    preferHugePages(out.data(), out.capacity());

    const int head = dataEmpty ? dataTagBegin : dataBegin;
    const QByteArray ref = dimensionBegin >= 0 ? dimensionRef() : QByteArray();
    if (!ref.isEmpty() && dimensionEnd <= head) {
        out.append(data, dimensionBegin);
        out += ref;
        out.append(data + dimensionEnd, head - dimensionEnd);
    } else {
        out.append(data, head);
    }
    if (dataEmpty) {
        out.append(data + dataTagBegin, dataAttributesEnd - dataTagBegin);
        out += '>';
    }

    // Rows go out in ascending order; what stands between them is kept only
    // where the XML had them in that order.
    std::vector<int> order(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        order[i] = int(i);
    if (!rowsOrdered)
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return rows[size_t(a)].number < rows[size_t(b)].number; });
    int position = dataBegin;
    auto pending = edits.begin();
    auto appendNewRowsBefore = [&](int number) {
        for (; pending != edits.end() && pending->first < number; ++pending) {
            if (!findRow(pending->first))
                appendNewRow(out, pending->first, pending->second);
        }
    };
    for (const int index : order) {
        const RowSpan &row = rows[size_t(index)];
        if (rowsOrdered)
            out.append(data + position, row.begin - position);
        appendNewRowsBefore(row.number);
        const bool first = findRow(row.number) == &row;
        const auto edit = first ? edits.find(row.number) : edits.end();
        const auto rewrite = first ? rewrites.find(row.number) : rewrites.end();
        if (edit != edits.end() || rewrite != rewrites.end())
            appendRow(out, row, edit != edits.end() ? &edit->second : nullptr,
                      rewrite != rewrites.end() ? &rewrite->second : nullptr);
        else
            out.append(data + row.begin, row.end - row.begin);
        position = row.end;
    }
    appendNewRowsBefore(maxRows + 1);
    position = rowsEnd;
    if (dataEmpty) {
        out += "</";
        out += names.sheetData;
        out += '>';
        position = dataTagEnd;
    }
    out.append(data + position, sheet.size() - position);
    return out;
}

// True when the built sheet gives every cell that was read and neither
// written nor rewritten exactly as it stood: a damaged sheet that the build
// would change is not saved.
bool XlsxDocument::Private::keepsCellsRead(const QByteArray &built, const CellRewrites &rewrites) const
{
    // Rows copied whole and rows rebuilt from cells in column order keep
    // every cell: a written one never comes between a cell and the one it
    // takes its column from. Only reordered rows or cells need the check.
    auto rebuiltInOrder = [this](const auto &byRow) {
        return std::all_of(byRow.begin(), byRow.end(), [this](const auto &row) {
            const RowSpan *span = findRow(row.first);
            return !span || span->ordered;
        });
    };
    if (rowsOrdered && rebuiltInOrder(edits) && rebuiltInOrder(rewrites))
        return true;
    Private saved;
    saved.sheet = built;
    if (!saved.parseSheet())
        return false;
    auto changed = [](const auto &byRow, int row, int column) {
        const auto cells = byRow.find(row);
        return cells != byRow.end() && cells->second.count(column) != 0;
    };
    auto kept = [&](int row, const CellSpan &cell) {
        if (findAnyCell(row, cell.column) != &cell || changed(edits, row, cell.column)
            || changed(rewrites, row, cell.column))
            return true; // not the one read, or not to be kept
        const CellSpan *now = saved.findAnyCell(row, cell.column);
        return now && now->end - now->begin == cell.end - cell.begin
            && std::memcmp(built.constData() + now->begin, sheet.constData() + cell.begin,
                           size_t(cell.end - cell.begin)) == 0;
    };
    for (const RowSpan &row : rows) {
        for (const CellSpan *cell = cellsBegin(row); cell != cellsEnd(row) + row.strayCount; ++cell) {
            if (!kept(cell->row ? cell->row : row.number, *cell))
                return false;
        }
    }
    return true;
}

// A formula written over goes out of the calculation chain; the master of a
// shared formula leaves its group a formula to compute with.
void XlsxDocument::Private::noteReplacedFormula(const CellSpan &cell, int row)
{
    XmlScanner scanner(sheet.constData(), cell.begin, cell.end);
    Token t;
    if (!scanner.next(t) || t.kind != Token::Start)
        return;
    while (scanner.next(t) && t.kind != Token::End) {
        if (t.kind != Token::Start && t.kind != Token::Empty)
            continue;
        if (!scanner.nameIs(t, names.f)) {
            if (t.kind == Token::Start && !scanner.skipElement())
                return;
            continue;
        }
        formulaReplaced = true;
        const QStringList ref = QString::fromUtf8(scanner.attribute(t, "ref")).split(':');
        SharedMaster master;
        master.row = row;
        master.column = cell.column;
        master.index = scanner.attribute(t, "si");
        if (t.kind != Token::Start || scanner.attribute(t, "t") != "shared" || master.index.isEmpty()
            || !XlsxDocument::parseAddress(ref.first(), &master.top, &master.left)
            || !XlsxDocument::parseAddress(ref.last(), &master.bottom, &master.right))
            return;
        TextCollector text(scanner, sheet.constData());
        if (!collectText(scanner, names, text, true) || text.isEmpty())
            return;
        master.formula = text.text();
        sharedMasters.push_back(master);
        return;
    }
}

// The cells of the groups whose master was written over, each with a formula
// of its own in place of its reference to the master's. One walk over the
// cells, whatever the masters' ranges.
CellRewrites XlsxDocument::Private::sharedFormulaRewrites() const
{
    CellRewrites rewrites;
    if (sharedMasters.empty())
        return rewrites;
    // One master to a group: the first in the sheet of those written over.
    QHash<QByteArray, const SharedMaster *> masters;
    for (const SharedMaster &master : sharedMasters) {
        const SharedMaster *&known = masters[master.index];
        if (!known || std::make_pair(master.row, master.column) < std::make_pair(known->row, known->column))
            known = &master;
    }
    const QByteArray formulaTag = '<' + names.f;
    for (const auto &entry : rowIndex) {
        const RowSpan &span = rows[size_t(entry.second)];
        const auto edited = edits.find(span.number);
        for (const CellSpan *cell = cellsBegin(span); cell != cellsEnd(span); ++cell) {
            const QByteArray xml = QByteArray::fromRawData(sheet.constData() + cell->begin, cell->end - cell->begin);
            if (!xml.contains(formulaTag) || (edited != edits.end() && edited->second.count(cell->column)))
                continue;
            QByteArray rewritten;
            if (sharedFormulaCell(*cell, span.number, masters, &rewritten))
                rewrites[span.number][cell->column] = rewritten;
        }
    }
    return rewrites;
}

// The cell with a formula of its own when it refers to the group of a master
// written over whose range holds it.
bool XlsxDocument::Private::sharedFormulaCell(const CellSpan &cell, int row,
                                              const QHash<QByteArray, const SharedMaster *> &masters,
                                              QByteArray *xml) const
{
    const char *data = sheet.constData();
    XmlScanner scanner(data, cell.begin, cell.end);
    Token t;
    if (!scanner.next(t) || t.kind != Token::Start)
        return false;
    while (scanner.next(t) && t.kind != Token::End) {
        if (t.kind != Token::Start && t.kind != Token::Empty)
            continue;
        Token endTag = t;
        if (t.kind == Token::Start && !scanner.skipElement(&endTag))
            return false;
        if (!scanner.nameIs(t, names.f))
            continue;
        if (scanner.attribute(t, "t") != "shared" || !scanner.attribute(t, "ref").isNull())
            return false;
        const SharedMaster *master = masters.value(scanner.attribute(t, "si"));
        if (!master || row < master->top || row > master->bottom || cell.column < master->left
            || cell.column > master->right)
            return false;
        *xml = QByteArray(data + cell.begin, t.begin - cell.begin);
        *xml += '<' + names.f + '>';
        appendEscaped(*xml, shiftFormula(master->formula, row - master->row, cell.column - master->column));
        *xml += "</" + names.f + '>';
        xml->append(data + endTag.end, cell.end - endTag.end);
        return true;
    }
    return false;
}

// Every entry of the package into the zip: the parts changed as given, the
// sheet as built, the others as they were stored.
bool XlsxDocument::Private::writeEntries(QuaZip &zip, const QHash<int, QByteArray> &changed, int dropped,
                                         bool sheetChanged, const QByteArray &sheetXml) const
{
    for (size_t i = 0; i < entries.size(); ++i) {
        if (int(i) == dropped)
            continue;
        const Entry &entry = entries[i];
        QuaZipNewInfo info(entry.info);
        QuaZipFile part(&zip);
        bool ok;
        const auto replacement = changed.constFind(int(i));
        if (entry.generated || replacement != changed.constEnd() || (int(i) == sheetEntry && sheetChanged)) {
            const QByteArray data = int(i) == sheetEntry && sheetChanged ? sheetXml
                : replacement != changed.constEnd()                     ? *replacement
                                                                        : entry.raw;
            ok = part.open(QIODevice::WriteOnly, info, nullptr, 0, Z_DEFLATED, Z_BEST_SPEED)
                && part.write(data) == data.size();
        } else {
            info.uncompressedSize = ulong(entry.info.uncompressedSize);
            ok = part.open(QIODevice::WriteOnly, info, nullptr, entry.info.crc, entry.method, entry.level, true)
                && part.write(entry.raw) == entry.raw.size();
        }
        part.close();
        if (!ok || part.getZipError() != ZIP_OK)
            return false;
    }
    return true;
}

XlsxDocument::XlsxDocument()
    : d(new Private)
{
    d->makeEmpty();
}

XlsxDocument::XlsxDocument(const QString &path)
    : d(new Private)
{
    d->loaded = d->load(path);
    if (!d->loaded)
        d->makeEmpty();
}

XlsxDocument::~XlsxDocument() = default;

bool XlsxDocument::isLoaded() const
{
    return d->loaded;
}

bool XlsxDocument::isRefused() const
{
    return !d->loaded && !d->refusal.isEmpty();
}

QString XlsxDocument::errorString() const
{
    return d->error;
}

bool XlsxDocument::parseAddress(const QString &address, int *row, int *column)
{
    const QByteArray text = address.toLatin1();
    if (text.size() != address.size())
        return false;
    int used = 0;
    const int c = parseColumnLetters(text.constData(), text.size(), &used);
    if (used == 0 || used > 3 || c > maxColumns || used == text.size())
        return false;
    qint64 r = 0;
    for (int i = used; i < text.size(); ++i) {
        const char digit = text.at(i);
        if (digit < '0' || digit > '9')
            return false;
        r = r * 10 + (digit - '0');
        if (r > maxRows)
            return false;
    }
    if (r < 1)
        return false;
    if (row)
        *row = int(r);
    if (column)
        *column = c;
    return true;
}

QString XlsxDocument::columnName(int column)
{
    if (column < 1 || column > maxColumns)
        return QString();
    QByteArray name;
    appendColumnName(name, column);
    return QString::fromLatin1(name);
}

QVariant XlsxDocument::read(const QString &address) const
{
    int row, column;
    if (!parseAddress(address, &row, &column))
        return QVariant();
    return read(row, column);
}

QVariant XlsxDocument::read(int row, int column) const
{
    return read(row, column, nullptr);
}

QVariant XlsxDocument::read(int row, int column, bool *cut) const
{
    if (cut)
        *cut = false;
    if (row < 1 || row > maxRows || column < 1 || column > maxColumns)
        return QVariant();
    QVariant value;
    const auto edit = d->edits.find(row);
    const auto written = edit != d->edits.end() ? edit->second.find(column) : std::map<int, NewCell>::const_iterator();
    if (edit != d->edits.end() && written != edit->second.end()) {
        if (!written->second.text.isEmpty())
            value = written->second.text;
    } else if (const CellSpan *cell = d->findAnyCell(row, column)) {
        value = d->cellValue(cell->begin, cell->end);
    }
    if (value.userType() == QMetaType::QString && value.toString().size() > maxCellText) {
        value = cutText(value.toString());
        if (cut)
            *cut = true;
    }
    return value;
}

int XlsxDocument::lastRow() const
{
    int stored = d->rowIndex.empty() ? 0 : d->rowIndex.back().first;
    if (!d->strayIndex.empty())
        stored = std::max(stored, int(d->strayIndex.back().first / (maxColumns + 1)));
    const int written = d->edits.empty() ? 0 : d->edits.rbegin()->first;
    return std::max(stored, written);
}

bool XlsxDocument::write(const QString &address, const QString &text)
{
    int row, column;
    return parseAddress(address, &row, &column) && write(row, column, text);
}

bool XlsxDocument::write(int row, int column, const QString &text)
{
    if (row < 1 || row > maxRows || column < 1 || column > maxColumns || d->sheetEntry < 0)
        return false;
    std::map<int, NewCell> &cells = d->edits[row];
    const auto cell = cells.find(column);
    if (cell != cells.end()) {
        cell->second.text = text;
        return true;
    }
    cells.emplace(column, NewCell{d->styleFor(row, column), text});
    if (const RowSpan *span = d->findRow(row)) {
        if (const CellSpan *original = d->findCell(*span, column))
            d->noteReplacedFormula(*original, row);
    }
    return true;
}

bool XlsxDocument::saveAs(const QString &path)
{
    QHash<int, QByteArray> changed;
    int dropped = -1;
    if (d->formulaReplaced && !d->calcChainName.isEmpty()) {
        dropped = d->entryByName.value(d->calcChainName.toLower(), -1);
        const QString partName = '/' + d->calcChainName;
        QByteArray xml;
        const int types = d->entryByName.value("[content_types].xml", -1);
        if (d->partData("[Content_Types].xml", &xml))
            changed.insert(types, withoutElements(xml, "Override", "PartName", [&](const QString &name) {
                return name.compare(partName, Qt::CaseInsensitive) == 0;
            }));
        const int rels = d->entryByName.value(d->workbookRelsName.toLower(), -1);
        if (d->partData(d->workbookRelsName, &xml))
            changed.insert(rels, withoutElements(xml, "Relationship", "Type", [](const QString &type) {
                return type.endsWith("/calcChain");
            }));
    }
    const CellRewrites rewrites = d->sharedFormulaRewrites();
    const bool sheetChanged = !d->edits.empty() || !rewrites.empty();
    const QByteArray sheetXml = sheetChanged ? d->buildSheet(rewrites) : QByteArray();
    if (sheetChanged && (!isWellFormed(sheetXml) || !d->keepsCellsRead(sheetXml, rewrites))) {
        d->error = QStringLiteral("Не удалось собрать книгу Excel: лист получился бы испорченным");
        return false;
    }
    if (sheetChanged && qint64(sheetXml.size()) + d->strings.size() > maxHeldSize) {
        d->error = QStringLiteral("Книга Excel не сохранена: лист и общие строки заняли бы больше %1 МБ, "
                                  "а такую книгу не прочитать обратно")
                       .arg(maxHeldSize / (1024 * 1024));
        return false;
    }
    // Written straight into the file: a copy of the whole package would
    // stand beside the sheet in the memory.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        d->error = QStringLiteral("Не удалось сохранить файл %1: %2").arg(path, file.errorString());
        return false;
    }
    SaveFileWriter device(&file);
    device.open(QIODevice::WriteOnly);
    QString failure = QStringLiteral("Не удалось собрать книгу Excel");
    bool ok = false;
    {
        QuaZip zip(&device);
        ok = zip.open(QuaZip::mdCreate) && d->writeEntries(zip, changed, dropped, sheetChanged, sheetXml);
        zip.close();
        ok = ok && zip.getZipError() == ZIP_OK;
    }
    if (ok && !file.commit())
        failure = QStringLiteral("Не удалось сохранить файл %1: %2").arg(path, file.errorString());
    else if (ok)
        return true;
    file.cancelWriting();
    d->error = failure;
    return false;
}
