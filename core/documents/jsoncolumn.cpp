/*
 * Reads and writes JSON held in database columns. readJsonObject() parses a blob or text column
 * with QJsonDocument. readStoredEntries() is a faster scan of a column's top object: for each
 * requested key it picks "type", "value" and "format" out of the member's value into a
 * StoredEntry. It returns false for any text outside the strict subset StoredScanner accepts.
 * StoredScanner is a template over char (UTF-8 bytes of a blob) and char16_t (a QString's units);
 * it moves a cursor p toward end and fails rather than guess. The rest writes JSON: indented and
 * compact forms of an object, a string escaper, and copy-change-reinsert edits of an array member.
 */
#include "core/documents/jsoncolumn.h"

#include "core/base/utf8.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

QJsonObject readJsonObject(const QVariant &column, bool *isObject)
{
    // A byte array is parsed as it stands; any other type goes through toString() and UTF-8, so a
    // blob and a text column with the same content parse alike.
    const QByteArray bytes = column.userType() == QMetaType::QByteArray
            ? column.toByteArray()
            : column.toString().toUtf8();
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    // A parse error and a top-level array both leave *isObject false, and doc.object() is then
    // empty.
    if (isObject)
        *isObject = doc.isObject();
    return doc.object();
}

namespace {

// JSON's short escapes: the letter after the backslash and the character it
// stands for.
const struct
{
    char letter;
    char character;
} shortEscapes[] = {
    {'"', '"'}, {'\\', '\\'}, {'/', '/'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'}, {'r', '\r'}, {'t', '\t'},
};

// The character of a short escape's letter; -1 for any other letter.
int escapedCharacter(uint letter)
{
    for (const auto &escape : shortEscapes) {
        if (uint(uchar(escape.letter)) == letter)
            return escape.character;
    }
    return -1;
}

// The letter of a character's short escape; 0 for a character without one.
char escapeLetter(uint character)
{
    // Searches the same table as escapedCharacter(), in the other direction.
    for (const auto &escape : shortEscapes) {
        if (uint(uchar(escape.character)) == character)
            return escape.letter;
    }
    return 0;
}

// A reader of the JSON that QJsonDocument::fromJson reads as well, a
// stricter form of it: every false sends the text to the full parse. Unit
// is char for a blob's bytes (UTF-8 to be checked) and char16_t for a text
// column's QString; strings are read into Text in the same units.
template <typename Unit>
class StoredScanner
{
public:
    using Text = std::basic_string<Unit>;

    // p is the cursor and end is one past the last unit; every method checks p against end before
    // reading.
    StoredScanner(const Unit *begin, const Unit *end) : p(begin), end(end) {}

    // Past spaces, tabs and line breaks; false at the end.
    bool space()
    {
        // Only JSON's four whitespace characters are skipped.
        while (p != end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
            ++p;
        return p != end;
    }
    bool take(char c)
    {
        // Skips whitespace first; at the end, or on another character, it returns false with p on
        // that character.
        if (!space() || *p != Unit(c))
            return false;
        ++p;
        return true;
    }
    bool peek(char c) { return space() && *p == Unit(c); }
    // Looks only at the first unit; number() decides whether the number is valid.
    bool peekNumber() { return space() && (*p == '-' || (*p >= '0' && *p <= '9')); }
    bool atEnd() { return !space(); }

    // A string; its text into out (when given).
    bool string(Text *out)
    {
        if (!take('"'))
            return false;
        if (out)
            out->clear();
        // Plain stretches are appended in one piece rather than unit by unit.
        const Unit *run = p; // since the last escape
        while (p != end) {
            const uint c = uint(std::make_unsigned_t<Unit>(*p));
            // Printable ASCII other than the quote and backslash passes here; anything else,
            // control characters included, goes to the branches below.
            if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
                ++p;
            } else if (c == '"') {
                if (out)
                    out->append(run, size_t(p - run));
                ++p;
                return true;
            } else if (c == '\\') {
                if (out)
                    out->append(run, size_t(p - run));
                // escape() appends the decoded character, and the next plain stretch starts after
                // it.
                if (!escape(out))
                    return false;
                run = p;
            } else if (!character()) {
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
        const Unit *digits = p;
        qint64 value = 0;
        // Digits past the 18th are only counted: their value would overflow.
        for (; p != end && *p >= '0' && *p <= '9'; ++p) {
            // Eighteen digits stay below 10^18, which fits in qint64; a 19-digit number is counted
            // to 19 and rejected below, so it goes to the full parse.
            if (p - digits < 18)
                value = value * 10 + (*p - '0');
        }
        const int count = int(p - digits);
        // A lone "-" has no digits, and "012" has a leading zero; both fail, while "0" passes.
        if (count == 0 || count > 18 || (count > 1 && *digits == '0'))
            return false;
        *integer = true;
        if (p != end && *p == '.') {
            ++p;
            const Unit *fraction = p;
            while (p != end && *p >= '0' && *p <= '9')
                ++p;
            // "1." fails. Fraction digits are only skipped, so "2.5" gives *whole 2 with integer
            // false.
            if (p == fraction || p - fraction > 18)
                return false;
            *integer = false;
        }
        // Exponents are not handled, so "1e5" fails.
        if (p != end && (*p == 'e' || *p == 'E'))
            return false;
        *whole = negative ? -value : value;
        return true;
    }

    // Any value, nested no deeper than a few levels.
    bool skipValue(int depth = 0)
    {
        // Nesting deeper than 32 levels fails, which bounds the recursion.
        if (!space() || depth > 32)
            return false;
        switch (*p) {
        case '"':
            return string(nullptr);
        case '{':
            ++p;
            if (peek('}'))
                return take('}');
            do {
                // Each member needs a key, a colon and a value; after a trailing comma, string()
                // meets the closing brace and fails.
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
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        // Any other first character is tried as a number, and number() fails on it when it is no
        // digit or minus sign.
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
        // "trueX" passes here with p on X; the caller's next take() or atEnd() then fails.
        for (; *word; ++word, ++p) {
            if (p == end || *p != Unit(*word))
                return false;
        }
        return true;
    }

    // The escape at p, its character appended to out.
    bool escape(Text *out)
    {
        // Needs the backslash and the letter after it.
        if (end - p < 2)
            return false;
        const uint c = uint(std::make_unsigned_t<Unit>(p[1]));
        p += 2;
        uint code = 0;
        if (c != 'u') {
            const int character = escapedCharacter(c);
            if (character < 0)
                return false;
            code = uint(character);
        } else {
            if (!hex4(&code))
                return false;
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
        }
        if (out)
            append(out, code);
        return true;
    }

    bool hex4(uint *code)
    {
        // Adds to *code, so the caller must start it at 0, as code and low are.
        if (end - p < 4)
            return false;
        for (int i = 0; i < 4; ++i, ++p) {
            const uint c = uint(std::make_unsigned_t<Unit>(*p));
            const int digit = c >= '0' && c <= '9' ? int(c - '0')
                : c >= 'a' && c <= 'f'             ? int(c - 'a' + 10)
                : c >= 'A' && c <= 'F'             ? int(c - 'A' + 10)
                                                   : -1;
            if (digit < 0)
                return false;
            *code = *code * 16 + uint(digit);
        }
        return true;
    }

    static void append(Text *out, uint code)
    {
        // UTF-16 text gets a surrogate pair above 0xffff; bytes get UTF-8 through Utf8::append().
        if constexpr (sizeof(Unit) == 2) {
            if (code < 0x10000) {
                *out += Unit(code);
            } else {
                *out += Unit(QChar::highSurrogate(code));
                *out += Unit(QChar::lowSurrogate(code));
            }
        } else {
            Utf8::append(*out, code);
        }
    }

    // One character of a string that is no ASCII: for a QString anything
    // but a lone surrogate (which the full parse would see as "?"), for
    // bytes well-formed UTF-8 (what Qt's decoder takes) and no control
    // character.
    bool character()
    {
        const uint c = uint(std::make_unsigned_t<Unit>(*p));
        if constexpr (sizeof(Unit) == 2) {
            // A surrogate pair is taken as one character.
            if (QChar::isHighSurrogate(c)) {
                if (end - p < 2 || !QChar::isLowSurrogate(p[1]))
                    return false;
                p += 2;
                return true;
            }
            if (QChar::isLowSurrogate(c))
                return false;
            ++p;
            return true;
        } else {
            int more = 0;
            // E0 needs A0–BF (lower would be overlong); ED needs 80–9F (higher would encode a
            // surrogate); F0 needs 90–BF; F4 needs 80–8F (higher would pass U+10FFFF). C0, C1, F5
            // and up, and lone continuation bytes fall to the final else.
            uint low = 0x80, high = 0xbf; // of the second byte
            if (c >= 0xc2 && c <= 0xdf) {
                more = 1;
            } else if (c >= 0xe0 && c <= 0xef) {
                more = 2;
                if (c == 0xe0)
                    low = 0xa0;
                else if (c == 0xed)
                    high = 0x9f;
            } else if (c >= 0xf0 && c <= 0xf4) {
                more = 3;
                if (c == 0xf0)
                    low = 0x90;
                else if (c == 0xf4)
                    high = 0x8f;
            } else {
                return false;
            }
            // The lead byte and its continuation bytes must all lie before end; with more = 2, at
            // least three bytes must remain.
            if (end - p <= more)
                return false;
            for (int i = 1; i <= more; ++i) {
                const uint next = uchar(p[i]);
                if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xbf))
                    return false;
            }
            p += more + 1;
            return true;
        }
    }

    const Unit *p;
    const Unit *const end;
};

// Texts of more than this go to the full parse.
const int maxScannedSize = 16 * 1024 * 1024;

QString toQString(const std::string &text)
{
    return QString::fromUtf8(text.data(), int(text.size()));
}

QString toQString(const std::u16string &text)
{
    return QString(reinterpret_cast<const QChar *>(text.data()), int(text.size()));
}

template <typename Text>
bool isKey(const Text &text, const char *ascii)
{
    size_t i = 0;
    for (; ascii[i]; ++i) {
        // A full-length match only, so "types" does not match "type" (the check at the end sees
        // the extra letter).
        if (i == text.size() || text[i] != typename Text::value_type(ascii[i]))
            return false;
    }
    return i == text.size();
}

// The members the entry's readers use; a later key of a name replaces the
// earlier, as in Qt's parse.
template <typename Unit>
bool scanEntry(StoredScanner<Unit> &scan, StoredEntry *entry, typename StoredScanner<Unit>::Text &text)
{
    *entry = StoredEntry();
    // Set even when the member's value is no object; such an entry keeps its other defaults.
    entry->present = true;
    if (!scan.peek('{'))
        return scan.skipValue(); // not an object: an entry of no keys
    scan.take('{');
    if (scan.peek('}'))
        return scan.take('}');
    do {
        if (!scan.string(&text) || !scan.take(':'))
            return false;
        const bool isType = isKey(text, "type");
        const bool isValue = isKey(text, "value");
        const bool isFormat = isKey(text, "format");
        // A repeated key is reset first, so a later "type" that is neither a string nor a number
        // leaves 0, not the earlier value.
        if (isType)
            entry->type = 0;
        if (isValue) {
            entry->text.clear();
            entry->counter = 0;
        }
        if (isFormat)
            entry->format.clear();
        // A string is read for "type" too, but only value and format are stored, so "type":"3"
        // leaves type 0.
        if ((isType || isValue || isFormat) && scan.peek('"')) {
            if (!scan.string(&text))
                return false;
            if (isValue)
                entry->text = toQString(text);
            else if (isFormat)
                entry->format = toQString(text);
        } else if ((isType || isValue) && scan.peekNumber()) {
            qint64 whole = 0;
            bool integer = false;
            if (!scan.number(&whole, &integer) || !integer)
                return false;
            // Values outside int range become 0; for example, 3000000000 gives 0.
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

bool sameKey(const QString &key, const std::u16string &text)
{
    // An exact comparison of UTF-16 units.
    return size_t(key.size()) == text.size()
        && std::memcmp(key.utf16(), text.data(), text.size() * sizeof(char16_t)) == 0;
}

bool sameKey(const QString &key, const std::string &text)
{
    // ASCII keys are compared as Latin-1 without decoding; others are decoded from UTF-8 first.
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return uchar(c) < 0x80; });
    return ascii ? key == QLatin1String(text.data(), int(text.size())) : key == toQString(text);
}

template <typename Unit>
bool scanStoredEntries(const Unit *begin, const Unit *end, const QStringList &keys, QVector<StoredEntry> *entries)
{
    StoredScanner<Unit> scan(begin, end);
    typename StoredScanner<Unit>::Text text;
    if (!scan.take('{'))
        return false;
    if (!scan.peek('}')) {
        int hint = 0; // keys often come in the content's order
        do {
            if (!scan.string(&text) || !scan.take(':'))
                return false;
            int found = -1;
            // With keys [a, b, c], a match on b sets hint to 2, so the next search tries c, then
            // a, then b.
            for (int k = 0; k < keys.size() && found < 0; ++k) {
                const int i = (hint + k) % keys.size();
                if (sameKey(keys.at(i), text))
                    found = i;
            }
            // A member not in keys is skipped whole.
            if (found < 0) {
                if (!scan.skipValue())
                    return false;
                continue;
            }
            hint = found + 1;
            // A key that appears twice in the object is scanned again into the same entry, so the
            // later member wins.
            if (!scanEntry(scan, &(*entries)[found], text))
                return false;
        } while (scan.take(','));
    }
    // After the closing brace, only whitespace may follow.
    return scan.take('}') && scan.atEnd();
}

} // namespace

bool readStoredEntries(const QVariant &column, const QStringList &keys, QVector<StoredEntry> *entries)
{
    // Entries match keys in size and are reset before the scan; on false they may hold values from
    // the part read before the failure.
    entries->fill(StoredEntry(), keys.size());
    if (column.userType() == QMetaType::QByteArray) {
        const QByteArray bytes = column.toByteArray();
        // A blob over the limit returns false without scanning.
        return bytes.size() <= maxScannedSize
            && scanStoredEntries(bytes.constData(), bytes.constData() + bytes.size(), keys, entries);
    }
    const QString text = column.toString();
    // Views the QString's own units; text lives until the scan ends.
    const auto *units = reinterpret_cast<const char16_t *>(text.utf16());
    return text.size() <= maxScannedSize && scanStoredEntries(units, units + text.size(), keys, entries);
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

void appendJsonString(std::string &out, const QString &text)
{
    static const char hex[] = "0123456789abcdef";
    // Six bytes at most for a unit ("\u001f", a lone surrogate's escape),
    // written through a pointer: an import writes millions of characters.
    const size_t at = out.size();
    // At most six bytes per unit plus two quotes, so three units reserve 20 bytes; the string is
    // cut to the written length at the end.
    out.resize(at + 6 * size_t(text.size()) + 2);
    char *to = &out[at];
    *to++ = '"';
    const ushort *from = reinterpret_cast<const ushort *>(text.constData());
    const ushort *const end = from + text.size();
    while (from != end) {
        const ushort u = *from++;
        if (u >= 0x20 && u < 0x80 && u != '"' && u != '\\') {
            *to++ = char(u);
        } else if (u < 0x80) {
            *to++ = '\\';
            if (const char letter = escapeLetter(u)) {
                *to++ = letter;
            } else {
                *to++ = 'u';
                *to++ = '0';
                *to++ = '0';
                *to++ = hex[u >> 4];
                *to++ = hex[u & 0xf];
            }
        } else if (!QChar::isSurrogate(u)) {
            // A BMP character that is no surrogate is written as UTF-8.
            to = Utf8::write(u, to);
        } else if (QChar::isHighSurrogate(u) && from != end && QChar::isLowSurrogate(*from)) {
            // A pair is combined into one code point before it is encoded.
            to = Utf8::write(QChar::surrogateToUcs4(u, *from++), to);
        } else {
            *to++ = '\\';
            *to++ = 'u';
            for (int shift = 12; shift >= 0; shift -= 4)
                *to++ = hex[(u >> shift) & 0xf];
        }
    }
    *to++ = '"';
    // Cuts off the unused part of the space reserved above.
    out.resize(size_t(to - out.data()));
}

void appendArrayElement(QJsonObject &object, const QString &key, const QJsonValue &value)
{
    // A missing key starts from an empty array; a value that is not an array is replaced by an
    // array holding only the new value.
    QJsonArray array = object.value(key).toArray();
    array.append(value);
    object.insert(key, array);
}

bool replaceArrayElement(QJsonObject &object, const QString &key, int index, const QJsonValue &value)
{
    QJsonArray array = object.value(key).toArray();
    // An index outside the array leaves the object unchanged.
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
