#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <vector>

// Which cell styles show their numbers as dates or durations, and the date
// system of the workbook: a number read from a cell becomes the date, date
// and time, time of day or duration it shows.
class XlsxDateFormat
{
public:
    // Takes in the number formats of the styles part; false when it is no XML.
    bool parseStyles(const QByteArray &xml);
    // Serial numbers count from 1904-01-01 instead of 1900-01-01.
    void setDate1904(bool on) { date1904 = on; }

    // The number of a cell in that style: qlonglong for an integral number,
    // double otherwise, a date for a date style, the duration's text for an
    // elapsed style ([h]:mm:ss); the text itself when it is no number.
    QVariant numberValue(const QByteArray &text, int style) const;

    // A number of days as the hours, minutes and seconds it lasts:
    // 1.5 -> "36:00:00", -0.25 -> "-6:00:00", milliseconds after a point
    // where there are any; empty beyond a billion days.
    static QString durationText(double days);

private:
    enum Kind : char { NotDate, Date, Duration };

    bool date1904 = false;
    std::vector<char> dateStyles; // Kind by cell style index
};
