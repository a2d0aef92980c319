// Patchwell's operating-system layer: running the launcher with a time limit,
// copying files that are not plain files and copies cut short.

#include "processended.h"
#include "updater/longpath.h"
#include "updater/platform.h"
#include "testfiles.h"

#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string nativePath(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

// writeFile() with the mode bits given.
bool writeFileMode(const QString &path, const QByteArray &content, int mode)
{
    return writeFile(path, content) && ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

} // namespace

class TestPlatform : public QObject {
    Q_OBJECT

private slots:
    void runAndRead_data();
    void runAndRead();
    void copySpecialFiles();
    void copyCutShort_data();
    void copyCutShort();
    void extendedLengthPath_data();
    void extendedLengthPath();
};

void TestPlatform::runAndRead_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("limitMs");
    QTest::addColumn<bool>("finished");
    QTest::addColumn<QByteArray>("output");

    // A program that ends on its own has all the time it needs.
    QTest::newRow("arguments intact, output in pieces")
        << QByteArray("printf '%s|' \"$@\"; printf a; sleep 0.2; printf b")
        << QStringList{"with space", "semi;colon", "$HOME", "`x`", "\"q\""} << 120000 << true
        << QByteArray("with space|semi;colon|$HOME|`x`|\"q\"|ab");
    QTest::newRow("never ends") << QByteArray("echo partial; sleep 120") << QStringList() << 3000 << false
                                << QByteArray("partial\n");
    QTest::newRow("closes its output, keeps running") << QByteArray("exec >&-; sleep 120") << QStringList()
                                                      << 3000 << false << QByteArray();
    // The program has ended: a helper it left behind holding the output is
    // not waited for.
    QTest::newRow("helper keeps the output open") << QByteArray("sleep 120 & echo $! > helper.pid; echo started")
                                                  << QStringList() << 120000 << true << QByteArray("started\n");
    QTest::newRow("helper with output of its own")
        << QByteArray("sleep 120 >/dev/null 2>&1 & echo $! > helper.pid; echo started") << QStringList() << 120000
        << true << QByteArray("started\n");
}

void TestPlatform::runAndRead()
{
    QFETCH(QByteArray, script);
    QFETCH(QStringList, args);
    QFETCH(int, limitMs);
    QFETCH(bool, finished);
    QFETCH(QByteArray, output);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString program = dir.path() + "/prog";
    QVERIFY(writeFileMode(program, "#!/bin/sh\ncd \"$(dirname \"$0\")\"\n" + script + "\n", 0755));
    std::vector<std::string> argv;
    for (const QString &a : args)
        argv.push_back(a.toStdString());

    QElapsedTimer timer;
    timer.start();
    std::string got;
    const bool ok = platform::runAndRead(nativePath(program), argv, limitMs,
                                         [&](const std::string &chunk) { got += chunk; });
    QCOMPARE(ok, finished);
    QCOMPARE(QByteArray::fromStdString(got), output);
    // Not waited for what holds the output, nor past the limit: far below
    // the 120 s limit, far above the 3 s ones.
    QVERIFY2(timer.elapsed() < 30000, qPrintable(QString::number(timer.elapsed())));

    // Whatever the program started goes with it.
    if (QFile::exists(dir.path() + "/helper.pid")) {
        const qint64 helper = fileBytes(dir.path() + "/helper.pid").trimmed().toLongLong();
        QVERIFY(helper > 0);
        QTRY_VERIFY_WITH_TIMEOUT(processEnded(helper), 30000);
    }
}

void TestPlatform::copySpecialFiles()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.path() + "/file";
    const QString fifo = dir.path() + "/fifo";
    const QString hardLink = dir.path() + "/hard";
    QVERIFY(writeFileMode(file, "content", 0644));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    QCOMPARE(::link(QFile::encodeName(file).constData(), QFile::encodeName(hardLink).constData()), 0);

    // A pipe on either side is refused at once instead of blocking.
    QCOMPARE(platform::copyFile(nativePath(fifo), nativePath(dir.path() + "/copy")),
             platform::CopyResult::SourceOpenFailed);
    QCOMPARE(platform::copyFile(nativePath(file), nativePath(fifo)), platform::CopyResult::DestOpenFailed);
    // Copying a file onto itself under another name keeps it.
    QCOMPARE(platform::copyFile(nativePath(file), nativePath(hardLink)), platform::CopyResult::Ok);
    QCOMPARE(fileBytes(file), QByteArray("content"));
}

void TestPlatform::copyCutShort_data()
{
    QTest::addColumn<bool>("destinationExists");
    QTest::newRow("over a file") << true;
    QTest::newRow("new file") << false;
}

// A copy that cannot be written whole (here a file size limit stands in for a
// full disk) leaves the destination as it was and nothing beside it.
void TestPlatform::copyCutShort()
{
    QFETCH(bool, destinationExists);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString source = dir.path() + "/source";
    const QString destination = dir.path() + "/destination";
    QVERIFY(writeFileMode(source, QByteArray(256 * 1024, 'n'), 0644));
    if (destinationExists)
        QVERIFY(writeFileMode(destination, "old", 0640));

    rlimit saved{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur = 64 * 1024;
    const sighandler_t oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const platform::CopyResult result = platform::copyFile(nativePath(source), nativePath(destination));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);

    QCOMPARE(result, platform::CopyResult::WriteFailed);
    const QStringList expected = destinationExists ? QStringList{"destination", "source"} : QStringList{"source"};
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                        QDir::Name),
             expected);
    if (destinationExists) {
        QCOMPARE(fileBytes(destination), QByteArray("old"));
        struct stat st{};
        QCOMPARE(::stat(QFile::encodeName(destination).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), 0640);
    }
}

void TestPlatform::extendedLengthPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("form");

    const QString drive = "C:\\" + QString(platform::extendedLengthFrom - 4, 'd') + "\\";
    const QString unc = "\\\\srv\\share\\" + QString(platform::extendedLengthFrom - 13, 'u') + "\\";
    QTest::newRow("short") << "C:\\a\\b.txt" << "C:\\a\\b.txt";
    QTest::newRow("drive, one short") << drive.chopped(1) << drive.chopped(1);
    QTest::newRow("drive") << drive << "\\\\?\\" + drive;
    QTest::newRow("drive, 300 characters") << drive + QString(300 - drive.size(), 'x')
                                           << "\\\\?\\" + drive + QString(300 - drive.size(), 'x');
    QTest::newRow("UNC") << unc << "\\\\?\\UNC\\" + unc.mid(2);
    QTest::newRow("already extended") << "\\\\?\\" + drive << "\\\\?\\" + drive;
    QTest::newRow("device") << "\\\\.\\" + drive << "\\\\.\\" + drive;
    QTest::newRow("not full") << drive.mid(3) + drive << drive.mid(3) + drive;
}

// Long Windows paths take the form that lifts the 260-character limit.
void TestPlatform::extendedLengthPath()
{
    QFETCH(QString, path);
    QFETCH(QString, form);

    QCOMPARE(QString::fromStdWString(platform::extendedLengthPath(path.toStdWString())), form);
}

QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
