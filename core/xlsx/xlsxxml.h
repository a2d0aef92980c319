#pragma once

#include <QByteArray>

// Whole-part checks and conversions of the workbook's XML, and a fast way
// through a cell.
namespace XlsxXml {

// A part written in UTF-16, which the package format allows beside UTF-8,
// as UTF-8 with its declaration saying so; any other text as it is.
void convertFromUtf16(QByteArray &xml);

// True when the XML has one root element, every end tag closes the element
// opened last and only white space and markup stand outside the root.
bool isWellFormed(const QByteArray &xml);

// The end of a cell element of that qualified name (length bytes at name)
// whose start tag ends at from, found by walking its inner tags up to its
// end tag; -1 where comments, CDATA, a nested cell or an end tag written
// with spaces need the tokenizer. Never reads past
// the cell's own end, so that finding every cell of a sheet stays linear.
int fastCellEnd(const QByteArray &xml, int from, const char *name, int length);

} // namespace XlsxXml
