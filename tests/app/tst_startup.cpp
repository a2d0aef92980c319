#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// Runs copies of the built program in a temporary program folder.
class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void versionOption_data();
    void versionOption();
    void startsWithoutDatabase();

private:
    QTemporaryDir dir;
    QString program;
};

void TestStartup::initTestCase()
{
    QVERIFY(dir.isValid());
    program = dir.filePath("velorix");
    QVERIFY(QFile::copy(qEnvironmentVariable("VELORIX_BIN"), program));
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

void TestStartup::versionOption_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("alone") << QStringList{"--v"};
    QTest::newRow("capitals among others") << QStringList{"foo", "--V", "bar"};
    QTest::newRow("with after-update") << QStringList{"--after-update", "--v"};
}

void TestStartup::versionOption()
{
    QFETCH(QStringList, args);
    QProcess process;
    process.setWorkingDirectory(dir.path());
    process.start(program, args);
    QVERIFY(process.waitForFinished(120000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(process.readAllStandardOutput(), QByteArray("2.0.1.2\n"));
    // The database is not even looked for.
    QVERIFY(!process.readAllStandardError().contains("Database not found!"));
    QVERIFY(!QFile::exists(dir.filePath("docs.db")));
}

void TestStartup::startsWithoutDatabase()
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(QDir::tempPath());
    process.start(program, {"--after-update"});
    QVERIFY(process.waitForStarted());
    QByteArray err;
    QTRY_VERIFY_WITH_TIMEOUT((err += process.readAllStandardError()).contains("Database not found!"), 120000);
    // The splash screen's two seconds pass and the main window runs.
    QVERIFY(!process.waitForFinished(3000));
    QCOMPARE(process.state(), QProcess::Running);
    process.terminate();
    QVERIFY(process.waitForFinished(60000));
    QVERIFY(!QFile::exists(dir.filePath("docs.db")));
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
