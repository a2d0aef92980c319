#pragma once

#include <QByteArray>
#include <QString>

#include <map>

// What a save changes in a sheet: the cells the document wrote and the cells
// the shared formulas rewrite, which the sheet writer then puts in.

// A text cell written over the sheet, with the style it keeps.
struct NewCell
{
    QByteArray style;
    QString text;
};
using CellEdits = std::map<int, std::map<int, NewCell>>; // row -> column -> cell written
using CellRewrites = std::map<int, std::map<int, QByteArray>>; // row -> column -> cell XML
