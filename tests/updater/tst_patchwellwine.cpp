// Runs the Windows Patchwell (path in PATCHWELL) under wine64 (WINE64) in a
// Wine prefix of its own, with a console launcher and a program that holds a
// file open, both built here with the cross compiler (MINGW_CC). With
// PATCHWELL_EXCLUSIVE set the program is expected to share copied files as
// the 32-bit build does. PATCHWELL32, when set, is checked as a 32-bit build.

#include "testfiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

namespace {

const char *const invalidLine = "Error: Invalid update  (laucnher or application not work)";

// The Windows name of a file here, through Wine's drive Z:.
QString winPath(const QString &path)
{
    return "Z:" + QString(path).replace('/', '\\');
}

// Every file below dir: relative path -> content.
QMap<QString, QByteArray> snapshot(const QString &dir, const QString &skip)
{
    QMap<QString, QByteArray> result;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(dir).relativeFilePath(path);
        if (!rel.startsWith(skip))
            result.insert(rel, fileBytes(path));
    }
    return result;
}

} // namespace

class TestPatchwellWine : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void checkedUpdate_data();
    void checkedUpdate();
    void heldFile_data();
    void heldFile();
    void updateTempOtherCase();
    void killedRun();
    void fullDiskDuringRollback();
    void consoleCodePage();
    void missingOptions();
    void windowsBuilds();

private:
    QProcessEnvironment wineEnvironment() const;
    bool buildHelper(const QString &source, const QString &exe, QString *output);
    void makeInstallation(const QString &app);

    QTemporaryDir m_prefix;
    QTemporaryDir m_helpers;
    QString m_wine;
    QString m_launcher;
    QString m_holder;
    QString m_codepage;
};

QProcessEnvironment TestPatchwellWine::wineEnvironment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("WINEPREFIX", m_prefix.path());
    env.insert("WINEDEBUG", "-all");
    env.insert("WINEDLLOVERRIDES", "mscoree,mshtml=");
    return env;
}

bool TestPatchwellWine::buildHelper(const QString &source, const QString &exe, QString *output)
{
    QProcess cc;
    cc.setProcessChannelMode(QProcess::MergedChannels);
    cc.start(qEnvironmentVariable("MINGW_CC"), {"-municode", "-static", "-O2", "-o", exe, source});
    const bool ok = cc.waitForFinished(120000) && cc.exitStatus() == QProcess::NormalExit && cc.exitCode() == 0;
    *output = QString::fromLocal8Bit(cc.readAll());
    return ok;
}

void TestPatchwellWine::initTestCase()
{
    m_wine = qEnvironmentVariable("WINE64");
    QVERIFY2(QFileInfo(m_wine).isExecutable(), qPrintable("WINE64=" + m_wine));
    QVERIFY2(QFileInfo::exists(qEnvironmentVariable("PATCHWELL")), qPrintable(qEnvironmentVariable("PATCHWELL")));
    QVERIFY(m_prefix.isValid() && m_helpers.isValid());

    const QString sources = qEnvironmentVariable("VELORIX_SOURCE_DIR") + "/tests/updater/wine/";
    m_launcher = m_helpers.path() + "/launcher.exe";
    m_holder = m_helpers.path() + "/holdfile.exe";
    m_codepage = m_helpers.path() + "/codepage.exe";
    QString output;
    QVERIFY2(buildHelper(sources + "launcher.c", m_launcher, &output), qPrintable(output));
    QVERIFY2(buildHelper(sources + "holdfile.c", m_holder, &output), qPrintable(output));
    QVERIFY2(buildHelper(sources + "codepage.c", m_codepage, &output), qPrintable(output));

    // A server that stays a minute after its last client (cleanupTestCase
    // ends it): wine's own quits after three seconds, and a run that starts
    // as it quits (a killed run just before, a loaded machine) fails with
    // "wine client error: recvmsg: Connection reset by peer".
    QProcess server;
    server.setProcessEnvironment(wineEnvironment());
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(QFileInfo(m_wine).path() + "/wineserver", {"-p60"});
    QVERIFY2(server.waitForFinished(60000), "wineserver did not start");
    QVERIFY2(server.exitCode() == 0, server.readAll().constData());

    QProcess boot;
    boot.setProcessEnvironment(wineEnvironment());
    boot.setProcessChannelMode(QProcess::MergedChannels);
    boot.start(m_wine, {"wineboot", "-i"});
    QVERIFY2(boot.waitForFinished(300000), "wineboot did not finish");
    QCOMPARE(boot.exitCode(), 0);
}

