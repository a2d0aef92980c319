#pragma once

#include "core/xlsx/celledits.h"
#include "core/xlsx/sheetindex.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <vector>

// The formulas of a sheet that cells written over take with them: a formula
// written over goes out of the calculation chain, and the master cell of a
// shared formula leaves the other cells of its group a formula of their own,
// its references moved as a spreadsheet program moves them.
class SharedFormulas
{
public:
    // Notes the formula of the cell at that row, about to be written over.
    void noteWrittenOver(const SheetIndex &sheet, const CellSpan &cell, int row);
    // Whether a formula was written over (the calculation chain is then dropped).
    bool anyReplaced() const { return replaced; }
    // The cells of the groups whose master was written over, each with a
    // formula of its own in place of its reference to the master's. One
    // walk over the cells, whatever the masters' ranges.
    CellRewrites rewrites(const SheetIndex &sheet, const CellEdits &edits) const;

    // The formula of another cell of a shared formula: its relative
    // references moved by that cell's distance from the master cell; a
    // reference moved off the sheet becomes #REF!.
    static QString shift(const QString &formula, int rows, int columns);

private:
    // The master cell of a shared formula, written over.
    struct Master
    {
        int row;
        int column;
        QByteArray index; // si
        int top, left, bottom, right; // ref
        QString formula;
    };

    static bool rewriteCell(const SheetIndex &sheet, const CellSpan &cell, int row,
                            const QHash<QByteArray, const Master *> &masters, QByteArray *xml);

    std::vector<Master> masters;
    bool replaced = false;
};
