#pragma once

#include "core/xlsx/xlsxnames.h"

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

// The shared strings part: its strings found once, each decoded when a
// cell first shows it.
class SharedStrings
{
public:
    // The text of the part, read in before parse().
    QByteArray &part() { return xml; }
    // Finds the strings of the part; false when it is no strings part, with
    // *refusal set when it holds too many to index.
    bool parse(QString *refusal);

    int count() const { return int(spans.size()); }
    // The bytes of the part, which count against what a workbook may hold.
    int size() const { return xml.size(); }
    // The string at index; one character longer than a cell may hold when
    // it is longer, so that a read tells the text was cut. Empty for an index
    // outside the part.
    QString text(int index) const;

private:
    QByteArray xml;
    XlsxNames names;
    std::vector<std::pair<int, int>> spans; // content of each si
    // The strings read so far, each decoded once: many cells may show one
    // long string.
    mutable std::vector<QString> decodedStrings;
    mutable std::vector<bool> decoded;
    mutable qint64 decodedSize = 0; // characters
};
