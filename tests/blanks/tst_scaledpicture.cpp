/*
 * Tests for `readScaledPicture`, which reads a picture file and returns it scaled to fit a
 * bounding size, or a null image with an error message. Pictures are written to temporary
 * directories, some by Qt and some as deliberately malformed files from `BadPictures`. The tests
 * check the returned size and contents, and the text of the error for files that are refused. They
 * also check the format is taken from the file's content and not its name. Further tests cover
 * when a failed read is remembered: per file length, modification time and requested size.
 */
#include "core/blanks/scaledpicture.h"
#include "badpictures.h"
#include "testfiles.h"

#include <functional>

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

using PictureWriter = std::function<bool(const QString &)>;
// Registered so that a writer function can be a column of test data.
Q_DECLARE_METATYPE(PictureWriter)

class TestScaledPicture : public QObject
{
    Q_OBJECT

private slots:
    void decodedAtTheShownSize_data();
    void decodedAtTheShownSize();
    void noPicture();
    void refusedWithTheReason_data();
    void refusedWithTheReason();
    void formatToldByContent_data();
    void formatToldByContent();
    void failedReadIsRemembered();
    void failureAtOneSizeIsNotRememberedForAnother();
};

void TestScaledPicture::decodedAtTheShownSize_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("imageFormat");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("bounds");
    QTest::addColumn<bool>("enlarge");
    QTest::addColumn<QSize>("expected");
    // 1200 × 1800 fitted into 300 × 300 scales by 1/6 to 200 × 300; 120 × 180 enlarged scales by
    // 5/3 to the same size, or stays unchanged when enlarging is off.
    const QSize scan(1200, 1800);
    for (const char *format : {"png", "jpg", "bmp"}) {
        QTest::addRow("%s colour, smaller", format)
            << format << int(QImage::Format_RGB32) << scan << QSize(300, 300) << true << QSize(200, 300);
        QTest::addRow("%s colour, enlarged", format)
            << format << int(QImage::Format_RGB32) << QSize(120, 180) << QSize(300, 300) << true << QSize(200, 300);
        QTest::addRow("%s colour, not enlarged", format)
            << format << int(QImage::Format_RGB32) << QSize(120, 180) << QSize(300, 300) << false << QSize(120, 180);
    }
    QTest::newRow("png grey") << "png" << int(QImage::Format_Grayscale8) << scan << QSize(300, 300) << true
                              << QSize(200, 300);
    QTest::newRow("png palette") << "png" << int(QImage::Format_Indexed8) << scan << QSize(300, 300) << true
                                 << QSize(200, 300);
    QTest::newRow("png with alpha") << "png" << int(QImage::Format_ARGB32) << scan << QSize(300, 300) << true
                                    << QSize(200, 300);
    QTest::newRow("png 16 bits") << "png" << int(QImage::Format_RGBA64) << scan << QSize(300, 300) << true
                                 << QSize(200, 300);
    QTest::newRow("png one bit") << "png" << int(QImage::Format_Mono) << scan << QSize(300, 300) << true
                                 << QSize(200, 300);
}

void TestScaledPicture::decodedAtTheShownSize()
{
    QFETCH(QString, format);
    QFETCH(int, imageFormat);
    QFETCH(QSize, size);
    QFETCH(QSize, bounds);
    QFETCH(bool, enlarge);
    QFETCH(QSize, expected);

    // Left half black, right half white.
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::white);
    {
        QPainter painter(&picture);
        painter.fillRect(0, 0, size.width() / 2, size.height(), Qt::black);
    }
    // Threshold dithering keeps the two halves pure black and white even in one-bit and palette
    // formats.
    picture = picture.convertToFormat(QImage::Format(imageFormat), Qt::ThresholdDither);
    QTemporaryDir dir;
    const QString file = dir.filePath("picture." + format);
    QVERIFY(picture.save(file));

    const QImage shown = readScaledPicture(file, bounds, enlarge);
    QCOMPARE(shown.size(), expected);
    // The picture itself, not noise: dark on the left, light on the right.
    const int y = shown.height() / 2;
    QVERIFY2(qGray(shown.pixel(shown.width() / 8, y)) < 40, qPrintable(QString::number(qGray(shown.pixel(1, y)))));
    // Checked at an eighth of the width from each side, away from the blurred middle edge.
    QVERIFY(qGray(shown.pixel(shown.width() * 7 / 8, y)) > 215);
    // The result must be opaque even when the source had an alpha channel.
    QCOMPARE(qAlpha(shown.pixel(shown.width() * 7 / 8, y)), 255);
}

