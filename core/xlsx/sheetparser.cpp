#include "core/xlsx/sheetparser.h"

#include "core/xlsx/xlsxtext.h"
#include "core/xlsx/xlsxxml.h"

#include <algorithm>

using namespace XlsxLimits;

bool SheetParser::parse(SheetIndex *index, QString *refusal)
{
    SheetParser parser(index, refusal);
    if (!parser.readHead())
        return false;
    parser.reserveCells();
    if (!parser.readRows())
        return false;
    parser.sortIndex();
    return true;
}

SheetParser::SheetParser(SheetIndex *index, QString *refusal)
    : index(*index), refusal(refusal), data(index->sheet.constData()), scanner(data, 0, index->sheet.size()),
      rowSeen(size_t(maxRows) + 1)
{
}

// The root element's namespaces, then the elements before sheetData up to
// its start tag; false when there is no sheetData.
bool SheetParser::readHead()
{
    Token t;
    if (!index.names.readRoot(scanner, data, &t) || t.kind != Token::Start)
        return false;
    while (scanner.next(t)) {
        if (t.kind != Token::Start && t.kind != Token::Empty)
            continue;
        if (!noteNames(t))
            return false;
        if (index.names.matches(data, t, index.names.sheetData)) {
            index.dataTagBegin = t.begin;
            index.dataTagEnd = t.end;
            index.dataAttributesEnd = t.attributesEnd;
            index.dataEmpty = t.kind == Token::Empty;
            index.dataBegin = t.end;
            return true;
        }
        noteHeadElement(t);
        if (t.kind == Token::Start && !index.names.matches(data, t, index.names.cols) && !scanner.skipElement())
            return false;
    }
    return false;
}

// The namespaces a tag declares, taken in for the tags that follow: the
// main namespace may be bound again anywhere, on a row or a cell.
bool SheetParser::noteNames(const Token &t)
{
    if (index.names.note(scanner, data, t))
        return true;
    *refusal = QStringLiteral("лист связывает один префикс и с пространством имён книги, и с другим");
    return false;
}

// The dimension's reference and the styles of whole columns.
void SheetParser::noteHeadElement(const Token &t)
{
    if (index.names.matches(data, t, index.names.dimension)) {
        if (!scanner.attribute(t, "ref", &index.dimensionBegin, &index.dimensionEnd))
            index.dimensionBegin = index.dimensionEnd = -1;
    } else if (index.names.matches(data, t, index.names.col)) {
        const int min = scanner.attribute(t, "min").toInt();
        const int max = scanner.attribute(t, "max").toInt();
        const QByteArray style = scanner.attribute(t, "style");
        if (min > 0 && max >= min && !style.isEmpty() && style != "0")
            index.columnStyles.push_back({min, max, style});
    }
}

void SheetParser::reserveCells()
{
    index.rowsEnd = index.dataBegin;
    // Most cells take 20 bytes of XML or more: reserved, the index is
    // rarely copied as it grows, and takes memory only as far as it is filled.
    std::vector<CellSpan> &cells = index.cells;
    cells.reserve(std::min<size_t>(bounds().maxCells, size_t(index.sheet.size() - index.dataBegin) / 20 + 16));
    preferHugePages(reinterpret_cast<char *>(cells.data()), int(cells.capacity() * sizeof(CellSpan)));
}

// The rows of sheetData up to its end tag; other elements are skipped.
bool SheetParser::readRows()
{
    if (index.dataEmpty)
        return !scanner.failed();
    Token t;
    while (scanner.next(t)) {
        if (t.kind == Token::End)
            return !scanner.failed(); // </sheetData>
        if (t.kind != Token::Start && t.kind != Token::Empty)
            continue;
        if (!noteNames(t))
            return false;
        if (!index.names.matches(data, t, index.names.row)) {
            if (t.kind == Token::Start && !scanner.skipElement())
                return false;
            continue;
        }
        if (!parseRow(t))
            return false;
    }
    return false;
}

// A row element and its cells.
bool SheetParser::parseRow(const Token &t)
{
    if (index.rows.size() >= size_t(bounds().maxRowElements)) {
        *refusal = QStringLiteral("на листе больше %1 строк").arg(bounds().maxRowElements);
        return false;
    }
    const QByteArray number = scanner.attribute(t, "r");
    const qint64 claimed = number.isNull() ? qint64(previousRow) + 1 : number.toLongLong();
    previousRow = int(std::max<qint64>(0, std::min<qint64>(claimed, maxRows + 1)));
    if (claimed < 1 || claimed > maxRows)
        return t.kind == Token::Empty || scanner.skipElement();
    RowSpan row;
    row.begin = t.begin;
    row.firstCell = int(index.cells.size());
    row.number = int(claimed);
    const bool second = rowSeen[size_t(row.number)];
    rowSeen[size_t(row.number)] = true;
    row.empty = t.kind == Token::Empty;
    row.ordered = true;
    if (row.empty) {
        row.contentBegin = t.attributesEnd;
        row.end = t.end;
        row.cellsEnd = t.end;
    } else {
        row.contentBegin = t.end;
        row.cellsEnd = t.end;
        if (!parseCells(&row, second))
            return false;
    }
    if (!index.rows.empty() && index.rows.back().number >= row.number)
        index.rowsOrdered = false;
    index.rowsEnd = row.end;
    index.rowIndex.emplace_back(row.number, int(index.rows.size()));
    index.rows.push_back(std::move(row));
    return true;
}

