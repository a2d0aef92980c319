#include "gui/app/registeritem.h"

#include <QVarLengthArray>

#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#else
#define ASAN_POISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#endif

namespace {

// Primary weights, 16 bits each, in this order of classes. A punctuation
// mark or other character beyond the class's own range is the class's last
// weight followed by its code.
enum Weight : quint16 {
    Separator = 0x0000,
    Space = 0x0001,
    Punctuation = 0x0100, // + code below 0x0F00
    PunctuationEscape = 0x0FFF,
    Digit = 0x1000, // + digit
    DigitCount = 0x1800, // + number of digits
    Cyrillic = 0x2000, // + place in the alphabet; other Cyrillic letters + 0x100 + code - 0x400
    Latin = 0x3000, // + place in the alphabet
    OtherEscape = 0xF000,
};

// The accent and case levels hold one byte per character: 1 plain, 2 or more
// marked, so that the separator 0 sorts before every value and trailing
// plain bytes can be left out.
constexpr uchar Plain = 1;

bool isAsciiDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

struct KeyParts
{
    QVarLengthArray<char, 128> primary;
    QVarLengthArray<uchar, 64> accents;
    QVarLengthArray<uchar, 64> cases;

    void weight(quint16 w)
    {
        primary.append(char(w >> 8));
        primary.append(char(w));
    }
    void character(quint16 w, uchar accent, bool upper)
    {
        weight(w);
        accents.append(accent);
        cases.append(upper ? Plain + 1 : Plain);
    }
    void escaped(quint16 escape, ushort code)
    {
        weight(escape);
        weight(code);
        accents.append(Plain);
        cases.append(Plain);
    }
};

// One character other than a digit: its primary weight in lower case, an
// accent for Ё and for a letter with a diacritic, its case. A character that
// decomposes (é, №) counts as its parts.
void appendCharacter(QChar c, KeyParts &parts)
{
    // The letters of most texts first, without a look-up.
    const ushort code = c.unicode();
    if (code >= 0x0430 && code <= 0x044F)
        return parts.character(Cyrillic + (code - 0x0430), Plain, false);
    if (code >= 0x0410 && code <= 0x042F)
        return parts.character(Cyrillic + (code - 0x0410), Plain, true);
    if (code == ' ')
        return parts.character(Space, Plain, false);

    const QChar lower = c.toLower();
    const bool upper = lower != c;
    const ushort u = lower.unicode();
    if (u == 0x0451) // ё sorts as е
        return parts.character(Cyrillic + (0x0435 - 0x0430), Plain + 1, upper);
    if (u >= 0x0430 && u <= 0x044F) // а to я are in alphabetical order
        return parts.character(Cyrillic + (u - 0x0430), Plain, upper);
    if (u >= 'a' && u <= 'z')
        return parts.character(Latin + (u - 'a'), Plain, upper);
    if (lower.isMark()) {
        // A combining mark is the accent of the character before it.
        if (!parts.accents.isEmpty())
            parts.accents.last() = uchar(Plain + 1 + u % 250);
        return;
    }
    if (lower.decompositionTag() != QChar::NoDecomposition) {
        for (const QChar part : lower.decomposition())
            appendCharacter(upper ? part.toUpper() : part, parts);
        return;
    }
    if (u >= 0x0400 && u <= 0x04FF)
        return parts.character(Cyrillic + 0x100 + (u - 0x0400), Plain, upper);
    if (lower.isSpace())
        return parts.character(Space, Plain, false);
    if (lower.isPunct() || lower.isSymbol()) {
        if (u < 0x0F00)
            return parts.character(Punctuation + u, Plain, false);
        return parts.escaped(PunctuationEscape, u);
    }
    parts.escaped(OtherEscape, u);
}

// A level without its trailing plain bytes.
template<typename Bytes>
int levelSize(const Bytes &level)
{
    int size = level.size();
    while (size > 0 && level[size - 1] == Plain)
        --size;
    return size;
}

quint64 bigEndianAt(const QByteArray &key, int from)
{
    quint64 value = 0;
    for (int i = from; i < from + 8; ++i)
        value = (value << 8) | (i < key.size() ? uchar(key.at(i)) : 0u);
    return value;
}

int compareKeys(const QByteArray &a, const QByteArray &b)
{
    const int common = std::memcmp(a.constData(), b.constData(), size_t(qMin(a.size(), b.size())));
    return common != 0 ? common : a.size() - b.size();
}

} // namespace

