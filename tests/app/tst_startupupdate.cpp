/*
 * Runs the built program against a database at version 1.0 with a dbUpdate.bin update file beside
 * it, and checks the outcome from outside the process. ProgramRun prepares the folder, the
 * database and the vxsys version row, and starts the process offscreen. It reads the process's
 * standard error until an expected line appears and queries the database through a short-lived
 * connection. A valid update runs only the steps above the current version, sets the new version
 * and deletes the file; a failing one must leave the database bytes, the version and the update
 * file as they were.
 */
#include "testfiles.h"
#include "testprogramfolder.h"
#include "updatefile.h"

#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The built program in a temporary program folder of its own; the process is
// killed when the test leaves, so an open error box cannot hang the test.
class ProgramRun
{
public:
    ProgramRun()
    {
        program = dir.filePath("velorix");
        // The && chain stops at the first failed step, so valid is true only when the copy,
        // permissions, database, table and version row all succeed in order.
        valid = dir.isValid() && QFile::copy(qEnvironmentVariable("VELORIX_BIN"), program)
                && QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
                && TestProgramFolder::createDatabase(dir.filePath("docs.db"))
                && sql("CREATE TABLE vxsys (DB_VERSION TEXT)") && sql("INSERT INTO vxsys VALUES ('1.0')");
    }
    ~ProgramRun()
    {
        // A process still running, for example one held by an error box, is killed and given up to
        // 60 s to finish.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(60000);
        }
    }

    // Runs one statement on a connection named "check"; with result given, stores the first column
    // of the first row, or a null QVariant when there is no row.
    bool sql(const QString &statement, QVariant *result = nullptr)
    {
        bool ok = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "check");
            db.setDatabaseName(dir.filePath("docs.db"));
            QSqlQuery query(db);
            ok = db.open() && query.exec(statement);
            if (ok && result)
                *result = query.next() ? query.value(0) : QVariant();
        }
        // Removing the name lets the next call add "check" again instead of replacing a live
        // connection.
        QSqlDatabase::removeDatabase("check");
        return ok;
    }

    QVariant value(const QString &statement)
    {
        QVariant result;
        // A failed statement returns the text "<failed>" in place of a result.
        return sql(statement, &result) ? result : QVariant("<failed>");
    }

    void start()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(QDir::tempPath());
        process.start(program, QStringList());
    }

    // Collects the debug output until it holds the line.
    bool waitForLine(const QString &line, int timeoutMs = 120000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!QString::fromLocal8Bit(err).contains(line)) {
            if (timer.elapsed() > timeoutMs || process.state() == QProcess::NotRunning)
                return false;
            // Waits in 100 ms steps, so the timeout and the process state are checked between
            // reads.
            process.waitForReadyRead(100);
            err += process.readAllStandardError();
        }
        return true;
    }

    QTemporaryDir dir;
    QString program;
    QProcess process;
    QByteArray err;
    bool valid = false;
};

} // namespace

class TestStartupUpdate : public QObject
{
    Q_OBJECT

private slots:
    void validUpdateAppliedAndDeleted();
    void failingUpdateLeavesAll();
};

void TestStartupUpdate::validUpdateAppliedAndDeleted()
{
    ProgramRun run;
    QVERIFY(run.valid);
    const QString path = run.dir.filePath("dbUpdate.bin");
    // On a database at 1.0, the 1.0 step must be skipped (no table named skipped), while 1.5 and
    // 2.0 run in order; the 2.0 insert needs the table that 1.5 creates.
    QVERIFY(writeFile(path, updateFile("2.0", {{sqlStep("1.0"), "CREATE TABLE skipped (X TEXT)"},
                                               {sqlStep("1.5"), "CREATE TABLE added (X TEXT)"},
                                               {sqlStep("2.0"), "INSERT INTO added VALUES ('Пётр')"}})));
    run.start();
    QVERIFY(run.process.waitForStarted());
    QVERIFY2(run.waitForLine("Обновление базы данных завершено успешно"), run.err.constData());
    // The file is deleted after success; this polls for up to 60 s.
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(path), 60000);
    // Start-up goes on to the main window.
    QVERIFY(!run.process.waitForFinished(3000));
    run.process.terminate();
    QVERIFY(run.process.waitForFinished(60000));

    // Checked once the process has ended, through the test's own connection.
    QCOMPARE(run.value("SELECT DB_VERSION FROM vxsys").toString(), QString("2.0"));
    QCOMPARE(run.value("SELECT X FROM added").toString(), QString("Пётр"));
    QCOMPARE(run.value("SELECT count(*) FROM sqlite_master WHERE name = 'skipped'").toInt(), 0);
}

void TestStartupUpdate::failingUpdateLeavesAll()
{
    ProgramRun run;
    QVERIFY(run.valid);
    const QString path = run.dir.filePath("dbUpdate.bin");
    // The 2.0 step fails on a missing table after 1.5 has created one, so nothing from 1.5 may
    // remain.
    const QByteArray file = updateFile("2.0", {{sqlStep("1.5"), "CREATE TABLE added (X TEXT)"},
                                               {sqlStep("2.0"), "INSERT INTO nosuch VALUES (1)"}});
    QVERIFY(writeFile(path, file));
    QFile db(run.dir.filePath("docs.db"));
    QVERIFY(db.open(QIODevice::ReadOnly));
    // Raw bytes of the database before the run, for a byte-for-byte comparison afterwards.
    const QByteArray dbBefore = db.readAll();
    db.close();

    run.start();
    QVERIFY(run.process.waitForStarted());
    QVERIFY2(run.waitForLine("Обновление базы прервано из-за ошибки: Ошибка выполнения запроса;"),
             run.err.constData());
    // The program waits in the error box; nobody answers it.
    QVERIFY(!run.process.waitForFinished(1000));
    run.process.kill();
    QVERIFY(run.process.waitForFinished(60000));

    QFile kept(path);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    // The update file is kept unchanged, so the update can be tried again.
    QCOMPARE(kept.readAll(), file);
    QVERIFY(db.open(QIODevice::ReadOnly));
    // Identical bytes and no journal left behind: even the 1.5 step did not reach the file.
    QVERIFY(db.readAll() == dbBefore);
    db.close();
    QVERIFY(!QFile::exists(run.dir.filePath("docs.db-journal")));
    QCOMPARE(run.value("SELECT DB_VERSION FROM vxsys").toString(), QString("1.0"));
    QCOMPARE(run.value("SELECT count(*) FROM sqlite_master WHERE name = 'added'").toInt(), 0);
}

QTEST_GUILESS_MAIN(TestStartupUpdate)
#include "tst_startupupdate.moc"
