#pragma once

#include <QString>

// The text of a one-line field as it is stored: every run of line breaks and
// tabs (a line copied from a spreadsheet cell, a pasted paragraph) becomes one
// space, and such runs at either end are dropped. Spaces stay as typed.
QString oneLineText(const QString &text);
