#pragma once

#include "core/xlsx/sheetindex.h"
#include "core/xlsx/xmlscanner.h"

#include <QString>

#include <vector>

// Finds the rows and cells of a sheet part, as openpyxl reads them: a row or
// a cell that lies outside the sheet is skipped, a cell whose reference
// names another row belongs to that row, and the cells of a second element
// of one row join the row's cells. The cells' contents are read only when
// asked for (SheetIndex gives their spans).
class SheetParser
{
public:
    // Fills index from index->sheet; false when the text is no worksheet,
    // with *refusal set when it holds more rows or cells than the layer indexes.
    static bool parse(SheetIndex *index, QString *refusal);

private:
    using Token = XmlScanner::Token;

    SheetParser(SheetIndex *index, QString *refusal);

    bool readHead();
    bool noteNames(const Token &t);
    void noteHeadElement(const Token &t);
    void reserveCells();
    bool readRows();
    bool parseRow(const Token &t);
    bool parseCells(RowSpan *row, bool second);
    bool readCell(const Token &c, RowSpan *row, bool second, int *previousColumn, bool *inOrder);
    void indexRowCells(RowSpan *row, bool inOrder);
    void sortIndex();

    SheetIndex &index;
    QString *refusal;
    const char *data;
    XmlScanner scanner;
    int previousRow = 0;
    size_t cellCount = 0;
    std::vector<bool> rowSeen;
};
