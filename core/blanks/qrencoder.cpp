#include "core/blanks/qrencoder.h"

#include <QImage>
#include <QPixmap>
#include <QString>

#include <cstdlib>
#include <cstring>

namespace {

using Mode = QrSegmentMode;

// Error correction codewords per block, by level (L, M, Q, H) and version.
constexpr std::uint8_t EccPerBlock[4][40] = {
    {7, 10, 15, 20, 26, 18, 20, 24, 30, 18, 20, 24, 26, 30, 22, 24, 28, 30, 28, 28,
     28, 28, 30, 30, 26, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {10, 16, 26, 18, 24, 16, 18, 22, 22, 26, 30, 22, 22, 24, 24, 28, 28, 26, 26, 26,
     26, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28},
    {13, 22, 18, 26, 18, 24, 18, 22, 20, 24, 28, 26, 24, 20, 30, 24, 28, 28, 26, 30,
     28, 30, 30, 30, 30, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {17, 28, 22, 16, 22, 28, 26, 26, 24, 28, 24, 28, 22, 24, 24, 30, 28, 28, 26, 28,
     30, 24, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30}};

// Number of error correction blocks, by level and version.
constexpr std::uint8_t BlockCount[4][40] = {
    {1, 1, 1, 1, 1, 2, 2, 2, 2, 4, 4, 4, 4, 4, 6, 6, 6, 6, 7, 8,
     8, 9, 9, 10, 12, 12, 12, 13, 14, 15, 16, 17, 18, 19, 19, 20, 21, 22, 24, 25},
    {1, 1, 1, 2, 2, 4, 4, 4, 5, 5, 5, 8, 9, 9, 10, 10, 11, 13, 14, 16,
     17, 17, 18, 20, 21, 23, 25, 26, 28, 29, 31, 33, 35, 37, 38, 40, 43, 45, 47, 49},
    {1, 1, 2, 2, 4, 4, 6, 6, 8, 8, 8, 10, 12, 16, 12, 17, 16, 18, 21, 20,
     23, 23, 25, 27, 29, 34, 34, 35, 38, 40, 43, 45, 48, 51, 53, 56, 59, 62, 65, 68},
    {1, 1, 2, 4, 4, 4, 5, 6, 8, 8, 11, 11, 16, 16, 18, 16, 19, 21, 25, 25,
     25, 34, 30, 32, 35, 37, 40, 42, 45, 48, 51, 54, 57, 60, 63, 66, 70, 74, 77, 81}};

// Alignment pattern centre coordinates by version (0-terminated; none for version 1).
constexpr std::uint8_t AlignmentCentres[40][8] = {
    {0},
    {6, 18},
    {6, 22},
    {6, 26},
    {6, 30},
    {6, 34},
    {6, 22, 38},
    {6, 24, 42},
    {6, 26, 46},
    {6, 28, 50},
    {6, 30, 54},
    {6, 32, 58},
    {6, 34, 62},
    {6, 26, 46, 66},
    {6, 26, 48, 70},
    {6, 26, 50, 74},
    {6, 30, 54, 78},
    {6, 30, 56, 82},
    {6, 30, 58, 86},
    {6, 34, 62, 90},
    {6, 28, 50, 72, 94},
    {6, 26, 50, 74, 98},
    {6, 30, 54, 78, 102},
    {6, 28, 54, 80, 106},
    {6, 32, 58, 84, 110},
    {6, 30, 58, 86, 114},
    {6, 34, 62, 90, 118},
    {6, 26, 50, 74, 98, 122},
    {6, 30, 54, 78, 102, 126},
    {6, 26, 52, 78, 104, 130},
    {6, 30, 56, 82, 108, 134},
    {6, 34, 60, 86, 112, 138},
    {6, 30, 58, 86, 114, 142},
    {6, 34, 62, 90, 118, 146},
    {6, 30, 54, 78, 102, 126, 150},
    {6, 24, 50, 76, 102, 128, 154},
    {6, 28, 54, 80, 106, 132, 158},
    {6, 32, 58, 84, 110, 136, 162},
    {6, 26, 54, 82, 110, 138, 166},
    {6, 30, 58, 86, 114, 142, 170}};

constexpr int alignmentCount(int version)
{
    int k = 0;
    while (k < 8 && AlignmentCentres[version - 1][k] != 0)
        ++k;
    return k;
}

// Modules left for data and error correction: the whole square less finders
// with separators, timing patterns, format areas with the dark module, version
// information and the alignment patterns (those on the timing lines share five
// modules with them).
constexpr int dataModules(int version)
{
    const int n = 17 + 4 * version;
    int m = n * n - 3 * 64 - 2 * (n - 16) - 31;
    if (version >= 7)
        m -= 36;
    const int k = alignmentCount(version);
    if (k > 0)
        m -= 25 * (k * k - 3) - 10 * (k - 2);
    return m;
}

struct VersionTables
{
    int total[41] = {};
    int data[4][41] = {};
};

constexpr VersionTables makeVersionTables()
{
    VersionTables t;
    for (int v = 1; v <= 40; ++v) {
        t.total[v] = dataModules(v) / 8;
        for (int l = 0; l < 4; ++l)
            t.data[l][v] = t.total[v] - BlockCount[l][v - 1] * EccPerBlock[l][v - 1];
    }
    return t;
}

constexpr VersionTables Versions = makeVersionTables();
static_assert(Versions.total[1] == 26 && Versions.total[40] == QrEncoder::MaxCodewords, "codeword table");
static_assert(Versions.data[0][40] == QrEncoder::MaxDataCodewords, "data codeword table");

// GF(256) with the primitive polynomial x^8 + x^4 + x^3 + x^2 + 1 (0x11D).
struct Galois
{
    std::uint8_t exp[512] = {};
    std::uint8_t log[256] = {};
};

constexpr Galois makeGalois()
{
    Galois g;
    int x = 1;
    for (int i = 0; i < 255; ++i) {
        g.exp[i] = static_cast<std::uint8_t>(x);
        g.log[x] = static_cast<std::uint8_t>(i);
        x <<= 1;
        if (x & 0x100)
            x ^= 0x11D;
    }
    for (int i = 255; i < 512; ++i)
        g.exp[i] = g.exp[i - 255];
    return g;
}

constexpr Galois GF = makeGalois();

constexpr std::uint8_t gfMul(std::uint8_t a, std::uint8_t b)
{
    return (a == 0 || b == 0) ? 0 : GF.exp[GF.log[a] + GF.log[b]];
}

// Generator polynomials (x - a^0)(x - a^1)...(x - a^(n-1)), highest degree
// first, for every error correction count up to 30; row n holds the n
// coefficients below the leading 1.
struct Generators
{
    std::uint8_t coef[31][31] = {};
};

constexpr Generators makeGenerators()
{
    Generators g;
    for (int n = 1; n <= 30; ++n) {
        std::uint8_t p[31] = {1};
        for (int i = 0; i < n; ++i) {
            // p(x) * (x + a^i); p has degree i, so i + 1 coefficients
            const std::uint8_t root = GF.exp[i];
            for (int k = i + 1; k >= 1; --k)
                p[k] = static_cast<std::uint8_t>(p[k] ^ gfMul(p[k - 1], root));
        }
        for (int k = 0; k < n; ++k)
            g.coef[n][k] = p[k + 1];
    }
    return g;
}

constexpr Generators Gen = makeGenerators();

// Count field widths by mode and version group (1-9, 10-26, 27-40).
constexpr int CountWidth[3][3] = {{10, 12, 14}, {9, 11, 13}, {8, 16, 16}};

constexpr int countWidth(Mode mode, int group)
{
    return CountWidth[static_cast<int>(mode)][group];
}

constexpr int GroupFirst[3] = {1, 10, 27};
constexpr int GroupLast[3] = {9, 26, 40};

int alphanumericValue(std::uint8_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    switch (c) {
    case ' ': return 36;
    case '$': return 37;
    case '%': return 38;
    case '*': return 39;
    case '+': return 40;
    case '-': return 41;
    case '.': return 42;
    case '/': return 43;
    case ':': return 44;
    default: return -1;
    }
}

Mode classify(std::uint8_t c)
{
    if (c >= '0' && c <= '9')
        return Mode::Numeric;
    return alphanumericValue(c) >= 0 ? Mode::Alphanumeric : Mode::EightBit;
}

// The bits of a segment: mode indicator, character count, data.
int segmentCost(Mode mode, int length, int group)
{
    int bits = 4 + countWidth(mode, group);
    switch (mode) {
    case Mode::Numeric:
        bits += 10 * (length / 3) + (length % 3 == 1 ? 4 : length % 3 == 2 ? 7 : 0);
        break;
    case Mode::Alphanumeric:
        bits += 11 * (length / 2) + 6 * (length % 2);
        break;
    case Mode::EightBit:
        bits += 8 * length;
        break;
    }
    return bits;
}

// The runs of bytes of one mode; their number.
int splitIntoRuns(const std::uint8_t *data, int length, Mode *modes, int *lengths)
{
    int count = 0;
    for (int i = 0; i < length; ++i) {
        const Mode m = classify(data[i]);
        if (count > 0 && modes[count - 1] == m) {
            ++lengths[count - 1];
        } else {
            modes[count] = m;
            lengths[count] = 1;
            ++count;
        }
    }
    return count;
}

// The segment list walked pair by pair, with the segments before the pair
// and its first segment packed at the front of the arrays (0 to done - 1)
// and the rest still in place (next to count - 1). Every join and every step
// is then constant work, whatever the number of segments.
struct SegmentWalk
{
    SegmentWalk(Mode *modes, int *lengths, int count, int group)
        : modes(modes), lengths(lengths), count(count), group(group)
    {
        advance();
    }

    bool atEnd() const { return next >= count; }
    int cost(int s) const { return segmentCost(modes[s], lengths[s], group); }
    int joinedCost(Mode mode, int a, int b) const { return segmentCost(mode, lengths[a] + lengths[b], group); }

    void advance()
    {
        modes[done] = modes[next];
        lengths[done] = lengths[next];
        ++done;
        ++next;
    }
    void stepBack()
    {
        --next;
        --done;
        modes[next] = modes[done];
        lengths[next] = lengths[done];
    }
    // the pair's first segment absorbs the next one
    void joinNext(Mode mode)
    {
        modes[done - 1] = mode;
        lengths[done - 1] += lengths[next];
        ++next;
    }
    // the segment before the pair absorbs the pair's first
    void joinIntoPrevious(Mode mode)
    {
        modes[done - 2] = mode;
        lengths[done - 2] += lengths[done - 1];
        --done;
    }
    // the pair's second segment absorbs the one after it
    void joinAfterIntoNext(Mode mode)
    {
        modes[next + 1] = mode;
        lengths[next + 1] += lengths[next];
        ++next;
    }

    Mode *const modes;
    int *const lengths;
    const int count;
    const int group;
    int done = 0; // segments 0 to done - 1 are packed; the pair is (done - 1, next)
    int next = 0;
};

// The cost of a pair of numeric and alphanumeric segments when one of them
// goes into its byte neighbour instead of the pair becoming one
// alphanumeric segment (joint bits): 0 where that is no cheaper.
int byteNeighbourCost(const SegmentWalk &w, int joint, bool before)
{
    const int e = w.done - 1;
    const int neighbour = before ? e - 1 : w.next + 1;
    const bool exists = before ? w.done >= 2 : w.next + 1 < w.count;
    if (!exists || w.modes[neighbour] != Mode::EightBit)
        return 0;
    const int c = before ? w.cost(w.next) + w.joinedCost(Mode::EightBit, e - 1, e)
                         : w.cost(e) + w.joinedCost(Mode::EightBit, w.next, w.next + 1);
    return c <= joint + w.cost(neighbour) ? c : 0;
}

// Numeric next to alphanumeric: joins them when one alphanumeric segment is
// cheaper, unless folding one of them into a byte neighbour is cheaper
// still. Returns the number of segments left.
int joinNumericAndAlphanumeric(SegmentWalk &w)
{
    Mode *const modes = w.modes;
    while (!w.atEnd()) {
        const int e = w.done - 1;
        const bool hasBefore = w.done >= 2;
        const bool hasAfter = w.next + 1 < w.count;
        const Mode m0 = modes[e];
        const Mode m1 = modes[w.next];
        const bool mixed = (m0 == Mode::Numeric && m1 == Mode::Alphanumeric)
                           || (m0 == Mode::Alphanumeric && m1 == Mode::Numeric);
        const int joint = w.joinedCost(Mode::Alphanumeric, e, w.next);
        if (!mixed || joint >= w.cost(e) + w.cost(w.next)) {
            w.advance();
            continue;
        }
        const int v = byteNeighbourCost(w, joint, true);
        const int after = byteNeighbourCost(w, joint, false);
        if (v == 0 && after == 0) {
            if (hasAfter && modes[w.next + 1] == Mode::Alphanumeric)
                w.joinAfterIntoNext(Mode::Alphanumeric);
            w.joinNext(Mode::Alphanumeric);
            if (hasBefore && modes[e - 1] == Mode::Alphanumeric) {
                w.joinIntoPrevious(Mode::Alphanumeric);
                if (!w.atEnd())
                    w.advance();
            }
        } else if (after == 0 || (v != 0 && v < after)) {
            w.joinIntoPrevious(Mode::EightBit);
            w.advance();
        } else {
            w.joinAfterIntoNext(Mode::EightBit);
        }
    }
    return w.done;
}

// Joins neighbours into byte segments wherever that saves bits, then looks
// again at the pair before. Returns the number of segments left.
int joinIntoBytes(SegmentWalk &w)
{
    const int byteHeader = 4 + countWidth(Mode::EightBit, w.group);
    while (!w.atEnd()) {
        const int p = w.done - 1;
        const bool prevByte = w.done >= 2 && w.modes[p - 1] == Mode::EightBit;
        const bool nextByte = w.next + 1 < w.count && w.modes[w.next + 1] == Mode::EightBit;
        int joined = w.joinedCost(Mode::EightBit, p, w.next);
        if (prevByte)
            joined -= byteHeader;
        if (nextByte)
            joined -= byteHeader;
        if (joined >= w.cost(p) + w.cost(w.next)) {
            w.advance();
            continue;
        }
        if (prevByte)
            w.joinIntoPrevious(Mode::EightBit);
        if (nextByte)
            w.joinAfterIntoNext(Mode::EightBit);
        w.joinNext(Mode::EightBit);
        if (w.done >= 2)
            w.stepBack();
    }
    return w.done;
}

// value * x^shift plus its remainder modulo poly, over GF(2): the value with
// its BCH check bits appended.
constexpr unsigned bchCode(unsigned value, int shift, unsigned poly, int polyDegree)
{
    unsigned r = value << shift;
    for (int bit = shift + polyDegree; bit >= polyDegree; --bit) {
        if (r & (1u << bit))
            r ^= poly << (bit - polyDegree);
    }
    return (value << shift) | r;
}

static_assert(bchCode(7, 12, 0x1F25, 12) == 0x07C94, "version information code");
static_assert((bchCode(0x08, 10, 0x537, 10) ^ 0x5412) == 0x77C4, "format information code");

// One row or column of the symbol as a bit set, module k at bit k + LinePad, so
// that the modules just outside the symbol read as light.
constexpr int LinePad = 4;

struct Line
{
    std::uint64_t w[3] = {};

    constexpr void set(int i, std::uint64_t bit) { w[i >> 6] |= bit << (i & 63); }
    constexpr std::uint64_t get(int i) const { return (w[i >> 6] >> (i & 63)) & 1; }
    Line operator&(const Line &o) const { return {{w[0] & o.w[0], w[1] & o.w[1], w[2] & o.w[2]}}; }
    Line operator|(const Line &o) const { return {{w[0] | o.w[0], w[1] | o.w[1], w[2] | o.w[2]}}; }
    Line operator^(const Line &o) const { return {{w[0] ^ o.w[0], w[1] ^ o.w[1], w[2] ^ o.w[2]}}; }
    Line operator~() const { return {{~w[0], ~w[1], ~w[2]}}; }
    // bit i of the result is bit i + k (down) or bit i - k (up) of this, 0 < k < 64
    Line down(int k) const
    {
        return {{(w[0] >> k) | (w[1] << (64 - k)), (w[1] >> k) | (w[2] << (64 - k)), w[2] >> k}};
    }
    Line up(int k) const
    {
        return {{w[0] << k, (w[1] << k) | (w[0] >> (64 - k)), (w[2] << k) | (w[1] >> (64 - k))}};
    }
    int count() const { return popCount(w[0]) + popCount(w[1]) + popCount(w[2]); }

    static int popCount(std::uint64_t x)
    {
        x = x - ((x >> 1) & 0x5555555555555555ull);
        x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
        x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
        return static_cast<int>((x * 0x0101010101010101ull) >> 56);
    }
    static Line range(int from, int to)
    {
        Line l;
        for (int i = from; i <= to; ++i)
            l.set(i, 1);
        return l;
    }
};

static_assert(QrEncoder::MaxSize + LinePad + 10 < 192, "a line holds the symbol and the modules around it");

// Where a run of five, a finder-like pattern and a 2 x 2 block may start in a
// line of n modules.
struct LineMasks
{
    explicit LineMasks(int n)
        : first(Line::range(LinePad, LinePad)),
          runs(Line::range(LinePad, LinePad + n - 5)),
          finders(Line::range(LinePad, LinePad + n - 7)),
          blocks(Line::range(LinePad, LinePad + n - 2))
    {
    }
    Line first, runs, finders, blocks;
};

// Runs of five or more: length - 2 each; finder-like patterns with four light
// modules on one side: 40 each.
int linePenalty(const Line &dark, const LineMasks &masks)
{
    const Line diff = dark ^ dark.down(1); // module b differs from b + 1
    const Line same = ~diff;
    const Line windows = same & same.down(1) & same.down(2) & same.down(3) & masks.runs;
    const Line starts = windows & (diff.up(1) | masks.first);
    int score = windows.count() + 2 * starts.count();

    const Line light = ~dark;
    const Line core = dark & light.down(1) & dark.down(2) & dark.down(3) & dark.down(4) & light.down(5)
                      & dark.down(6) & light.up(1) & light.down(7);
    const Line before = light.up(2) & light.up(3) & light.up(4);
    const Line after = light.down(8) & light.down(9) & light.down(10);
    score += 40 * (core & (before | after) & masks.finders).count();
    return score;
}

// The eight data masks; x is the column, y the row.
constexpr bool maskCondition(int maskNo, int x, int y)
{
    switch (maskNo) {
    case 0: return (y + x) % 2 == 0;
    case 1: return y % 2 == 0;
    case 2: return x % 3 == 0;
    case 3: return (y + x) % 3 == 0;
    case 4: return (y / 2 + x / 3) % 2 == 0;
    case 5: return (y * x) % 2 + (y * x) % 3 == 0;
    case 6: return ((y * x) % 2 + (y * x) % 3) % 2 == 0;
    default: return ((y + x) % 2 + (y * x) % 3) % 2 == 0;
    }
}

// Every mask repeats after 12 rows and 12 columns, so one line per mask and
// residue serves for all rows (rows[m][y % 12]) and columns (cols[m][x % 12]).
struct MaskPatterns
{
    Line rows[8][12];
    Line cols[8][12];
};

constexpr MaskPatterns makeMaskPatterns()
{
    MaskPatterns p;
    for (int m = 0; m < 8; ++m) {
        for (int r = 0; r < 12; ++r) {
            for (int i = 0; i < QrEncoder::MaxSize; ++i) {
                p.rows[m][r].set(i + LinePad, maskCondition(m, i, r) ? 1 : 0);
                p.cols[m][r].set(i + LinePad, maskCondition(m, r, i) ? 1 : 0);
            }
        }
    }
    return p;
}

constexpr MaskPatterns Masks = makeMaskPatterns();

unsigned formatBits(int level, int maskNo)
{
    static const unsigned LevelBits[4] = {1, 0, 3, 2}; // L 01, M 00, Q 11, H 10
    return bchCode(LevelBits[level] << 3 | static_cast<unsigned>(maskNo), 10, 0x537, 10) ^ 0x5412;
}

// Calls set(x, y, dark) for both copies of the format information and for the
// dark module.
template <typename Set>
void forEachFormatModule(unsigned bits, int n, Set set)
{
    for (int i = 0; i < 15; ++i) {
        const bool dark = (bits >> i) & 1u;
        // around the top-left finder, skipping the timing patterns
        if (i < 6)
            set(8, i, dark);
        else if (i < 8)
            set(8, i + 1, dark);
        else if (i == 8)
            set(7, 8, dark);
        else
            set(14 - i, 8, dark);
        // beside the top-right and the bottom-left finders
        if (i < 8)
            set(n - 1 - i, 8, dark);
        else
            set(8, n - 15 + i, dark);
    }
    set(8, n - 8, true);
}

// Penalty of a symbol of n modules given as its rows and its columns.
int symbolPenalty(const Line *rows, const Line *cols, int n)
{
    const LineMasks masks(n);
    int score = 0;
    int darkCount = 0;
    for (int i = 0; i < n; ++i) {
        score += linePenalty(rows[i], masks) + linePenalty(cols[i], masks);
        darkCount += rows[i].count();
    }
    // 2 x 2 blocks of one colour, 3 each
    for (int y = 0; y + 1 < n; ++y) {
        const Line &a = rows[y];
        const Line &b = rows[y + 1];
        score += 3 * (~(a ^ b) & ~(a ^ a.down(1)) & ~(b ^ b.down(1)) & masks.blocks).count();
    }
    const int k = 50 - 100 * (n * n - darkCount) / (n * n);
    score += 10 * (std::abs(k) / 5);
    return score;
}

} // namespace

bool QrEncoder::encode(int lvl, int minVersion, bool autoExtend, int msk, const char *data, int length)
{
    if (lvl < 0 || lvl > 3 || minVersion < 0 || minVersion > 40 || msk < -1 || msk > 7 || !data)
        return false;
    level = lvl;
    mask = msk;
    if (length <= 0)
        length = static_cast<int>(strnlen(data, MaxInputLength + 1));
    if (length == 0 || length > MaxInputLength)
        return false;
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(data);

    int found = 0;
    for (int group = minVersion <= 9 ? 0 : minVersion <= 26 ? 1 : 2; group < 3 && !found; ++group) {
        splitSegments(bytes, length, group);
        writeBitStream(bytes, group);
        if (bitCount < 0)
            continue;
        const int needed = (bitCount + 7) / 8;
        for (int v = GroupFirst[group]; v <= GroupLast[group]; ++v) {
            if (Versions.data[level][v] >= needed) {
                found = v;
                break;
            }
        }
    }
    if (!found)
        return false;
    if (minVersion == 0 || (found > minVersion && autoExtend))
        version = found;
    else if (found <= minVersion)
        version = minVersion;
    else
        return false;

    // Terminator, then pad codewords; the stream buffer is already zeroed.
    const int dataCount = Versions.data[level][version];
    const int capacity = dataCount * 8;
    bitCount += capacity - bitCount < 4 ? capacity - bitCount : 4;
    for (int i = (bitCount + 7) / 8, pad = 0; i < dataCount; ++i, pad ^= 1)
        dataCodewords[i] = pad ? 0x11 : 0xEC;

    addErrorCorrection();
    symbolSize = 17 + 4 * version;
    buildSymbol();
    return true;
}

void QrEncoder::splitSegments(const std::uint8_t *data, int length, int group)
{
    const int runs = splitIntoRuns(data, length, segmentModes, segmentLengths);
    SegmentWalk mixed(segmentModes, segmentLengths, runs, group);
    SegmentWalk bytes(segmentModes, segmentLengths, joinNumericAndAlphanumeric(mixed), group);
    segmentCount = joinIntoBytes(bytes);
}

void QrEncoder::writeBits(unsigned value, int count)
{
    if (bitCount < 0)
        return;
    if (bitCount + count > MaxBits) {
        bitCount = -1;
        return;
    }
    for (int i = count - 1; i >= 0; --i, ++bitCount) {
        if ((value >> i) & 1u)
            dataCodewords[bitCount >> 3] |= static_cast<std::uint8_t>(0x80 >> (bitCount & 7));
    }
}

void QrEncoder::writeBitStream(const std::uint8_t *data, int group)
{
    std::memset(dataCodewords, 0, sizeof(dataCodewords));
    bitCount = 0;
    static const unsigned Indicator[3] = {0x1, 0x2, 0x4};
    int pos = 0;
    for (int s = 0; s < segmentCount && bitCount >= 0; ++s) {
        const Mode mode = segmentModes[s];
        const int len = segmentLengths[s];
        // A count too large for its field needs more bits than any version of
        // the group holds, so such a stream is never used.
        writeBits(Indicator[static_cast<int>(mode)], 4);
        writeBits(static_cast<unsigned>(len), countWidth(mode, group));
        const std::uint8_t *p = data + pos;
        pos += len;
        int i = 0;
        switch (mode) {
        case Mode::Numeric:
            for (; i + 3 <= len; i += 3)
                writeBits((p[i] - '0') * 100u + (p[i + 1] - '0') * 10u + (p[i + 2] - '0'), 10);
            if (len - i == 2)
                writeBits((p[i] - '0') * 10u + (p[i + 1] - '0'), 7);
            else if (len - i == 1)
                writeBits(p[i] - '0', 4);
            break;
        case Mode::Alphanumeric:
            for (; i + 2 <= len; i += 2)
                writeBits(alphanumericValue(p[i]) * 45u + alphanumericValue(p[i + 1]), 11);
            if (i < len)
                writeBits(alphanumericValue(p[i]), 6);
            break;
        case Mode::EightBit:
            for (; i < len; ++i)
                writeBits(p[i], 8);
            break;
        }
    }
}

void QrEncoder::addErrorCorrection()
{
    const int blocks = BlockCount[level][version - 1];
    const int ecc = EccPerBlock[level][version - 1];
    const std::uint8_t *gen = Gen.coef[ecc];
    codewordCount = Versions.total[version];
    const int shortBlocks = blocks - codewordCount % blocks;
    const int shortData = codewordCount / blocks - ecc;

    int offset = 0;
    for (int b = 0; b < blocks; ++b) {
        const int len = shortData + (b >= shortBlocks ? 1 : 0);
        std::uint8_t *rem = eccWork + b * ecc;
        std::memset(rem, 0, ecc);
        for (int i = 0; i < len; ++i) {
            const std::uint8_t factor = dataCodewords[offset + i] ^ rem[0];
            std::memmove(rem, rem + 1, ecc - 1);
            rem[ecc - 1] = 0;
            if (factor) {
                for (int k = 0; k < ecc; ++k)
                    rem[k] ^= gfMul(gen[k], factor);
            }
        }
        offset += len;
    }

    int out = 0;
    for (int i = 0; i <= shortData; ++i) {
        for (int b = 0, start = 0; b < blocks; ++b) {
            const int len = shortData + (b >= shortBlocks ? 1 : 0);
            if (i < len)
                codewords[out++] = dataCodewords[start + i];
            start += len;
        }
    }
    for (int i = 0; i < ecc; ++i) {
        for (int b = 0; b < blocks; ++b)
            codewords[out++] = eccWork[b * ecc + i];
    }
}

void QrEncoder::setFunctionModule(int x, int y, bool dark)
{
    modules[x][y] = dark ? 0x30 : 0x20;
}

void QrEncoder::drawFinder(int cx, int cy)
{
    // 7 x 7 finder with its light separator ring, clipped to the symbol
    for (int dy = -4; dy <= 4; ++dy) {
        for (int dx = -4; dx <= 4; ++dx) {
            const int x = cx + dx;
            const int y = cy + dy;
            if (x < 0 || y < 0 || x >= symbolSize || y >= symbolSize)
                continue;
            const int d = std::abs(dx) > std::abs(dy) ? std::abs(dx) : std::abs(dy);
            setFunctionModule(x, y, d != 2 && d != 4);
        }
    }
}

void QrEncoder::drawAlignment(int cx, int cy)
{
    for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
            const int d = std::abs(dx) > std::abs(dy) ? std::abs(dx) : std::abs(dy);
            setFunctionModule(cx + dx, cy + dy, d != 1);
        }
    }
}

