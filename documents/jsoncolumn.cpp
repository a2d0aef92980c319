/*
 * Reads and writes JSON objects kept in database columns. readJsonObject parses a whole column
 * with QJsonDocument. readStoredEntries walks the top-level object once and, for each requested
 * key, fills a StoredEntry from that key's type, value and format members; it returns false for
 * any text it does not handle. StoredScanner does the tokenizing with one pointer advanced through
 * the bytes, and it skips the UTF-8 check for text that came from a QString. The other helpers
 * serialize an object compactly or indented and change one array member by copying the array,
 * editing it and inserting it again.
 */
#include "documents/jsoncolumn.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

QJsonObject readJsonObject(const QVariant &column, bool *isObject)
{
    // A blob column is taken as raw bytes; any other value is converted to a string and encoded as
    // UTF-8.
    const QByteArray bytes = column.userType() == QMetaType::QByteArray
            ? column.toByteArray()
            : column.toString().toUtf8();
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    // isObject may be null when the caller does not need it.
    if (isObject)
        *isObject = doc.isObject();
    // QJsonDocument::object() gives an empty object after a parse error or for a non-object top
    // level, so the return value alone cannot tell {} from bad text.
    return doc.object();
}

namespace {

// A reader of the JSON that QJsonDocument::fromJson reads as well, a
// stricter form of it: every false sends the text to the full parse.
class StoredScanner
{
public:
    // validUtf8: the text is known to be well-formed UTF-8 (QString::toUtf8's).
    StoredScanner(const char *begin, const char *end, bool validUtf8)
        : p(begin), end(end), validUtf8(validUtf8)
    {
    }

    // Past spaces, tabs and line breaks; false at the end.
    bool space()
    {
        while (p != end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
            ++p;
        return p != end;
    }
    bool take(char c)
    {
        // Whitespace is skipped first, so whitespace may come before any token.
        if (!space() || *p != c)
            return false;
        ++p;
        return true;
    }
    bool peek(char c) { return space() && *p == c; }
    bool peekNumber() { return space() && (*p == '-' || (*p >= '0' && *p <= '9')); }
    bool atEnd() { return !space(); }

    // A string; its UTF-8 text into out (when given).
    bool string(std::string *out)
    {
        if (!take('"'))
            return false;
        if (out)
            out->clear();
        if (validUtf8) {
            // Qt takes any character but the quote and the backslash as it stands.
            for (;;) {
                // The plain run before the next backslash or closing quote is copied in one piece.
                // Example: for a, backslash-n, b, quote, a is copied, the escape adds a newline,
                // and the next pass copies b and stops at the quote.
                const char *quote = static_cast<const char *>(std::memchr(p, '"', size_t(end - p)));
                if (!quote)
                    return false;
                const char *slash = static_cast<const char *>(std::memchr(p, '\\', size_t(quote - p)));
                if (out)
                    out->append(p, size_t((slash ? slash : quote) - p));
                if (!slash) {
                    p = quote + 1;
                    return true;
                }
                // escape expects p on the backslash and leaves it just past the escape, so the
                // search restarts there.
                p = slash;
                if (!escape(out))
                    return false;
            }
        }
        // For bytes of unknown encoding each character is checked, and the run since the last
        // escape is copied only at an escape or at the closing quote.
        const char *run = p; // since the last escape
        while (p != end) {
            const uchar c = uchar(*p);
            if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
                ++p;
            } else if (c == '"') {
                if (out)
                    out->append(run, size_t(p - run));
                ++p;
                return true;
            } else if (c == '\\') {
                if (out)
                    out->append(run, size_t(p - run));
                if (!escape(out))
                    return false;
                run = p;
            } else if (c < 0x20 || !utf8()) {
                return false;
            }
        }
        // The text ended before a closing quote.
        return false;
    }

