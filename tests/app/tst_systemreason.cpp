/*
 * Checks ::fileErrorReason on three failing files: a write to /dev/full, an open of a missing
 * path, and an open with no name, where the result must equal Qt's own errorString.
 */
#include "core/base/systemreason.h"

#include <QFile>
#include <QtTest>

class TestSystemReason : public QObject
{
    Q_OBJECT

private slots:
    void fileErrorReason_data();
    void fileErrorReason();
};

void TestSystemReason::fileErrorReason_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("write");
    QTest::addColumn<QString>("reason");
    // /dev/full takes every write with ENOSPC, as a full disk does.
    QTest::newRow("full disk") << "/dev/full" << true << "На устройстве не осталось свободного места";
    QTest::newRow("missing") << "/нет/файла" << false << "Нет такого файла или каталога";
    // Qt's own reason, with no errno behind it, stays as it is.
    QTest::newRow("no name") << "" << false << "";
}

void TestSystemReason::fileErrorReason()
{
    QFETCH(QString, path);
    QFETCH(bool, write);
    QFETCH(QString, reason);
    QFile file(path);
    if (write) {
        // Unbuffered sends the write to the device at once, so write returns -1 here instead of
        // the data waiting in a buffer.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        QCOMPARE(file.write("книга", 5), qint64(-1));
    } else {
        QVERIFY(!file.open(QIODevice::ReadOnly));
    }
    QVERIFY(file.error() != QFileDevice::NoError);
    QCOMPARE(::fileErrorReason(file), reason.isEmpty() ? file.errorString() : reason);
    // The reason is never empty, in any case.
    QVERIFY(!::fileErrorReason(file).isEmpty());
}

QTEST_MAIN(TestSystemReason)
#include "tst_systemreason.moc"