void QrEncoder::drawFunctionPatterns()
{
    const int n = symbolSize;
    std::memset(modules, 0, sizeof(modules));
    drawFinder(3, 3);
    drawFinder(n - 4, 3);
    drawFinder(3, n - 4);

    // Format information areas; row and column 6 belong to the timing patterns.
    for (int i = 0; i <= 8; ++i) {
        if (i == 6)
            continue;
        setFunctionModule(8, i, false);
        setFunctionModule(i, 8, false);
    }
    for (int i = 0; i < 8; ++i) {
        setFunctionModule(n - 1 - i, 8, false);
        setFunctionModule(8, n - 1 - i, false);
    }

    if (version >= 7) {
        const unsigned bits = bchCode(static_cast<unsigned>(version), 12, 0x1F25, 12);
        for (int i = 0; i < 18; ++i) {
            const bool dark = (bits >> i) & 1u;
            setFunctionModule(n - 11 + i % 3, i / 3, dark);
            setFunctionModule(i / 3, n - 11 + i % 3, dark);
        }
    }

    const std::uint8_t *centres = AlignmentCentres[version - 1];
    const int k = alignmentCount(version);
    for (int i = 0; i < k; ++i) {
        for (int j = 0; j < k; ++j) {
            if (!(modules[centres[i]][centres[j]] & 0x20))
                drawAlignment(centres[i], centres[j]);
        }
    }

    for (int i = 8; i < n - 8; ++i) {
        setFunctionModule(i, 6, i % 2 == 0);
        setFunctionModule(6, i, i % 2 == 0);
    }
}

