// Runs the built Patchwell (path in PATCHWELL, optionally through the program
// in PATCHWELL_EMULATOR) on temporary installations whose launcher is a shell
// script that records how it was called.

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include "processended.h"
#include "testfiles.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

const char *const invalidLine = "Error: Invalid update  (laucnher or application not work)";

struct RunResult {
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QByteArray out;
    qint64 elapsedMs = 0;
};

// Lines of text that must each end with eol; a missing last line end shows
// up as an extra marker line.
QStringList splitLines(const QByteArray &data, const QByteArray &eol)
{
    QStringList lines;
    int from = 0;
    while (from < data.size()) {
        const int at = data.indexOf(eol, from);
        if (at < 0) {
            lines << QString::fromUtf8(data.mid(from)) << QStringLiteral("<no line end>");
            break;
        }
        lines << QString::fromUtf8(data.mid(from, at - from));
        from = at + eol.size();
    }
    return lines;
}

int modeOf(const QString &path)
{
    struct stat st{};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Everything below dir, links not followed: relative path -> kind, bits, content.
QMap<QString, QString> snapshot(const QString &dir, const QStringList &skip = {})
{
    QMap<QString, QString> result;
    QStringList pending{QString()};
    while (!pending.isEmpty()) {
        const QString rel = pending.takeFirst();
        const QFileInfoList entries = QDir(dir + rel).entryInfoList(
            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
        for (const QFileInfo &fi : entries) {
            const QString path = rel + "/" + fi.fileName();
            if (skip.contains(path))
                continue;
            QString what;
            if (fi.isSymLink()) {
                what = "link " + fi.symLinkTarget();
            } else if (fi.isDir()) {
                what = "dir";
                pending << path;
            } else if (fi.isFile()) {
                what = QString("file %1 ").arg(modeOf(fi.filePath()), 0, 8)
                    + QString::fromUtf8(fileBytes(fi.filePath()));
            } else {
                what = "other";
            }
            result.insert(path, what);
        }
    }
    return result;
}

// Who runs Patchwell: the test's own user, or another one when switchUser is
// set (the test runs as root then).
struct RunUser {
    bool switchUser = false;
    uid_t uid = 0;
    gid_t gid = 0;
};

class UserProcess : public QProcess {
public:
    explicit UserProcess(const RunUser &user) : m_user(user) {}

protected:
    void setupChildProcess() override
    {
        if (m_user.switchUser
            && (::setgroups(0, nullptr) != 0 || ::setgid(m_user.gid) != 0 || ::setuid(m_user.uid) != 0))
            ::_exit(126);
    }

private:
    const RunUser m_user;
};

// A process whose standard output is a given descriptor.
class OutputToProcess : public QProcess {
public:
    explicit OutputToProcess(int fd) : m_fd(fd) {}

protected:
    void setupChildProcess() override
    {
        if (::dup2(m_fd, STDOUT_FILENO) < 0)
            ::_exit(126);
    }

private:
    const int m_fd;
};

// A temporary installation "Велорикс СПО" (a name with a space and Cyrillic
// letters) inside a temporary folder that also holds the launcher's record.
class Installation {
public:
    Installation()
    {
        QVERIFY(root.isValid());
        app = root.path() + QStringLiteral("/Велорикс СПО");
        QVERIFY(QDir().mkpath(app + "/update_temp/unpacked"));
        QVERIFY(QDir().mkpath(app + "/update_temp/backup"));
        callsPath = root.path() + "/calls.txt";
    }

    QString path(const QString &rel) const { return app + "/" + rel; }
    QString unpacked(const QString &rel) const { return path("update_temp/unpacked/" + rel); }
    QString backup(const QString &rel) const { return path("update_temp/backup/" + rel); }

    static void write(const QString &file, const QByteArray &content, int mode = 0644)
    {
        QVERIFY(QDir().mkpath(QFileInfo(file).path()));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(content), qint64(content.size()));
        f.close();
        QCOMPARE(::chmod(QFile::encodeName(file).constData(), mode_t(mode)), 0);
    }

    // The launcher records each call as "call [arg]..." and runs checkBody
    // for "--is-valid".
    void makeLauncher(const QString &name, const QByteArray &checkBody)
    {
        launcherName = name;
        write(path(name),
              "#!/bin/sh\n"
              "line=call; for a in \"$@\"; do line=\"$line [$a]\"; done\n"
              "printf '%s\\n' \"$line\" >> '" + QFile::encodeName(callsPath) + "'\n"
              "if [ \"$1\" = --is-valid ]; then\n" + checkBody + "\nfi\n",
              0755);
    }

    // Makes the following runs go as a user whom permission bits bind: the
    // test's own user, or "nobody" when the test runs as root, who is then
    // given the whole temporary folder. False with the reason when there is
    // no such user here.
    bool runAsBoundUser(QString *why)
    {
        if (::geteuid() == 0) {
            const passwd *pw = ::getpwnam("nobody");
            if (!pw) {
                *why = "the test runs as root and there is no user \"nobody\"";
                return false;
            }
            user.switchUser = true;
            user.uid = pw->pw_uid;
            user.gid = pw->pw_gid;
            // The build folder may lie where the user cannot go.
            const QString copy = root.path() + "/Patchwell";
            if (!QFile::copy(program, copy)
                || ::chmod(QFile::encodeName(copy).constData(), 0755) != 0) {
                *why = "cannot copy " + program + " to " + copy;
                return false;
            }
            program = copy;
            QDirIterator it(root.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                            QDirIterator::Subdirectories);
            QStringList paths{root.path()};
            while (it.hasNext())
                paths << it.next();
            for (const QString &p : paths) {
                if (::lchown(QFile::encodeName(p).constData(), user.uid, user.gid) != 0) {
                    *why = "cannot hand " + p + " to \"nobody\": " + QString::fromLocal8Bit(std::strerror(errno));
                    return false;
                }
            }
        }
        // The user must neither be able to write a read-only file nor fail to run at all.
        const QString probe = root.path() + "/probe";
        write(probe, "probe", 0444);
        if (user.switchUser)
            ::lchown(QFile::encodeName(probe).constData(), user.uid, user.gid);
        UserProcess p(user);
        p.start("/bin/sh", {"-c", "id -u; if echo x 2>/dev/null > \"$0\"; then echo written; fi", probe});
        const bool finished = p.waitForFinished(60000);
        const QByteArray out = p.readAllStandardOutput();
        QFile::remove(probe);
        const QByteArray uid = QByteArray::number(user.switchUser ? user.uid : ::geteuid());
        if (!finished || p.exitCode() != 0 || out != uid + "\n") {
            *why = "no user here whom permission bits bind (probe gave \"" + QString::fromUtf8(out) + "\")";
            return false;
        }
        return true;
    }

    // The usual command line for this installation.
    QStringList args() const { return {"--ldp", app, "--lfn", launcherName}; }

    // Runs Patchwell with args; wrapper, when given, is a shell command that
    // runs "$0" "$@" (the Patchwell command) itself.
    RunResult run(const QStringList &args, const QString &wrapper = QString()) const
    {
        QStringList command;
        const QString emulator = qEnvironmentVariable("PATCHWELL_EMULATOR");
        if (!emulator.isEmpty())
            command << emulator;
        command << program << args;

        UserProcess p(user);
        p.setWorkingDirectory(root.path());
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (wrapper.isEmpty())
            p.start(command.takeFirst(), command);
        else
            p.start("/bin/sh", QStringList{"-c", wrapper} + command);
        QElapsedTimer timer;
        timer.start();
        RunResult r;
        // Past the check's own 60 s limit: a run that waits for it ends and
        // shows its time.
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished();
            return r;
        }
        r.elapsedMs = timer.elapsed();
        r.exitCode = p.exitCode();
        r.exitStatus = p.exitStatus();
        r.out = p.readAllStandardOutput();
        return r;
    }

    // Runs Patchwell with args and kills it once it has done the steps of its
    // first `steps` output lines and waits to write the next; the lines it
    // wrote until then. Its output goes through a pipe that holds one line,
    // so that it cannot write a line before the one before has been read.
    QStringList runKilledAfter(const QStringList &args, int steps) const
    {
        int fds[2];
        if (::pipe2(fds, O_DIRECT | O_CLOEXEC) != 0 || ::fcntl(fds[1], F_SETPIPE_SZ, 4096) < 0)
            return {"<no one-line pipe: " + QString::fromLocal8Bit(std::strerror(errno)) + ">"};
        OutputToProcess p(fds[1]);
        p.setWorkingDirectory(root.path());
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QString emulator = qEnvironmentVariable("PATCHWELL_EMULATOR");
        if (emulator.isEmpty())
            p.start(program, args);
        else
            p.start(emulator, QStringList{program} + args);
        p.waitForStarted();
        ::close(fds[1]);

        QStringList lines;
        auto readLine = [&] {
            pollfd pfd{fds[0], POLLIN, 0};
            char buf[4096];
            ssize_t n = -1;
            do {
                n = ::poll(&pfd, 1, 120000) > 0 ? ::read(fds[0], buf, sizeof buf) : -1;
            } while (n < 0 && errno == EINTR);
            if (n > 0)
                lines << QString::fromUtf8(buf, int(n)).chopped(1);
            return n > 0;
        };
        while (lines.size() + 1 < steps && readLine()) {
        }
        // The last line is written; its step is done once Patchwell waits to
        // write the one after it: a write(2) on descriptor 1, whose number is
        // 1 on x86-64 and 4 on i386.
        const QString syscallPath = QString("/proc/%1/syscall").arg(p.processId());
        auto waitsToWrite = [&] {
            int pending = 0;
            const QByteArray call = fileBytes(syscallPath);
            return p.state() != QProcess::Running
                || (::ioctl(fds[0], FIONREAD, &pending) == 0 && pending > 0
                    && (call.startsWith("1 0x1 ") || call.startsWith("4 0x1 ")));
        };
        (void)QTest::qWaitFor(waitsToWrite, 120000);  // the caller checks the lines
        p.kill();
        p.waitForFinished();
        readLine();
        ::close(fds[0]);
        return lines;
    }

    // The launcher's calls, once there are at least `expected` of them (the
    // last one is started detached) or after 60 s.
    QStringList calls(int expected) const
    {
        QElapsedTimer timer;
        timer.start();
        QStringList lines;
        for (;;) {
            // Complete lines only: the detached call may still be writing.
            QByteArray data = QFile::exists(callsPath) ? fileBytes(callsPath) : QByteArray();
            data.truncate(data.lastIndexOf('\n') + 1);
            lines = QString::fromUtf8(data).split('\n', Qt::SkipEmptyParts);
            if (lines.size() >= expected || timer.elapsed() > 60000)
                return lines;
            QThread::msleep(20);
        }
    }

    QStringList logLines() const { return splitLines(fileBytes(path("apply_update_log.txt")), "\r\n"); }

    QTemporaryDir root;
    QString app;
    QString callsPath;
    QString launcherName;
    QString program = qEnvironmentVariable("PATCHWELL");
    RunUser user;
};

