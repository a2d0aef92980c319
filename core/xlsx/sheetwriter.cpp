/*
 * Rebuilds a worksheet's XML from its SheetIndex spans. build writes the head with a widened
 * dimension, then the rows in ascending number with edited cells merged in and new rows placed
 * between them, then the tail. Untouched bytes are copied from sheet.sheet by offset, so the index
 * must describe exactly those bytes. keepsCellsRead checks the result: when rows were out of
 * order, it reparses the built text and compares each untouched cell byte for byte.
 */
#include "core/xlsx/sheetwriter.h"

#include "core/xlsx/sheetparser.h"
#include "core/xlsx/xlsxtext.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

using namespace XlsxLimits;

SheetWriter::SheetWriter(const SheetIndex &sheet, const CellEdits &edits, const CellRewrites &rewrites)
    : sheet(sheet), edits(edits), rewrites(rewrites)
{
}

QByteArray SheetWriter::build() const
{
    // With nothing to change, the part is returned exactly as read.
    if (edits.empty() && rewrites.empty())
        return sheet.sheet;
    QByteArray out;
    out.reserve(room());
    preferHugePages(out.data(), out.capacity());
    appendHead(out);
    appendRows(out);
    appendTail(out);
    return out;
}

// Room for the usual size of every written cell (Cyrillic text takes two
// bytes a character), in large pages: the sheet is written once.
int SheetWriter::room() const
{
    qint64 room = sheet.sheet.size();
    for (const auto &row : edits) {
        room += 32;
        for (const auto &cell : row.second)
            room += 48 + cell.second.style.size() + 2 * cell.second.text.size();
    }
    // Capped at half the int range because QByteArray sizes are int; this only sizes the
    // reservation, and appends still grow past it. Example: a 1000-byte sheet with one edited row
    // holding one cell of style "3" and text "abc" gives 1000 + 32 + 48 + 1 + 6 = 1087.
    return int(std::min<qint64>(room, std::numeric_limits<int>::max() / 2));
}

// Up to the first row: the dimension widened to the cells written, and
// sheetData opened where it stood as an empty tag.
void SheetWriter::appendHead(QByteArray &out) const
{
    const char *data = sheet.sheet.constData();
    // With an empty sheetData tag, the head stops before that tag, which is reopened below.
    const int head = sheet.dataEmpty ? sheet.dataTagBegin : sheet.dataBegin;
    const QByteArray ref = sheet.dimensionBegin >= 0 ? dimensionRef() : QByteArray();
    // The dimension's value is replaced only when it parses and lies inside the head.
    if (!ref.isEmpty() && sheet.dimensionEnd <= head) {
        out.append(data, sheet.dimensionBegin);
        out += ref;
        out.append(data + sheet.dimensionEnd, head - sheet.dimensionEnd);
    } else {
        out.append(data, head);
    }
    // The empty sheetData tag is copied without its closing slash and given a '>' so rows can go
    // inside; appendTail writes the matching end tag and resumes after the original one.
    if (sheet.dataEmpty) {
        out.append(data + sheet.dataTagBegin, sheet.dataAttributesEnd - sheet.dataTagBegin);
        out += '>';
    }
}

// Rows go out in ascending order; what stands between them is kept only
// where the XML had them in that order.
void SheetWriter::appendRows(QByteArray &out) const
{
    const char *data = sheet.sheet.constData();
    const std::vector<RowSpan> &rows = sheet.rows;
    std::vector<int> order(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        order[i] = int(i);
    // The stable sort keeps rows that share a number in their XML order.
    if (!sheet.rowsOrdered)
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return rows[size_t(a)].number < rows[size_t(b)].number; });
    int position = sheet.dataBegin;
    auto pending = edits.begin();
    // Emits the edited rows numbered below number that the sheet lacks, and also advances past
    // rows that exist, since those are rebuilt in the loop; this relies on edits iterating by
    // ascending row. Example: rows 2 and 5 read, edits for 1, 3 and 5: row 1 goes before row 2,
    // row 3 before row 5, and row 5 is rebuilt.
    auto appendNewRowsBefore = [&](int number) {
        for (; pending != edits.end() && pending->first < number; ++pending) {
            if (!sheet.findRow(pending->first))
                appendNewRow(out, pending->first, pending->second);
        }
    };
    for (const int index : order) {
        const RowSpan &row = rows[size_t(index)];
        // The bytes between rows are copied only when rows were in order; after sorting they have
        // no place and are dropped.
        if (sheet.rowsOrdered)
            out.append(data + position, row.begin - position);
        appendNewRowsBefore(row.number);
        // Only the row that findRow answers for a number takes that number's edits and rewrites;
        // another row with the same number is copied as it stood.
        const bool first = sheet.findRow(row.number) == &row;
        const auto edit = first ? edits.find(row.number) : edits.end();
        const auto rewrite = first ? rewrites.find(row.number) : rewrites.end();
        if (edit != edits.end() || rewrite != rewrites.end())
            appendRow(out, row, edit != edits.end() ? &edit->second : nullptr,
                      rewrite != rewrites.end() ? &rewrite->second : nullptr);
        else
            out.append(data + row.begin, row.end - row.begin);
        position = row.end;
    }
    // Flushes the edited rows numbered above every read row.
    appendNewRowsBefore(maxRows + 1);
}