void TestPatchwellWine::cleanupTestCase()
{
    QProcess kill;
    kill.setProcessEnvironment(wineEnvironment());
    kill.start(QFileInfo(m_wine).path() + "/wineserver", {"-k"});
    kill.waitForFinished(60000);
}

// An installation with a replaced file, a replaced file in a folder and an
// update that adds a folder with a file.
void TestPatchwellWine::makeInstallation(const QString &app)
{
    QVERIFY(QDir().mkpath(app + "/update_temp/backup"));
    QVERIFY(QFile::copy(m_launcher, app + "/launcher.exe"));
    QVERIFY(writeFile(app + "/a.txt", "old a\r\n"));
    QVERIFY(writeFile(app + "/sub/b.txt", QByteArray("old b\0\xff", 7)));
    QVERIFY(writeFile(app + "/update_temp/unpacked/a.txt", "new a\n"));
    QVERIFY(writeFile(app + "/update_temp/unpacked/sub/b.txt", "new b"));
    QVERIFY(writeFile(app + "/update_temp/unpacked/sub/new/c.txt", "new c"));
}

// Runs Patchwell under Wine; the launcher's check prints check.
struct WineRun {
    int exitCode = -1;
    QStringList out;
};

static void startPatchwell(QProcess &p, const QProcessEnvironment &base, const QString &wine, const QString &root,
                           const QStringList &args, const QString &check)
{
    QProcessEnvironment env = base;
    env.insert("PATCHWELL_TEST_CALLS", winPath(root + "/calls.txt"));
    env.insert("PATCHWELL_TEST_CHECK", check);
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(root);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(wine, QStringList{qEnvironmentVariable("PATCHWELL")} + args);
}

