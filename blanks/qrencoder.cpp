#include "blanks/qrencoder.h"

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

bool maskBit(int maskNo, int x, int y)
{
    // y is the row, x the column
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

// Remainder of value * x^shift divided by the generator poly, over GF(2).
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

// Scores runs and finder-like patterns of one row or column.
int linePenalty(const std::uint8_t *line, int n)
{
    int score = 0;
    int run = 1;
    for (int i = 1; i <= n; ++i) {
        if (i < n && line[i] == line[i - 1]) {
            ++run;
            continue;
        }
        if (run >= 5)
            score += run - 2;
        run = 1;
    }
    auto light = [line, n](int i) { return i < 0 || i >= n || line[i] == 0; };
    for (int j = 0; j + 7 <= n; ++j) {
        const std::uint8_t *p = line + j;
        if (!(p[0] && !p[1] && p[2] && p[3] && p[4] && !p[5] && p[6]))
            continue;
        if (!light(j - 1) || !light(j + 7))
            continue;
        if ((light(j - 2) && light(j - 3) && light(j - 4))
            || (light(j + 8) && light(j + 9) && light(j + 10)))
            score += 40;
    }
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

int QrEncoder::segmentCost(QrSegmentMode mode, int length, int group)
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

void QrEncoder::joinSegments(int first, QrSegmentMode mode)
{
    segmentModes[first] = mode;
    segmentLengths[first] += segmentLengths[first + 1];
    const int rest = segmentCount - first - 2;
    if (rest > 0) {
        std::memmove(segmentModes + first + 1, segmentModes + first + 2, rest * sizeof(segmentModes[0]));
        std::memmove(segmentLengths + first + 1, segmentLengths + first + 2, rest * sizeof(segmentLengths[0]));
    }
    --segmentCount;
}

void QrEncoder::splitSegments(const std::uint8_t *data, int length, int group)
{
    segmentCount = 0;
    for (int i = 0; i < length; ++i) {
        const Mode m = classify(data[i]);
        if (segmentCount > 0 && segmentModes[segmentCount - 1] == m) {
            ++segmentLengths[segmentCount - 1];
        } else {
            segmentModes[segmentCount] = m;
            segmentLengths[segmentCount] = 1;
            ++segmentCount;
        }
    }

    auto cost = [this, group](int s) { return segmentCost(segmentModes[s], segmentLengths[s], group); };
    auto lengths = [this](int a, int b) { return segmentLengths[a] + segmentLengths[b]; };

    // Numeric next to alphanumeric: join them when one alphanumeric segment is
    // cheaper, unless folding one of them into a byte neighbour is cheaper still.
    for (int e = 0; e + 1 < segmentCount;) {
        const Mode m0 = segmentModes[e];
        const Mode m1 = segmentModes[e + 1];
        const bool mixed = (m0 == Mode::Numeric && m1 == Mode::Alphanumeric)
                           || (m0 == Mode::Alphanumeric && m1 == Mode::Numeric);
        if (!mixed) {
            ++e;
            continue;
        }
        const int joint = segmentCost(Mode::Alphanumeric, lengths(e, e + 1), group);
        if (joint >= cost(e) + cost(e + 1)) {
            ++e;
            continue;
        }
        int v = 0;
        if (e > 0 && segmentModes[e - 1] == Mode::EightBit) {
            const int c = cost(e + 1) + segmentCost(Mode::EightBit, lengths(e - 1, e), group);
            if (c <= joint + cost(e - 1))
                v = c;
        }
        int w = 0;
        if (e + 2 < segmentCount && segmentModes[e + 2] == Mode::EightBit) {
            const int c = cost(e) + segmentCost(Mode::EightBit, lengths(e + 1, e + 2), group);
            if (c <= joint + cost(e + 2))
                w = c;
        }
        if (v == 0 && w == 0) {
            if (e + 2 < segmentCount && segmentModes[e + 2] == Mode::Alphanumeric)
                joinSegments(e + 1, Mode::Alphanumeric);
            joinSegments(e, Mode::Alphanumeric);
            if (e > 0 && segmentModes[e - 1] == Mode::Alphanumeric)
                joinSegments(e - 1, Mode::Alphanumeric);
        } else if (w == 0 || (v != 0 && v < w)) {
            joinSegments(e - 1, Mode::EightBit);
        } else {
            joinSegments(e + 1, Mode::EightBit);
        }
    }

    // Join neighbours into byte segments wherever that saves bits.
    const int byteHeader = 4 + countWidth(Mode::EightBit, group);
    for (int p = 0; p + 1 < segmentCount;) {
        const bool prevByte = p > 0 && segmentModes[p - 1] == Mode::EightBit;
        const bool nextByte = p + 2 < segmentCount && segmentModes[p + 2] == Mode::EightBit;
        int joined = segmentCost(Mode::EightBit, lengths(p, p + 1), group);
        if (prevByte)
            joined -= byteHeader;
        if (nextByte)
            joined -= byteHeader;
        if (joined >= cost(p) + cost(p + 1)) {
            ++p;
            continue;
        }
        if (prevByte) {
            joinSegments(p - 1, Mode::EightBit);
            --p;
        }
        if (nextByte)
            joinSegments(p + 1, Mode::EightBit);
        joinSegments(p, Mode::EightBit);
        if (p > 0)
            --p;
    }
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
    static const unsigned LevelBits[4] = {1, 0, 3, 2};
    const unsigned bits = bchCode(LevelBits[level] << 3 | static_cast<unsigned>(maskNo), 10, 0x537, 10) ^ 0x5412;
    const int n = symbolSize;
    for (int i = 0; i < 15; ++i) {
        const bool dark = (bits >> i) & 1u;
        // around the top-left finder
        if (i < 6)
            setFunctionModule(8, i, dark);
        else if (i < 8)
            setFunctionModule(8, i + 1, dark);
        else if (i == 8)
            setFunctionModule(7, 8, dark);
        else
            setFunctionModule(14 - i, 8, dark);
        // beside the top-right and bottom-left finders
        if (i < 8)
            setFunctionModule(n - 1 - i, 8, dark);
        else
            setFunctionModule(8, n - 15 + i, dark);
    }
    setFunctionModule(8, n - 8, true);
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

void QrEncoder::applyMask(int maskNo)
{
    const int n = symbolSize;
    for (int x = 0; x < n; ++x) {
        for (int y = 0; y < n; ++y) {
            std::uint8_t &m = modules[x][y];
            if (m & 0x20)
                continue;
            const bool bit = ((m & 0x02) != 0) != maskBit(maskNo, x, y);
            m = static_cast<std::uint8_t>((m & ~0x01) | (bit ? 0x01 : 0));
        }
    }
}

int QrEncoder::penalty() const
{
    const int n = symbolSize;
    std::uint8_t rows[MaxSize * MaxSize];
    std::uint8_t cols[MaxSize * MaxSize];
    int lightCount = 0;
    for (int x = 0; x < n; ++x) {
        for (int y = 0; y < n; ++y) {
            const std::uint8_t dark = (modules[x][y] & 0x11) ? 1 : 0;
            rows[y * n + x] = dark;
            cols[x * n + y] = dark;
            lightCount += 1 - dark;
        }
    }
    int score = 0;
    for (int i = 0; i < n; ++i)
        score += linePenalty(rows + i * n, n) + linePenalty(cols + i * n, n);
    for (int y = 0; y + 1 < n; ++y) {
        const std::uint8_t *a = rows + y * n;
        const std::uint8_t *b = a + n;
        for (int x = 0; x + 1 < n; ++x) {
            if (a[x] == a[x + 1] && a[x] == b[x] && a[x] == b[x + 1])
                score += 3;
        }
    }
    const int k = 50 - 100 * lightCount / (n * n);
    score += 10 * (std::abs(k) / 5);
    return score;
}

void QrEncoder::buildSymbol()
{
    drawFunctionPatterns();
    placeData();
    if (mask < 0) {
        int best = 0;
        int bestScore = 0;
        for (int m = 0; m < 8; ++m) {
            applyMask(m);
            drawFormatInfo(m);
            const int score = penalty();
            if (m == 0 || score < bestScore) {
                best = m;
                bestScore = score;
            }
        }
        mask = best;
    }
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
    for (int x = 0; x < n; ++x) {
        for (int y = 0; y < n; ++y) {
            if (encoder.isDark(x, y))
                image.setPixel(x + 4, y + 4, 0);
        }
    }
    pixmap = QPixmap::fromImage(image);
}