// A tmpfs of a given size mounted on a folder while the guard lives.
class SmallFilesystem {
public:
    SmallFilesystem(const QString &dir, int kib) : m_dir(QFile::encodeName(dir))
    {
        const QByteArray options = "size=" + QByteArray::number(kib) + "k";
        m_mounted = ::mount("tmpfs", m_dir.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) == 0;
        if (!m_mounted)
            m_error = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~SmallFilesystem()
    {
        if (m_mounted)
            ::umount2(m_dir.constData(), MNT_DETACH);
    }
    SmallFilesystem(const SmallFilesystem &) = delete;
    SmallFilesystem &operator=(const SmallFilesystem &) = delete;

    bool isMounted() const { return m_mounted; }
    QString error() const { return m_error; }

    qint64 freeBytes() const
    {
        struct statvfs st{};
        return ::statvfs(m_dir.constData(), &st) == 0 ? qint64(st.f_bavail) * qint64(st.f_frsize) : -1;
    }

private:
    QByteArray m_dir;
    bool m_mounted = false;
    QString m_error;
};

// Kills a process the test started, unless it has ended by then.
struct KillOnExit {
    qint64 pid = 0;
    ~KillOnExit()
    {
        if (pid > 0 && !processEnded(pid))
            ::kill(pid_t(pid), SIGKILL);
    }
};

// An installation with a file and a folder that the update replaces, a file it
// leaves alone, and a backup left over from an earlier update. The update
// replaces and adds (also an empty file and a new folder).
void fillStandardUpdate(Installation &inst)
{
    inst.write(inst.path("a.txt"), "old a");
    inst.write(inst.path("run.sh"), "old run", 0700);
    inst.write(inst.path("keep.txt"), "keep");
    inst.write(inst.path("sub/b.txt"), "old b", 0600);
    inst.write(inst.backup("stale.txt"), "stale from an earlier update");
    inst.write(inst.backup("sub/b.txt"), "stale b");

    inst.write(inst.unpacked("a.txt"), "new a");
    inst.write(inst.unpacked("empty.txt"), "");
    inst.write(inst.unpacked("run.sh"), "new run", 0755);
    inst.write(inst.unpacked("sub/b.txt"), "new b", 0640);
    inst.write(inst.unpacked("sub/new/c.txt"), "new c");
}

const QStringList standardCopyLines{
    "Apply update...",
    "-- copy file: a.txt",
    "-- copy file: empty.txt",
    "-- copy file: run.sh",
    "-- copy dir: sub",
    "-- copy file: b.txt",
    "-- copy dir: new",
    "-- copy file: c.txt",
};

QStringList withStartLine(const QStringList &lines, const Installation &inst)
{
    return lines + QStringList{"start detached app: " + inst.path(inst.launcherName)};
}

// The log of an update that copied with copyLines and whose check said valid
// or not; a rollback copies the same files and folders back.
QStringList checkedUpdateLines(const QStringList &copyLines, bool valid)
{
    QStringList lines = QStringList{"Apply update..."} + copyLines;
    if (valid)
        lines << "The update is valid";
    else
        lines << invalidLine << "Update rollback..." << copyLines << "Update rollback finished";
    return lines << "Finished!";
}

// The launcher's calls after a check that said valid or not.
QStringList checkedUpdateCalls(bool valid)
{
    return {"call [--is-valid]", valid ? "call [--apply-success]" : "call [--apply-error] [302]"};
}

// The installation and its surroundings without the parts Patchwell writes.
QMap<QString, QString> installationState(const Installation &inst)
{
    const QString appName = QFileInfo(inst.app).fileName();
    return snapshot(inst.root.path(), {"/" + appName + "/update_temp",
                                       "/" + appName + "/apply_update_log.txt", "/calls.txt"});
}

// The output of killedRun's update, whose check fails.
const QStringList killedRunLines{"Apply update...",
                                 "-- copy file: a.txt",
                                 "-- copy file: empty.txt",
                                 "-- copy dir: sub",
                                 "-- copy file: b.txt",
                                 "-- copy dir: new",
                                 "-- copy file: c.txt",
                                 invalidLine,
                                 "Update rollback...",
                                 "-- remove file: @/sub/new/c.txt",
                                 "-- remove file: @/empty.txt",
                                 "-- copy file: a.txt",
                                 "-- copy dir: sub",
                                 "-- copy file: b.txt",
                                 "-- copy dir: new",
                                 "-- remove dir: @/sub/new",
                                 "Update rollback finished",
                                 "Finished!"};

} // namespace