static WineRun runPatchwell(const QProcessEnvironment &base, const QString &wine, const QString &root,
                            const QStringList &args, const QString &check)
{
    QProcess p;
    startPatchwell(p, base, wine, root, args, check);
    WineRun r;
    if (!p.waitForFinished(240000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    return r;
}

// The launcher's calls once there are `expected` of them (the last one is
// started detached).
static QStringList launcherCalls(const QString &root, int expected)
{
    QStringList lines;
    auto enough = [&] {
        QByteArray data = fileBytes(root + "/calls.txt");
        data.truncate(data.lastIndexOf('\n') + 1);
        lines = QString::fromUtf8(data).split('\n', Qt::SkipEmptyParts);
        return lines.size() >= expected;
    };
    (void)QTest::qWaitFor(enough, 120000);  // the caller compares the lines
    return lines;
}

void TestPatchwellWine::checkedUpdate_data()
{
    QTest::addColumn<QString>("appName");  // below a temporary folder
    QTest::addColumn<bool>("valid");

    const QString name = QStringLiteral("Велорикс СПО");
    QTest::newRow("valid") << name << true;
    QTest::newRow("check fails") << name << false;
    // Wine does not hold paths to 260 characters; the form that lifts the
    // limit must still name the same files.
    const QString longName = name + "/" + QString(120, 'x') + "/" + QString(120, 'y');
    QTest::newRow("path of 300 characters, check fails") << longName << false;
}

// A path with Cyrillic letters and a space; after a failed check the
// installation is as it was, byte for byte.
void TestPatchwellWine::checkedUpdate()
{
    QFETCH(QString, appName);
    QFETCH(bool, valid);

    QTemporaryDir root;
    const QString app = root.path() + "/" + appName;
    makeInstallation(app);
    if (QTest::currentTestFailed())
        return;
    const QMap<QString, QByteArray> before = snapshot(app, "update_temp");

    const WineRun r = runPatchwell(wineEnvironment(), m_wine, root.path(),
                                   {"--ldp", winPath(app), "--lfn", "launcher.exe"},
                                   valid ? "x update-valid y" : "update-invalid");
    QCOMPARE(r.exitCode, 0);
    const QString w = winPath(app);
    QStringList lines{"Apply update...", "-- copy file: a.txt", "-- copy dir: sub", "-- copy file: b.txt",
                      "-- copy dir: new", "-- copy file: c.txt"};
    if (valid) {
        lines << "The update is valid";
    } else {
        lines << invalidLine << "Update rollback..." << "-- remove file: " + w + "/sub/new/c.txt"
              << "-- copy file: a.txt" << "-- copy dir: sub" << "-- copy file: b.txt" << "-- copy dir: new"
              << "-- remove dir: " + w + "/sub/new"
              << "Update rollback finished";
    }
    lines << "Finished!";
    QCOMPARE(r.out, lines + QStringList{"start detached app: " + w + "/launcher.exe"});
    QCOMPARE(QString::fromUtf8(fileBytes(app + "/apply_update_log.txt")).split("\r\n", Qt::SkipEmptyParts), lines);
    QCOMPARE(launcherCalls(root.path(), 2),
             (QStringList{"call [--is-valid]", valid ? "call [--apply-success]" : "call [--apply-error] [302]"}));

    if (valid) {
        QCOMPARE(fileBytes(app + "/a.txt"), QByteArray("new a\n"));
        QCOMPARE(fileBytes(app + "/sub/b.txt"), QByteArray("new b"));
        QCOMPARE(fileBytes(app + "/sub/new/c.txt"), QByteArray("new c"));
        QCOMPARE(fileBytes(app + "/update_temp/backup/sub/b.txt"), QByteArray("old b\0\xff", 7));
    } else {
        QMap<QString, QByteArray> after = snapshot(app, "update_temp");
        after.remove("apply_update_log.txt");
        QCOMPARE(after, before);
        QVERIFY(!QFileInfo::exists(app + "/sub/new"));
    }
    QVERIFY(!QFileInfo::exists(app + "/update_temp/unfinished_update"));
}

void TestPatchwellWine::heldFile_data()
{
    QTest::addColumn<QString>("file");    // below the installation folder
    QTest::addColumn<QString>("access");  // of the program that holds it
    QTest::addColumn<QString>("share");
    QTest::addColumn<bool>("valid");      // what the check says
    QTest::addColumn<QString>("error");   // the copy's error line, empty when it succeeds

    const bool exclusive = !qEnvironmentVariableIsEmpty("PATCHWELL_EXCLUSIVE");
    // Held by a reader that lets no one write: no build can replace it, and
    // the rollback leaves it alone.
    QTest::newRow("destination held against writing")
        << "sub/b.txt" << "r" << "r" << true << "Error: can't open (wb) file @/sub/b.txt";
    // Held by a writer that lets others read and write: only the exclusive
    // build refuses to read it.
    QTest::newRow("source held by a sharing writer")
        << "update_temp/unpacked/sub/b.txt" << "rw" << "rw" << true
        << (exclusive ? "Error: can't open (rb) file @/update_temp/unpacked/sub/b.txt" : "");
    // It cannot be renamed over, so the shared build writes it in place,
    // and so does its rollback.
    const QString destinationError = exclusive ? "Error: can't open (rb) file @/sub/b.txt" : "";
    QTest::newRow("destination held by a sharing writer")
        << "sub/b.txt" << "rw" << "rw" << true << destinationError;
    QTest::newRow("destination held by a sharing writer, check fails")
        << "sub/b.txt" << "rw" << "rw" << false << destinationError;
}

void TestPatchwellWine::heldFile()
{
    QFETCH(QString, file);
    QFETCH(QString, access);
    QFETCH(QString, share);
    QFETCH(bool, valid);
    QFETCH(QString, error);

    QTemporaryDir root;
    const QString app = root.path() + "/app dir";
    makeInstallation(app);
    if (QTest::currentTestFailed())
        return;
    const QMap<QString, QByteArray> before = snapshot(app, "update_temp");

    QProcess holder;
    holder.setProcessEnvironment(wineEnvironment());
    holder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    holder.start(m_wine, {m_holder, winPath(app + "/" + file), access, share});
    QByteArray held;
    QTRY_VERIFY_WITH_TIMEOUT((held += holder.readAllStandardOutput()).contains('\n')
                                 || holder.state() == QProcess::NotRunning,
                             120000);
    QCOMPARE(held.trimmed(), QByteArray("held"));

    const WineRun r = runPatchwell(wineEnvironment(), m_wine, root.path(),
                                   {"--ldp", winPath(app), "--lfn", "launcher.exe"},
                                   valid ? "update-valid" : "update-invalid");
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(60000));
    QCOMPARE(r.exitCode, 0);
    error.replace("@", winPath(app));
    // Nothing is left for the next run to roll back.
    QVERIFY(!QFileInfo::exists(app + "/update_temp/unfinished_update"));
    if (error.isEmpty() && valid) {
        QVERIFY2(r.out.contains("The update is valid"), qPrintable(r.out.join('\n')));
        QCOMPARE(fileBytes(app + "/sub/b.txt"), QByteArray("new b"));
        QCOMPARE(launcherCalls(root.path(), 2), (QStringList{"call [--is-valid]", "call [--apply-success]"}));
    } else if (error.isEmpty()) {
        QVERIFY2(r.out.contains("Update rollback finished"), qPrintable(r.out.join('\n')));
        QMap<QString, QByteArray> after = snapshot(app, "update_temp");
        after.remove("apply_update_log.txt");
        QCOMPARE(after, before);
        QCOMPARE(launcherCalls(root.path(), 2), (QStringList{"call [--is-valid]", "call [--apply-error] [302]"}));
    } else {
        QVERIFY2(r.out.contains(error), qPrintable(r.out.join('\n')));
        QVERIFY2(r.out.contains("Error: update not installed"), qPrintable(r.out.join('\n')));
        QMap<QString, QByteArray> after = snapshot(app, "update_temp");
        after.remove("apply_update_log.txt");
        QCOMPARE(after, before);
        QCOMPARE(launcherCalls(root.path(), 1), QStringList{"call [--apply-error] [301]"});
    }
}

// Windows finds update_temp under another case of its name too: such an
// update would overwrite the backup, and is refused before the first copy.
void TestPatchwellWine::updateTempOtherCase()
{
    QTemporaryDir root;
    const QString app = root.path() + "/app";
    makeInstallation(app);
    QVERIFY(writeFile(app + "/update_temp/unpacked/UPDATE_TEMP/backup/a.txt", "planted"));
    if (QTest::currentTestFailed())
        return;
    const QMap<QString, QByteArray> before = snapshot(app, "update_temp/backup");

    const WineRun r = runPatchwell(wineEnvironment(), m_wine, root.path(),
                                   {"--ldp", winPath(app), "--lfn", "launcher.exe"}, "update-invalid");
    QCOMPARE(r.exitCode, 0);
    const QString w = winPath(app);
    const QStringList lines{"Apply update...",
                            "Error: can't install " + w + "/update_temp/unpacked/UPDATE_TEMP over " + w
                                + "/update_temp",
                            "Error: update not installed", "Update rollback...", "Update rollback finished",
                            "Finished!"};
    QCOMPARE(r.out, lines + QStringList{"start detached app: " + w + "/launcher.exe"});
    QCOMPARE(launcherCalls(root.path(), 1), QStringList{"call [--apply-error] [301]"});
    QMap<QString, QByteArray> after = snapshot(app, "update_temp/backup");
    after.remove("apply_update_log.txt");
    QCOMPARE(after, before);
    QCOMPARE(QDir(app + "/update_temp/backup").entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

// A run killed while it checks the update leaves what the next run rolls
// back before it tries the update again.
void TestPatchwellWine::killedRun()
{
    QTemporaryDir root;
    const QString app = root.path() + "/app";
    makeInstallation(app);
    if (QTest::currentTestFailed())
        return;
    const QMap<QString, QByteArray> before = snapshot(app, "update_temp");
    const QStringList args{"--ldp", winPath(app), "--lfn", "launcher.exe"};

    QProcess killed;
    startPatchwell(killed, wineEnvironment(), m_wine, root.path(), args, "hang");
    QCOMPARE(launcherCalls(root.path(), 1), QStringList{"call [--is-valid]"});
    killed.kill();
    QVERIFY(killed.waitForFinished(60000));
    QVERIFY(QFileInfo::exists(app + "/update_temp/unfinished_update"));
    QCOMPARE(fileBytes(app + "/sub/new/c.txt"), QByteArray("new c"));

    const WineRun r = runPatchwell(wineEnvironment(), m_wine, root.path(), args, "update-invalid");
    QCOMPARE(r.exitCode, 0);
    const QString w = winPath(app);
    const QStringList rollback{"-- remove file: " + w + "/sub/new/c.txt", "-- copy file: a.txt", "-- copy dir: sub",
                               "-- copy file: b.txt", "-- copy dir: new", "-- remove dir: " + w + "/sub/new"};
    const QStringList lines = QStringList{"Rolling back an unfinished update..."} + rollback
        + QStringList{"Unfinished update rolled back", "Apply update...", "-- copy file: a.txt", "-- copy dir: sub",
                      "-- copy file: b.txt", "-- copy dir: new", "-- copy file: c.txt", invalidLine,
                      "Update rollback..."}
        + rollback + QStringList{"Update rollback finished", "Finished!"};
    QCOMPARE(r.out, lines + QStringList{"start detached app: " + w + "/launcher.exe"});
    QMap<QString, QByteArray> after = snapshot(app, "update_temp");
    after.remove("apply_update_log.txt");
    QCOMPARE(after, before);
    QVERIFY(!QFileInfo::exists(app + "/update_temp/unfinished_update"));
    QCOMPARE(launcherCalls(root.path(), 3),
             (QStringList{"call [--is-valid]", "call [--is-valid]", "call [--apply-error] [302]"}));
}

// On a disk that the check has filled, the rollback makes room before it
// writes the old files back: the added files go first, and each new file
// before its old one.
void TestPatchwellWine::fullDiskDuringRollback()
{
    QTemporaryDir root;
    const QString app = root.path() + "/app";
    QVERIFY(QDir().mkpath(app));
    const QByteArray mountPoint = QFile::encodeName(app);
    if (::mount("tmpfs", mountPoint.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=8m") != 0)
        QSKIP(qPrintable("No small filesystem can be mounted here (" + QString::fromLocal8Bit(std::strerror(errno))
                         + ")"));
    struct Unmount {
        QByteArray dir;
        ~Unmount() { ::umount2(dir.constData(), MNT_DETACH); }
    } unmount{mountPoint};
    makeInstallation(app);
    QVERIFY(writeFile(app + "/a.txt", QByteArray(64 * 1024, 's')));
    QVERIFY(writeFile(app + "/update_temp/unpacked/a.txt", QByteArray(2 * 1024 * 1024, 'l')));
    if (QTest::currentTestFailed())
        return;
    const QMap<QString, QByteArray> before = snapshot(app, "update_temp");

    const WineRun r = runPatchwell(wineEnvironment(), m_wine, root.path(),
                                   {"--ldp", winPath(app), "--lfn", "launcher.exe"}, "fill " + winPath(app + "/filler"));
    QCOMPARE(r.exitCode, 0);
    const QString w = winPath(app);
    const QStringList lines{"Apply update...", "-- copy file: a.txt", "-- copy dir: sub", "-- copy file: b.txt",
                            "-- copy dir: new", "-- copy file: c.txt", invalidLine, "Update rollback...",
                            "-- remove file: " + w + "/sub/new/c.txt", "-- copy file: a.txt", "-- copy dir: sub",
                            "-- copy file: b.txt", "-- copy dir: new", "-- remove dir: " + w + "/sub/new",
                            "Update rollback finished", "Finished!"};
    QCOMPARE(r.out, lines + QStringList{"start detached app: " + w + "/launcher.exe"});
    QMap<QString, QByteArray> after = snapshot(app, "update_temp");
    after.remove("apply_update_log.txt");
    after.remove("filler");
    QCOMPARE(after, before);
    QVERIFY(!QFileInfo::exists(app + "/update_temp/unfinished_update"));
}

// The console's code page is the user's again once Patchwell has ended. A
// console under Wine needs a terminal, which script(1) gives.
void TestPatchwellWine::consoleCodePage()
{
    const QString script = QStandardPaths::findExecutable("script");
    if (script.isEmpty())
        QSKIP("No script(1) here to give Wine a terminal");
    QTemporaryDir root;
    const QString out = root.path() + "/codepage.txt";
    QProcess p;
    p.setProcessEnvironment(wineEnvironment());
    p.setProcessChannelMode(QProcess::MergedChannels);
    const QString command = "'" + m_wine + "' '" + m_codepage + "' '" + winPath(out) + "' '"
        + winPath(qEnvironmentVariable("PATCHWELL")) + "' --lfn launcher.exe";
    p.start(script, {"-qec", command, "/dev/null"});
    QVERIFY(p.waitForFinished(240000));
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(fileBytes(out), QByteArray("866\n"));
}

void TestPatchwellWine::missingOptions()
{
    QTemporaryDir root;
    const WineRun r = runPatchwell(wineEnvironment(), m_wine, root.path(), {"--lfn", "launcher.exe", "--ldp"},
                                   "update-valid");
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QStringList{"Error: argument [--ldp] not found"});
    QVERIFY(!QFileInfo::exists(root.path() + "/calls.txt"));
}

// Console programs that need no DLL beside them.
void TestPatchwellWine::windowsBuilds()
{
    QMap<QString, QString> programs{{qEnvironmentVariable("PATCHWELL"), "(PE32+)"}};
    if (!qEnvironmentVariableIsEmpty("PATCHWELL32"))
        programs.insert(qEnvironmentVariable("PATCHWELL32"), "(PE32)");
    const QStringList systemDlls{"kernel32.dll", "msvcrt.dll", "shell32.dll", "user32.dll", "advapi32.dll"};
    for (auto it = programs.begin(); it != programs.end(); ++it) {
        QProcess objdump;
        objdump.start(qEnvironmentVariable("MINGW_OBJDUMP"), {"-p", it.key()});
        QVERIFY(objdump.waitForFinished(60000));
        QCOMPARE(objdump.exitCode(), 0);
        const QString headers = QString::fromLocal8Bit(objdump.readAllStandardOutput());
        QVERIFY2(QRegularExpression("^Magic\\s+\\S+\\s+\\Q" + it.value() + "\\E$", QRegularExpression::MultilineOption)
                     .match(headers).hasMatch(),
                 qPrintable(it.key()));
        QVERIFY2(headers.contains(QRegularExpression("^Subsystem\\s+00000003\\s+\\(Windows CUI\\)",
                                                     QRegularExpression::MultilineOption)),
                 qPrintable(it.key()));
        QStringList dlls;
        QRegularExpressionMatchIterator m = QRegularExpression("DLL Name: (\\S+)").globalMatch(headers);
        while (m.hasNext())
            dlls << m.next().captured(1).toLower();
        QVERIFY2(!dlls.isEmpty(), qPrintable(it.key()));
        for (const QString &dll : dlls)
            QVERIFY2(systemDlls.contains(dll), qPrintable(it.key() + " imports " + dll));
    }
}

QTEST_GUILESS_MAIN(TestPatchwellWine)
#include "tst_patchwellwine.moc"
