/*
 * Looks up rows, cells and styles in the index SheetParser builds. Rows are found through
 * rowIndex, sorted by number. A row's own cells come from its slice of cells, sorted by column,
 * and cells naming another row come through strayIndex, sorted by cellKey. Each lookup first tries
 * the place a gap-free numbering would give, then searches.
 */
#include "core/xlsx/sheetindex.h"

#include "core/xlsx/xmlscanner.h"

#include <algorithm>

using Token = XmlScanner::Token;

const RowSpan *SheetIndex::findRow(int number) const
{
    // Rows numbered without gaps, as most sheets have them, stand at their
    // place; the others are searched for.
    const size_t place = rowIndex.empty() ? 0 : size_t(number) - size_t(rowIndex.front().first);
    if (place < rowIndex.size() && rowIndex[place].first == number)
        return &rows[size_t(rowIndex[place].second)];
    const auto it = std::lower_bound(rowIndex.begin(), rowIndex.end(), number,
                                     [](const std::pair<int, int> &a, int n) { return a.first < n; });
    if (it == rowIndex.end() || it->first != number)
        return nullptr;
    return &rows[size_t(it->second)];
}

const CellSpan *SheetIndex::findCell(const RowSpan &row, int column) const
{
    // Likewise the cells of a row without gaps; of two cells of one column
    // the first counts.
    const CellSpan *begin = cellsBegin(row);
    const CellSpan *end = cellsEnd(row);
    // begin is read only when the row has cells; a row without cells falls through to an empty
    // search.
    const size_t place = size_t(column) - size_t(row.cellCount > 0 ? begin->column : 0);
    if (place < size_t(row.cellCount) && begin[place].column == column
        && (place == 0 || begin[place - 1].column != column))
        return begin + place;
    const CellSpan *it = std::lower_bound(begin, end, column,
                                          [](const CellSpan &a, int n) { return a.column < n; });
    if (it == end || it->column != column)
        return nullptr;
    return it;
}

const CellSpan *SheetIndex::findAnyCell(int row, int column) const
{
    if (const RowSpan *span = findRow(row)) {
        if (const CellSpan *cell = findCell(*span, column))
            return cell;
    }
    const qint64 key = cellKey(row, column);
    // upper_bound and one step back give the last entry of equal keys. Since strayIndex is sorted
    // stably, that is the last such cell in the XML.
    const auto it = std::upper_bound(strayIndex.begin(), strayIndex.end(), key,
                                     [](qint64 k, const std::pair<qint64, int> &a) { return k < a.first; });
    if (it == strayIndex.begin() || (it - 1)->first != key)
        return nullptr;
    return &cells[size_t((it - 1)->second)];
}

QByteArray SheetIndex::styleFor(const RowSpan *span, const CellSpan *cell, int column) const
{
    if (span) {
        // A cell that is found wins even without an s attribute, giving a null style rather than
        // its row's or column's.
        if (cell) {
            XmlScanner scanner(sheet.constData(), cell->begin, cell->end);
            Token c;
            if (scanner.next(c))
                return scanner.attribute(c, "s");
        }
        XmlScanner scanner(sheet.constData(), span->begin, span->end);
        Token r;
        if (scanner.next(r)) {
            const QByteArray custom = scanner.attribute(r, "customFormat");
            if (custom == "1" || custom == "true")
                return scanner.attribute(r, "s");
        }
    }
    for (const ColumnStyle &style : columnStyles) {
        if (column >= style.min && column <= style.max)
            return style.style;
    }
    return QByteArray();
}

int SheetIndex::lastRow() const
{
    const int stored = rowIndex.empty() ? 0 : rowIndex.back().first;
    if (strayIndex.empty())
        return stored;
    // Dividing a key by maxColumns + 1 gives back its row, because columns never exceed
    // maxColumns.
    return std::max(stored, int(strayIndex.back().first / (XlsxLimits::maxColumns + 1)));
}