class TestPatchwell : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void validUpdate();
    void failedCheck();
    void checkOutcome_data();
    void checkOutcome();
    void failedCopy_data();
    void failedCopy();
    void readOnlyFiles_data();
    void readOnlyFiles();
    void unchangedFileLeftAlone();
    void leftoverChild_data();
    void leftoverChild();
    void fullDiskDuringBackup();
    void fullDiskDuringRollback_data();
    void fullDiskDuringRollback();
    void killedRun_data();
    void killedRun();
    void killedRunOfOddNames();
    void installationThroughLink();
    void notInstallable_data();
    void notInstallable();
    void ownersKept();
    void renamesFlushed();
    void updateTempInUpdate();
    void missingOptions_data();
    void missingOptions();
    void launcherNameIsNotShell();
    void closedStdout_data();
    void closedStdout();
};

void TestPatchwell::initTestCase()
{
    const QString program = qEnvironmentVariable("PATCHWELL");
    QVERIFY2(QFileInfo(program).isExecutable(), qPrintable("PATCHWELL=" + program));
}

void TestPatchwell::validUpdate()
{
    Installation inst;
    inst.makeLauncher("launcher.sh", "echo checking; echo update-valid; echo done");
    fillStandardUpdate(inst);
    if (QTest::currentTestFailed())
        return;

    // The later of two options wins.
    const RunResult r = inst.run(QStringList{"--ldp", inst.root.path() + "/elsewhere", "--lfn", "other.sh"}
                                 + inst.args());
    QCOMPARE(r.exitStatus, QProcess::NormalExit);
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.elapsedMs >= 1000, qPrintable(QString::number(r.elapsedMs)));

    const QStringList lines = standardCopyLines + QStringList{"The update is valid", "Finished!"};
    QCOMPARE(inst.logLines(), lines);
    QCOMPARE(splitLines(r.out, "\n"), withStartLine(lines, inst));
    QCOMPARE(inst.calls(2), (QStringList{"call [--is-valid]", "call [--apply-success]"}));

    QCOMPARE(fileBytes(inst.path("a.txt")), QByteArray("new a"));
    QCOMPARE(fileBytes(inst.path("empty.txt")), QByteArray());
    QCOMPARE(fileBytes(inst.path("run.sh")), QByteArray("new run"));
    QCOMPARE(modeOf(inst.path("run.sh")), 0755);
    QCOMPARE(fileBytes(inst.path("sub/b.txt")), QByteArray("new b"));
    QCOMPARE(modeOf(inst.path("sub/b.txt")), 0640);
    QCOMPARE(fileBytes(inst.path("sub/new/c.txt")), QByteArray("new c"));
    QCOMPARE(fileBytes(inst.path("keep.txt")), QByteArray("keep"));

    // The backup holds exactly what this run replaced, with its old bits.
    const QMap<QString, QString> backup{
        {"/a.txt", "file 644 old a"},
        {"/run.sh", "file 700 old run"},
        {"/sub", "dir"},
        {"/sub/b.txt", "file 600 old b"},
        {"/sub/new", "dir"},
    };
    QCOMPARE(snapshot(inst.backup("")), backup);
}

void TestPatchwell::failedCheck()
{
    Installation inst;
    inst.makeLauncher("launcher.sh", "echo update-invalid");
    fillStandardUpdate(inst);
    if (QTest::currentTestFailed())
        return;
    const QMap<QString, QString> before = installationState(inst);

    const RunResult r = inst.run(inst.args());
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.elapsedMs >= 2000, qPrintable(QString::number(r.elapsedMs)));

    const QStringList lines = standardCopyLines + QStringList{
        invalidLine,
        "Update rollback...",
        "-- remove file: " + inst.path("sub/new/c.txt"),
        "-- remove file: " + inst.path("empty.txt"),
        "-- copy file: a.txt",
        "-- copy file: run.sh",
        "-- copy dir: sub",
        "-- copy file: b.txt",
        "-- copy dir: new",
        "-- remove dir: " + inst.path("sub/new"),
        "Update rollback finished",
        "Finished!",
    };
    QCOMPARE(inst.logLines(), lines);
    QCOMPARE(splitLines(r.out, "\n"), withStartLine(lines, inst));
    QCOMPARE(inst.calls(2), (QStringList{"call [--is-valid]", "call [--apply-error] [302]"}));
    QCOMPARE(installationState(inst), before);
}

void TestPatchwell::checkOutcome_data()
{
    QTest::addColumn<QByteArray>("checkBody");
    QTest::addColumn<bool>("valid");

    QTest::newRow("among other lines") << QByteArray("echo one; echo 'x update-valid y'; echo two") << true;
    QTest::newRow("split across writes") << QByteArray("printf update-; sleep 0.3; echo valid") << true;
    QTest::newRow("exit status ignored") << QByteArray("echo update-valid; exit 3") << true;
    QTest::newRow("no output") << QByteArray(":") << false;
    QTest::newRow("other case") << QByteArray("echo Update-Valid") << false;
    QTest::newRow("launcher not runnable") << QByteArray() << false;
}

