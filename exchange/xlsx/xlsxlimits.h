#pragma once

#include <QtGlobal>

#include <cstddef>

// The bounds of the workbook layer: the sheet's size, and what one workbook
// may take; a larger or denser one is refused with a message instead of
// filling the memory.
namespace XlsxLimits {

const int maxRows = 1048576;
const int maxColumns = 16384;

const qint64 maxFileSize = 100 * 1024 * 1024;
const int maxPartSize = 128 * 1024 * 1024; // one small part (styles, relationships), inflated
// The sheet and the shared strings together, inflated: the layer holds both,
// and a save a second sheet beside them. The sheet of 100,000 exported
// documents takes 208 MB.
const int maxHeldSize = 240 * 1024 * 1024;
// What one compressed byte of a large part may inflate to. Sheets compress
// 5 to 40 times, a zip bomb a thousand times; below the slack the bounds on
// cells and strings hold.
const int maxInflateRatio = 100;
const quint64 inflateSlack = 64 * 1024 * 1024;
// Excel's own bound on the text of a cell.
const int maxCellText = 32767;
const qint64 maxDecodedSize = 32 * 1024 * 1024; // characters of shared strings kept decoded
const size_t maxCells = 8000000; // in the cell index of the sheet
const size_t maxStrings = 8000000;

// Asks for the large pages of the memory under a large buffer: a sheet of
// tens of megabytes then takes a few dozen page faults instead of thousands.
void preferHugePages(char *data, int size);

} // namespace XlsxLimits