// The cells of a row element up to its end tag, into the cell index.
bool SheetParser::parseCells(RowSpan *row, bool second)
{
    int previousColumn = 0;
    bool inOrder = true;
    Token c;
    while (scanner.next(c)) {
        if (c.kind == Token::End) {
            row->end = c.end;
            break;
        }
        if (c.kind != Token::Start && c.kind != Token::Empty)
            continue;
        if (!noteNames(c))
            return false;
        if (!index.names.matches(data, c, index.names.c)) {
            if (c.kind == Token::Start && !scanner.skipElement())
                return false;
            continue;
        }
        if (!readCell(c, row, second, &previousColumn, &inOrder))
            return false;
    }
    if (row->end <= row->contentBegin)
        return false; // no end tag
    indexRowCells(row, inOrder);
    return true;
}

// One cell element: its column and row from its reference (the column after
// the previous cell's where it has none), its span, and whether the row's
// cells still stand in column order.
bool SheetParser::readCell(const Token &c, RowSpan *row, bool second, int *previousColumn, bool *inOrder)
{
    if (++cellCount > bounds().maxCells) {
        *refusal = QStringLiteral("на листе больше %1 ячеек").arg(bounds().maxCells);
        return false;
    }
    CellSpan cell{};
    cell.begin = c.begin;
    int vb, ve, used = 0;
    qint64 cellRow = 0;
    if (scanner.attribute(c, "r", &vb, &ve)) {
        cell.column = XlsxText::parseColumnLetters(data + vb, ve - vb, &used);
        for (int i = vb + used; i < ve && data[i] >= '0' && data[i] <= '9' && cellRow <= maxRows; ++i)
            cellRow = cellRow * 10 + (data[i] - '0');
    }
    if (used == 0)
        cell.column = *previousColumn + 1;
    *previousColumn = std::min(cell.column, maxColumns + 1);
    if (used == 0 || cellRow == 0 || used == ve - vb)
        cellRow = row->number;
    cell.end = c.end;
    if (c.kind == Token::Start) {
        cell.end = XlsxXml::fastCellEnd(index.sheet, c.end, data + c.nameBegin, c.nameEnd - c.nameBegin);
        Token endTag;
        if (cell.end >= 0)
            scanner.setPosition(cell.end);
        else if (scanner.skipElement(&endTag))
            cell.end = endTag.end;
        else
            return false;
    }
    row->cellsEnd = cell.end;
    if (cell.column < 1 || cell.column > maxColumns || cellRow < 1 || cellRow > maxRows) {
        *inOrder = false; // outside the sheet: left where it stands
        return true;
    }
    std::vector<CellSpan> &cells = index.cells;
    if (second || cellRow != row->number)
        cell.row = int(cellRow);
    if (!cells.empty() && int(cells.size()) > row->firstCell
        && (cell.row != 0 || cells.back().row != 0 || cells.back().column > cell.column))
        *inOrder = false;
    cells.push_back(cell);
    return true;
}

// The row's cells go to the index in column order, those of other rows last.
void SheetParser::indexRowCells(RowSpan *row, bool inOrder)
{
    std::vector<CellSpan> &cells = index.cells;
    const auto first = cells.begin() + row->firstCell;
    const auto byColumn = [](const CellSpan &a, const CellSpan &b) {
        return (a.row != 0) != (b.row != 0) ? b.row != 0 : a.column < b.column;
    };
    row->cellCount = int(std::count_if(first, cells.end(), [](const CellSpan &cell) { return cell.row == 0; }));
    row->strayCount = int(cells.size()) - row->firstCell - row->cellCount;
    row->ordered = inOrder && row->strayCount == 0;
    if (!row->ordered)
        std::stable_sort(first, cells.end(), byColumn);
    for (int i = row->firstCell + row->cellCount; i < int(cells.size()); ++i)
        index.strayIndex.emplace_back(SheetIndex::cellKey(cells[size_t(i)].row, cells[size_t(i)].column), i);
}

// Rows by number, the first element of a number standing for it; other
// rows' cells by address.
void SheetParser::sortIndex()
{
    auto &rowIndex = index.rowIndex;
    std::stable_sort(rowIndex.begin(), rowIndex.end(),
                     [](const std::pair<int, int> &a, const std::pair<int, int> &b) { return a.first < b.first; });
    rowIndex.erase(std::unique(rowIndex.begin(), rowIndex.end(),
                               [](const std::pair<int, int> &a, const std::pair<int, int> &b) { return a.first == b.first; }),
                   rowIndex.end());
    std::stable_sort(index.strayIndex.begin(), index.strayIndex.end(),
                     [](const std::pair<qint64, int> &a, const std::pair<qint64, int> &b) { return a.first < b.first; });
}
