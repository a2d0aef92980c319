/*
 * Tests for the QR encoder, run through both `makeQrPixmap` and `QrEncoder::encode`. Symbols are
 * checked for size and layout, and, where zbarimg is installed, by saving them as images, decoding
 * them and comparing the bytes read back with the bytes put in. The encoder's public fields
 * (`version`, `mask`, `symbolSize`, the segment arrays) are read only after a successful `encode`,
 * since each call overwrites them. `initTestCase` must run first: it sets `zbarimg`, and every
 * decoding test skips itself or leaves out its decode when that path is empty.
 */
#include "core/blanks/qrencoder.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Symbols are checked by decoding them with zbarimg (Debian zbar-tools).
class TestQrEncoder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pixmapDecodes_data();
    void pixmapDecodes();
    void versionBoundaries_data();
    void versionBoundaries();
    void pixmapLayout();
    void emptyTextGivesNullPixmap();
    void everyVersionAndLevelDecodes();
    void segments_data();
    void segments();
    void versionChoice();
    void rejectsBadArguments();
    void explicitLengthKeepsZeroBytes();
    void adversarialInputs();

private:
    // Wraps a single picture in a list, so that it is decoded by one zbarimg run.
    QByteArray decode(const QImage &image) { return decode(QList<QImage>{image}); }
    QByteArray decode(const QList<QImage> &images);
    static QImage symbolImage(const QrEncoder &encoder);

    // Full path of the zbarimg executable, or empty when it is not installed, which makes the
    // decoding checks skip.
    QString zbarimg;
    QTemporaryDir dir;
    // Counts the saved pictures, so that every file written into `dir` gets its own name within
    // one test run.
    int imageNo = 0;
};

void TestQrEncoder::initTestCase()
{
    QVERIFY(dir.isValid());
    zbarimg = QStandardPaths::findExecutable("zbarimg");
    if (zbarimg.isEmpty())
        qWarning("*** zbarimg NOT FOUND: install zbar-tools; QR Codes cannot be decoded and their tests are skipped ***");
}

// The symbols' decoded bytes, picture after picture; zbarimg gets each picture
// enlarged three times, pixel for pixel, so that its scanner does not depend
// on one-pixel modules, and so reads every second line only.
QByteArray TestQrEncoder::decode(const QList<QImage> &images)
{
    // Raw binary output with only the QR reader enabled, so the decoded bytes come back unchanged
    // and no other symbology adds text.
    QStringList arguments{"--nodbus", "-q", "--raw", "-Sbinary", "-Sdisable", "-Sqrcode.enable",
                          "-Sx-density=2", "-Sy-density=2"};
    for (const QImage &image : images) {
        const QString path = dir.filePath(QString("qr%1.pgm").arg(imageNo++));
        // A picture that cannot be saved makes the result empty, which fails the comparison with
        // the expected bytes.
        if (!image.scaled(image.size() * 3, Qt::IgnoreAspectRatio, Qt::FastTransformation).save(path)) {
            qWarning("cannot save %s", qPrintable(path));
            return QByteArray();
        }
        arguments << path;
    }
    QProcess zbar;
    zbar.start(zbarimg, arguments);
    // On a two-minute timeout it returns a message in place of the decoded bytes, which never
    // equals the expected bytes.
    if (!zbar.waitForFinished(120000))
        return QByteArray("zbarimg did not finish");
    return zbar.readAllStandardOutput();
}

// Draws the encoder's current symbol at one pixel per module, inside a white border of four
// modules on each side; a 21-module symbol becomes 29 × 29 pixels.
QImage TestQrEncoder::symbolImage(const QrEncoder &encoder)
{
    const int n = encoder.symbolSize;
    QImage image(n + 8, n + 8, QImage::Format_Grayscale8);
    image.fill(255);
    for (int x = 0; x < n; ++x)
        for (int y = 0; y < n; ++y)
            if (encoder.isDark(x, y))
                image.setPixel(x + 4, y + 4, qRgb(0, 0, 0));
    return image;
}