void TestScaledPicture::noPicture()
{
    QTemporaryDir dir;
    QVERIFY(readScaledPicture(dir.filePath("missing.png"), QSize(100, 100)).isNull());
    const QString text = dir.filePath("text.png");
    // A PNG signature followed by text is a file that looks like a picture but cannot be decoded.
    QVERIFY(writeFile(text, "\x89PNG\r\n\x1a\n and then nothing of a picture"));
    QVERIFY(readScaledPicture(text, QSize(100, 100)).isNull());
    QImage picture(10, 10, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    QVERIFY(picture.save(dir.filePath("small.png")));
    // Empty bounds give a null image, even for a readable picture.
    QVERIFY(readScaledPicture(dir.filePath("small.png"), QSize()).isNull());
}

void TestScaledPicture::refusedWithTheReason_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<PictureWriter>("write");
    QTest::addColumn<QStringList>("reason");
    using Write = PictureWriter;
    // Progressive content under a .png name, so the format is told by content; the reason must
    // give the dimensions as written in the message.
    QTest::newRow("progressive JPEG 20000 x 20000, named .png")
        << "scan.png" << Write([](const QString &f) { return BadPictures::writeProgressiveJpeg(f, {20000, 20000}); })
        << QStringList{"прогрессивное", "20000 × 20000 пикселей"};
    QTest::newRow("progressive JPEG, A4 at 600 dpi")
        << "a4.jpg" << Write([](const QString &f) { return BadPictures::writeProgressiveJpeg(f, {4960, 7016}); })
        << QStringList{"прогрессивное", "4960 × 7016 пикселей"};
    QTest::newRow("interlaced PNG 20000 x 20000")
        << "interlaced.png"
        << Write([](const QString &f) { return BadPictures::writePngHeader(f, {20000, 20000}, true); })
        << QStringList{"чересстрочное", "20000 × 20000 пикселей"};
    // 14143 × 14143 is about 200 million pixels.
    QTest::newRow("BMP 200 Mpx") << "big.bmp"
                                 << Write([](const QString &f) { return BadPictures::writeBmpHeader(f, {14143, 14143}); })
                                 << QStringList{"14143 × 14143 пикселей", "слишком велико"};
    QTest::newRow("truncated PNG") << "cut.png" << Write(BadPictures::writeTruncatedPng) << QStringList{"обрезан"};
    QTest::newRow("PNG claiming more lines than it holds")
        << "short.png" << Write([](const QString &f) { return BadPictures::writePngHeader(f, {2000, 3000}, false); })
        << QStringList{"обрезан"};
    QTest::newRow("TIFF") << "scan.tif" << Write([](const QString &f) {
        // The reason list is empty, so only the common prefix naming the file is checked.
        return writeFile(f, QByteArray("II*\0\x08\0\0\0\0\0", 10));
    }) << QStringList{};
    QTest::newRow("text") << "notes.jpg" << Write([](const QString &f) {
        return writeFile(f, "not a picture at all");
    }) << QStringList{"формат файла не распознан"};
    QTest::newRow("JPEG without a frame") << "empty.jpg" << Write([](const QString &f) {
        return writeFile(f, QByteArray("\xFF\xD8\xFF\xD9", 4));
    }) << QStringList{"заголовка кадра"};
    // The writer creates nothing, so the read finds no file.
    QTest::newRow("missing") << "missing.png" << Write([](const QString &) { return true; })
                             << QStringList{"не найден"};
}

void TestScaledPicture::refusedWithTheReason()
{
    QFETCH(QString, name);
    QFETCH(PictureWriter, write);
    QFETCH(QStringList, reason);
    QTemporaryDir dir;
    const QString file = dir.filePath(name);
    QVERIFY(write(file));
    // Both enlarge settings must refuse the file with the same kind of message.
    for (bool enlarge : {true, false}) {
        QString error;
        QVERIFY(readScaledPicture(file, QSize(800, 1100), enlarge, &error).isNull());
        // The file is named, and why.
        QVERIFY2(error.startsWith("Не удалось прочитать фоновое изображение " + file + ": "), qPrintable(error));
        for (const QString &part : reason)
            QVERIFY2(error.contains(part), qPrintable(error));
    }
}

