#pragma once

// One input of the workbook reader's fuzz target, shared by the libFuzzer
// target and the replay test of the normal suite.
//
// Input that begins as a zip ("PK\3\4") is the .xlsx file itself. Any other
// input is the text of a workbook's parts, separated by the byte 0x1e: the
// sheet, then optionally the shared strings, the styles and the workbook
// part; the rest of the package is made around them.
//
// The workbook is opened; when it reads, every cell of its first rows and
// columns is read twice (both reads must agree), a few cells are written and
// the workbook is saved and opened again, which must read and give back the
// written texts.

#include <QByteArray>
#include <QString>

namespace XlsxFuzzInput {

// The .xlsx file the input stands for.
QByteArray workbookBytes(const QByteArray &input);

// Runs the input in folder (which must exist); an empty text when the layer
// behaved, else what it did wrong.
QString run(const QByteArray &input, const QString &folder);

} // namespace XlsxFuzzInput
