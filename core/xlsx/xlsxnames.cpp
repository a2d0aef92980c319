/*
 * Finds which prefixes bind the SpreadsheetML namespace in a part, transitional or strict, so that
 * elements can be matched by their raw qualified names.
 */
#include "core/xlsx/xlsxnames.h"

namespace {

const char mainNamespace[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char strictMainNamespace[] = "http://purl.oclc.org/ooxml/spreadsheetml/main";

} // namespace

bool XlsxNames::readRoot(XmlScanner &scanner, const char *data, XmlScanner::Token *root)
{
    while (scanner.next(*root)) {
        if (root->kind != XmlScanner::Token::Start && root->kind != XmlScanner::Token::Empty)
            continue;
        XlsxNames found;
        // The constructor seeds prefixes with the empty prefix, which must not count as bound
        // here.
        found.prefixes.clear();
        if (!found.noteDeclarations(scanner, data, *root) || found.prefixes.isEmpty())
            return false;
        // The root's own prefix where it is one of the main namespace's.
        const QByteArray name = QByteArray::fromRawData(data + root->nameBegin, root->nameEnd - root->nameBegin);
        const int colon = name.indexOf(':');
        // The prefix keeps its colon ("x:"), and an unprefixed root has "", which is the same form
        // noteDeclarations stores.
        const QByteArray own = colon < 0 ? QByteArray("") : name.left(colon + 1);
        *this = XlsxNames(found.prefixes.contains(own) ? own : found.prefixes.first());
        prefixes = found.prefixes;
        prefixes.removeOne(prefix);
        prefixes.prepend(prefix);
        otherPrefixes = found.otherPrefixes;
        return true;
    }
    return false;
}

bool XlsxNames::noteDeclarations(const XmlScanner &scanner, const char *data, const XmlScanner::Token &tag)
{
    int from = tag.nameEnd;
    int nb, ne, vb, ve;
    while (scanner.nextAttribute(tag, &from, &nb, &ne, &vb, &ve)) {
        const QByteArray name = QByteArray::fromRawData(data + nb, ne - nb);
        QByteArray bound;
        // The default namespace is stored as the prefix "", and xmlns:x as "x:".
        if (name == "xmlns")
            bound = "";
        else if (name.startsWith("xmlns:"))
            bound = name.mid(6) + ':';
        else
            continue;
        const QByteArray value = QByteArray::fromRawData(data + vb, ve - vb);
        const bool main = value == mainNamespace || value == strictMainNamespace;
        QList<QByteArray> &same = main ? prefixes : otherPrefixes;
        // One prefix bound to the main namespace in one place and to another namespace elsewhere
        // makes the part unreadable by prefix, so the whole read fails.
        if ((main ? otherPrefixes : prefixes).contains(bound))
            return false;
        if (!same.contains(bound))
            same.append(bound);
    }
    return true;
}

bool XlsxNames::matchesOtherPrefix(const char *data, const XmlScanner::Token &tag, const QByteArray &qualified) const
{
    // The local part is compared from the end of the tag name: for qualified "x:row" with prefix
    // "x:", the last three bytes must be "row".
    const int local = qualified.size() - prefix.size();
    const int length = tag.nameEnd - tag.nameBegin;
    if (length < local
        || std::memcmp(data + tag.nameEnd - local, qualified.constData() + prefix.size(), size_t(local)) != 0)
        return false;
    const QByteArray own = QByteArray::fromRawData(data + tag.nameBegin, length - local);
    // What stands before the local part must be empty or end in its only colon, and must be a main
    // prefix; "y:row" matches when "y:" is bound, "yrow" never does.
    return (own.isEmpty() || own.indexOf(':') == own.size() - 1) && prefixes.contains(own);
}
