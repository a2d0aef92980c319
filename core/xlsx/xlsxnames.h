#pragma once

#include "core/xlsx/xmlscanner.h"

#include <QByteArray>
#include <QList>

#include <cstring>

// The elements of one part by their namespace: the prefixes it binds to the
// SpreadsheetML namespace, wherever it binds them (the root, a row, a cell),
// and the qualified names of the elements written, with the prefix the
// root binds.
struct XlsxNames
{
    explicit XlsxNames(const QByteArray &prefix = QByteArray())
        : prefix(prefix), sheetData(prefix + "sheetData"), row(prefix + "row"), c(prefix + "c"),
          v(prefix + "v"), is(prefix + "is"), t(prefix + "t"), r(prefix + "r"), si(prefix + "si"),
          dimension(prefix + "dimension"), cols(prefix + "cols"), col(prefix + "col"), f(prefix + "f"),
          prefixes{prefix}
    {
    }

    // Reads on to the root element of a part and takes its names from it;
    // false when there is no root or it binds no prefix to the SpreadsheetML
    // namespace.
    bool readRoot(XmlScanner &scanner, const char *data, XmlScanner::Token *root);
    // Takes in the namespace declarations of a start tag; false when one
    // binds a prefix of the SpreadsheetML namespace to another or the other
    // way round, which a part read by its prefixes cannot follow.
    bool note(const XmlScanner &scanner, const char *data, const XmlScanner::Token &tag)
    {
        return !declares(data, tag) || noteDeclarations(scanner, data, tag);
    }
    // Whether a start tag may declare a namespace: a reader that holds the
    // names const takes a copy to note them in.
    static bool declares(const char *data, const XmlScanner::Token &tag)
    {
        const char *end = data + tag.attributesEnd;
        for (const char *p = data + tag.nameEnd; p < end; ++p) {
            p = static_cast<const char *>(std::memchr(p, 'x', size_t(end - p)));
            if (!p)
                return false;
            if (end - p >= 5 && std::memcmp(p, "xmlns", 5) == 0)
                return true;
        }
        return false;
    }
    // Whether the tag names the element of that qualified name (one of the
    // members below) in the SpreadsheetML namespace, by whichever prefix.
    bool matches(const char *data, const XmlScanner::Token &tag, const QByteArray &qualified) const
    {
        const int length = tag.nameEnd - tag.nameBegin;
        if (length == qualified.size() && std::memcmp(data + tag.nameBegin, qualified.constData(), size_t(length)) == 0)
            return true;
        return severalPrefixes() && matchesOtherPrefix(data, tag, qualified);
    }

    // Whether elements may come by another prefix than the root's.
    bool severalPrefixes() const { return prefixes.size() > 1; }

    QByteArray prefix, sheetData, row, c, v, is, t, r, si, dimension, cols, col, f;

private:
    bool noteDeclarations(const XmlScanner &scanner, const char *data, const XmlScanner::Token &tag);
    bool matchesOtherPrefix(const char *data, const XmlScanner::Token &tag, const QByteArray &qualified) const;

    QList<QByteArray> prefixes; // "x:", or "" for the default namespace
    QList<QByteArray> otherPrefixes; // bound to other namespaces
};
