#pragma once

#include "exchange/xlsx/xmlscanner.h"

#include <QByteArray>
#include <QList>

// Qualified names of the elements of one part, with the prefix it uses for
// the SpreadsheetML namespace.
struct XlsxNames
{
    explicit XlsxNames(const QByteArray &prefix = QByteArray())
        : prefix(prefix), sheetData(prefix + "sheetData"), row(prefix + "row"), c(prefix + "c"),
          v(prefix + "v"), is(prefix + "is"), t(prefix + "t"), r(prefix + "r"), si(prefix + "si"),
          dimension(prefix + "dimension"), cols(prefix + "cols"), col(prefix + "col"), f(prefix + "f")
    {
    }

    // Reads on to the root element of a part and takes its names from it:
    // *prefixes are those it binds to the SpreadsheetML namespace ("x:" or
    // ""); false when there is no root or it binds none.
    bool readRoot(XmlScanner &scanner, const char *data, XmlScanner::Token *root, QList<QByteArray> *prefixes);
    // The names of the element's own prefix when that is one of the main
    // namespace's: a part may bind it twice and use either.
    void follow(const char *data, const XmlScanner::Token &t, const QList<QByteArray> &prefixes);

    QByteArray prefix, sheetData, row, c, v, is, t, r, si, dimension, cols, col, f;
};
