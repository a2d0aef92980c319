/*
 * Indexes the shared strings part by the byte span of each si's content, and decodes a string only
 * when text asks for it. parse must run once after part() is filled and before any text call. text
 * reuses the spans and names that parse leaves.
 */
#include "core/xlsx/sharedstrings.h"

#include "core/xlsx/textcollector.h"
#include "core/xlsx/xlsxlimits.h"
#include "core/xlsx/xmlscanner.h"

using namespace XlsxLimits;
using Token = XmlScanner::Token;

bool SharedStrings::parse(QString *refusal)
{
    XmlScanner scanner(xml.constData(), 0, xml.size());
    Token t;
    if (!names.readRoot(scanner, xml.constData(), &t))
        return false;
    // Each child of the root is skipped whole, so only top-level si elements are indexed. An empty
    // <si/> gets a span of no length.
    while (scanner.next(t)) {
        if (t.kind != Token::Start && t.kind != Token::Empty)
            continue;
        if (!names.note(scanner, xml.constData(), t)) {
            *refusal = QStringLiteral("общие строки связывают один префикс и с пространством имён книги, и с другим");
            return false;
        }
        Token endTag = t;
        if (t.kind == Token::Start && !scanner.skipElement(&endTag))
            return false;
        if (names.matches(xml.constData(), t, names.si))
            spans.emplace_back(t.end, t.kind == Token::Start ? endTag.begin : t.end);
        if (spans.size() > bounds().maxStrings) {
            *refusal = QStringLiteral("общих строк больше %1").arg(bounds().maxStrings);
            return false;
        }
    }
    // A scanner error fails the parse without setting a refusal.
    return !scanner.failed();
}

QString SharedStrings::text(int index) const
{
    if (index < 0 || size_t(index) >= spans.size())
        return QString();
    if (decoded.empty()) {
        decodedStrings.resize(spans.size());
        decoded.resize(spans.size());
    }
    if (decoded[size_t(index)])
        return decodedStrings[size_t(index)];
    const auto &span = spans[size_t(index)];
    XmlScanner scanner(xml.constData(), span.first, span.second);
    TextCollector collector(scanner, xml.constData());
    TextCollector::collect(scanner, names, collector, false);
    QString text = collector.text();
    // Kept one character longer than a cell may hold, so that a read tells
    // the text was cut; within a bound, since every string may be read.
    if (text.size() > maxCellText)
        text.truncate(maxCellText + 1);
    // A string is cached only while the cached characters stay within maxDecodedSize. Past that,
    // each read of an uncached string decodes it again.
    if (decodedSize + text.size() <= bounds().maxDecodedSize) {
        decodedSize += text.size();
        decodedStrings[size_t(index)] = text;
        decoded[size_t(index)] = true;
    }
    return text;
}