void TestPatchwell::checkOutcome()
{
    QFETCH(QByteArray, checkBody);
    QFETCH(bool, valid);

    Installation inst;
    inst.makeLauncher("launcher.sh", checkBody.isEmpty() ? QByteArray(":") : checkBody);
    if (checkBody.isEmpty())
        QCOMPARE(::chmod(QFile::encodeName(inst.path("launcher.sh")).constData(), 0644), 0);
    inst.write(inst.path("a.txt"), "old a");
    inst.write(inst.unpacked("a.txt"), "new a");

    const RunResult r = inst.run(inst.args());
    QCOMPARE(r.exitCode, 0);
    const QStringList log = inst.logLines();
    QVERIFY(log.size() > 3);
    QCOMPARE(log.at(2), valid ? QString("The update is valid") : QString(invalidLine));
    QCOMPARE(log.last(), QString("Finished!"));
    QCOMPARE(fileBytes(inst.path("a.txt")), valid ? QByteArray("new a") : QByteArray("old a"));
    if (checkBody.isEmpty())
        QCOMPARE(inst.calls(0), QStringList());
    else
        QCOMPARE(inst.calls(2), checkedUpdateCalls(valid));
}

enum class CopyFault {
    FolderForFile,      // the installation has a folder where the update has a file
    LinkToFile,         // ... a link to a file outside
    LinkToFolder,       // ... a link to a folder outside where the update has a folder
    FileForFolder,      // ... a file where the update has a folder
    NoUnpackedFolder,   // there is no update_temp/unpacked
    NoUpdateTemp,       // there is no update_temp, so no backup folder
};
Q_DECLARE_METATYPE(CopyFault)

void TestPatchwell::failedCopy_data()
{
    QTest::addColumn<CopyFault>("fault");
    QTest::addColumn<QStringList>("lines");  // "@" stands for the installation folder

    // The third of five update files fails, after one file was added and two replaced.
    const QStringList head{"Apply update...", "-- copy file: f0.txt", "-- copy file: f1.txt",
                           "-- copy file: f2.txt"};
    const QStringList rollback{"Error: update not installed", "Update rollback...", "-- remove file: @/f0.txt",
                               "-- copy file: f1.txt", "-- copy file: f2.txt", "Update rollback finished",
                               "Finished!"};
    const QStringList nothingToRollBack{"Error: update not installed", "Update rollback...",
                                        "Update rollback finished", "Finished!"};
    const QStringList fileError{"-- copy file: f3", "Error: can't open (rb) file @/f3"};
    const QStringList dirError{"-- copy dir: f3", "Error: can't create dir @/f3"};

    QTest::newRow("folder in place of a file") << CopyFault::FolderForFile << head + fileError + rollback;
    QTest::newRow("link in place of a file") << CopyFault::LinkToFile << head + fileError + rollback;
    QTest::newRow("link in place of a folder") << CopyFault::LinkToFolder << head + dirError + rollback;
    QTest::newRow("file in place of a folder") << CopyFault::FileForFolder << head + dirError + rollback;
    QTest::newRow("no unpacked folder") << CopyFault::NoUnpackedFolder
        << QStringList{"Apply update...", "Error: can't open dir @/update_temp/unpacked"} + nothingToRollBack;
    QTest::newRow("no update_temp folder") << CopyFault::NoUpdateTemp
        << QStringList{"Error: can't create dir @/update_temp/backup", "Apply update..."} + nothingToRollBack;
}

void TestPatchwell::failedCopy()
{
    QFETCH(CopyFault, fault);
    QFETCH(QStringList, lines);

    Installation inst;
    inst.makeLauncher("launcher.sh", "echo update-valid");
    const QString outside = inst.root.path() + "/outside";
    inst.write(outside + "/x", "outside x");
    for (const QString &name : QStringList{"f1.txt", "f2.txt", "f4.txt", "f5.txt"}) {
        inst.write(inst.path(name), "old " + name.toUtf8());
        inst.write(inst.unpacked(name), "new " + name.toUtf8());
    }
    inst.write(inst.unpacked("f0.txt"), "added");
    inst.write(inst.backup("f4.txt"), "stale f4");
    const bool updateHasFolder = fault == CopyFault::LinkToFolder || fault == CopyFault::FileForFolder;
    inst.write(inst.unpacked(updateHasFolder ? "f3/x" : "f3"), "new f3");
    switch (fault) {
    case CopyFault::FolderForFile:
        inst.write(inst.path("f3/x"), "old f3/x");
        break;
    case CopyFault::LinkToFile:
        QVERIFY(QFile::link(outside + "/x", inst.path("f3")));
        break;
    case CopyFault::LinkToFolder:
        QVERIFY(QFile::link(outside, inst.path("f3")));
        break;
    case CopyFault::FileForFolder:
        inst.write(inst.path("f3"), "old f3");
        break;
    case CopyFault::NoUnpackedFolder:
        QVERIFY(QDir(inst.unpacked("")).removeRecursively());
        break;
    case CopyFault::NoUpdateTemp:
        QVERIFY(QDir(inst.path("update_temp")).removeRecursively());
        break;
    }
    if (QTest::currentTestFailed())
        return;
    const QMap<QString, QString> before = installationState(inst);

    const RunResult r = inst.run(inst.args());
    QCOMPARE(r.exitCode, 0);
    lines.replaceInStrings("@", inst.app);
    QCOMPARE(inst.logLines(), lines);
    QCOMPARE(splitLines(r.out, "\n"), withStartLine(lines, inst));
    QCOMPARE(inst.calls(1), QStringList{"call [--apply-error] [301]"});
    QCOMPARE(installationState(inst), before);
}

void TestPatchwell::readOnlyFiles_data()
{
    QTest::addColumn<bool>("valid");
    QTest::newRow("check passes") << true;
    QTest::newRow("check fails") << false;
}

// Read-only files are replaced, by the update and by the rollback, each with
// the mode it is meant to have.
void TestPatchwell::readOnlyFiles()
{
    QFETCH(bool, valid);

    Installation inst;
    inst.makeLauncher("launcher.sh", valid ? "echo update-valid" : "echo update-invalid");
    inst.write(inst.path("a.txt"), "old a");
    inst.write(inst.path("b.txt"), "old b");
    inst.write(inst.path("r.txt"), "old r", 0444);
    inst.write(inst.path("sub/s.txt"), "old s", 0400);
    inst.write(inst.unpacked("a.txt"), "new a", 0444);
    inst.write(inst.unpacked("b.txt"), "new b");
    inst.write(inst.unpacked("r.txt"), "new r", 0644);
    inst.write(inst.unpacked("sub/s.txt"), "new s", 0400);
    QString why;
    if (!inst.runAsBoundUser(&why))
        QSKIP(qPrintable("Read-only files bind no one here: " + why));
    if (QTest::currentTestFailed())
        return;
    QMap<QString, QString> expected = installationState(inst);
    if (valid) {
        const QString app = "/" + QFileInfo(inst.app).fileName();
        expected[app + "/a.txt"] = "file 444 new a";
        expected[app + "/b.txt"] = "file 644 new b";
        expected[app + "/r.txt"] = "file 644 new r";
        expected[app + "/sub/s.txt"] = "file 400 new s";
    }

    const RunResult r = inst.run(inst.args());
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(inst.logLines(), checkedUpdateLines({"-- copy file: a.txt", "-- copy file: b.txt",
                                                  "-- copy file: r.txt", "-- copy dir: sub",
                                                  "-- copy file: s.txt"},
                                                 valid));
    QCOMPARE(installationState(inst), expected);
    QCOMPARE(inst.calls(2), checkedUpdateCalls(valid));
}

