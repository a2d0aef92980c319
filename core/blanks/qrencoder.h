#pragma once

#include <cstdint>

class QPixmap;
class QString;

// Segment modes of a QR Code bit stream.
enum class QrSegmentMode : std::uint8_t {
    Numeric = 0,      // "0" to "9"
    Alphanumeric = 1, // "A" to "Z", space, "$%*+-./:"
    EightBit = 2      // any other byte
};

// QR Code model 2 encoder (ISO/IEC 18004): versions 1 to 40, levels L, M, Q, H,
// numeric, alphanumeric and byte segments. All state lives in fixed arrays sized
// for version 40, so an encoding allocates nothing.
class QrEncoder
{
public:
    static constexpr int MaxSize = 177;          // modules per side of version 40
    static constexpr int MaxDataCodewords = 2956; // version 40-L
    static constexpr int MaxCodewords = 3706;     // version 40
    static constexpr int MaxBits = MaxDataCodewords * 8;
    // No symbol holds more input bytes than 7089 digits (version 40-L); longer
    // input is rejected before it is split, so the segment arrays cannot overflow.
    static constexpr int MaxInputLength = 7089;

    QrEncoder() {}

    // level 0 L, 1 M, 2 Q, 3 H; minVersion 0 (automatic) or 1 to 40; mask -1
    // (automatic) or 0 to 7; a length of 0 or less means up to the first zero byte.
    bool encode(int level, int minVersion, bool autoExtend, int mask, const char *data, int length);

    // The module at column x, row y of the last symbol: true for dark.
    bool isDark(int x, int y) const { return modules[x][y] != 0; }

    int level;
    int version;
    int mask;
    int symbolSize;
    std::uint8_t modules[MaxSize][MaxSize]; // [x][y]

    int bitCount;
    std::uint8_t dataCodewords[MaxDataCodewords];

    int segmentCount;
    QrSegmentMode segmentModes[MaxInputLength];
    int segmentLengths[MaxInputLength];

    int codewordCount;
    std::uint8_t codewords[MaxCodewords];

private:
    void splitSegments(const std::uint8_t *data, int length, int group);
    void writeBitStream(const std::uint8_t *data, int group);
    void writeBits(unsigned value, int count);
    void addErrorCorrection();

    void buildSymbol();
    void drawFunctionPatterns();
    void setFunctionModule(int x, int y, bool dark);
    void drawFinder(int cx, int cy);
    void drawAlignment(int cx, int cy);
    void drawFormatInfo(int maskNo);
    void placeData();
    void applyMask(int maskNo);
    int chooseMask() const;

    std::uint8_t eccWork[81 * 30]; // error correction codewords of every block
};

// Writes the QR Code of text's UTF-8 bytes into pixmap: level M, version 19 or
// the smallest larger one that holds the text, one pixel per module, a white
// border of 4 modules. An empty text or one too long for version 40 gives a
// null pixmap.
void makeQrPixmap(const QString &text, QPixmap &pixmap);