void TestQrEncoder::pixmapDecodes_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("latin") << QStringLiteral("Hello, World! Velorix college 2024");
    QTest::newRow("cyrillic") << QStringLiteral("Иванов Иван Иванович, диплом СПО 123456 от 30.06.2024");
    QTest::newRow("digits") << QStringLiteral("0123456789");
    QTest::newRow("capitals and digits") << QStringLiteral("AB12");
    QTest::newRow("mixed") << QStringLiteral("Серия 1124 № 0012345 ABC-12:34 $%*+-./ ёЁ€ 😀 tab\there");
    QTest::newRow("single letter") << QStringLiteral("a");
    // Alternating digits and capitals make the segmenter switch modes many times: 3000 bytes.
    QTest::newRow("mode changes") << QStringLiteral("1A").repeated(1500);
    QTest::newRow("longest bytes") << QString(2331, 'a');
    QTest::newRow("longest cyrillic") << QString(1165, QChar(0x0416)) + "a"; // 2331 bytes
    QTest::newRow("longest digits") << QString(5596, '7');
    // Eight characters, all in the alphanumeric set, repeated and cut to 3391; the rows of
    // `versionBoundaries_data` use one character more than these longest rows and expect a null
    // pixmap.
    QTest::newRow("longest alphanumeric") << QStringLiteral("QR CODE:").repeated(424).left(3391);
    QTest::newRow("cyrillic between digits")
        << QStringLiteral("12345678901234567890Щ12345678901234567890ЖЖ123ABCDEFGH%.ЯЯЯ").repeated(10);
}

void TestQrEncoder::pixmapDecodes()
{
    if (zbarimg.isEmpty())
        QSKIP("*** zbarimg (zbar-tools) is not installed: symbols cannot be decoded ***");
    QFETCH(QString, text);
    QPixmap pixmap;
    makeQrPixmap(text, pixmap);
    QVERIFY(!pixmap.isNull());
    QCOMPARE(decode(pixmap.toImage()), text.toUtf8());
}

void TestQrEncoder::versionBoundaries_data()
{
    QTest::addColumn<QString>("text");
    // The pixmap is one pixel per module with a four-module border, and the test expects version
    // 19 at the least: 17 + 4 × 19 = 93 modules + 8 = 101 pixels; 625 bytes need version 20,
    // giving 105; version 40 gives 185.
    QTest::addColumn<int>("side"); // 0: null pixmap
    QTest::newRow("1") << QString(1, 'a') << 101;
    QTest::newRow("624") << QString(624, 'a') << 101;
    QTest::newRow("625") << QString(625, 'a') << 105;
    QTest::newRow("2331") << QString(2331, 'a') << 185;
    QTest::newRow("2332") << QString(2332, 'a') << 0;
    QTest::newRow("1166 cyrillic") << QString(1166, QChar(0x0416)) << 0;
    QTest::newRow("5597 digits") << QString(5597, '7') << 0;
    QTest::newRow("3392 alphanumeric") << QStringLiteral("QR CODE:").repeated(424).left(3392) << 0;
    QTest::newRow("far too long") << QString(100000, 'a') << 0;
    // A leading NUL makes the text empty when read up to the first zero byte, so this row expects
    // a null pixmap.
    QTest::newRow("zero first") << QStringLiteral("%1abc").arg(QChar(0)) << 0;
}

void TestQrEncoder::versionBoundaries()
{
    QFETCH(QString, text);
    QFETCH(int, side);
    // The pixmap starts non-null, so that a null result shows `makeQrPixmap` cleared it.
    QPixmap pixmap(10, 10);
    makeQrPixmap(text, pixmap);
    if (side == 0) {
        QVERIFY(pixmap.isNull());
        return;
    }
    QCOMPARE(pixmap.size(), QSize(side, side));
    if (!zbarimg.isEmpty())
        QCOMPARE(decode(pixmap.toImage()), text.toUtf8());
}

void TestQrEncoder::pixmapLayout()
{
    QPixmap pixmap;
    makeQrPixmap(QStringLiteral("Петров"), pixmap);
    QCOMPARE(pixmap.size(), QSize(101, 101));
    const QImage image = pixmap.toImage();
    const QRgb white = qRgb(255, 255, 255);
    const QRgb black = qRgb(0, 0, 0);
    int dark = 0;
    for (int x = 0; x < 101; ++x) {
        for (int y = 0; y < 101; ++y) {
            // The alpha bits are forced on, so that only the colour is compared, whatever format
            // the pixmap converts to.
            const QRgb c = image.pixel(x, y) | 0xff000000;
            QVERIFY2(c == white || c == black, "only black and white");
            // Pixels 97 to 100 are the right and bottom border, because the 93 modules take pixels
            // 4 to 96.
            const bool border = x < 4 || y < 4 || x >= 97 || y >= 97;
            if (border)
                QVERIFY2(c == white, "border of 4 white modules");
            dark += c == black;
        }
    }
    // the finder patterns' corners and the timing pattern at one pixel per module
    QCOMPARE(image.pixel(4, 4) | 0xff000000, black);
    QCOMPARE(image.pixel(96, 4) | 0xff000000, black);
    QCOMPARE(image.pixel(4, 96) | 0xff000000, black);
    // Pixel 11 is module 7, the white separator right of the top-left finder pattern, which spans
    // modules 0 to 6.
    QCOMPARE(image.pixel(11, 4) | 0xff000000, white); // separator
    // Row 10 is module row 6, the horizontal timing pattern; pixel x is module x − 4, so even
    // pixels are the dark (even) modules from 8 to 84.
    for (int x = 12; x < 89; ++x)
        QCOMPARE(image.pixel(x, 10) | 0xff000000, x % 2 == 0 ? black : white);
    // Between a third and two thirds of the 8649 modules are dark, that is more than 2883 and
    // fewer than 5766.
    QVERIFY(dark > 93 * 93 / 3 && dark < 93 * 93 * 2 / 3);
}

