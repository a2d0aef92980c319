#include "core/xlsx/xlsxdateformat.h"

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
            const QString inner = section.mid(i + 1, close - i - 1).toLower();
            if (inner == "h" || inner == "hh" || inner == "m" || inner == "mm" || inner == "s"
                || inner == "ss")
                return true;
            i = close;
            previousBackslash = false;
            continue;
        }
        if (!previousBackslash && QStringLiteral("dmhysDMHYS").contains(c))
            return true;
        previousBackslash = c == '\\';
    }
    return false;
}

// An elapsed format ([h]:mm:ss, [mm]:ss, [s]) shows a duration, not a time
// of day; as in openpyxl, any such bracket in the first section, quoted or
// not, makes one.
bool isDurationFormatCode(const QString &code)
{
    const QString section = code.section(';', 0, 0).toLower();
    for (const char *elapsed : {"[h]", "[hh]", "[m]", "[mm]", "[s]", "[ss]"}) {
        if (section.contains(QLatin1String(elapsed)))
            return true;
    }
    return false;
}

bool isBuiltInDateFormat(int id)
{
    return (id >= 14 && id <= 22) || (id >= 45 && id <= 47);
}

const int builtInDurationFormat = 46; // [h]:mm:ss

// The serial number as a date, a date and time or a time of day; the plain
// number when it is no spreadsheet date (before 1900-01-01 or the 1904
// system's first day, after 9999-12-31, infinite, not a number).
QVariant dateFromSerial(double serial, bool date1904)
{
    const double lastSerial = date1904 ? 2957004.0 : 2958466.0; // the day after 9999-12-31
    if (!(serial >= 0 && serial < lastSerial))
        return serial;
    double day = std::floor(serial);
    qint64 ms = qint64(std::llround((serial - day) * 86400000.0));
    if (ms >= 86400000) {
        day += 1;
        ms -= 86400000;
    }
    if (serial < 1 && day == 0)
        return QTime::fromMSecsSinceStartOfDay(int(ms));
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

QString XlsxDateFormat::durationText(double days)
{
    // A day count beyond a few million years is no duration anyone keeps.
    if (!(std::fabs(days) < 1e9))
        return QString();
    const qint64 ms = std::llround(std::fabs(days) * 86400000.0);
    const qint64 seconds = ms / 1000;
    QString text = QStringLiteral("%1%2:%3:%4")
                       .arg(days < 0 && ms != 0 ? QStringLiteral("-") : QString())
                       .arg(seconds / 3600)
                       .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                       .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (ms % 1000 != 0)
        text += QStringLiteral(".%1").arg(ms % 1000, 3, 10, QLatin1Char('0'));
    return text;
}

bool XlsxDateFormat::parseStyles(const QByteArray &xml)
{
    QHash<int, char> customDate;
    std::vector<int> formats;
    QXmlStreamReader reader(xml);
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
        if (reader.name() == QLatin1String("numFmt")) {
            const QString code = attributes.value("formatCode").toString();
            customDate.insert(attributes.value("numFmtId").toInt(),
                              !isDateFormatCode(code)        ? NotDate
                                  : isDurationFormatCode(code) ? Duration
                                                               : Date);
        } else if (reader.name() == QLatin1String("cellXfs")) {
            cellXfsDepth = depth - 1;
        } else if (reader.name() == QLatin1String("xf") && cellXfsDepth >= 0
                   && depth == cellXfsDepth + 2) {
            formats.push_back(attributes.value("numFmtId").toInt());
        }
    }
    if (reader.hasError())
        return false;
    dateStyles.resize(formats.size());
    for (size_t i = 0; i < formats.size(); ++i) {
        const auto custom = customDate.constFind(formats[i]);
        dateStyles[i] = custom != customDate.constEnd() ? *custom
            : formats[i] == builtInDurationFormat      ? char(Duration)
            : isBuiltInDateFormat(formats[i])          ? char(Date)
                                                       : char(NotDate);
    }
    return true;
}

QVariant XlsxDateFormat::numberValue(const QByteArray &text, int style) const
{
    const QByteArray number = text.trimmed();
    const char kind = style >= 0 && size_t(style) < dateStyles.size() ? dateStyles[size_t(style)] : char(NotDate);
    const bool fraction = number.contains('.') || number.contains('e') || number.contains('E');
    bool ok = false;
    double value = 0;
    if (!fraction) {
        const qlonglong integer = number.toLongLong(&ok);
        if (ok && kind == NotDate)
            return integer;
        value = double(integer);
    }
    // Beyond 64 bits, with a fraction or an exponent, "inf" or "nan".
    if (!ok)
        value = number.toDouble(&ok);
    if (!ok)
        return QString::fromUtf8(text);
    if (kind == Duration) {
        const QString duration = durationText(value);
        if (!duration.isEmpty())
            return duration;
        return value;
    }
    if (kind == Date)
        return dateFromSerial(value, date1904);
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 9007199254740992.0)
        return qlonglong(value);
    return value;
}