    // A number: *whole for an integer of up to 18 digits (integer true),
    // integer false for one with a fraction.
    bool number(qint64 *whole, bool *integer)
    {
        if (!space())
            return false;
        bool negative = false;
        if (*p == '-') {
            negative = true;
            ++p;
        }
        const char *digits = p;
        qint64 value = 0;
        // Because at most 18 digits are accepted, value stays below 10^18 and the check after the
        // loop catches any longer run before it is used.
        while (p != end && *p >= '0' && *p <= '9')
            value = value * 10 + (*p++ - '0');
        const int count = int(p - digits);
        // Leading zeros such as 01 are not valid JSON, and a bare minus has no digits.
        if (count == 0 || count > 18 || (count > 1 && *digits == '0'))
            return false;
        *integer = true;
        if (p != end && *p == '.') {
            ++p;
            const char *fraction = p;
            while (p != end && *p >= '0' && *p <= '9')
                ++p;
            // The fraction is checked but not kept, so whole holds only the integer part. Example:
            // -3.25 gives whole -3 and integer false.
            if (p == fraction || p - fraction > 18)
                return false;
            *integer = false;
        }
        // Exponents are left to the full parse.
        if (p != end && (*p == 'e' || *p == 'E'))
            return false;
        *whole = negative ? -value : value;
        return true;
    }

    // Any value, nested no deeper than a few levels.
    bool skipValue(int depth = 0)
    {
        // Nesting deeper than 32 levels is refused, which bounds the recursion.
        if (!space() || depth > 32)
            return false;
        switch (*p) {
        case '"':
            return string(nullptr);
        case '{':
            ++p;
            // Empty objects and arrays are handled before the member loop, because that loop needs
            // at least one entry.
            if (peek('}'))
                return take('}');
            do {
                if (!string(nullptr) || !take(':') || !skipValue(depth + 1))
                    return false;
            } while (take(','));
            return take('}');
        case '[':
            ++p;
            if (peek(']'))
                return take(']');
            do {
                if (!skipValue(depth + 1))
                    return false;
            } while (take(','));
            return take(']');
        case 't':
            // The first character picks the literal; anything else is tried as a number, which
            // rejects other characters.
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        default: {
            qint64 whole;
            bool integer;
            return number(&whole, &integer);
        }
        }
    }

private:
    bool literal(const char *word)
    {
        const size_t size = qstrlen(word);
        // Only the word's own bytes are compared, so trueX passes here and then fails at the next
        // token.
        if (size_t(end - p) < size || qstrncmp(p, word, uint(size)) != 0)
            return false;
        p += size;
        return true;
    }

    // The escape at p, its character appended to out.
    bool escape(std::string *out)
    {
        // The backslash and its letter must both be present.
        if (end - p < 2)
            return false;
        const char c = p[1];
        p += 2;
        char plain = 0;
        switch (c) {
        case '"': plain = '"'; break;
        case '\\': plain = '\\'; break;
        case '/': plain = '/'; break;
        case 'b': plain = '\b'; break;
        case 'f': plain = '\f'; break;
        case 'n': plain = '\n'; break;
        case 'r': plain = '\r'; break;
        case 't': plain = '\t'; break;
        case 'u': {
            uint code = 0;
            if (!hex4(&code))
                return false;
            // A high surrogate must be followed at once by a backslash-u low surrogate, and the
            // pair becomes one code point. Example: d83d then de00 give 0x10000 + (0x3d << 10) +
            // 0x200 = 0x1f600.
            if (code >= 0xd800 && code < 0xdc00) {
                // Only a whole pair: a lone surrogate is left to Qt.
                uint low = 0;
                if (end - p < 2 || p[0] != '\\' || p[1] != 'u')
                    return false;
                p += 2;
                if (!hex4(&low) || low < 0xdc00 || low > 0xdfff)
                    return false;
                code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
            } else if (code >= 0xdc00 && code <= 0xdfff) {
                return false;
            }
            if (out)
                appendUtf8(out, code);
            return true;
        }
        default:
            return false;
        }
        if (out)
            *out += plain;
        return true;
    }

    bool hex4(uint *code)
    {
        // hex4 adds onto *code, so callers start it at zero; four characters must remain.
        if (end - p < 4)
            return false;
        for (int i = 0; i < 4; ++i, ++p) {
            const char c = *p;
            const int digit = c >= '0' && c <= '9' ? c - '0'
                : c >= 'a' && c <= 'f'             ? c - 'a' + 10
                : c >= 'A' && c <= 'F'             ? c - 'A' + 10
                                                   : -1;
            if (digit < 0)
                return false;
            *code = *code * 16 + uint(digit);
        }
        return true;
    }