// After the last row: sheetData closed where it stood as an empty tag, and
// the rest of the part.
void SheetWriter::appendTail(QByteArray &out) const
{
    int position = sheet.rowsEnd;
    if (sheet.dataEmpty) {
        out += "</";
        out += sheet.names.sheetData;
        out += '>';
        position = sheet.dataTagEnd;
    }
    out.append(sheet.sheet.constData() + position, sheet.sheet.size() - position);
}

// Rows copied whole and rows rebuilt from cells in column order keep every
// cell: a written one never comes between a cell and the one it takes its
// column from. Only reordered rows or cells need the check.
bool SheetWriter::rebuiltInOrder() const
{
    auto inOrder = [this](const auto &byRow) {
        return std::all_of(byRow.begin(), byRow.end(), [this](const auto &row) {
            const RowSpan *span = sheet.findRow(row.first);
            return !span || span->ordered;
        });
    };
    return sheet.rowsOrdered && inOrder(edits) && inOrder(rewrites);
}

bool SheetWriter::keepsCellsRead(const QByteArray &built) const
{
    if (rebuiltInOrder())
        return true;
    SheetIndex saved;
    saved.sheet = built;
    QString refusal;
    // A build the parser refuses counts as losing cells.
    if (!SheetParser::parse(&saved, &refusal))
        return false;
    auto changed = [](const auto &byRow, int row, int column) {
        const auto cells = byRow.find(row);
        return cells != byRow.end() && cells->second.count(column) != 0;
    };
    auto kept = [&](int row, const CellSpan &cell) {
        // Cells shadowed by another cell at the same address, and cells being written or
        // rewritten, are exempt; every other cell must reappear at its address with the same
        // bytes.
        if (sheet.findAnyCell(row, cell.column) != &cell || changed(edits, row, cell.column)
            || changed(rewrites, row, cell.column))
            return true; // not the one read, or not to be kept
        const CellSpan *now = saved.findAnyCell(row, cell.column);
        return now && now->end - now->begin == cell.end - cell.begin
            && std::memcmp(built.constData() + now->begin, sheet.sheet.constData() + cell.begin,
                           size_t(cell.end - cell.begin)) == 0;
    };
    for (const RowSpan &row : sheet.rows) {
        // The loop runs past cellsEnd over the row's stray cells too, which sit right after its
        // own cells; a stray cell is checked under the row its reference names.
        for (const CellSpan *cell = sheet.cellsBegin(row); cell != sheet.cellsEnd(row) + row.strayCount; ++cell) {
            if (!kept(cell->row ? cell->row : row.number, *cell))
                return false;
        }
    }
    return true;
}

void SheetWriter::appendCell(QByteArray &out, int row, int column, const NewCell &cell) const
{
    // Written through a pointer into room for the longest form of the cell.
    const int size = out.size();
    // The buffer grows to the widest form the cell can take, so the writes below need no bounds
    // checks; the fixed 80 bytes cover the literal markup and the address, and the final resize
    // trims to what was written.
    out.resize(size + 80 + 3 * sheet.names.c.size() + sheet.names.is.size() * 2 + sheet.names.t.size() * 2
               + cell.style.size() * XlsxText::maxEscapedAttributeByte + cell.text.size() * XlsxText::maxEscapedUnit);
    char *p = out.data() + size;
    auto put = [&p](const char *text, int length) {
        std::memcpy(p, text, size_t(length));
        p += length;
    };
    auto putName = [&](const QByteArray &name) { put(name.constData(), name.size()); };
    *p++ = '<';
    putName(sheet.names.c);
    put(" r=\"", 4);
    p = XlsxText::writeColumnName(p, column);
    p = XlsxText::writeNumber(p, row);
    *p++ = '"';
    if (!cell.style.isEmpty()) {
        put(" s=\"", 4);
        p = XlsxText::writeEscapedAttribute(p, cell.style);
        *p++ = '"';
    }
    // Empty text writes a cell with no value, keeping only its style.
    if (cell.text.isEmpty()) {
        put("/>", 2);
    } else {
        put(" t=\"inlineStr\"><", 16);
        putName(sheet.names.is);
        put("><", 2);
        putName(sheet.names.t);
        // Leading or trailing whitespace is marked as preserved so a reader keeps it.
        if (XlsxText::isSpaceChar(cell.text.front().unicode()) || XlsxText::isSpaceChar(cell.text.back().unicode()))
            put(" xml:space=\"preserve\"", 21);
        *p++ = '>';
        p = XlsxText::writeEscaped(p, cell.text);
        put("</", 2);
        putName(sheet.names.t);
        put("></", 3);
        putName(sheet.names.is);
        put("></", 3);
        putName(sheet.names.c);
        *p++ = '>';
    }
    out.resize(int(p - out.constData()));
}