void QrEncoder::drawFormatInfo(int maskNo)
{
    forEachFormatModule(formatBits(level, maskNo), symbolSize,
                        [this](int x, int y, bool dark) { setFunctionModule(x, y, dark); });
}

void QrEncoder::placeData()
{
    const int n = symbolSize;
    const int totalBits = codewordCount * 8;
    int bit = 0;
    bool upward = true;
    for (int right = n - 1; right >= 1; right -= 2) {
        if (right == 6)
            right = 5;
        for (int k = 0; k < n; ++k) {
            const int y = upward ? n - 1 - k : k;
            for (int c = 0; c < 2; ++c) {
                std::uint8_t &m = modules[right - c][y];
                if (m & 0x20)
                    continue;
                if (bit < totalBits && ((codewords[bit >> 3] >> (7 - (bit & 7))) & 1))
                    m |= 0x02;
                ++bit;
            }
        }
        upward = !upward;
    }
}

// Each masked bit is computed from the unmasked one, so masks do not accumulate.
void QrEncoder::applyMask(int maskNo)
{
    const int n = symbolSize;
    for (int x = 0; x < n; ++x) {
        const Line &flip = Masks.cols[maskNo][x % 12];
        for (int y = 0; y < n; ++y) {
            std::uint8_t &m = modules[x][y];
            if (m & 0x20)
                continue;
            const unsigned bit = ((m >> 1) & 1u) ^ static_cast<unsigned>(flip.get(y + LinePad));
            m = static_cast<std::uint8_t>((m & ~0x01) | bit);
        }
    }
}