    static void appendUtf8(std::string *out, uint code)
    {
        // Example: 0xe9 is below 0x800, so it becomes the two bytes 0xc3 0xa9.
        if (code < 0x80) {
            *out += char(code);
        } else if (code < 0x800) {
            *out += char(0xc0 | (code >> 6));
            *out += char(0x80 | (code & 0x3f));
        } else if (code < 0x10000) {
            *out += char(0xe0 | (code >> 12));
            *out += char(0x80 | ((code >> 6) & 0x3f));
            *out += char(0x80 | (code & 0x3f));
        } else {
            *out += char(0xf0 | (code >> 18));
            *out += char(0x80 | ((code >> 12) & 0x3f));
            *out += char(0x80 | ((code >> 6) & 0x3f));
            *out += char(0x80 | (code & 0x3f));
        }
    }

    // One character of well-formed UTF-8 (what Qt's decoder takes).
    bool utf8()
    {
        const uchar c = uchar(*p);
        if (c < 0x80) {
            ++p;
            return true;
        }
        int more = 0;
        uchar low = 0x80, high = 0xbf; // of the second byte
        // C0 and C1 could only start overlong forms, so they are refused as lead bytes.
        if (c >= 0xc2 && c <= 0xdf) {
            more = 1;
        } else if (c >= 0xe0 && c <= 0xef) {
            more = 2;
            // After E0 the second byte must be A0 or more, which rules out overlong forms; after
            // ED it must be 9F or less, which rules out surrogates.
            if (c == 0xe0)
                low = 0xa0;
            else if (c == 0xed)
                high = 0x9f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            more = 3;
            // After F0 the second byte must be 90 or more; after F4 it must be 8F or less, which
            // keeps code points at or below U+10FFFF. F5 and above are refused.
            if (c == 0xf0)
                low = 0x90;
            else if (c == 0xf4)
                high = 0x8f;
        } else {
            return false;
        }
        // The lead byte and all of its continuation bytes must lie before end.
        if (end - p <= more)
            return false;
        for (int i = 1; i <= more; ++i) {
            const uchar next = uchar(p[i]);
            if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xbf))
                return false;
        }
        // Example: E2 82 AC has more 2 and a second byte of 82, inside 80 to BF, so p moves three
        // bytes.
        p += more + 1;
        return true;
    }

    const char *p;
    const char *const end;
    const bool validUtf8;
};

// Texts of more than this go to the full parse.
const int maxScannedSize = 16 * 1024 * 1024;

// The members the entry's readers use; a later key of a name replaces the
// earlier, as in Qt's parse.
bool scanEntry(StoredScanner &scan, StoredEntry *entry, std::string &text)
{
    *entry = StoredEntry();
    // present records that the key appeared at all, even when its value is not an object.
    entry->present = true;
    if (!scan.peek('{'))
        return scan.skipValue(); // not an object: an entry of no keys
    scan.take('{');
    if (scan.peek('}'))
        return scan.take('}');
    do {
        if (!scan.string(&text) || !scan.take(':'))
            return false;
        // The key's bytes are compared as Latin-1, so a non-ASCII key matches none of the three
        // names.
        const QLatin1String key(text.data(), int(text.size()));
        // The flags are set before the value is read, because reading a string value overwrites
        // text, which key points into.
        const bool isType = key == QLatin1String("type");
        const bool isValue = key == QLatin1String("value");
        const bool isFormat = key == QLatin1String("format");
        // Each occurrence clears its member first, so a later key replaces an earlier one even
        // when its value is of a kind that is not stored.
        if (isType)
            entry->type = 0;
        if (isValue) {
            entry->text.clear();
            entry->counter = 0;
        }
        if (isFormat)
            entry->format.clear();
        // A string is kept only for value and format; a string under type is read and dropped,
        // leaving type 0.
        if ((isType || isValue || isFormat) && scan.peek('"')) {
            if (!scan.string(&text))
                return false;
            if (isValue)
                entry->text = QString::fromUtf8(text.data(), int(text.size()));
            else if (isFormat)
                entry->format = QString::fromUtf8(text.data(), int(text.size()));
        } else if ((isType || isValue) && scan.peekNumber()) {
            qint64 whole = 0;
            bool integer = false;
            if (!scan.number(&whole, &integer) || !integer)
                return false;
            // A whole number outside the int range is stored as 0.
            const int number = whole >= std::numeric_limits<int>::min() && whole <= std::numeric_limits<int>::max()
                ? int(whole)
                : 0;
            (isType ? entry->type : entry->counter) = number;
        } else if (!scan.skipValue()) {
            return false;
        }
    } while (scan.take(','));
    return scan.take('}');
}

} // namespace