void SheetWriter::appendNewRow(QByteArray &out, int number, const std::map<int, NewCell> &cells) const
{
    out += '<';
    out += sheet.names.row;
    out += " r=\"";
    XlsxText::appendNumber(out, number);
    out += "\">";
    for (const auto &cell : cells)
        appendCell(out, number, cell.first, cell.second);
    out += "</";
    out += sheet.names.row;
    out += '>';
}

void SheetWriter::appendRow(QByteArray &out, const RowSpan &row, const std::map<int, NewCell> *written,
                            const std::map<int, QByteArray> *rewritten) const
{
    static const std::map<int, NewCell> noCells;
    static const std::map<int, QByteArray> noRewrites;
    // Absent maps become shared empty ones so that one merge loop serves edits, rewrites or both.
    written = written ? written : &noCells;
    rewritten = rewritten ? rewritten : &noRewrites;
    const char *data = sheet.sheet.constData();
    out.append(data + row.begin, row.contentBegin - row.begin);
    // A row written as an empty tag is opened here and closed at the end.
    if (row.empty)
        out += '>';
    // Cells go out in column order; what stands between them is kept only
    // where the XML had them in that order.
    int position = row.contentBegin;
    auto edit = written->begin();
    for (const CellSpan *cell = sheet.cellsBegin(row); cell != sheet.cellsEnd(row); ++cell) {
        if (row.ordered)
            out.append(data + position, cell->begin - position);
        // Edits for columns before this cell go in first as new cells; an edit at the cell's own
        // column replaces the cell ahead of any rewrite; a rewrite applies only to a column that
        // has a read cell.
        for (; edit != written->end() && edit->first < cell->column; ++edit)
            appendCell(out, row.number, edit->first, edit->second);
        if (edit != written->end() && edit->first == cell->column) {
            appendCell(out, row.number, edit->first, edit->second);
            ++edit;
        } else {
            const auto rewrite = rewritten->find(cell->column);
            if (rewrite != rewritten->end())
                out += rewrite->second;
            else
                out.append(data + cell->begin, cell->end - cell->begin);
        }
        position = cell->end;
    }
    // Edits past the last read cell follow it, and then the stray cells are copied verbatim.
    for (; edit != written->end(); ++edit)
        appendCell(out, row.number, edit->first, edit->second);
    for (const CellSpan *cell = sheet.cellsEnd(row); cell != sheet.cellsEnd(row) + row.strayCount; ++cell)
        out.append(data + cell->begin, cell->end - cell->begin);
    if (row.empty) {
        out += "</";
        out += sheet.names.row;
        out += '>';
    } else {
        out.append(data + row.cellsEnd, row.end - row.cellsEnd);
    }
}

QByteArray SheetWriter::dimensionRef() const
{
    int top = maxRows + 1, left = maxColumns + 1, bottom = 0, right = 0;
    auto include = [&](int row, int column) {
        top = std::min(top, row);
        bottom = std::max(bottom, row);
        left = std::min(left, column);
        right = std::max(right, column);
    };
    const QString ref = QString::fromUtf8(sheet.sheet.mid(sheet.dimensionBegin, sheet.dimensionEnd - sheet.dimensionBegin));
    // Each corner of the existing ref must parse, or no ref is returned and the dimension stays as
    // written.
    for (const QString &corner : ref.split(':')) {
        int row, column;
        if (!XlsxText::parseCellAddress(corner, &row, &column))
            return QByteArray();
        include(row, column);
    }
    // Only edits widen the range, using the first and last column of each row's map. Example: ref
    // B2:C3 and an edit at A5 give A2:C5.
    for (const auto &row : edits) {
        if (!row.second.empty()) {
            include(row.first, row.second.begin()->first);
            include(row.first, row.second.rbegin()->first);
        }
    }
    QByteArray out;
    XlsxText::appendColumnName(out, left);
    XlsxText::appendNumber(out, top);
    if (bottom != top || right != left) {
        out += ':';
        XlsxText::appendColumnName(out, right);
        XlsxText::appendNumber(out, bottom);
    }
    return out;
}
