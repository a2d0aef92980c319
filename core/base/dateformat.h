#pragma once

#include <QDate>
#include <QString>

// Dates in docs columns, and ISO dates in imported values, are "yyyy-MM-dd".
inline const QString docsDateFormat = QStringLiteral("yyyy-MM-dd");

// QDate::fromString(text, docsDateFormat) without the general format parser,
// which builds a local date-time (and reads the time zone) for every call:
// exactly four, two and two digits with "-" between them, else a null QDate.
inline QDate parseDocsDate(const QString &text)
{
    if (text.size() != 10 || text.at(4) != QLatin1Char('-') || text.at(7) != QLatin1Char('-'))
        return QDate();
    int numbers[3] = {0, 0, 0};
    const int starts[3] = {0, 5, 8};
    const int lengths[3] = {4, 2, 2};
    for (int part = 0; part < 3; ++part) {
        for (int i = starts[part]; i < starts[part] + lengths[part]; ++i) {
            const ushort c = text.at(i).unicode();
            if (c < '0' || c > '9')
                return QDate();
            numbers[part] = numbers[part] * 10 + (c - '0');
        }
    }
    return QDate(numbers[0], numbers[1], numbers[2]);
}
