/*
 * A forward-only tokenizer: pos moves through d up to end, and next() classifies one token at a
 * time by the bytes after '<'. Any unterminated construct sets bad, after which next() keeps
 * returning false. Tokens are only offsets into d, so the attribute helpers re-read a start tag's
 * bytes between nameEnd and attributesEnd. decode and decodeAscii share resolveReferences, which
 * resolves numeric references and the five predefined entities and turns CR and CRLF into LF.
 * decode writes UTF-8 and decodeAscii UTF-16 units.
 */
#include "core/xlsx/xmlscanner.h"

#include "core/base/utf8.h"
#include "core/xlsx/xlsxtext.h"

#include <algorithm>
#include <cstring>

namespace {

inline bool isSpace(char c)
{
    return XlsxText::isSpaceChar(uchar(c));
}

// The characters XML 1.0 can hold; a reference to any other one is dropped.
bool isXmlChar(uint code)
{
    // Surrogates, U+FFFE, U+FFFF and controls other than tab, LF and CR are excluded, so "&#0;"
    // resolves to nothing.
    return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF)
        || (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

// The character reference whose text follows "&#" at s ("65;", "x41;"):
// the length of that text through its ';', with *code; 0 when it is none
// (a wrong digit, no decimal digit, a code beyond U+10FFFF, no ';').
int numericReference(const char *s, int n, uint *code)
{
    const bool hex = n > 0 && (s[0] == 'x' || s[0] == 'X');
    int i = hex ? 1 : 0;
    uint value = 0;
    for (; i < n && s[i] != ';'; ++i) {
        const char c = s[i];
        uint digit;
        if (c >= '0' && c <= '9')
            digit = uint(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            digit = uint(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            digit = uint(c - 'A' + 10);
        else
            return 0;
        value = value * (hex ? 16 : 10) + digit;
        // Checked after every digit, so value stays at most 0x10FFFF * 16 + 15 and the uint never
        // overflows.
        if (value > 0x10FFFF)
            return 0;
    }
    // No ';' or a decimal reference with no digit gives 0. "&#x;" passes with code 0, which
    // isXmlChar later drops.
    if (i >= n || (!hex && i == 0))
        return 0;
    *code = value;
    // The ';' is counted: for "x41;", i stops at 3 and 4 is returned with code 0x41.
    return i + 1;
}

} // namespace

XmlScanner::XmlScanner(const char *data, int begin, int end)
    : d(data), pos(begin), end(end)
{
}

int XmlScanner::find(const char *pattern, int length, int from) const
{
    const char first = pattern[0];
    while (from + length <= end) {
        // Jumps to the next candidate first byte, then compares the whole pattern there.
        const void *hit = std::memchr(d + from, first, size_t(end - from));
        if (!hit)
            return -1;
        from = int(static_cast<const char *>(hit) - d);
        if (from + length <= end && std::memcmp(d + from, pattern, size_t(length)) == 0)
            return from;
        ++from;
    }
    return -1;
}

bool XmlScanner::next(Token &t)
{
    // Once bad is set, no further token is ever given.
    if (bad || pos >= end)
        return false;
    t.begin = pos;
    // Text runs to the next '<', or to end when there is none.
    if (d[pos] != '<') {
        const void *lt = std::memchr(d + pos, '<', size_t(end - pos));
        t.end = lt ? int(static_cast<const char *>(lt) - d) : end;
        t.kind = Token::Text;
        pos = t.end;
        return true;
    }
    const int rest = end - pos;
    auto finishAt = [&](int hit, int length, Token::Kind kind) {
        if (hit < 0) {
            bad = true;
            return false;
        }
        t.kind = kind;
        t.end = hit + length;
        pos = t.end;
        return true;
    };
    // An end tag's name stops at white space or '>', so "</c >" names "c"; the token ends at the
    // next '>'.
    if (rest >= 2 && d[pos + 1] == '/') {
        int q = pos + 2;
        t.nameBegin = q;
        while (q < end && !isSpace(d[q]) && d[q] != '>')
            ++q;
        t.nameEnd = q;
        const void *gt = std::memchr(d + q, '>', size_t(end - q));
        return finishAt(gt ? int(static_cast<const char *>(gt) - d) : -1, 1, Token::End);
    }
    // "<!--" and "<![CDATA[" must be tested before the general "<!" case, which would end them at
    // the first '>' inside.
    if (rest >= 4 && std::memcmp(d + pos, "<!--", 4) == 0)
        return finishAt(find("-->", 3, pos + 4), 3, Token::Other);
    if (rest >= 9 && std::memcmp(d + pos, "<![CDATA[", 9) == 0)
        return finishAt(find("]]>", 3, pos + 9), 3, Token::CData);
    if (rest >= 2 && d[pos + 1] == '?')
        return finishAt(find("?>", 2, pos + 2), 2, Token::Other);
    // A declaration ends at its first '>'.
    if (rest >= 2 && d[pos + 1] == '!') {
        const void *gt = std::memchr(d + pos, '>', size_t(rest));
        return finishAt(gt ? int(static_cast<const char *>(gt) - d) : -1, 1, Token::Other);
    }
    int q = pos + 1;
    t.nameBegin = q;
    while (q < end && !isSpace(d[q]) && d[q] != '>' && d[q] != '/')
        ++q;
    t.nameEnd = q;
    // "<>" or "< a" has no name and fails the scan.
    if (t.nameEnd == t.nameBegin) {
        bad = true;
        return false;
    }
    while (q < end) {
        const char c = d[q];
        // A quoted value is skipped whole, so a '>' or "/>" inside quotes does not end the tag. An
        // unclosed quote reaches the failure below.
        if (c == '"' || c == '\'') {
            const void *close = std::memchr(d + q + 1, c, size_t(end - q - 1));
            if (!close)
                break;
            q = int(static_cast<const char *>(close) - d) + 1;
        } else if (c == '>') {
            t.attributesEnd = q;
            t.kind = Token::Start;
            t.end = q + 1;
            pos = t.end;
            return true;
        } else if (c == '/' && q + 1 < end && d[q + 1] == '>') {
            t.attributesEnd = q;
            t.kind = Token::Empty;
            t.end = q + 2;
            pos = t.end;
            return true;
        } else {
            ++q;
        }
    }
    bad = true;
    return false;
}

bool XmlScanner::skipElement(Token *endTag)
{
    // Depth 1 counts the start tag already read. Empty tags leave depth alone, and running out of
    // text before the matching end tag sets bad.
    int depth = 1;
    Token t;
    while (next(t)) {
        if (t.kind == Token::Start) {
            ++depth;
        } else if (t.kind == Token::End && --depth == 0) {
            if (endTag)
                *endTag = t;
            return true;
        }
    }
    bad = true;
    return false;
}

bool XmlScanner::nameIs(const Token &t, const QByteArray &qualifiedName) const
{
    const int length = t.nameEnd - t.nameBegin;
    // A byte comparison, prefix included: "x:c" does not equal "c".
    return length == qualifiedName.size()
        && std::memcmp(d + t.nameBegin, qualifiedName.constData(), size_t(length)) == 0;
}

bool XmlScanner::nextAttribute(const Token &t, int *from, int *nameBegin, int *nameEnd,
                               int *valueBegin, int *valueEnd) const
{
    int q = *from;
    const int stop = t.attributesEnd;
    while (q < stop && isSpace(d[q]))
        ++q;
    if (q >= stop)
        return false;
    *nameBegin = q;
    // The name runs to '=' or white space, after which any white space and '=' signs are skipped.
    while (q < stop && d[q] != '=' && !isSpace(d[q]))
        ++q;
    *nameEnd = q;
    while (q < stop && (isSpace(d[q]) || d[q] == '='))
        ++q;
    // An unquoted value ends the walk as if there were no more attributes.
    if (q >= stop || (d[q] != '"' && d[q] != '\''))
        return false;
    const char quote = d[q];
    *valueBegin = ++q;
    while (q < stop && d[q] != quote)
        ++q;
    *valueEnd = q;
    *from = q + 1;
    // *from is already past the closing quote for the next call. A value with no closing quote
    // before attributesEnd gives false.
    return q < stop;
}

bool XmlScanner::attribute(const Token &t, const char *name, int *valueBegin, int *valueEnd) const
{
    const int nameLength = int(std::strlen(name));
    // Starts after the tag name and gives the first attribute with that name.
    int from = t.nameEnd;
    int nb, ne, vb, ve;
    while (nextAttribute(t, &from, &nb, &ne, &vb, &ve)) {
        if (ne - nb == nameLength && std::memcmp(d + nb, name, size_t(nameLength)) == 0) {
            *valueBegin = vb;
            *valueEnd = ve;
            return true;
        }
    }
    return false;
}

QByteArray XmlScanner::attribute(const Token &t, const char *name) const
{
    int vb, ve;
    if (!attribute(t, name, &vb, &ve))
        return QByteArray();
    QByteArray value;
    decode(d + vb, ve - vb, value);
    // An empty value is returned as "", not as the null array that means absent.
    return value.isNull() ? QByteArray("") : value;
}

void XmlScanner::appendText(const Token &t, QByteArray &out) const
{
    if (t.kind == Token::CData)
        out.append(d + t.begin + 9, t.end - t.begin - 12);
    else if (t.kind == Token::Text)
        decode(d + t.begin, t.end - t.begin, out);
}

namespace {

// The characters of the text with references resolved and line ends
// normalised: each byte that stands for itself given to byte, each
// character of a numeric reference to code.
template<typename Byte, typename Code>
void resolveReferences(const char *s, int n, Byte byte, Code code)
{
    for (int i = 0; i < n; ++i) {
        const char c = s[i];
        // CR and CRLF both become one LF.
        if (c == '\r') {
            byte('\n');
            if (i + 1 < n && s[i + 1] == '\n')
                ++i;
        } else if (c == '&') {
            uint value = 0;
            const int numeric = i + 1 < n && s[i + 1] == '#' ? numericReference(s + i + 2, n - i - 2, &value) : 0;
            if (numeric > 0) {
                // A reference to a character XML cannot hold is consumed but gives nothing.
                if (isXmlChar(value))
                    code(value);
                // For "&#65;", numeric is 3, so i moves 4 places onto the ';' and the loop steps
                // past it.
                i += 1 + numeric; // at its ';'
                continue;
            }
            const void *semi = std::memchr(s + i, ';', size_t(n - i));
            // A '&' with no later ';' stands for itself.
            if (!semi) {
                byte(c);
                continue;
            }
            const int j = int(static_cast<const char *>(semi) - s);
            const char *name = s + i + 1;
            const int length = j - i - 1;
            auto is = [&](const char *entity, int size) {
                return length == size && std::memcmp(name, entity, size_t(size)) == 0;
            };
            if (is("lt", 2)) {
                byte('<');
            } else if (is("gt", 2)) {
                byte('>');
            } else if (is("amp", 3)) {
                byte('&');
            } else if (is("quot", 4)) {
                byte('"');
            } else if (is("apos", 4)) {
                byte('\'');
            } else {
                // An unknown name is copied from '&' through ';' unchanged. In "a & b; c" the name
                // is " b", so "& b;" is kept as written.
                for (int k = i; k <= j; ++k)
                    byte(s[k]);
            }
            i = j;
        } else {
            byte(c);
        }
    }
}

} // namespace

void XmlScanner::decode(const char *s, int n, QByteArray &out)
{
    // With no reference and no CR, the bytes are appended as they are.
    if (!std::memchr(s, '&', size_t(n)) && !std::memchr(s, '\r', size_t(n))) {
        out.append(s, n);
        return;
    }
    // No reference is shorter than what it stands for ("&#N;" and four
    // bytes of UTF-8 at most), so the text fits in n bytes, written through
    // a pointer.
    const int size = out.size();
    out.resize(size + n);
    char *p = out.data() + size;
    resolveReferences(s, n, [&p](char c) { *p++ = c; }, [&p](uint code) { p = Utf8::write(code, p); });
    // Shrinks the buffer to what resolveReferences actually wrote.
    out.resize(int(p - out.constData()));
}

bool XmlScanner::decodeAscii(const char *s, int n, QString &out)
{
    // Any byte at 0x80 or above returns false before out is touched.
    if (!std::all_of(s, s + n, [](char c) { return uchar(c) < 0x80; }))
        return false;
    // A byte gives one unit at most, a reference two for the four bytes or
    // more it takes.
    const int size = out.size();
    out.resize(size + n);
    ushort *p = reinterpret_cast<ushort *>(out.data()) + size;
    resolveReferences(s, n, [&p](char c) { *p++ = ushort(uchar(c)); }, [&p](uint code) {
        // A code above U+FFFF takes a surrogate pair; everything else takes one unit.
        if (QChar::requiresSurrogates(code)) {
            *p++ = QChar::highSurrogate(code);
            *p++ = QChar::lowSurrogate(code);
        } else {
            *p++ = ushort(code);
        }
    });
    out.resize(int(p - reinterpret_cast<const ushort *>(out.constData())));
    return true;
}
