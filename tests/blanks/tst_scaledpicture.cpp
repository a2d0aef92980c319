#include "blanks/scaledpicture.h"

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

class TestScaledPicture : public QObject
{
    Q_OBJECT

private slots:
    void decodedAtTheShownSize_data();
    void decodedAtTheShownSize();
    void noPicture();
};

void TestScaledPicture::decodedAtTheShownSize_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("imageFormat");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("bounds");
    QTest::addColumn<bool>("enlarge");
    QTest::addColumn<QSize>("expected");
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
    picture = picture.convertToFormat(QImage::Format(imageFormat), Qt::ThresholdDither);
    QTemporaryDir dir;
    const QString file = dir.filePath("picture." + format);
    QVERIFY(picture.save(file));

    const QImage shown = readScaledPicture(file, bounds, enlarge);
    QCOMPARE(shown.size(), expected);
    // The picture itself, not noise: dark on the left, light on the right.
    const int y = shown.height() / 2;
    QVERIFY2(qGray(shown.pixel(shown.width() / 8, y)) < 40, qPrintable(QString::number(qGray(shown.pixel(1, y)))));
    QVERIFY(qGray(shown.pixel(shown.width() * 7 / 8, y)) > 215);
    QCOMPARE(qAlpha(shown.pixel(shown.width() * 7 / 8, y)), 255);
}

void TestScaledPicture::noPicture()
{
    QTemporaryDir dir;
    QVERIFY(readScaledPicture(dir.filePath("missing.png"), QSize(100, 100)).isNull());
    QFile text(dir.filePath("text.png"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("\x89PNG\r\n\x1a\n and then nothing of a picture");
    text.close();
    QVERIFY(readScaledPicture(text.fileName(), QSize(100, 100)).isNull());
    QImage picture(10, 10, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    QVERIFY(picture.save(dir.filePath("small.png")));
    QVERIFY(readScaledPicture(dir.filePath("small.png"), QSize()).isNull());
}

QTEST_MAIN(TestScaledPicture)
#include "tst_scaledpicture.moc"