// A file the update could not replace is not written back by the rollback:
// where it cannot be written at all, the installation is whole again, and no
// marker is left that would refuse every later run.
void TestPatchwell::unchangedFileLeftAlone()
{
    Installation inst;
    inst.makeLauncher("launcher.sh", "echo update-valid");
    inst.write(inst.path("a.txt"), "old a");
    inst.write(inst.path("sub/b.txt"), "old b");
    inst.write(inst.unpacked("a.txt"), "new a");
    inst.write(inst.unpacked("sub/b.txt"), "new b");
    QString why;
    if (!inst.runAsBoundUser(&why))
        QSKIP(qPrintable("Read-only folders bind no one here: " + why));
    QCOMPARE(::chmod(QFile::encodeName(inst.path("sub")).constData(), 0555), 0);
    if (QTest::currentTestFailed())
        return;
    const QMap<QString, QString> before = installationState(inst);

    QStringList lines{"Apply update...", "-- copy file: a.txt", "-- copy dir: sub", "-- copy file: b.txt",
                      "Error: can't open (wb) file @/sub/b.txt", "Error: update not installed",
                      "Update rollback...", "-- copy file: a.txt", "-- copy dir: sub", "-- copy file: b.txt",
                      "Update rollback finished", "Finished!"};
    lines.replaceInStrings("@", inst.app);
    for (int run = 0; run < 2; ++run) {
        const RunResult r = inst.run(inst.args());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(inst.logLines(), lines);
        QCOMPARE(installationState(inst), before);
        QVERIFY(!QFileInfo::exists(inst.path("update_temp/unfinished_update")));
    }
    QCOMPARE(inst.calls(2), (QStringList{"call [--apply-error] [301]", "call [--apply-error] [301]"}));
}

void TestPatchwell::leftoverChild_data()
{
    QTest::addColumn<QByteArray>("checkBody");  // "@" stands for the file its child's ID goes to
    QTest::addColumn<bool>("valid");

    QTest::newRow("confirmed, then exited") << QByteArray("echo update-valid; sleep 90 2>/dev/null & echo $! > @")
                                            << true;
    QTest::newRow("exited, child confirms later")
        << QByteArray("(sleep 90; echo update-valid) 2>/dev/null & echo $! > @") << false;
    QTest::newRow("confirmed, child with output of its own")
        << QByteArray("echo update-valid; sleep 90 >/dev/null 2>&1 & echo $! > @") << true;
}

// The check ends with the launcher: a child of it changes nothing, is not
// waited for and is ended with it, whether it keeps the output open or not.
void TestPatchwell::leftoverChild()
{
    QFETCH(QByteArray, checkBody);
    QFETCH(bool, valid);

    Installation inst;
    const QString pidFile = inst.root.path() + "/child.pid";
    inst.makeLauncher("launcher.sh", checkBody.replace("@", "'" + QFile::encodeName(pidFile) + "'") + "; exit 0");
    inst.write(inst.path("a.txt"), "old a");
    inst.write(inst.unpacked("a.txt"), "new a");

    const RunResult r = inst.run(inst.args());
    KillOnExit child{fileBytes(pidFile).trimmed().toLongLong()};
    QCOMPARE(r.exitCode, 0);
    QVERIFY(child.pid > 0);
    // Waits of 1 s, or 2 s with a rollback, and a moment for the check; a
    // check that waited for the child would run into its 60 s limit.
    QVERIFY2(r.elapsedMs < 20000, qPrintable(QString::number(r.elapsedMs)));
    QCOMPARE(inst.logLines(), checkedUpdateLines({"-- copy file: a.txt"}, valid));
    QCOMPARE(fileBytes(inst.path("a.txt")), valid ? QByteArray("new a") : QByteArray("old a"));
    QCOMPARE(inst.calls(2), checkedUpdateCalls(valid));
    // What was left behind went with the check.
    QTRY_VERIFY_WITH_TIMEOUT(processEnded(child.pid), 30000);
}

// A backup cut short by a full disk is no backup: the file it was for stays
// untouched, also by the rollback, which restores the complete backups.
void TestPatchwell::fullDiskDuringBackup()
{
    Installation inst;
    SmallFilesystem fs(inst.app, 1024);
    if (!fs.isMounted())
        QSKIP(qPrintable("No small filesystem can be mounted here (" + fs.error() + ")"));
    QVERIFY(QDir().mkpath(inst.unpacked("")));
    QVERIFY(QDir().mkpath(inst.backup("")));
    inst.makeLauncher("launcher.sh", "echo update-valid");
    inst.write(inst.path("a.txt"), "old a");
    inst.write(inst.path("big.bin"), QByteArray(500000, 'o'), 0644);
    inst.write(inst.unpacked("a.txt"), "new a");
    inst.write(inst.unpacked("big.bin"), "new big");
    inst.write(inst.unpacked("c.txt"), "new c");
    // Room for the small files, not for a copy of big.bin.
    const qint64 room = fs.freeBytes() - 128 * 1024;
    QVERIFY2(room > 0, qPrintable(QString::number(room)));
    inst.write(inst.path("filler.bin"), QByteArray(int(room), 'f'));
    if (QTest::currentTestFailed())
        return;
    const QMap<QString, QString> before = installationState(inst);

    const RunResult r = inst.run(inst.args());
    QCOMPARE(r.exitCode, 0);
    QStringList lines{"Apply update...",
                      "-- copy file: a.txt",
                      "-- copy file: big.bin",
                      "Error: can't write file @/update_temp/backup/big.bin",
                      "Error: update not installed",
                      "Update rollback...",
                      "-- copy file: a.txt",
                      "Update rollback finished",
                      "Finished!"};
    lines.replaceInStrings("@", inst.app);
    QCOMPARE(inst.logLines(), lines);
    QCOMPARE(inst.calls(1), QStringList{"call [--apply-error] [301]"});
    QCOMPARE(installationState(inst), before);
    QCOMPARE(snapshot(inst.backup("")), (QMap<QString, QString>{{"/a.txt", "file 644 old a"}}));
}

void TestPatchwell::fullDiskDuringRollback_data()
{
    QTest::addColumn<bool>("roomEnough");  // whether the new files leave room for the old ones
    QTest::newRow("room freed by the new files") << true;
    QTest::newRow("old file larger than the room") << false;
}

