/*
 * Keeps the formulas of shared-formula groups working when a save writes over their master cell.
 * noteWrittenOver runs for each cell before it is replaced. It flags that some formula goes, and
 * when the cell is a group's master it keeps that group's range, index and formula text in
 * masters. rewrites then walks the sheet's row elements once. Through rewriteCell it gives each
 * cell of such a group that is not itself written over a formula of its own, built by shift from
 * the master's formula.
 */
#include "core/xlsx/sharedformulas.h"

#include "core/xlsx/textcollector.h"
#include "core/xlsx/xlsxtext.h"
#include "core/xlsx/xmlscanner.h"

#include <QStringList>

#include <algorithm>
#include <cctype>
#include <utility>

using namespace XlsxLimits;
using Token = XmlScanner::Token;

namespace {

// '$' keeps "$A$1" one run, and '.' keeps a number such as 1.5 whole.
bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == '_' || c == '.' || c == '\\' || c == '$';
}

// A reference part: "$A$1", "A1" (cell), "$A" (column) or "$1" (row).
struct ReferencePart
{
    enum Kind { None, Cell, Column, Row };
    Kind kind = None;
    bool absoluteColumn = false;
    bool absoluteRow = false;
    int column = 0;
    int row = 0;
};

// Gives None unless the whole run parses: up to three ASCII letters read in base 26 with A as 1
// (AB is 1*26+2 = 28), then up to eight digits. Four letters, a column past maxColumns, a row
// outside 1..maxRows or anything left over (as in 1.5) all give None.
ReferencePart referencePart(const QStringRef &text)
{
    ReferencePart part;
    int i = 0;
    const int n = text.size();
    if (i < n && text.at(i) == '$') {
        part.absoluteColumn = true;
        ++i;
    }
    int letters = 0;
    for (; i < n && letters < 4 && text.at(i).unicode() < 128 && std::isalpha(text.at(i).unicode()); ++i, ++letters)
        part.column = part.column * 26 + (std::toupper(text.at(i).unicode()) - 'A' + 1);
    if (letters > 3 || part.column > maxColumns)
        return ReferencePart();
    // With no letters a leading '$' belongs to the row, so "$5" is an absolute row.
    if (letters == 0) {
        part.absoluteRow = part.absoluteColumn;
        part.absoluteColumn = false;
    } else if (i < n && text.at(i) == '$') {
        part.absoluteRow = true;
        ++i;
    }
    int digits = 0;
    for (; i < n && digits < 8 && text.at(i).isDigit() && text.at(i).unicode() < 128; ++i, ++digits)
        part.row = part.row * 10 + (text.at(i).unicode() - '0');
    if (i != n || (digits > 0 && (part.row < 1 || part.row > maxRows)) || (letters == 0 && digits == 0))
        return ReferencePart();
    part.kind = letters && digits ? ReferencePart::Cell : letters ? ReferencePart::Column : ReferencePart::Row;
    return part;
}

// The part moved; false when it leaves the sheet.
bool appendMoved(QString &out, ReferencePart part, int rows, int columns)
{
    // Only relative parts move. With columns 1, A1 becomes B1 while $A1 stays. A row part has no
    // column to move, and a column part has no row.
    if (part.kind != ReferencePart::Row) {
        if (!part.absoluteColumn)
            part.column += columns;
        if (part.column < 1 || part.column > maxColumns)
            return false;
        if (part.absoluteColumn)
            out += '$';
        out += XlsxText::columnName(part.column);
    }
    if (part.kind != ReferencePart::Column) {
        if (!part.absoluteRow)
            part.row += rows;
        if (part.row < 1 || part.row > maxRows)
            return false;
        if (part.absoluteRow)
            out += '$';
        out += QString::number(part.row);
    }
    return true;
}

} // namespace

