#pragma once

#include <QByteArray>
#include <QString>

// Cell texts and references as a sheet writes them: the "_xHHHH_" escapes
// Excel uses, the XML escapes of element content and attribute values, and
// the letters and digits of a cell reference.
namespace XlsxText {

inline bool isSpaceChar(ushort c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The column of the letters at s ("C" -> 3, at most four read); *used tells
// how many letters there were.
int parseColumnLetters(const char *s, int n, int *used);
// n (0 or more) and the letters of column (1 to 16384) written at p; the
// end of what was written.
char *writeNumber(char *p, int n);
char *writeColumnName(char *p, int column);
void appendNumber(QByteArray &out, int n);
void appendColumnName(QByteArray &out, int column);
// "C7" gives row 7, column 3; false for a text that names no cell of a
// sheet ("колонка excel", "A0", "XFE1", "").
bool parseCellAddress(const QString &address, int *row, int *column);
// 1 -> "A", 27 -> "AA"; empty outside 1 to 16384.
QString columnName(int column);

// The text of a cell, from its UTF-8 bytes or its characters, as Excel shows
// it: "_xHHHH_" stands for the UTF-16 unit
// HHHH ("_x005F_" for "_"), and control characters that XML cannot hold are
// left out (a NUL would cut the text short further on).
QString cellString(const char *s, int n);
QString cellString(const QString &text);
// The text cut to what a cell may hold, a surrogate pair left whole.
QString cutText(const QString &text);

// At most 7 bytes for one UTF-16 unit ("_x005F_" for "_").
const int maxEscapedUnit = 7;
// Writes text at p as escaped UTF-8 element content, dropping what XML 1.0
// cannot hold, and returns the end.
char *writeEscaped(char *p, const QString &text);
// The same appended; written through a pointer, since a sheet holds millions
// of characters.
void appendEscaped(QByteArray &out, const QString &text);

// At most 6 bytes for one byte of an attribute value ("&quot;").
const int maxEscapedAttributeByte = 6;
// Writes the UTF-8 value at p as the content of a quoted attribute and
// returns the end: the value read back is the value given.
char *writeEscapedAttribute(char *p, const QByteArray &value);

} // namespace XlsxText
