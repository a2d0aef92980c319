#pragma once

#include "core/xlsx/celledits.h"
#include "core/xlsx/sheetindex.h"

#include <QByteArray>

#include <map>

// Rebuilds a sheet part with cells written and cells rewritten: rows and
// cells go out in ascending order, new rows and cells among them, and
// everything left untouched is copied as it stood.
class SheetWriter
{
public:
    SheetWriter(const SheetIndex &sheet, const CellEdits &edits, const CellRewrites &rewrites);

    QByteArray build() const;
    // True when the built sheet gives every cell that was read and neither
    // written nor rewritten exactly as it stood: a damaged sheet that the
    // build would change is not saved.
    bool keepsCellsRead(const QByteArray &built) const;

private:
    int room() const;
    void appendHead(QByteArray &out) const;
    void appendRows(QByteArray &out) const;
    void appendTail(QByteArray &out) const;
    void appendRow(QByteArray &out, const RowSpan &row, const std::map<int, NewCell> *written,
                   const std::map<int, QByteArray> *rewritten) const;
    void appendNewRow(QByteArray &out, int number, const std::map<int, NewCell> &cells) const;
    void appendCell(QByteArray &out, int row, int column, const NewCell &cell) const;
    QByteArray dimensionRef() const;
    bool rebuiltInOrder() const;

    const SheetIndex &sheet;
    const CellEdits &edits;
    const CellRewrites &rewrites;
};
