/*
 * Converts cell text and cell addresses between their XML form in worksheet parts and Qt strings.
 * Reading decodes Excel's _xHHHH_ escapes and drops control characters, taking a fast path when
 * neither appears; writing escapes text and attribute values for XML. The write functions fill a
 * caller's buffer and return its new end, and the append functions first size a QByteArray for the
 * worst case and then shrink it to what was written.
 */
#include "core/xlsx/xlsxtext.h"

#include "core/base/utf8.h"
#include "core/xlsx/xlsxlimits.h"

#include <algorithm>
#include <cstring>

namespace {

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
    // Needs seven units from i, so s[i + 6] must lie inside the text; "_x0041_" gives 0x41.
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

} // namespace

int XlsxText::parseColumnLetters(const char *s, int n, int *used)
{
    int column = 0;
    int i = 0;
    // At most four letters are read, so a long run of letters stops early; parseCellAddress then
    // refuses more than three. "AB" gives 1 * 26 + 2 = 28.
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

char *XlsxText::writeNumber(char *p, int n)
{
    char buffer[12];
    int i = sizeof buffer;
    // A do-while, so zero still writes the single digit "0"; digits are made from the right end of
    // the buffer and copied out in order.
    do {
        buffer[--i] = char('0' + n % 10);
        n /= 10;
    } while (n > 0);
    const int length = int(sizeof buffer) - i;
    std::memcpy(p, buffer + i, size_t(length));
    return p + length;
}

char *XlsxText::writeColumnName(char *p, int column)
{
    char buffer[4];
    int i = sizeof buffer;
    while (column > 0 && i > 0) {
        // Letters have no zero digit, hence the column - 1: 28 gives (27 % 26) = 1, 'B', then 27 /
        // 26 = 1 gives 'A', so "AB". At most four letters are kept.
        const int digit = (column - 1) % 26;
        buffer[--i] = char('A' + digit);
        column = (column - 1) / 26;
    }
    const int length = int(sizeof buffer) - i;
    std::memcpy(p, buffer + i, size_t(length));
    return p + length;
}

void XlsxText::appendNumber(QByteArray &out, int n)
{
    char buffer[12];
    out.append(buffer, int(writeNumber(buffer, n) - buffer));
}

void XlsxText::appendColumnName(QByteArray &out, int column)
{
    char buffer[4];
    out.append(buffer, int(writeColumnName(buffer, column) - buffer));
}

bool XlsxText::parseCellAddress(const QString &address, int *row, int *column)
{
    const QByteArray text = address.toLatin1();
    if (text.size() != address.size())
        return false;
    int used = 0;
    const int c = parseColumnLetters(text.constData(), text.size(), &used);
    // Refuses an address with no letters, more than three letters, a column past maxColumns, or no
    // row digits after the letters.
    if (used == 0 || used > 3 || c > XlsxLimits::maxColumns || used == text.size())
        return false;
    qint64 r = 0;
    for (int i = used; i < text.size(); ++i) {
        const char digit = text.at(i);
        if (digit < '0' || digit > '9')
            return false;
        r = r * 10 + (digit - '0');
        // Checked after each digit, so a long run of digits is refused before r can overflow.
        if (r > XlsxLimits::maxRows)
            return false;
    }
    // A row of zero, as in "A0", is refused.
    if (r < 1)
        return false;
    if (row)
        *row = int(r);
    if (column)
        *column = c;
    return true;
}

QString XlsxText::columnName(int column)
{
    if (column < 1 || column > XlsxLimits::maxColumns)
        return QString();
    QByteArray name;
    appendColumnName(name, column);
    return QString::fromLatin1(name);
}

namespace {

// Whether the text, in UTF-8 bytes or UTF-16 units, holds neither an
// escape nor a control character to leave out.
template<typename Unit>
bool isPlainCellText(const Unit *s, int n)
{
    for (int i = 0; i < n; ++i) {
        const uint c = s[i];
        // A control character other than tab, LF or CR, or any "_x" that might begin an escape,
        // sends the text to the slower unescaping pass; UTF-8 bytes from 0x80 up are never below
        // 0x20 and pass.
        if (c < 0x20 ? c != '\t' && c != '\n' && c != '\r' : c == '_' && i + 1 < n && s[i + 1] == 'x')
            return false;
    }
    return true;
}

QString unescapedCellText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    const ushort *u = text.utf16();
    const int size = text.size();
    for (int i = 0; i < size; ++i) {
        const int code = excelEscape(u, size, i);
        if (code >= 0) {
            // Skips the rest of the escape; the loop's ++i then passes its closing '_'. An escape
            // of code 0 yields nothing.
            i += 6;
            if (code != 0)
                out += QChar(ushort(code));
        } else if (u[i] >= 0x20 || u[i] == '\t' || u[i] == '\n' || u[i] == '\r') {
            out += QChar(u[i]);
        }
    }
    return out;
}

} // namespace

QString XlsxText::cellString(const char *s, int n)
{
    // Tested on the raw bytes, so plain text is decoded once and returned without a second pass.
    const bool plain = isPlainCellText(reinterpret_cast<const uchar *>(s), n);
    const QString text = QString::fromUtf8(s, n);
    return plain ? text : unescapedCellText(text);
}

QString XlsxText::cellString(const QString &text)
{
    return isPlainCellText(text.utf16(), text.size()) ? text : unescapedCellText(text);
}

char *XlsxText::writeEscaped(char *p, const QString &text)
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
            // Written as a reference because an XML reader would otherwise turn a bare CR into LF.
            case '\r': put("&#13;", 5); break;
            case '_':
                // A literal escape is written escaped, so that Excel shows it as typed.
                if (excelEscape(s, n, i) >= 0)
                    put("_x005F_", 7);
                else
                    *p++ = '_';
                break;
            default:
                // Other control characters are left out, as XML 1.0 cannot hold them.
                if (c >= 0x20 || c == '\t' || c == '\n')
                    *p++ = char(c);
            }
        } else if (!QChar::isSurrogate(c) && c < 0xFFFE) {
            p = Utf8::write(c, p);
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(s[i + 1])) {
            p = Utf8::write(QChar::surrogateToUcs4(ushort(c), s[i + 1]), p);
            ++i;
        }
        // a lone surrogate, U+FFFE and U+FFFF are no characters of XML 1.0
    }
    return p;
}

char *XlsxText::writeEscapedAttribute(char *p, const QByteArray &value)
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
            // Bytes from 0x80 up are copied unchanged, so value must already be UTF-8; tab, LF and
            // CR go out as references above so that attribute normalization keeps them.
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

QString XlsxText::cutText(const QString &text)
{
    int size = std::min(text.size(), XlsxLimits::maxCellText);
    // If the limit falls just after the first half of a surrogate pair, that half is cut too, so
    // no lone surrogate is returned.
    if (size > 0 && text.at(size - 1).isHighSurrogate())
        --size;
    return text.left(size);
}

void XlsxText::appendEscaped(QByteArray &out, const QString &text)
{
    const int size = out.size();
    // Reserves the most one unit can become for every unit, at least 7 bytes for an escaped '_';
    // the second resize trims to what was written.
    out.resize(size + text.size() * maxEscapedUnit);
    out.resize(int(writeEscaped(out.data() + size, text) - out.constData()));
}