QByteArray RegisterItem::sortKey(const QString &text)
{
    // Primary weights of every character, then the accent of each, then its
    // case, each level after a separator: bytes compare level by level.
    const int size = text.size();
    KeyParts parts;
    for (int i = 0; i < size;) {
        const QChar c = text.at(i);
        if (!isAsciiDigit(c)) {
            appendCharacter(c, parts);
            ++i;
            continue;
        }
        // A number by its value: its count of digits (leading zeros aside),
        // then its digits.
        int end = i;
        while (end < size && isAsciiDigit(text.at(end)))
            ++end;
        int first = i;
        while (first < end - 1 && text.at(first) == QLatin1Char('0'))
            ++first;
        parts.weight(quint16(DigitCount + qMin(end - first, 0x7FF)));
        for (int d = first; d < end; ++d)
            parts.weight(quint16(Digit + (text.at(d).unicode() - '0')));
        i = end;
    }
    parts.weight(Separator);
    const int accents = levelSize(parts.accents);
    const int cases = levelSize(parts.cases);
    QByteArray key(parts.primary.size() + accents + 1 + cases, Qt::Uninitialized);
    char *out = key.data();
    std::memcpy(out, parts.primary.constData(), size_t(parts.primary.size()));
    out += parts.primary.size();
    std::memcpy(out, parts.accents.constData(), size_t(accents));
    out += accents;
    *out++ = Separator;
    std::memcpy(out, parts.cases.constData(), size_t(cases));
    return key;
}

namespace {

union ItemSlot
{
    ItemSlot *next;
    alignas(RegisterItem) unsigned char storage[sizeof(RegisterItem)];
};

ItemSlot *freeSlots = nullptr;
constexpr int slotsPerBlock = 4096;

// A free slot keeps only its link; the sanitizer reports any other use.
void freeSlot(ItemSlot *slot)
{
    slot->next = freeSlots;
    freeSlots = slot;
    ASAN_POISON_MEMORY_REGION(slot->storage + sizeof(ItemSlot *), sizeof(ItemSlot) - sizeof(ItemSlot *));
}

} // namespace

void *RegisterItem::operator new(size_t size)
{
    if (size != sizeof(RegisterItem))
        return ::operator new(size);
    if (!freeSlots) {
        // Blocks stay for the program's lifetime and are reused.
        auto *block = static_cast<ItemSlot *>(::operator new(sizeof(ItemSlot) * slotsPerBlock));
        for (int i = slotsPerBlock - 1; i >= 0; --i)
            freeSlot(&block[i]);
    }
    ItemSlot *slot = freeSlots;
    freeSlots = slot->next;
    ASAN_UNPOISON_MEMORY_REGION(slot, sizeof(ItemSlot));
    return slot;
}

void RegisterItem::operator delete(void *pointer, size_t size)
{
    if (!pointer)
        return;
    if (size != sizeof(RegisterItem))
        return ::operator delete(pointer);
    freeSlot(static_cast<ItemSlot *>(pointer));
}

int RegisterItem::compare(const QString &left, const QString &right)
{
    return compareKeys(sortKey(left), sortKey(right));
}

RegisterItem::RegisterItem(const QString &text, const QVariant &id)
    : QTableWidgetItem(Type)
    , ownText(text)
    , ownId(id)
{
}

QTableWidgetItem *RegisterItem::clone() const
{
    return new RegisterItem(*this);
}

QVariant RegisterItem::data(int role) const
{
    if (hasOwnText && (role == Qt::DisplayRole || role == Qt::EditRole))
        return ownText;
    if (role == Qt::UserRole && ownId.isValid())
        return ownId;
    return QTableWidgetItem::data(role);
}

void RegisterItem::setData(int role, const QVariant &value)
{
    // From here on the role is the generic list's, which also tells the table.
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        hasOwnText = false;
        ownText.clear();
        key.clear();
    } else if (role == Qt::UserRole) {
        ownId = QVariant();
    }
    QTableWidgetItem::setData(role, value);
}

void RegisterItem::makeKey() const
{
    key = sortKey(hasOwnText ? ownText : text());
    head[0] = bigEndianAt(key, 0);
    head[1] = bigEndianAt(key, 8);
}

bool RegisterItem::operator<(const QTableWidgetItem &other) const
{
    if (other.type() != Type)
        return compare(text(), other.text()) < 0;
    const auto &right = static_cast<const RegisterItem &>(other);
    if (key.isNull())
        makeKey();
    if (right.key.isNull())
        right.makeKey();
    // The first 16 bytes of the keys, zero-padded, decide most comparisons
    // without reading the keys themselves.
    if (head[0] != right.head[0])
        return head[0] < right.head[0];
    if (head[1] != right.head[1])
        return head[1] < right.head[1];
    return compareKeys(key, right.key) < 0;
}