// A rollback on a disk that the check has filled: the added files and each new
// file make room before the old one is written back. Where even that is not
// enough, the rollback says so, keeps the marker and the backup, and the next
// run finishes it.
void TestPatchwell::fullDiskDuringRollback()
{
    QFETCH(bool, roomEnough);

    Installation inst;
    SmallFilesystem fs(inst.app, 8192);
    if (!fs.isMounted())
        QSKIP(qPrintable("No small filesystem can be mounted here (" + fs.error() + ")"));
    QVERIFY(QDir().mkpath(inst.unpacked("")));
    QVERIFY(QDir().mkpath(inst.backup("")));
    // The check fills the disk while ./fill exists.
    const QString fill = inst.root.path() + "/fill";
    const QString filler = inst.path("filler");
    inst.makeLauncher("launcher.sh", "if [ -e '" + QFile::encodeName(fill) + "' ]; then cat /dev/zero > '"
                                         + QFile::encodeName(filler) + "' 2>/dev/null; fi; echo update-invalid");
    const QByteArray small(64 * 1024, 's');
    const QByteArray large(2 * 1024 * 1024, 'l');
    inst.write(inst.path("a.txt"), roomEnough ? small : large);
    inst.write(inst.unpacked("a.txt"), roomEnough ? large : QByteArray("n"));
    inst.write(inst.unpacked("c.txt"), small);
    inst.write(fill, "");
    if (QTest::currentTestFailed())
        return;
    QMap<QString, QString> before = installationState(inst);
    before.remove("/fill");

    const RunResult r = inst.run(inst.args());
    QCOMPARE(r.exitCode, 0);
    QVERIFY(QFile::remove(fill) && QFile::remove(filler));
    const QStringList update{"Apply update...", "-- copy file: a.txt", "-- copy file: c.txt", invalidLine,
                             "Update rollback...", "-- remove file: @/c.txt", "-- copy file: a.txt"};
    QStringList lines = update;
    if (roomEnough)
        lines << "Update rollback finished";
    else
        lines << "Error: can't write file @/a.txt" << "Error: update rollback not finished";
    lines << "Finished!";
    lines.replaceInStrings("@", inst.app);
    // The log could not be written while the disk was full.
    QCOMPARE(splitLines(r.out, "\n"), withStartLine(lines, inst));
    QCOMPARE(inst.calls(2), checkedUpdateCalls(false));
    QCOMPARE(QFileInfo::exists(inst.path("update_temp/unfinished_update")), !roomEnough);
    QCOMPARE(fileBytes(inst.backup("a.txt")), roomEnough ? small : large);
    if (!roomEnough) {
        // With room again, the next run finishes the rollback before it tries again.
        const RunResult retry = inst.run(inst.args());
        QCOMPARE(retry.exitCode, 0);
        lines = QStringList{"Rolling back an unfinished update...", "-- copy file: a.txt",
                            "Unfinished update rolled back"}
            + update + QStringList{"Update rollback finished", "Finished!"};
        lines.replaceInStrings("@", inst.app);
        QCOMPARE(inst.logLines(), lines);
        QVERIFY(!QFileInfo::exists(inst.path("update_temp/unfinished_update")));
    }
    QCOMPARE(installationState(inst), before);
}

void TestPatchwell::killedRun_data()
{
    QTest::addColumn<int>("steps");  // how many lines of output the killed run wrote

    for (int steps = 1; steps <= killedRunLines.size(); ++steps)
        QTest::newRow(qPrintable(QString("%1: %2").arg(steps).arg(killedRunLines.at(steps - 1)))) << steps;
}

