#pragma once

#include "exchange/xlsx/xlsxnames.h"
#include "exchange/xlsx/xlsxtext.h"
#include "exchange/xlsx/xmlscanner.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstring>
#include <optional>

// The characters of text tokens; a single token without references is
// taken from the XML as it is.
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
        return buffered ? XlsxText::cellString(buffer.constData(), buffer.size())
                        : XlsxText::cellString(data + std::max(begin, 0), end - begin);
    }

private:
    const XmlScanner &scanner;
    const char *data;
    int begin = -1;
    int end = -1;
    QByteArray buffer;
    bool buffered = false;
};