void TestQrEncoder::emptyTextGivesNullPixmap()
{
    QPixmap pixmap(20, 20);
    QVERIFY(!pixmap.isNull());
    makeQrPixmap(QString(), pixmap);
    QVERIFY(pixmap.isNull());
    makeQrPixmap(QStringLiteral("x"), pixmap);
    QVERIFY(!pixmap.isNull());
    // An empty but non-null string must also clear the pixmap, just like a null `QString`.
    makeQrPixmap(QStringLiteral(""), pixmap);
    QVERIFY(pixmap.isNull());
}

// Every version at every level, with the text filling the symbol, so that all
// block structures, alignment grids and version codes are read back. The four
// levels of a version share one picture; all pictures are decoded at once.
void TestQrEncoder::everyVersionAndLevelDecodes()
{
    if (zbarimg.isEmpty())
        QSKIP("*** zbarimg (zbar-tools) is not installed: symbols cannot be decoded ***");
    auto encoder = std::make_unique<QrEncoder>();
    const QByteArray pattern = QByteArrayLiteral("Фамилия 0123456789 ABCDEF-: end;");
    QList<QImage> sheets;
    QByteArrayList expected;
    for (int version = 1; version <= 40; ++version) {
        // The symbol's modules plus four white modules on each side; version 1 gives 21 + 8 = 29.
        const int side = 17 + 4 * version + 8;
        QImage sheet(2 * side, 2 * side, QImage::Format_Grayscale8);
        sheet.fill(255);
        for (int level = 0; level < 4; ++level) {
            // The version and level prefix makes each expected text unique, so that its presence
            // in the joint output identifies its symbol.
            QByteArray data = QString("v%1L%2|").arg(version).arg(level).toUtf8();
            data += pattern.repeated(QrEncoder::MaxInputLength / pattern.size() + 1);
            // the longest prefix that this version holds
            int lo = 1;
            // The binary search for the longest length that fits starts with `lo` = 1 unchecked
            // and assumes that if a length fits, every shorter one does too.
            int hi = QrEncoder::MaxInputLength;
            while (lo < hi) {
                // Rounding up keeps the loop finite: with `lo` = 4 and `hi` = 5, `mid` is 5, and
                // either `lo` or `hi` moves.
                const int mid = (lo + hi + 1) / 2;
                if (encoder->encode(level, version, false, 0, data.constData(), mid))
                    lo = mid;
                else
                    hi = mid - 1;
            }
            // The cut can fall inside a multibyte UTF-8 character; the comparison later is byte
            // for byte on binary output, so this does not matter.
            data.truncate(lo);
            // Spreads the eight masks over the versions and levels rather than letting the encoder
            // choose.
            const int mask = (version + level) % 8;
            // With the third argument false the version is fixed, so one byte more must not fit,
            // proving that the prefix really fills the symbol.
            QVERIFY(!encoder->encode(level, version, false, mask, data.constData(), data.size() + 1));
            QVERIFY(encoder->encode(level, version, false, mask, data.constData(), data.size()));
            QCOMPARE(encoder->version, version);
            QCOMPARE(encoder->mask, mask);
            QCOMPARE(encoder->symbolSize, 17 + 4 * version);
            // Places the four levels in a 2 × 2 grid: level 0 top left, 1 top right, 2 bottom
            // left, 3 bottom right.
            QPainter(&sheet).drawImage((level % 2) * side, (level / 2) * side, symbolImage(*encoder));
            expected << data;
        }
        sheets << sheet;
    }
    const QByteArray decoded = decode(sheets);
    int length = 0;
    for (const QByteArray &data : expected) {
        length += data.size();
        if (!decoded.contains(data))
            QFAIL(qPrintable(QString("%1 (%2 bytes) does not decode").arg(QString::fromUtf8(data.left(6))).arg(data.size())));
    }
    // zbarimg separates the decoded symbols, so the output may exceed the joined texts by at most
    // one byte per symbol.
    QVERIFY(decoded.size() <= length + expected.size()); // nothing but separators besides
}

