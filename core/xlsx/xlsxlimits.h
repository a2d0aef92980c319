#pragma once

#include <QtGlobal>

#include <cstddef>

// The bounds of the workbook layer: the sheet's size, and what one workbook
// may take; a larger or denser one is refused with a message instead of
// filling the memory.
namespace XlsxLimits {

// The sheet as Excel addresses it, and Excel's own bound on a cell's text.
const int maxRows = 1048576;
const int maxColumns = 16384;
const int maxCellText = 32767;

struct Bounds
{
    qint64 maxFileSize = 100 * 1024 * 1024;
    int maxPartSize = 128 * 1024 * 1024; // one small part (styles, relationships), inflated
    // The sheet and the shared strings together, inflated: the layer holds
    // both, and a save a second sheet beside them. The sheet of 100,000
    // exported documents takes 208 MB.
    int maxHeldSize = 240 * 1024 * 1024;
    // What one compressed byte of a large part may inflate to. Sheets
    // compress 5 to 40 times, a zip bomb a thousand times; below the slack
    // the bounds on cells and strings hold.
    int maxInflateRatio = 100;
    quint64 inflateSlack = 64 * 1024 * 1024;
    qint64 maxDecodedSize = 32 * 1024 * 1024; // characters of shared strings kept decoded
    int maxRowElements = maxRows; // of the sheet, numbered or not
    size_t maxCells = 8000000; // in the cell index of the sheet
    size_t maxStrings = 8000000;
    // The characters of cell text one import may store: the documents of a
    // sheet of long texts would otherwise fill the memory and the register.
    // 100,000 exported diplomas hold some 40 million.
    qint64 maxImportText = 100000000;
};

namespace detail {
extern Bounds current;
}

// The bounds in force: the defaults above, unless a test lowered them.
inline const Bounds &bounds()
{
    return detail::current;
}

// Puts other bounds in force while it lives, so that a test crosses a bound
// with a small workbook:
//   XlsxLimits::Bounds lowered;
//   lowered.maxCells = 1000;
//   const XlsxLimits::ScopedBounds scope(lowered);
class ScopedBounds
{
public:
    explicit ScopedBounds(const Bounds &lowered) : previous(detail::current) { detail::current = lowered; }
    ~ScopedBounds() { detail::current = previous; }
    ScopedBounds(const ScopedBounds &) = delete;
    ScopedBounds &operator=(const ScopedBounds &) = delete;

private:
    const Bounds previous;
};

// Asks for the large pages of the memory under a large buffer: a sheet of
// tens of megabytes then takes a few dozen page faults instead of thousands.
void preferHugePages(char *data, int size);

} // namespace XlsxLimits