// Copies the formula character by character. Only name runs that parse as a cell, or as a range of
// two parts of one kind, are changed; quoted text and bracketed parts pass unchanged.
QString SharedFormulas::shift(const QString &formula, int rows, int columns)
{
    QString out;
    const int n = formula.size();
    int i = 0;
    // The end of a quoted text (string literal or sheet name) starting at from.
    auto quotedEnd = [&](int from) {
        const QChar quote = formula.at(from);
        int j = from + 1;
        // A doubled quote stands for one quote and does not end the text: the ++j in the condition
        // steps over its first half, so 'It''s' ends after its last quote. An unterminated quote
        // takes the rest of the formula.
        while (j < n && (formula.at(j) != quote || (j + 1 < n && formula.at(j + 1) == quote && ++j)))
            ++j;
        return std::min(j + 1, n);
    };
    auto runEnd = [&](int from) {
        while (from < n && isNameChar(formula.at(from)))
            ++from;
        return from;
    };
    while (i < n) {
        const QChar c = formula.at(i);
        if (c == '"' || c == '\'') {
            const int j = quotedEnd(i);
            out += formula.midRef(i, j - i);
            i = j;
        } else if (c == '[') {
            // A structured reference or a book index: copied as it is.
            int depth = 0;
            int j = i;
            for (; j < n; ++j) {
                if (formula.at(j) == '[')
                    ++depth;
                else if (formula.at(j) == ']' && --depth == 0)
                    break;
            }
            j = std::min(j + 1, n);
            out += formula.midRef(i, j - i);
            i = j;
        } else if (isNameChar(c)) {
            int j = runEnd(i);
            const QStringRef first = formula.midRef(i, j - i);
            // A function name or a sheet name is no reference.
            if (j < n && (formula.at(j) == '(' || formula.at(j) == '!')) {
                out += first;
                i = j;
                continue;
            }
            ReferencePart from = referencePart(first);
            ReferencePart to;
            int k = j;
            // A colon joins two parts only when the second is of the first's kind. A1:B2 and A:C
            // are ranges, but in A1:C only A1 moves, and the colon and C are copied on their own.
            if (from.kind != ReferencePart::None && j + 1 < n && formula.at(j) == ':' && isNameChar(formula.at(j + 1))) {
                k = runEnd(j + 1);
                to = referencePart(formula.midRef(j + 1, k - j - 1));
                if (to.kind != from.kind)
                    k = j;
            }
            const bool range = k > j;
            const bool single = from.kind == ReferencePart::Cell;
            // A lone column or row part (A, 5) is copied unmoved; only cells and ranges move.
            if (!range && !single) {
                out += first; // a number, a name, TRUE
                i = j;
                continue;
            }
            QString moved;
            // If either end of a range leaves the sheet, the whole range becomes #REF!. For
            // example, A1:B2 moved one row up gives #REF!.
            const bool ok = appendMoved(moved, from, rows, columns)
                && (!range || (moved += ':', appendMoved(moved, to, rows, columns)));
            out += ok ? moved : QStringLiteral("#REF!");
            i = range ? k : j;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

// Only the cell's first f child is looked at. Any f sets replaced, but an f is kept as a master
// only when it is a shared f with an si, a ref whose ends both parse and non-empty text. A
// one-cell ref such as B5 splits into one part, so first and last are the same address.
void SharedFormulas::noteWrittenOver(const SheetIndex &sheet, const CellSpan &cell, int row)
{
    XmlScanner scanner(sheet.sheet.constData(), cell.begin, cell.end);
    Token t;
    if (!scanner.next(t) || t.kind != Token::Start)
        return;
    while (scanner.next(t) && t.kind != Token::End) {
        if (t.kind != Token::Start && t.kind != Token::Empty)
            continue;
        if (!sheet.names.matches(sheet.sheet.constData(), t, sheet.names.f)) {
            if (t.kind == Token::Start && !scanner.skipElement())
                return;
            continue;
        }
        replaced = true;
        const QStringList ref = QString::fromUtf8(scanner.attribute(t, "ref")).split(':');
        Master master;
        master.row = row;
        master.column = cell.column;
        master.index = scanner.attribute(t, "si");
        if (t.kind != Token::Start || scanner.attribute(t, "t") != "shared" || master.index.isEmpty()
            || !XlsxText::parseCellAddress(ref.first(), &master.top, &master.left)
            || !XlsxText::parseCellAddress(ref.last(), &master.bottom, &master.right))
            return;
        TextCollector text(scanner, sheet.sheet.constData());
        if (!TextCollector::collect(scanner, sheet.names, text, true) || text.isEmpty())
            return;
        master.formula = text.text();
        masters.push_back(master);
        return;
    }
}

CellRewrites SharedFormulas::rewrites(const SheetIndex &sheet, const CellEdits &edits) const
{
    CellRewrites rewrites;
    if (masters.empty())
        return rewrites;
    // One master to a group: the first in the sheet of those written over.
    QHash<QByteArray, const Master *> first;
    // When several kept masters share an si, the one with the lower row, then the lower column,
    // wins.
    for (const Master &master : masters) {
        const Master *&known = first[master.index];
        if (!known || std::make_pair(master.row, master.column) < std::make_pair(known->row, known->column))
            known = &master;
    }
    const QByteArray formulaTag = '<' + sheet.names.f;
    // Only the own cells of the row elements in rowIndex are walked, one element per row number,
    // so cells filed under another row are never rewritten.
    for (const auto &entry : sheet.rowIndex) {
        const RowSpan &span = sheet.rows[size_t(entry.second)];
        const auto edited = edits.find(span.number);
        for (const CellSpan *cell = sheet.cellsBegin(span); cell != sheet.cellsEnd(span); ++cell) {
            const QByteArray xml = QByteArray::fromRawData(sheet.sheet.constData() + cell->begin, cell->end - cell->begin);
            // The byte test for the f tag is trusted only when names reports a single prefix.
            // Cells the document writes over are left to the edits.
            if ((!sheet.names.severalPrefixes() && !xml.contains(formulaTag)) || (edited != edits.end() && edited->second.count(cell->column)))
                continue;
            QByteArray rewritten;
            if (rewriteCell(sheet, *cell, span.number, first, &rewritten))
                rewrites[span.number][cell->column] = rewritten;
        }
    }
    return rewrites;
}

// The cell with a formula of its own when it refers to the group of a master
// written over whose range holds it.
bool SharedFormulas::rewriteCell(const SheetIndex &sheet, const CellSpan &cell, int row,
                                 const QHash<QByteArray, const Master *> &masters, QByteArray *xml)
{
    const char *data = sheet.sheet.constData();
    XmlScanner scanner(data, cell.begin, cell.end);
    Token t;
    if (!scanner.next(t) || t.kind != Token::Start)
        return false;
    while (scanner.next(t) && t.kind != Token::End) {
        if (t.kind != Token::Start && t.kind != Token::Empty)
            continue;
        Token endTag = t;
        // Each child is skipped whole, keeping its end tag, so that the f can be cut out with its
        // content. For an empty <f/>, endTag stays the tag itself.
        if (t.kind == Token::Start && !scanner.skipElement(&endTag))
            return false;
        if (!sheet.names.matches(sheet.sheet.constData(), t, sheet.names.f))
            continue;
        // The first f decides. Only a follower of a group, a shared f without ref, is rewritten; a
        // master or a plain formula is not.
        if (scanner.attribute(t, "t") != "shared" || !scanner.attribute(t, "ref").isNull())
            return false;
        const Master *master = masters.value(scanner.attribute(t, "si"));
        if (!master || row < master->top || row > master->bottom || cell.column < master->left
            || cell.column > master->right)
            return false;
        *xml = QByteArray(data + cell.begin, t.begin - cell.begin);
        *xml += '<' + sheet.names.f + '>';
        // The new f has no attributes, so t and si go. For example, a master at B5 holding A5*2
        // and this cell at B7 give shift(…, 2, 0), which yields A7*2.
        XlsxText::appendEscaped(*xml, shift(master->formula, row - master->row, cell.column - master->column));
        *xml += "</" + sheet.names.f + '>';
        xml->append(data + endTag.end, cell.end - endTag.end);
        return true;
    }
    return false;
}