// Scores the symbol under each mask with its format information and returns
// the lowest-scoring mask, the lower number on a tie. The masked symbols are
// built as row and column bit sets from the unmasked one.
int QrEncoder::chooseMask() const
{
    const int n = symbolSize;
    Line fixedRows[MaxSize], fixedCols[MaxSize]; // function modules and unmasked data
    Line dataRows[MaxSize], dataCols[MaxSize];   // where the data modules are
    for (int x = 0; x < n; ++x) {
        for (int y = 0; y < n; ++y) {
            const std::uint8_t m = modules[x][y];
            const std::uint64_t data = (m & 0x20) ? 0 : 1;
            const std::uint64_t dark = data ? (m >> 1) & 1 : (m >> 4) & 1;
            fixedRows[y].set(x + LinePad, dark);
            fixedCols[x].set(y + LinePad, dark);
            dataRows[y].set(x + LinePad, data);
            dataCols[x].set(y + LinePad, data);
        }
    }

    int best = 0;
    int bestScore = 0;
    Line rows[MaxSize], cols[MaxSize];
    for (int maskNo = 0; maskNo < 8; ++maskNo) {
        for (int i = 0; i < n; ++i) {
            rows[i] = fixedRows[i] ^ (Masks.rows[maskNo][i % 12] & dataRows[i]);
            cols[i] = fixedCols[i] ^ (Masks.cols[maskNo][i % 12] & dataCols[i]);
        }
        // the format areas are reserved light until now
        forEachFormatModule(formatBits(level, maskNo), n, [&rows, &cols](int x, int y, bool dark) {
            rows[y].set(x + LinePad, dark ? 1 : 0);
            cols[x].set(y + LinePad, dark ? 1 : 0);
        });
        const int score = symbolPenalty(rows, cols, n);
        if (maskNo == 0 || score < bestScore) {
            best = maskNo;
            bestScore = score;
        }
    }
    return best;
}

void QrEncoder::buildSymbol()
{
    drawFunctionPatterns();
    placeData();
    if (mask < 0)
        mask = chooseMask();
    applyMask(mask);
    drawFormatInfo(mask);

    const int n = symbolSize;
    for (int x = 0; x < n; ++x) {
        for (int y = 0; y < n; ++y)
            modules[x][y] = (modules[x][y] & 0x11) ? 1 : 0;
    }
}

void makeQrPixmap(const QString &text, QPixmap &pixmap)
{
    const QByteArray utf8 = text.toUtf8();
    QrEncoder encoder;
    if (!encoder.encode(1, 19, true, -1, utf8.constData(), 0)) {
        pixmap = QPixmap();
        return;
    }
    const int n = encoder.symbolSize;
    QImage image(n + 8, n + 8, QImage::Format_Mono);
    image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    image.fill(1);
    for (int y = 0; y < n; ++y) {
        uchar *line = image.scanLine(y + 4); // most significant bit first
        for (int x = 0; x < n; ++x) {
            if (encoder.isDark(x, y))
                line[(x + 4) >> 3] &= static_cast<uchar>(~(0x80 >> ((x + 4) & 7)));
        }
    }
    pixmap = QPixmap::fromImage(image);
}