// A run killed after any of its steps, retried with a check that fails,
// leaves the installation as it was before the first run, without the
// half-written copies the killed run may have left.
void TestPatchwell::killedRun()
{
    QFETCH(int, steps);

    Installation inst;
    inst.makeLauncher("launcher.sh", "echo update-invalid");
    inst.write(inst.path("a.txt"), "old a", 0700);
    inst.write(inst.path("keep.txt"), "keep");
    inst.write(inst.path("sub/b.txt"), "old b", 0600);
    inst.write(inst.unpacked("a.txt"), "new a", 0755);
    inst.write(inst.unpacked("empty.txt"), "");
    inst.write(inst.unpacked("sub/b.txt"), "new b", 0644);
    inst.write(inst.unpacked("sub/new/c.txt"), "new c");
    if (QTest::currentTestFailed())
        return;
    const QMap<QString, QString> before = installationState(inst);

    QStringList lines = killedRunLines.mid(0, steps);
    lines.replaceInStrings("@", inst.app);
    QCOMPARE(inst.runKilledAfter(inst.args(), steps), lines);
    // What a copy killed half-way leaves beside its file.
    inst.write(inst.path(".patchwell-Ab12Yz"), "half a");
    inst.write(inst.path("sub/.patchwell-x0X0x0"), "half b");

    const RunResult r = inst.run(inst.args());
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(inst.logLines().last(), QString("Finished!"));
    QCOMPARE(installationState(inst), before);
    QCOMPARE(QDir(inst.path("update_temp")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             (QStringList{"backup", "unpacked"}));
    // The killed run checked the update once its last copy was done.
    const QStringList calls = (steps >= 7 ? QStringList{"call [--is-valid]"} : QStringList()) + checkedUpdateCalls(false);
    QCOMPARE(inst.calls(calls.size()), calls);
}

// ':' and '\\' are plain characters of a name here: the files and folders
// that hold them are removed after a kill like any other that was added.
void TestPatchwell::killedRunOfOddNames()
{
    Installation inst;
    inst.makeLauncher("launcher.sh", "echo update-invalid");
    inst.write(inst.path("a.txt"), "old a");
    inst.write(inst.unpacked("a.txt"), "new a");
    inst.write(inst.unpacked("c:d\\e.txt"), "new c");
    inst.write(inst.unpacked("f:g/h\\i.txt"), "new h");
    if (QTest::currentTestFailed())
        return;
    const QMap<QString, QString> before = installationState(inst);

    const QStringList lines{"Apply update...", "-- copy file: a.txt", "-- copy file: c:d\\e.txt",
                            "-- copy dir: f:g", "-- copy file: h\\i.txt"};
    QCOMPARE(inst.runKilledAfter(inst.args(), int(lines.size())), lines);

    const RunResult r = inst.run(inst.args());
    QCOMPARE(r.exitCode, 0);
    QStringList rollback{"Rolling back an unfinished update...", "-- remove file: @/f:g/h\\i.txt",
                         "-- remove file: @/c:d\\e.txt", "-- copy file: a.txt", "-- copy dir: f:g",
                         "-- remove dir: @/f:g",
                         "Unfinished update rolled back"};
    rollback.replaceInStrings("@", inst.app);
    QCOMPARE(inst.logLines().mid(0, rollback.size()), rollback);
    QCOMPARE(inst.logLines().last(), QString("Finished!"));
    QCOMPARE(installationState(inst), before);
}

// An installation folder given through a link has the copies a killed run
// left at its top level removed too.
void TestPatchwell::installationThroughLink()
{
    Installation inst;
    inst.makeLauncher("launcher.sh", "echo update-valid");
    inst.write(inst.unpacked("a.txt"), "new a");
    inst.write(inst.unpacked("sub/b.txt"), "new b");
    inst.write(inst.path(".patchwell-Ab12Yz"), "half a");
    inst.write(inst.path("sub/.patchwell-x0X0x0"), "half b");
    const QString link = inst.root.path() + "/link";
    QVERIFY(QFile::link(inst.app, link));
    if (QTest::currentTestFailed())
        return;

    const RunResult r = inst.run({"--ldp", link, "--lfn", inst.launcherName});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(inst.logLines(), (QStringList{"-- remove file: " + link + "/.patchwell-Ab12Yz",
                                           "-- remove file: " + link + "/sub/.patchwell-x0X0x0",
                                           "Apply update...", "-- copy file: a.txt", "-- copy dir: sub",
                                           "-- copy file: b.txt", "The update is valid", "Finished!"}));
    QCOMPARE(QDir(inst.app).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             (QStringList{"a.txt", "apply_update_log.txt", "launcher.sh"}));
    QCOMPARE(QDir(inst.path("sub")).entryList(QDir::Files | QDir::Hidden), QStringList{"b.txt"});
}

enum class OddEntry { LinkToFile, LinkToFolder, Pipe };
Q_DECLARE_METATYPE(OddEntry)

void TestPatchwell::notInstallable_data()
{
    QTest::addColumn<OddEntry>("entry");
    QTest::newRow("link to a file") << OddEntry::LinkToFile;
    QTest::newRow("link to a folder") << OddEntry::LinkToFolder;
    QTest::newRow("pipe") << OddEntry::Pipe;
}

// An update that holds what is no file or folder is refused before the first
// copy: installed without it, the installation would be neither old nor new.
void TestPatchwell::notInstallable()
{
    QFETCH(OddEntry, entry);

    Installation inst;
    inst.makeLauncher("launcher.sh", "echo update-valid");
    const QString outside = inst.root.path() + "/outside";
    inst.write(outside + "/x", "outside x");
    inst.write(inst.path("a.txt"), "old a");
    inst.write(inst.unpacked("a.txt"), "new a");
    inst.write(inst.unpacked("sub/b.txt"), "new b");
    const QString odd = inst.unpacked("sub/odd");
    switch (entry) {
    case OddEntry::LinkToFile:
        QVERIFY(QFile::link(outside + "/x", odd));
        break;
    case OddEntry::LinkToFolder:
        QVERIFY(QFile::link(outside, odd));
        break;
    case OddEntry::Pipe:
        QCOMPARE(::mkfifo(QFile::encodeName(odd).constData(), 0644), 0);
        break;
    }
    if (QTest::currentTestFailed())
        return;
    const QMap<QString, QString> before = installationState(inst);

    const RunResult r = inst.run(inst.args());
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(inst.logLines(), (QStringList{"Apply update...", "Error: can't install " + odd + " (not a file or folder)",
                                           "Error: update not installed", "Update rollback...",
                                           "Update rollback finished", "Finished!"}));
    QCOMPARE(inst.calls(1), QStringList{"call [--apply-error] [301]"});
    QCOMPARE(installationState(inst), before);
    QVERIFY(!QFileInfo::exists(inst.path("update_temp/unfinished_update")));
}

// Run as root, a replaced file keeps its owner, in the update (the check
// records it) and in the rollback.
void TestPatchwell::ownersKept()
{
    if (::geteuid() != 0)
        QSKIP("Only root gives files to others");
    const passwd *pw = ::getpwnam("nobody");
    if (!pw)
        QSKIP("There is no user \"nobody\" here");
    Installation inst;
    const QByteArray file = QFile::encodeName(inst.path("a.txt"));
    const QString owners = inst.root.path() + "/owners";
    inst.makeLauncher("launcher.sh", "stat -c %u:%g '" + file + "' > '" + QFile::encodeName(owners)
                                         + "'; echo update-invalid");
    inst.write(inst.path("a.txt"), "old a");
    inst.write(inst.unpacked("a.txt"), "new a");
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(::lchown(file.constData(), pw->pw_uid, pw->pw_gid), 0);
    const QByteArray owner = QByteArray::number(pw->pw_uid) + ":" + QByteArray::number(pw->pw_gid) + "\n";

    const RunResult r = inst.run(inst.args());
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(inst.logLines(), checkedUpdateLines({"-- copy file: a.txt"}, false));
    QCOMPARE(fileBytes(owners), owner);
    QCOMPARE(fileBytes(inst.path("a.txt")), QByteArray("old a"));
    struct stat st{};
    QCOMPARE(::lstat(file.constData(), &st), 0);
    QCOMPARE(st.st_uid, pw->pw_uid);
    QCOMPARE(st.st_gid, pw->pw_gid);
}

// strace's text of a string or a path: its escapes undone.
QByteArray unescaped(const QByteArray &text)
{
    QByteArray bytes;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            bytes += text[i];
            continue;
        }
        int digits = 0;
        int value = 0;
        while (digits < 3 && i + 1 + digits < text.size() && text[i + 1 + digits] >= '0'
               && text[i + 1 + digits] <= '7')
            value = value * 8 + (text[i + 1 + digits++] - '0');
        if (digits > 0) {
            bytes += char(value);
            i += digits;
            continue;
        }
        const char c = text[++i];
        bytes += c == 'n' ? '\n' : c == 't' ? '\t' : c;
    }
    return bytes;
}

// Each rename and each new folder is made durable, its folder flushed, before
// the next step.
void TestPatchwell::renamesFlushed()
{
    const QString strace = QStandardPaths::findExecutable("strace");
    if (strace.isEmpty())
        QSKIP("No strace here");
    if (!qEnvironmentVariableIsEmpty("PATCHWELL_EMULATOR"))
        QSKIP("strace would trace the emulator");
    Installation inst;
    inst.makeLauncher("launcher.sh", "echo update-valid");
    fillStandardUpdate(inst);
    if (QTest::currentTestFailed())
        return;

    const QString trace = inst.root.path() + "/trace";
    // LeakSanitizer does not work under ptrace.
    const RunResult r = inst.run(inst.args(), "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" exec '"
                                     + strace + "' -o '" + trace
                                     + "' -y -e trace=rename,renameat,renameat2,mkdir,mkdirat,fsync,fdatasync "
                                       "\"$0\" \"$@\"");
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(inst.logLines().last(), QString("Finished!"));
    const QList<QByteArray> calls = fileBytes(trace).split('\n');
    const QRegularExpression quoted("\"((?:[^\"\\\\]|\\\\.)*)\"");
    const QRegularExpression fsyncOf("^fsync\\(\\d+<(.*)>\\) = 0$");
    int renames = 0;
    int folders = 0;
    for (int i = 0; i < calls.size(); ++i) {
        const QString call = QString::fromLatin1(calls[i]);
        const bool rename = call.startsWith("rename");
        if (!(rename || call.startsWith("mkdir")) || !call.endsWith(" = 0"))
            continue;
        QStringList paths;
        for (QRegularExpressionMatchIterator m = quoted.globalMatch(call); m.hasNext();)
            paths << m.next().captured(1);
        QVERIFY2(paths.size() == (rename ? 2 : 1), qPrintable(call));
        const QByteArray path = unescaped(paths.last().toLatin1());
        const QRegularExpressionMatch next = fsyncOf.match(QString::fromLatin1(calls.value(i + 1)));
        QVERIFY2(next.hasMatch(), qPrintable(call + " followed by " + QString::fromLatin1(calls.value(i + 1))));
        QCOMPARE(unescaped(next.captured(1).toLatin1()), path.left(path.lastIndexOf('/')));
        ++(rename ? renames : folders);
    }
    // The update's five copies and three backups, the backup's two folders
    // and the added one.
    QCOMPARE(renames, 8);
    QCOMPARE(folders, 3);
}

