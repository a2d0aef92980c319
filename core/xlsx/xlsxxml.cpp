/*
 * Whole-part XML helpers with no shared state. convertFromUtf16 rewrites a UTF-16 part as UTF-8 in
 * place, spotting UTF-16 by a byte-order mark or by a '<' next to a zero byte. isWellFormed runs
 * an XmlScanner over the bytes and keeps a stack of open element names, as byte ranges, to match
 * each end tag. fastCellEnd looks at raw bytes through memchr and gives up with -1 whenever the
 * caller should fall back to the tokenizer.
 */
#include "core/xlsx/xlsxxml.h"

#include "core/xlsx/xlsxtext.h"
#include "core/xlsx/xmlscanner.h"

#include <QRegularExpression>
#include <QString>

#include <cstring>
#include <utility>
#include <vector>

using Token = XmlScanner::Token;

void XlsxXml::convertFromUtf16(QByteArray &xml)
{
    if (xml.size() < 2)
        return;
    const uchar first = uchar(xml.at(0)), second = uchar(xml.at(1));
    const bool bom = (first == 0xFF && second == 0xFE) || (first == 0xFE && second == 0xFF);
    // With a mark, FF FE means little-endian. Without one, "<" then 0 is little-endian and 0 then
    // "<" big-endian: bytes 3C 00 give the unit 0x003C.
    const bool little = bom ? first == 0xFF : first == '<' && second == 0;
    if (!bom && !little && !(first == 0 && second == '<'))
        return;
    const int skip = bom ? 2 : 0;
    // An odd trailing byte is dropped by the integer division.
    const int units = (xml.size() - skip) / 2;
    QString text(units, Qt::Uninitialized);
    ushort *out = reinterpret_cast<ushort *>(text.data());
    const uchar *in = reinterpret_cast<const uchar *>(xml.constData()) + skip;
    for (int i = 0; i < units; ++i)
        out[i] = little ? ushort(in[2 * i] | (in[2 * i + 1] << 8)) : ushort((in[2 * i] << 8) | in[2 * i + 1]);
    xml.clear();
    // The declaration's encoding is set to UTF-8 so that the converted text does not still claim
    // UTF-16. Only text before the first "?>" is touched, and a declaration without an encoding
    // gets none added.
    if (text.startsWith(QLatin1String("<?xml"))) {
        const int end = text.indexOf(QLatin1String("?>"));
        static const QRegularExpression encoding(QStringLiteral("encoding\\s*=\\s*(\"[^\"]*\"|'[^']*')"));
        if (end > 0)
            text.replace(0, end, text.left(end).replace(encoding, QStringLiteral("encoding=\"UTF-8\"")));
    }
    xml = text.toUtf8();
}

bool XlsxXml::isWellFormed(const QByteArray &xml)
{
    const char *data = xml.constData();
    // A UTF-8 byte-order mark is skipped so that the scanner starts at markup.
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
            // An empty tag with nothing open is the root itself; inside an element it leaves
            // rootDone false.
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
            // Text inside elements is not looked at; before or after the root it may only be white
            // space.
            for (int i = t.begin; open.empty() && i < t.end; ++i) {
                if (!XlsxText::isSpaceChar(uchar(data[i])))
                    return false;
            }
            break;
        case Token::CData:
            if (open.empty())
                return false;
            break;
        // Comments, processing instructions and declarations pass wherever they stand.
        default:
            break;
        }
    }
    // An empty input, or one whose root never closes, gives false.
    return !scanner.failed() && rootDone;
}

int XlsxXml::fastCellEnd(const QByteArray &xml, int from, const char *name, int length)
{
    const char *data = xml.constData();
    const char *end = data + xml.size();
    // Needs length + 1 bytes so that p[length] exists, and that byte must end the name: "c" does
    // not match "col".
    auto namedHere = [&](const char *p) {
        if (end - p <= length || std::memcmp(p, name, size_t(length)) != 0)
            return false;
        const char next = p[length];
        return next == ' ' || next == '>' || next == '/' || next == '\t' || next == '\n' || next == '\r';
    };
    for (const char *p = data + from; p < end; ++p) {
        p = static_cast<const char *>(std::memchr(p, '<', size_t(end - p)));
        if (!p || end - p < 2)
            return -1;
        // Comments, CDATA and processing instructions send the caller to the tokenizer.
        if (p[1] == '!' || p[1] == '?')
            return -1;
        if (p[1] == '/') {
            if (namedHere(p + 2))
                return p[2 + length] == '>' ? int(p - data) + length + 3 : -1;
        } else if (namedHere(p + 1)) {
            // A start tag of the same name is a nested cell; other inner tags are skipped over.
            return -1;
        }
    }
    return -1;
}
