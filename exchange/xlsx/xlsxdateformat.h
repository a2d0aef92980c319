#pragma once

#include <QByteArray>
#include <QVariant>

#include <vector>

// Which cell styles show their numbers as dates, and the date system of the
// workbook: a number read from a cell becomes the date, date and time or
// time of day it shows.
class XlsxDateFormat
{
public:
    // Takes in the number formats of the styles part; false when it is no XML.
    bool parseStyles(const QByteArray &xml);
    // Serial numbers count from 1904-01-01 instead of 1900-01-01.
    void setDate1904(bool on) { date1904 = on; }

    // The number of a cell in that style: qlonglong for an integral number,
    // double otherwise, a date for a date style; the text itself when it is
    // no number.
    QVariant numberValue(const QByteArray &text, int style) const;

private:
    bool date1904 = false;
    std::vector<char> dateStyles; // by cell style index
};