bool readStoredEntries(const QVariant &column, const QStringList &keys, QVector<StoredEntry> *entries)
{
    // Blob bytes are of unknown encoding, so the scanner checks their UTF-8; bytes from
    // QString::toUtf8 skip that check.
    const bool blob = column.userType() == QMetaType::QByteArray;
    const QByteArray bytes = blob ? column.toByteArray() : column.toString().toUtf8();
    if (bytes.size() > maxScannedSize)
        return false;
    // Each requested key starts with a default entry, and keys absent from the text keep it; on a
    // false return the vector may be partly filled.
    entries->fill(StoredEntry(), keys.size());
    StoredScanner scan(bytes.constData(), bytes.constData() + bytes.size(), !blob);
    std::string text;
    if (!scan.take('{'))
        return false;
    if (!scan.peek('}')) {
        int hint = 0; // keys often come in the content's order
        do {
            if (!scan.string(&text) || !scan.take(':'))
                return false;
            // ASCII keys are compared without building a QString, while other keys are decoded
            // once for all comparisons.
            const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return uchar(c) < 0x80; });
            const QString wide = ascii ? QString() : QString::fromUtf8(text.data(), int(text.size()));
            int found = -1;
            // The search starts at hint and wraps round. With no keys requested the loop never
            // runs, so there is no modulo by zero and every member is skipped. Example: for keys
            // type, value, format and hint 1, it tries value, format, type.
            for (int k = 0; k < keys.size() && found < 0; ++k) {
                const int i = (hint + k) % keys.size();
                if (ascii ? keys.at(i) == QLatin1String(text.data(), int(text.size())) : keys.at(i) == wide)
                    found = i;
            }
            if (found < 0) {
                if (!scan.skipValue())
                    return false;
                continue;
            }
            // After a match, the search for the next member starts at the following key.
            hint = found + 1;
            // A repeated JSON key is scanned into the same entry, which scanEntry resets, so the
            // last occurrence wins.
            if (!scanEntry(scan, &(*entries)[found], text))
                return false;
            // One key may be asked for twice.
            for (int i = 0; i < keys.size(); ++i) {
                if (i != found && keys.at(i) == keys.at(found))
                    (*entries)[i] = entries->at(found);
            }
        } while (scan.take(','));
    }
    // Only whitespace may follow the closing brace.
    return scan.take('}') && scan.atEnd();
}

QByteArray indentedJson(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

QString indentedJsonText(const QJsonObject &object)
{
    return QString::fromUtf8(indentedJson(object));
}

QByteArray compactJson(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

void appendArrayElement(QJsonObject &object, const QString &key, const QJsonValue &value)
{
    // value() returns a copy; a missing key or a non-array value gives an empty array, so
    // appending creates a one-element array.
    QJsonArray array = object.value(key).toArray();
    array.append(value);
    // Inserting again stores the changed copy back under the key.
    object.insert(key, array);
}

bool replaceArrayElement(QJsonObject &object, const QString &key, int index, const QJsonValue &value)
{
    QJsonArray array = object.value(key).toArray();
    // An out-of-range index, including any index into a missing array, leaves object unchanged and
    // returns false.
    if (index < 0 || index >= array.size())
        return false;
    array.replace(index, value);
    object.insert(key, array);
    return true;
}

bool removeArrayElement(QJsonObject &object, const QString &key, int index)
{
    QJsonArray array = object.value(key).toArray();
    if (index < 0 || index >= array.size())
        return false;
    array.removeAt(index);
    object.insert(key, array);
    return true;
}
