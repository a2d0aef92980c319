/*
 * Turns text into a single line by putting one space for each run of line breaks and tabs inside
 * it and dropping such runs at either end.
 */
#include "core/base/onelinetext.h"

namespace {

bool breaksLine(QChar c)
{
    switch (c.unicode()) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case 0x0085: // next line
    case 0x2028: // line separator
    case 0x2029: // paragraph separator
        return true;
    default:
        return false;
    }
}

} // namespace

QString oneLineText(const QString &text)
{
    QString result;
    result.reserve(text.size());
    bool pendingSpace = false;
    for (const QChar c : text) {
        if (breaksLine(c)) {
            // A break before any text sets nothing, and a break after the last text never emits
            // its space: "\ta\r\nb\n" gives "a b".
            pendingSpace = !result.isEmpty();
            continue;
        }
        if (pendingSpace)
            result += QLatin1Char(' ');
        pendingSpace = false;
        result += c;
    }
    return result;
}
