/*
 * Finds the prefixes a part binds to the SpreadsheetML namespace, in its transitional or strict
 * form, and keeps the element names in step with the prefix in use: readRoot runs first on the
 * root, and follow may then be called on later elements.
 */
#include "exchange/xlsx/xlsxnames.h"

namespace {

const char mainNamespace[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char strictMainNamespace[] = "http://purl.oclc.org/ooxml/spreadsheetml/main";

// The prefixes bound to the SpreadsheetML namespace by the declarations of
// a start tag; false when the tag binds none.
bool mainPrefixes(const XmlScanner &scanner, const char *data, const XmlScanner::Token &tag,
                  QList<QByteArray> *prefixes)
{
    int from = tag.nameEnd;
    int nb, ne, vb, ve;
    while (scanner.nextAttribute(tag, &from, &nb, &ne, &vb, &ve)) {
        const QByteArray name = QByteArray::fromRawData(data + nb, ne - nb);
        const QByteArray value = QByteArray::fromRawData(data + vb, ve - vb);
        if (value != mainNamespace && value != strictMainNamespace)
            continue;
        // The default namespace gives the empty prefix and "xmlns:x" gives "x:", with the colon
        // kept so that names are built by plain concatenation.
        if (name == "xmlns")
            prefixes->append(QByteArray(""));
        else if (name.startsWith("xmlns:"))
            prefixes->append(name.mid(6) + ':');
    }
    return !prefixes->isEmpty();
}

} // namespace

bool XlsxNames::readRoot(XmlScanner &scanner, const char *data, XmlScanner::Token *root, QList<QByteArray> *prefixes)
{
    while (scanner.next(*root)) {
        // Tokens other than a start or empty tag are passed over; the first such tag is taken as
        // the root.
        if (root->kind != XmlScanner::Token::Start && root->kind != XmlScanner::Token::Empty)
            continue;
        if (!mainPrefixes(scanner, data, *root, prefixes))
            return false;
        *this = XlsxNames(prefixes->first());
        follow(data, *root, *prefixes);
        return true;
    }
    return false;
}

void XlsxNames::follow(const char *data, const XmlScanner::Token &t, const QList<QByteArray> &prefixes)
{
    const QByteArray name = QByteArray::fromRawData(data + t.nameBegin, t.nameEnd - t.nameBegin);
    const int colon = name.indexOf(':');
    // "x:row" gives "x:" and "row" gives the empty prefix; a prefix not bound to the main
    // namespace leaves the names as they are.
    const QByteArray own = colon < 0 ? QByteArray("") : name.left(colon + 1);
    if (own != prefix && prefixes.contains(own))
        *this = XlsxNames(own);
}