void TestQrEncoder::segments_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("modes"); // N, A, B per segment
    QTest::newRow("digits") << QByteArray("0123456789") << "N";
    QTest::newRow("letters and digits joined") << QByteArray("AB12") << "A";
    QTest::newRow("lower case") << QByteArray("abc") << "B";
    QTest::newRow("cyrillic") << QStringLiteral("Иванов").toUtf8() << "B";
    QTest::newRow("long digits in bytes") << QByteArray("abc0123456789012345678901234567890abc") << "BNB";
    QTest::newRow("short digit in bytes") << QByteArray("abc1abc") << "B";
}

void TestQrEncoder::segments()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, modes);
    auto encoder = std::make_unique<QrEncoder>();
    // Length 0 makes `encode` read up to the first zero byte; version 19 with growth allowed holds
    // every row.
    QVERIFY(encoder->encode(1, 19, true, -1, data.constData(), 0));
    QString got;
    int total = 0;
    for (int i = 0; i < encoder->segmentCount; ++i) {
        // `segmentModes` values 0, 1 and 2 are shown as N, A and B, matching the strings in
        // `segments_data`.
        got += QString("NAB").at(static_cast<int>(encoder->segmentModes[i]));
        total += encoder->segmentLengths[i];
    }
    QCOMPARE(got, modes);
    QCOMPARE(total, data.size());
}

void TestQrEncoder::versionChoice()
{
    auto encoder = std::make_unique<QrEncoder>();
    const QByteArray hello("HELLO WORLD");
    // Version 0 lets the encoder take the smallest version that fits, here 1, which is 21 modules
    // wide; mask −1 lets it choose a mask from 0 to 7.
    QVERIFY(encoder->encode(1, 0, false, -1, hello.constData(), 0));
    QCOMPARE(encoder->version, 1);
    QCOMPARE(encoder->symbolSize, 21);
    QVERIFY(encoder->mask >= 0 && encoder->mask <= 7);

    const QByteArray text(625, 'a');
    // At level 1, 625 bytes do not fit in version 19, so with growth forbidden `encode` must fail,
    // and with growth allowed it picks version 20.
    QVERIFY(!encoder->encode(1, 19, false, -1, text.constData(), text.size()));
    QVERIFY(encoder->encode(1, 19, true, -1, text.constData(), text.size()));
    QCOMPARE(encoder->version, 20);
    // A larger minimum version is kept, even when a smaller one would do, and an explicit mask is
    // used as given.
    QVERIFY(encoder->encode(1, 27, false, 3, text.constData(), text.size()));
    QCOMPARE(encoder->version, 27);
    QCOMPARE(encoder->mask, 3);
    // level L holds it in version 19
    QVERIFY(encoder->encode(0, 19, false, -1, text.constData(), text.size()));
    QCOMPARE(encoder->version, 19);
}

void TestQrEncoder::rejectsBadArguments()
{
    auto encoder = std::make_unique<QrEncoder>();
    const char *data = "TEST";
    // The accepted ranges are level 0 to 3, version 0 to 40 and mask −1 to 7; each call here is
    // just outside one of them.
    QVERIFY(!encoder->encode(-1, 0, true, -1, data, 0));
    QVERIFY(!encoder->encode(4, 0, true, -1, data, 0));
    QVERIFY(!encoder->encode(1, -1, true, -1, data, 0));
    QVERIFY(!encoder->encode(1, 41, true, -1, data, 0));
    QVERIFY(!encoder->encode(1, 0, true, -2, data, 0));
    QVERIFY(!encoder->encode(1, 0, true, 8, data, 0));
    QVERIFY(!encoder->encode(1, 0, true, -1, nullptr, 4));
    // An empty string, read up to its terminator, gives no bytes and is refused.
    QVERIFY(!encoder->encode(1, 0, true, -1, "", 0));
    const QByteArray tooLong(QrEncoder::MaxInputLength + 1, '1');
    QVERIFY(!encoder->encode(0, 0, true, -1, tooLong.constData(), tooLong.size()));
    // Length 0 measures the text up to its terminating zero, which is also `MaxInputLength` + 1
    // here, so it is refused too.
    QVERIFY(!encoder->encode(0, 0, true, -1, tooLong.constData(), 0));
    // `MaxInputLength` digits fit only at level 0 in version 40.
    QVERIFY(encoder->encode(0, 0, true, -1, tooLong.constData(), tooLong.size() - 1));
    QCOMPARE(encoder->version, 40);
}

