/*
 * Runs copies of the built program as separate processes and checks its start-up from outside. A
 * --v option, in any case and in any position, prints the version and exits before any database is
 * looked for. A missing database is reported without stopping the program, and a missing docs.db
 * is recreated from docs_backup.db. initTestCase copies the binary once into a temporary folder
 * that the first tests share.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "core/base/version.h"
#include "testfiles.h"
#include "testprogramfolder.h"

// Runs copies of the built program in a temporary program folder.
class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void versionOption_data();
    void versionOption();
    void startsWithoutDatabase();
    void recoversMissingDatabaseFromBackup();

private:
    // Shared temporary folder; it is removed, with the copy inside it, when the test object is
    // destroyed.
    QTemporaryDir dir;
    QString program;
};

void TestStartup::initTestCase()
{
    QVERIFY(dir.isValid());
    program = dir.filePath("velorix");
    // The binary's path comes from an environment variable; if it is unset or wrong, the copy
    // fails and QtTest skips every test.
    QVERIFY(QFile::copy(qEnvironmentVariable("VELORIX_BIN"), program));
    // Owner read, write and execute, so the copy can be started.
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

void TestStartup::versionOption_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("alone") << QStringList{"--v"};
    // --V among unrelated arguments: the option must be matched regardless of case and position.
    QTest::newRow("capitals among others") << QStringList{"foo", "--V", "bar"};
    QTest::newRow("with after-update") << QStringList{"--after-update", "--v"};
}

void TestStartup::versionOption()
{
    QFETCH(QStringList, args);
    QProcess process;
    // The working directory is the shared folder, so a docs.db created there would be caught at
    // the final check.
    process.setWorkingDirectory(dir.path());
    process.start(program, args);
    QVERIFY(process.waitForFinished(120000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    // The project's version, four numbers.
    QVERIFY2(QRegularExpression("^\\d+\\.\\d+\\.\\d+\\.\\d+$").match(VelorixVersion).hasMatch(), VelorixVersion);
    // Standard output must be exactly the version and one newline.
    QCOMPARE(process.readAllStandardOutput(), QByteArray(VelorixVersion) + "\n");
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
    // Standard error is accumulated across reads, so the message is found even when it arrives
    // split; this waits up to 120 s.
    QTRY_VERIFY_WITH_TIMEOUT((err += process.readAllStandardError()).contains("Database not found!"), 120000);
    // The splash screen's two seconds pass and the main window runs.
    QVERIFY(!process.waitForFinished(3000));
    QCOMPARE(process.state(), QProcess::Running);
    process.terminate();
    QVERIFY(process.waitForFinished(60000));
    QVERIFY(!QFile::exists(dir.filePath("docs.db")));
}

void TestStartup::recoversMissingDatabaseFromBackup()
{
    // A restore was stopped after docs.db had been renamed away.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString copy = folder.filePath("velorix");
    // A separate copy in its own folder, so its backup and docs.db stay apart from the shared
    // folder.
    QVERIFY(QFile::copy(program, copy));
    QVERIFY(QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString backup = folder.filePath("docs_backup.db");
    QVERIFY(TestProgramFolder::createDatabase(backup));
    const QByteArray backupBytes = fileBytes(backup);
    // Every SQLite database file begins with "SQLite format 3", so the backup is a real database.
    QVERIFY(backupBytes.startsWith("SQLite format 3"));

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(folder.path());
    process.start(copy, {"--after-update"});
    QVERIFY(process.waitForStarted());
    // docs.db is made from the backup before the program opens it; the
    // message saying so then waits for the clerk.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(folder.filePath("docs.db")), 120000);
    // Killed as soon as docs.db appears, since the message box would keep it running.
    process.kill();
    QVERIFY(process.waitForFinished(60000));
    // The backup is untouched and docs.db is its exact byte copy.
    QCOMPARE(fileBytes(backup), backupBytes);
    QCOMPARE(fileBytes(folder.filePath("docs.db")), backupBytes);
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