void TestScaledPicture::formatToldByContent_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    const QImage picture = BadPictures::noise(QSize(64, 48));
    // An empty byte array means writing a progressive JPEG in its place.
    QTest::newRow("progressive JPEG named .png") << "scan.png" << QByteArray();
    QTest::newRow("JPEG named .png") << "photo.png" << BadPictures::encoded(picture, "jpeg");
    QTest::newRow("PNG named .jpg") << "scan.jpg" << BadPictures::encoded(picture, "png");
    QTest::newRow("BMP named .png") << "scan.png" << BadPictures::encoded(picture, "bmp");
}

void TestScaledPicture::formatToldByContent()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString file = dir.filePath(name);
    QVERIFY(bytes.isEmpty() ? BadPictures::writeProgressiveJpeg(file) : writeFile(file, bytes));
    // Preset so that the check below proves a successful read clears the error.
    QString error = "unset";
    const QImage shown = readScaledPicture(file, QSize(32, 32), true, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // 64 × 48 fitted into 32 × 32 halves to 32 × 24.
    QCOMPARE(shown.size(), QSize(32, 24));
}

void TestScaledPicture::failedReadIsRemembered()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("cut.png");
    QVERIFY(BadPictures::writeTruncatedPng(file));
    QString error;
    QVERIFY(readScaledPicture(file, QSize(100, 100), true, &error).isNull());
    QVERIFY(!error.isEmpty());

    // A readable picture of the same length and time: not read again.
    QFile cut(file);
    const QByteArray readable = BadPictures::encoded(QImage(10, 10, QImage::Format_RGB32), "png");
    const qint64 length = cut.size();
    QVERIFY(readable.size() < length);
    QVERIFY(cut.open(QIODevice::ReadWrite));
    const QDateTime modified = cut.fileTime(QFileDevice::FileModificationTime);
    // Pads the readable PNG with zero bytes to the old length, so that length and, after the next
    // step, modification time both match the failed file.
    QCOMPARE(cut.write(readable + QByteArray(int(length) - readable.size(), '\0')), length);
    QVERIFY(cut.setFileTime(modified, QFileDevice::FileModificationTime));
    cut.close();
    QString again;
    // The same error comes back: the read was not retried, though the content is now readable.
    QVERIFY(readScaledPicture(file, QSize(100, 100), true, &again).isNull());
    QCOMPARE(again, error);

    // Changed, it is read anew.
    QVERIFY(cut.open(QIODevice::ReadWrite));
    QVERIFY(cut.setFileTime(modified.addSecs(5), QFileDevice::FileModificationTime));
    cut.close();
    // A new modification time makes it read again; the 10 × 10 picture is enlarged to 100 × 100.
    QCOMPARE(readScaledPicture(file, QSize(100, 100), true, &again).size(), QSize(100, 100));
    QVERIFY(again.isEmpty());
}

// A baseline JPEG too large to decode whole is read at a size it shrinks to.
void TestScaledPicture::failureAtOneSizeIsNotRememberedForAnother()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("large.jpg");
    QByteArray jpeg = BadPictures::encoded(BadPictures::noise(QSize(16, 16)), "jpeg");
    // Finds the baseline frame header; its height sits 5 bytes after the marker and its width 7,
    // after the segment length and precision.
    const int frame = jpeg.indexOf("\xFF\xC0");
    QVERIFY(frame > 0);
    qToBigEndian(quint16(8000), jpeg.data() + frame + 5); // height
    qToBigEndian(quint16(8000), jpeg.data() + frame + 7); // width
    QVERIFY(writeFile(file, jpeg));

    QString whole;
    // Full size without enlarging needs all 8000 × 8000 pixels, which is refused.
    QVERIFY(readScaledPicture(file, QSize(10000, 10000), false, &whole).isNull());
    QVERIFY2(whole.contains("8000 × 8000 пикселей"), qPrintable(whole));
    QString shrunk;
    readScaledPicture(file, QSize(100, 100), false, &shrunk);
    // Read at a small size, it gets a different outcome, so the failure at full size was not
    // reused for it.
    QVERIFY2(shrunk != whole, qPrintable(shrunk));
    QString again;
    QVERIFY(readScaledPicture(file, QSize(10000, 10000), false, &again).isNull());
    // The full-size failure is still reported exactly as before.
    QCOMPARE(again, whole);
}

QTEST_MAIN(TestScaledPicture)
#include "tst_scaledpicture.moc"