void TestQrEncoder::explicitLengthKeepsZeroBytes()
{
    auto encoder = std::make_unique<QrEncoder>();
    const QByteArray data("ab\0cd", 5);
    QVERIFY(encoder->encode(1, 19, true, -1, data.constData(), data.size()));
    // Decoded before the next `encode`, which overwrites the symbol.
    const QByteArray fromLength = decode(symbolImage(*encoder));
    QVERIFY(encoder->encode(1, 19, true, -1, data.constData(), 0));
    // Read up to the zero byte, only "ab" is taken, as one segment of two bytes.
    QCOMPARE(encoder->segmentLengths[0], 2);
    if (zbarimg.isEmpty())
        QSKIP("*** zbarimg (zbar-tools) is not installed: symbols cannot be decoded ***");
    QCOMPARE(fromLength, data);
    QCOMPARE(decode(symbolImage(*encoder)), QByteArray("ab"));
}

// Random bytes and worst-case class changes at every level and start version;
// run under AddressSanitizer this shows that nothing is written out of bounds.
void TestQrEncoder::adversarialInputs()
{
    auto encoder = std::make_unique<QrEncoder>();
    QRandomGenerator rng(20240630);
    // One byte from each character class the segmenter tells apart, with two high bytes; random
    // picks from here force frequent mode changes.
    const QByteArray classes("0A a.9Z:\xd0\x96");
    QVector<QByteArray> inputs = {
        QByteArray("1A").repeated(1500), QByteArray("1A").repeated(3544), QByteArray("1A").repeated(3545),
        QByteArray("A1a").repeated(2363), QByteArray(7089, '9'), QByteArray(7089, 'a'), QByteArray(7090, 'a'),
        QByteArray("1a").repeated(3000), QByteArray("12A").repeated(2363), QByteArray(20000, 'Z')};
    QByteArray allBytes;
    for (int i = 1; i < 256; ++i)
        allBytes.append(char(i));
    inputs << allBytes.repeated(20);
    for (int i = 0; i < 40; ++i) {
        QByteArray random(1 + rng.bounded(8000), Qt::Uninitialized);
        for (char &c : random)
            c = i % 2 ? char(1 + rng.bounded(255)) : classes.at(rng.bounded(classes.size()));
        inputs << random;
    }
    int encoded = 0;
    for (const QByteArray &input : inputs) {
        for (int level = 0; level < 4; ++level) {
            for (int minVersion : {0, 1, 10, 19, 27, 40}) {
                const bool ok = encoder->encode(level, minVersion, true, -1, input.constData(), input.size());
                // Over-long input must be refused at every level and start version; shorter input
                // may still fail when the level or minimum version cannot hold it.
                if (input.size() > QrEncoder::MaxInputLength)
                    QVERIFY(!ok);
                if (!ok)
                    continue;
                ++encoded;
                // The chosen version is never below the requested minimum, and version 0 counts as
                // 1.
                QVERIFY(encoder->version >= qMax(1, minVersion) && encoder->version <= 40);
                QCOMPARE(encoder->symbolSize, 17 + 4 * encoder->version);
                int total = 0;
                for (int s = 0; s < encoder->segmentCount; ++s)
                    total += encoder->segmentLengths[s];
                // The segments together cover each input byte exactly once.
                QCOMPARE(total, input.size());
            }
        }
    }
    QVERIFY(encoded > 100);

    if (zbarimg.isEmpty())
        QSKIP("*** zbarimg (zbar-tools) is not installed: symbols cannot be decoded ***");
    // the longest mixed inputs that fit are read back
    for (const QByteArray &input : {QByteArray("1A").repeated(1500), inputs.at(10).left(1200)}) {
        QVERIFY(encoder->encode(1, 19, true, -1, input.constData(), input.size()));
        QCOMPARE(decode(symbolImage(*encoder)), input);
    }
}

QTEST_MAIN(TestQrEncoder)
#include "tst_qrencoder.moc"