// Patchwell's own work folders are no part of what it installs.
void TestPatchwell::updateTempInUpdate()
{
    Installation inst;
    inst.makeLauncher("launcher.sh", "echo update-invalid");
    inst.write(inst.path("a.txt"), "old a");
    inst.write(inst.unpacked("a.txt"), "new a");
    inst.write(inst.unpacked("update_temp/backup/y"), "planted in the backup");
    inst.write(inst.unpacked("update_temp/unpacked/z"), "planted in the update");
    inst.write(inst.unpacked("sub/update_temp/x"), "new x");
    if (QTest::currentTestFailed())
        return;
    const QMap<QString, QString> before = installationState(inst);

    const RunResult r = inst.run(inst.args());
    QCOMPARE(r.exitCode, 0);
    QStringList lines{"Apply update...",
                      "-- copy file: a.txt",
                      "-- copy dir: sub",
                      "-- copy dir: update_temp",
                      "-- copy file: x",
                      "-- skip: update_temp",
                      invalidLine,
                      "Update rollback...",
                      "-- remove file: @/sub/update_temp/x",
                      "-- copy file: a.txt",
                      "-- copy dir: sub",
                      "-- copy dir: update_temp",
                      "-- remove dir: @/sub/update_temp",
                      "-- remove dir: @/sub",
                      "Update rollback finished",
                      "Finished!"};
    lines.replaceInStrings("@", inst.app);
    QCOMPARE(inst.logLines(), lines);
    QCOMPARE(inst.calls(2), (QStringList{"call [--is-valid]", "call [--apply-error] [302]"}));
    QCOMPARE(installationState(inst), before);
    const QMap<QString, QString> backup{
        {"/a.txt", "file 644 old a"},
        {"/sub", "dir"},
        {"/sub/update_temp", "dir"},
    };
    QCOMPARE(snapshot(inst.backup("")), backup);
    const QMap<QString, QString> update{
        {"/backup", "dir"},
        {"/backup/y", "file 644 planted in the backup"},
        {"/unpacked", "dir"},
        {"/unpacked/z", "file 644 planted in the update"},
    };
    QCOMPARE(snapshot(inst.unpacked("update_temp")), update);
}

void TestPatchwell::missingOptions_data()
{
    QTest::addColumn<QStringList>("args");    // "@" stands for the installation folder
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("logged");         // also written to the installation's log

    const QString ldp = "Error: argument [--ldp] not found";
    const QString lfn = "Error: argument [--lfn] not found";
    QTest::newRow("none") << QStringList() << QStringList{ldp, lfn} << false;
    QTest::newRow("--ldp last") << QStringList{"--lfn", "launcher.sh", "--ldp"} << QStringList{ldp} << false;
    QTest::newRow("--ldp empty") << QStringList{"--ldp", "", "--lfn", "launcher.sh"} << QStringList{ldp} << false;
    QTest::newRow("--LDP") << QStringList{"--LDP", "@", "--lfn", "launcher.sh"} << QStringList{ldp} << false;
    QTest::newRow("no --lfn") << QStringList{"--ldp", "@"} << QStringList{lfn} << true;
    QTest::newRow("--lfn last") << QStringList{"--ldp", "@", "--lfn"} << QStringList{lfn} << true;
    QTest::newRow("--ldp as value of --lfn") << QStringList{"--lfn", "--ldp"} << QStringList{ldp} << false;
}

void TestPatchwell::missingOptions()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, lines);
    QFETCH(bool, logged);

    Installation inst;
    inst.makeLauncher("launcher.sh", "echo update-valid");
    inst.write(inst.path("a.txt"), "old a");
    inst.write(inst.unpacked("a.txt"), "new a");
    inst.write(inst.backup("a.txt"), "earlier backup");
    const bool rootLogBefore = QFileInfo::exists("/apply_update_log.txt");

    const RunResult r = inst.run(args.replaceInStrings("@", inst.app));
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(splitLines(r.out, "\n"), lines);
    if (logged)
        QCOMPARE(inst.logLines(), lines);
    else
        QVERIFY(!QFileInfo::exists(inst.path("apply_update_log.txt")));
    QVERIFY(!QFileInfo::exists(inst.root.path() + "/apply_update_log.txt"));
    QCOMPARE(QFileInfo::exists("/apply_update_log.txt"), rootLogBefore);

    // Nothing is touched and the launcher is not run.
    QCOMPARE(fileBytes(inst.path("a.txt")), QByteArray("old a"));
    QCOMPARE(fileBytes(inst.backup("a.txt")), QByteArray("earlier backup"));
    QVERIFY(!QFileInfo::exists(inst.callsPath));
}

void TestPatchwell::launcherNameIsNotShell()
{
    Installation inst;
    const QString name = "my launcher; touch pwned $(touch pwned2) `touch pwned3`";
    inst.makeLauncher(name, "echo update-valid");
    inst.write(inst.unpacked("a.txt"), "new a");

    const RunResult r = inst.run(inst.args());
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(inst.logLines().value(2), QString("The update is valid"));
    QCOMPARE(inst.calls(2), (QStringList{"call [--is-valid]", "call [--apply-success]"}));
    QCOMPARE(splitLines(r.out, "\n").last(), "start detached app: " + inst.path(name));
    for (const QString &dir : QStringList{inst.root.path(), inst.app}) {
        for (const QString &file : QStringList{"pwned", "pwned2", "pwned3"})
            QVERIFY2(!QFileInfo::exists(dir + "/" + file), qPrintable(dir + "/" + file));
    }
}

void TestPatchwell::closedStdout_data()
{
    QTest::addColumn<QString>("wrapper");  // writes Patchwell's exit status to ./status
    QTest::newRow("reader gone") << QString("{ \"$0\" \"$@\"; echo $? > status; } | true");
    QTest::newRow("closed") << QString("\"$0\" \"$@\" >&-; echo $? > status");
}

void TestPatchwell::closedStdout()
{
    QFETCH(QString, wrapper);

    Installation inst;
    inst.makeLauncher("launcher.sh", "echo update-valid");
    inst.write(inst.unpacked("a.txt"), "new a");

    const RunResult r = inst.run(inst.args(), wrapper);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(fileBytes(inst.root.path() + "/status"), QByteArray("0\n"));
    QCOMPARE(inst.logLines(), (QStringList{"Apply update...", "-- copy file: a.txt", "The update is valid",
                                           "Finished!"}));
    QCOMPARE(inst.calls(2), (QStringList{"call [--is-valid]", "call [--apply-success]"}));
}

QTEST_GUILESS_MAIN(TestPatchwell)
#include "tst_patchwell.moc"
