/*
 * Decides which cell styles of a workbook show numbers as dates, and turns a cell's number text
 * into a date, a date and time, a time of day, an integer or a double. parseStyles reads the
 * styles XML once. It flags each custom number format id by whether its code holds date letters,
 * then gives each cellXfs xf a flag by position, so that the index is the style a cell names. Ids
 * with no custom format fall back to the built-in date ranges. numberValue looks the cell's style
 * up in those flags and hands a date style's number to dateFromSerial with the 1904 flag, so
 * setDate1904 must come before any read.
 */
#include "exchange/xlsx/xlsxdateformat.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QXmlStreamReader>

#include <cmath>

namespace {

bool isDateFormatCode(const QString &code)
{
    // Only the first section counts; quoted text and bracketed locale or
    // colour codes hold no date letters (elapsed [h], [m], [s] do).
    const QString section = code.section(';', 0, 0);
    // A backslash makes the next character literal, so "\d" is no date letter.
    bool previousBackslash = false;
    for (int i = 0; i < section.size(); ++i) {
        const QChar c = section.at(i);
        if (c == '"') {
            const int close = section.indexOf('"', i + 1);
            if (close < 0)
                return false;
            i = close;
            previousBackslash = false;
            continue;
        }
        if (c == '[') {
            const int close = section.indexOf(']', i + 1);
            if (close < 0)
                return false;
            // "[h]:mm" is a date at "[h]"; "[$-409]" or "[Red]" are skipped whole.
            const QString inner = section.mid(i + 1, close - i - 1).toLower();
            if (inner == "h" || inner == "hh" || inner == "m" || inner == "mm" || inner == "s"
                || inner == "ss")
                return true;
            i = close;
            previousBackslash = false;
            continue;
        }
        // "dd.mm.yyyy" is a date at its first d; "0.00" reaches the end and is not.
        if (!previousBackslash && QStringLiteral("dmhysDMHYS").contains(c))
            return true;
        previousBackslash = c == '\\';
    }
    return false;
}

bool isBuiltInDateFormat(int id)
{
    return (id >= 14 && id <= 22) || (id >= 45 && id <= 47);
}

// The serial number as a date, a date and time or a time of day; the plain
// number when it is no spreadsheet date (before 1900-01-01 or the 1904
// system's first day, after 9999-12-31, infinite, not a number).
QVariant dateFromSerial(double serial, bool date1904)
{
    const double lastSerial = date1904 ? 2957004.0 : 2958466.0; // the day after 9999-12-31
    // Negative numbers, NaN (every comparison false) and numbers past the last day come back as
    // the double itself.
    if (!(serial >= 0 && serial < lastSerial))
        return serial;
    double day = std::floor(serial);
    // Rounding can reach a whole day: 1.9999999999 gives 86400000 ms, so it becomes day 2 at
    // midnight.
    qint64 ms = qint64(std::llround((serial - day) * 86400000.0));
    if (ms >= 86400000) {
        day += 1;
        ms -= 86400000;
    }
    // Below one day only a time is left: 0.5 gives 12:00.
    if (serial < 1 && day == 0)
        return QTime::fromMSecsSinceStartOfDay(int(ms));
    // Serial 1 becomes day 2, which is 1900-01-01; serial 61 stays day 61, which is 1900-03-01.
    if (!date1904 && serial < 60)
        day += 1; // the 1900 system counts a 29 February 1900 that never was
    const QDate epoch = date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
    const QDate date = epoch.addDays(qint64(day));
    if (!date.isValid() || date.year() > 9999)
        return serial;
    if (ms == 0)
        return date;
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(int(ms)));
}

} // namespace

bool XlsxDateFormat::parseStyles(const QByteArray &xml)
{
    QHash<int, bool> customDate;
    std::vector<int> formats;
    QXmlStreamReader reader(xml);
    // Holds the depth outside cellXfs, so only its direct xf children count; xf under cellStyleXfs
    // do not.
    int cellXfsDepth = -1;
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType type = reader.readNext();
        if (type == QXmlStreamReader::EndElement) {
            if (--depth == cellXfsDepth)
                cellXfsDepth = -1;
            continue;
        }
        if (type != QXmlStreamReader::StartElement)
            continue;
        ++depth;
        const QXmlStreamAttributes attributes = reader.attributes();
        // A later numFmt with the same id replaces the earlier one.
        if (reader.name() == QLatin1String("numFmt")) {
            customDate.insert(attributes.value("numFmtId").toInt(),
                              isDateFormatCode(attributes.value("formatCode").toString()));
        } else if (reader.name() == QLatin1String("cellXfs")) {
            cellXfsDepth = depth - 1;
        } else if (reader.name() == QLatin1String("xf") && cellXfsDepth >= 0
                   && depth == cellXfsDepth + 2) {
            formats.push_back(attributes.value("numFmtId").toInt());
        }
    }
    // On a parse error the flags of an earlier call stay as they were.
    if (reader.hasError())
        return false;
    dateStyles.resize(formats.size());
    for (size_t i = 0; i < formats.size(); ++i) {
        const auto custom = customDate.constFind(formats[i]);
        dateStyles[i] = custom != customDate.constEnd() ? *custom : isBuiltInDateFormat(formats[i]);
    }
    return true;
}

QVariant XlsxDateFormat::numberValue(const QByteArray &text, int style) const
{
    const QByteArray number = text.trimmed();
    // A style outside the parsed range reads as no date.
    const bool isDate = style >= 0 && size_t(style) < dateStyles.size() && dateStyles[size_t(style)];
    const bool fraction = number.contains('.') || number.contains('e') || number.contains('E');
    bool ok = false;
    if (!fraction) {
        const qlonglong integer = number.toLongLong(&ok);
        if (ok)
            return isDate ? dateFromSerial(double(integer), date1904) : QVariant(integer);
    }
    // Beyond 64 bits, with a fraction or an exponent, "inf" or "nan".
    const double value = number.toDouble(&ok);
    // Text that is no number comes back untrimmed, as it stood.
    if (!ok)
        return QString::fromUtf8(text);
    if (isDate)
        return dateFromSerial(value, date1904);
    // Integral doubles below 2^53 convert exactly: "1.0E3" gives 1000 as qlonglong.
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 9007199254740992.0)
        return qlonglong(value);
    return value;
}
