#pragma once

#include "core/xlsx/xlsxnames.h"
#include "core/xlsx/xlsxtext.h"
#include "core/xlsx/xmlscanner.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstring>
#include <optional>

// The characters of text tokens; a single token is taken from the XML as
// it is, and decoded only when read.
class TextCollector
{
public:
    using Token = XmlScanner::Token;

    TextCollector(const XmlScanner &scanner, const char *data) : scanner(scanner), data(data) {}

    // Collects the text of the t elements of a rich text container (si, is,
    // r), leaving phonetic runs out; the scanner stands after the
    // container's start tag. Nested runs are followed with a stack of flags,
    // not by recursion, so that no depth is left to the file.
    static bool collect(XmlScanner &scanner, const XlsxNames &names, TextCollector &out, bool inT);
    // Takes in the namespaces an element within a cell or string declares:
    // *names becomes declared, a copy of the names with them.
    static bool noteNames(const XmlScanner &scanner, const char *data, const Token &t, const XlsxNames **names,
                          std::optional<XlsxNames> *declared);

    void add(const Token &t)
    {
        if (!buffered && begin < 0 && t.kind == Token::Text) {
            begin = t.begin;
            end = t.end;
            const size_t length = size_t(end - begin);
            escaped = std::memchr(data + begin, '&', length) || std::memchr(data + begin, '\r', length);
            return;
        }
        if (!buffered && begin >= 0)
            XmlScanner::decode(data + begin, end - begin, buffer);
        buffered = true;
        scanner.appendText(t, buffer);
    }
    bool isEmpty() const { return buffered || escaped ? bytes().isEmpty() : begin == end; }
    QByteArray bytes() const
    {
        if (buffered)
            return buffer;
        if (!escaped)
            return QByteArray::fromRawData(data + std::max(begin, 0), end - begin);
        QByteArray decoded;
        XmlScanner::decode(data + begin, end - begin, decoded);
        return decoded;
    }
    QString text() const
    {
        if (buffered)
            return XlsxText::cellString(buffer.constData(), buffer.size());
        if (escaped) {
            // Straight into UTF-16 where the token holds only ASCII besides
            // its references, as a sheet written with one for every letter does.
            QString decoded;
            if (XmlScanner::decodeAscii(data + begin, end - begin, decoded))
                return XlsxText::cellString(decoded);
            const QByteArray utf8 = bytes();
            return XlsxText::cellString(utf8.constData(), utf8.size());
        }
        return XlsxText::cellString(data + std::max(begin, 0), end - begin);
    }

private:
    const XmlScanner &scanner;
    const char *data;
    int begin = -1;
    int end = -1;
    bool escaped = false; // the single token holds references or line ends to decode
    QByteArray buffer;
    bool buffered = false;
};
