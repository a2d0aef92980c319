#pragma once

#include "core/xlsx/xlsxlimits.h"
#include "core/xlsx/xlsxnames.h"

#include <QByteArray>

#include <utility>
#include <vector>

struct CellSpan
{
    int column;
    int begin;
    int end;
    // The row its reference names where that is not its row element's, or
    // any row for a cell of a second element of one row; 0 otherwise.
    int row = 0;
};

struct RowSpan
{
    int number;
    int begin;
    int end;
    int contentBegin; // after the start tag; for <row/> the position of "/>"
    int cellsEnd; // after the cell that stands last in the XML
    bool empty;
    bool ordered; // the cells stand in column order in the XML
    int firstCell = 0; // its cells in the sheet's cell index, in column order
    int cellCount = 0; // none for <row/>
    int strayCount = 0; // cells of other rows, after its own in the index
};

struct ColumnStyle
{
    int min;
    int max;
    QByteArray style;
};

// The text of a sheet part and where its rows and cells stand in it, as
// SheetParser finds them: a cell is read, copied or replaced by its span,
// and everything between spans is kept byte for byte.
struct SheetIndex
{
    static qint64 cellKey(int row, int column) { return qint64(row) * (XlsxLimits::maxColumns + 1) + column; }

    const RowSpan *findRow(int number) const;
    const CellSpan *findCell(const RowSpan &row, int column) const;
    // The cell at that address: in its row's element, else the last one given
    // elsewhere.
    const CellSpan *findAnyCell(int row, int column) const;
    const CellSpan *cellsBegin(const RowSpan &row) const { return cells.data() + row.firstCell; }
    const CellSpan *cellsEnd(const RowSpan &row) const { return cellsBegin(row) + row.cellCount; }
    // The style of a cell written in column of row (null when the sheet has
    // no such row element) over cell (null for none): the cell's own, else
    // its row's custom one, else its column's.
    QByteArray styleFor(const RowSpan *row, const CellSpan *cell, int column) const;
    // The number of the sheet's last row that holds a row element or a cell.
    int lastRow() const;

    QByteArray sheet;
    XlsxNames names;
    int dataBegin = 0; // content of sheetData
    int dataTagBegin = 0; // <sheetData/> written as an empty tag
    int dataTagEnd = 0;
    int dataAttributesEnd = 0;
    bool dataEmpty = false;
    int dimensionBegin = -1; // the ref value of <dimension>
    int dimensionEnd = -1;
    std::vector<RowSpan> rows;
    std::vector<CellSpan> cells; // of all rows, row by row
    std::vector<std::pair<int, int>> rowIndex; // number -> rows index, sorted
    std::vector<std::pair<qint64, int>> strayIndex; // cellKey -> cells index of other rows' cells, sorted
    bool rowsOrdered = true; // the rows stand in ascending order in the XML
    int rowsEnd = 0; // after the row that stands last in the XML
    std::vector<ColumnStyle> columnStyles;
};
