/*
 * Tests saving the program's database to an archive and restoring one, mostly through the main
 * window's toolbar actions. ModalDriver presses buttons on the boxes that come, and FileDialog
 * presets stand for the file the clerk picks. init gives each test a fresh program folder whose
 * docs.db holds one form and one document, and cleanup clears the step hook and the presets.
 * Helpers use named connections of their own and the read-only sqlite3 shell, leaving the
 * program's connection as it is. Some tests start this executable again as a child, which main
 * routes to restoreAndStop: it saves or restores and is killed, or waits, at a named step.
 */
#include "core/archive/databasearchive.h"
#include "gui/app/databasewatch.h"
#include "gui/widgets/filedialog.h"
#include "core/base/globals.h"
#include "core/base/lockwait.h"
#include "gui/app/mainwindow.h"
#include "core/base/programfolder.h"
#include "core/base/systemreason.h"
#include "child.h"
#include "databaselock.h"
#include "modaldriver.h"
#include "testfiles.h"
#include "testprogramfolder.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QLockFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableWidget>
#include <QToolBar>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <memory>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs statements on a database file of its own, beside the program's connection.
bool onFile(const QString &path, const QStringList &statements)
{
    bool ok = true;
    {
        // The inner block ends db and every query before removeDatabase runs; Qt warns when a
        // connection is removed while handles to it still live.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "archive-fixture");
        db.setDatabaseName(path);
        // A failed open leaves ok false, so the loop below runs none of the statements and the
        // call returns false.
        ok = db.open();
        for (const QString &statement : statements) {
            QSqlQuery query(db);
            // The first failing statement is logged with SQLite's error text and turns ok false;
            // every statement after it is then skipped, so a list is applied in order up to its
            // first error.
            if (ok && !query.exec(statement)) {
                qWarning() << statement << query.lastError().text();
                ok = false;
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("archive-fixture");
    return ok;
}

int countOnFile(const QString &path, const QString &sql)
{
    // -1 stands for any failure: the file does not open, the query fails or it yields no row.
    // Otherwise it is the first column of the first row, for instance 2 for a count over two
    // matching documents.
    int count = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "archive-count");
        db.setDatabaseName(path);
        QSqlQuery query(db);
        if (db.open() && query.exec(sql) && query.next())
            count = query.value(0).toInt();
        db.close();
    }
    QSqlDatabase::removeDatabase("archive-count");
    return count;
}

void trigger(MainWindow &w, const QString &text)
{
    // Clicks the action with that text on the window's top toolbar; the save and restore actions
    // are reached this way.
    triggerToolBarAction(&w, "toolBarTop", text);
}

// Triggers the action with the file chosen and presses the buttons, in turn,
// on the boxes that come; the boxes seen, or one "<driver>" entry that says
// what went wrong. defaultButton gets the default button of the first box.
QList<ModalDriver::Seen> answer(MainWindow &w, const char *action, const QString &file, const QStringList &buttons,
                                QString *defaultButton = nullptr)
{
    // The driver is set up, and the file name preset, before trigger, because the chooser and the
    // boxes come while the action runs. The buttons are pressed on the boxes in the order listed.
    ModalDriver driver;
    for (int i = 0; i < buttons.size(); ++i) {
        const QString button = buttons.at(i);
        // Only the first box goes through act(), and only when defaultButton is asked for: it
        // records the default button before clicking. Every other box gets a plain pressButton.
        if (i > 0 || !defaultButton) {
            driver.pressButton(button);
            continue;
        }
        driver.act([button, defaultButton](QWidget *box) {
            auto *question = qobject_cast<QMessageBox *>(box);
            *defaultButton = question && question->defaultButton() ? question->defaultButton()->text() : "<none>";
            ModalDriver::clickButton(box, button);
        });
    }
    fileDialog()->setNextFileName(file);
    trigger(w, action);
    // A driver that did not finish, or that recorded errors, turns the result into one "<driver>"
    // entry carrying those errors. A test comparing counts or texts then fails with them in view.
    if (!driver.waitDone() || !driver.errors().isEmpty()) {
        ModalDriver::Seen failure;
        failure.className = QStringLiteral("<driver>");
        failure.text = driver.errors().join('\n');
        return {failure};
    }
    return driver.seen();
}

QStringList registerNames(MainWindow &w)
{
    // The register table is found by its object name. Each line is column 0 and column 2 joined by
    // " | ", for init's document "Иванов Иван Иванович | Диплом". Sorting makes the list
    // independent of the order the table shows its rows in.
    auto *table = w.findChild<QTableWidget *>("docsWidget");
    QStringList lines;
    for (int row = 0; row < table->rowCount(); ++row)
        lines << table->item(row, 0)->text() + " | " + table->item(row, 2)->text();
    lines.sort();
    return lines;
}

// Runs the sqlite3 shell on a file opened read-only; its output, trimmed.
QString shell(const QString &path, const QString &command)
{
    // Returns markers instead of failing: a missing sqlite3, a non-zero exit or a run over 60
    // seconds gives a text in angle brackets, with the shell's error output. The test comparing it
    // then fails on the mismatch.
    const QString program = QStandardPaths::findExecutable("sqlite3");
    if (program.isEmpty())
        return "<no sqlite3>";
    QProcess process;
    // With -readonly the shell cannot write to the file it inspects, so checking an archive, a
    // backup or docs.db leaves it as it was.
    process.start(program, {"-readonly", path, command});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return "<failed: " + QString::fromUtf8(process.readAllStandardError()) + ">";
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The whole content of a database as SQL text.
QString dumpOf(const QString &path)
{
    return shell(path, ".dump");
}

// Bytes 18 and 19 of the header: 1 and 1 for rollback-journal mode, 2 and 2 for WAL.
QByteArray formatVersion(const QString &path)
{
    // The tests compare the result with two-byte arrays, "\x01\x01" after a save or a restore.
    return fileBytes(path).mid(18, 2);
}

QStringList filesIn(const QString &folder)
{
    // Hidden and system entries are listed too, so a leftover file of any kind makes a comparison
    // fail. Names come sorted, matching the order in which the tests write their expected lists.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// A connection of its own kept open, so that a test can copy files SQLite
// holds while it holds them.
class Fixture
{
public:
    // The connection name is fixed, so only one Fixture may live at a time; ok records whether the
    // file opened.
    explicit Fixture(const QString &path)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "archive-open-fixture");
        db.setDatabaseName(path);
        ok = db.open();
    }
    ~Fixture()
    {
        // database(..., false) fetches the connection without opening it again.
        QSqlDatabase::database("archive-open-fixture", false).close();
        QSqlDatabase::removeDatabase("archive-open-fixture");
    }
    bool run(const QString &statement)
    {
        QSqlQuery query(QSqlDatabase::database("archive-open-fixture", false));
        // As in onFile, a failed statement is logged and turns ok false. Every later run then
        // skips its statement and returns false, so chained run() calls stop at the first error.
        if (ok && !query.exec(statement)) {
            qWarning() << statement << query.lastError().text();
            ok = false;
        }
        return ok;
    }

private:
    bool ok = false;
};

// The names are pasted into the statement as text, so they must hold no single quote. Each
// document gets DOC_TYPE 1, TEMPLATE 0, an empty middle name and CONTENT '{}'.
QString insertDoc(const QString &last, const QString &first = "Иван")
{
    return "INSERT INTO docs (LNAME, FNAME, MNAME, DOC_TYPE, TEMPLATE, CONTENT) VALUES ('" + last + "', '" + first
        + "', '', 1, 0, '{}');";
}

// docsTableWith splits this list on ", ", and the notnull and generated rows paste it whole, so
// each column definition must stay a single item without a comma.
const char *const docsColumns =
    "ID INTEGER PRIMARY KEY AUTOINCREMENT, BLANK_SER TEXT, BLANK_NO TEXT, FNAME TEXT, LNAME TEXT, MNAME TEXT, "
    "BIRTH_DATE TEXT, DOC_TYPE INTEGER, DOC_GROUP TEXT, ISSUE_DATE TEXT, EDIT_DATE TEXT, DUPLICATE INTEGER, "
    "TEMPLATE INTEGER, TEMPLATE_NAME TEXT, CONTENT TEXT";

// The first line of every refusal of a file as an archive; the archive's path and the reason
// follow on their own lines.
const char *const notOurFile = "Не верно указан файл\n";
// Ends the message about a failed write, after the reason.
const char *const unchanged = "\nТекущая база данных оставлена без изменений.";

const char *const saveAction = "СОХРАНИТЬ\nВ АРХИВ";
// The reason a save or a restore gets while another copy of the program is in the middle of one,
// as liveSecondCopyIsBusy sets up.
const char *const busyReason = "Другая копия программы сейчас сохраняет или восстанавливает архив, повторите позже";
// What recoverAtStartup says when it rebuilt a missing docs.db from docs_backup.db.
const char *const fromBackup = "Файл базы данных docs.db не найден. Он восстановлен из файла docs_backup.db: это "
                               "база данных, какой она была до последнего восстановления из архива.";
// docs recreated as an FTS4 virtual table with the same column names, so only its kind, not its
// columns, can get it refused.
const char *const fts4Docs =
    "CREATE VIRTUAL TABLE docs USING fts4(ID, BLANK_SER, BLANK_NO, FNAME, LNAME, MNAME, BIRTH_DATE, DOC_TYPE, "
    "DOC_GROUP, ISSUE_DATE, EDIT_DATE, DUPLICATE, TEMPLATE, TEMPLATE_NAME, CONTENT);";
const char *const loadAction = "ЗАГРУЗИТЬ\nИЗ АРХИВА";

// The question's note on an archive made before a schema update.
QString olderNote(const QString &theirs, const QString &ours)
{
    // theirs is the archive's DB_VERSION and ours the running database's. The note is appended to
    // the restore question, for instance olderNote("1.9", "1.10") for an archive older by number.
    return "\n\nАрхив сделан до обновления базы данных: версия базы данных архива " + theirs + ", текущей базы данных "
        + ours + ". Таблицы, столбцы и версия останутся от текущей базы данных, а записи, которые обновление добавило "
                 "или изменило (списки значений, поля форм), будут такими, как в архиве.";
}

// Restores the archive, answering Да and closing the information box;
// returns that box's text. The question ends with the note.
QString restoreConfirmed(MainWindow &window, const QString &archive, const QString &note = QString())
{
    // Two boxes are expected: the question and the result. Any other count, or a question that
    // differs, returns a bracketed marker instead, so callers checking startsWith fail showing
    // what came.
    const QList<ModalDriver::Seen> seen = answer(window, loadAction, archive, {"Да", "OK"});
    if (seen.size() != 2)
        return "<boxes: " + seen.value(0).text + ">";
    // The question names only the archive's file name, with the note, empty by default, right
    // after the question mark.
    if (seen.at(0).text != "Заменить текущую базу данных архивом " + QFileInfo(archive).fileName() + "?" + note)
        return "<question: " + seen.at(0).text + ">";
    return seen.at(1).text;
}

// A database of the program's schema at path with the statements run on it.
bool craftArchive(const QString &path, const QStringList &statements)
{
    // Starts from the program's own schema, so each statement list says only how the archive
    // differs from a database the program made.
    return TestProgramFolder::createDatabase(path) && onFile(path, statements);
}

// The last names of the documents at path, sorted, comma-separated.
QString lastNames(const QString &path)
{
    // The names are ordered in a subquery before group_concat joins them; an empty docs table
    // gives an empty text.
    return shell(path, "SELECT group_concat(LNAME, ',') FROM (SELECT LNAME FROM docs ORDER BY LNAME);");
}

// The docs table with one column definition replaced.
QString docsTableWith(const QString &column, const QString &definition)
{
    // For example, docsTableWith("BLANK_NO", "BLANK_NO INTEGER") swaps "BLANK_NO TEXT" and keeps
    // the other columns in order. The space after the name keeps it from matching a longer name
    // that begins with it. A name that matches nothing leaves the table as docsColumns has it.
    QStringList columns = QString(docsColumns).split(", ");
    for (QString &c : columns) {
        if (c.startsWith(column + ' '))
            c = definition;
    }
    return "CREATE TABLE docs (" + columns.join(", ") + ");";
}

// Puts the database at from in WAL mode with its -wal kept: the statements
// run before the mode change are checkpointed, the others stay in the log.
// Copies the file and its log to to and to + "-wal".
bool walPair(const QString &from, const QStringList &before, const QStringList &inLog, const QString &to)
{
    // The before statements run while the file is still in rollback-journal mode, so they land in
    // the main file. The TRUNCATE checkpoint starts the log empty. With auto-checkpointing off,
    // every inLog statement stays in from-wal however large the log grows.
    if (!TestProgramFolder::createDatabase(from) || !onFile(from, before))
        return false;
    // The fixture stays open across the copies: once its last connection closes, SQLite
    // checkpoints the log into the file and deletes it, leaving no -wal to copy.
    Fixture fixture(from);
    bool ok = fixture.run("PRAGMA journal_mode = WAL;") && fixture.run("PRAGMA wal_checkpoint(TRUNCATE);")
        && fixture.run("PRAGMA wal_autocheckpoint = 0;");
    for (const QString &statement : inLog)
        ok = ok && fixture.run(statement);
    // QFile::copy does not overwrite an existing file, so an earlier to and its -wal are removed
    // first.
    QFile::remove(to);
    QFile::remove(to + "-wal");
    return ok && QFile::copy(from, to) && QFile::copy(from + "-wal", to + "-wal");
}

QStringList manyDocs(const QString &prefix, int count)
{
    // Each first name is 300 copies of one Cyrillic letter, two bytes each in UTF-8. That is about
    // 600 bytes per document, so 20 documents take roughly 12 KB, several 4096-byte pages, and
    // grow the file or log noticeably.
    QStringList statements;
    for (int i = 0; i < count; ++i)
        statements << insertDoc(prefix + QString::number(i), QString(300, QChar(0x0436)));
    return statements;
}

const char *const restoreChildOption = "--restore-and-stop";
const char *const saveChildOption = "--save-and-stop";

// Runs a restore of the archive at path (with saveChildOption: a save to
// path) in a child process of this test, as another copy of the program
// would, stopped by SIGKILL once the named step is done ("none": never).
// Returns whether the child was killed.
bool runInChild(const char *option, const QString &folder, const QString &path, const QString &step, QString *output)
{
    // Merged channels put the child's stderr into output too, so a failing child's complaints
    // reach the test's failure message.
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Four arguments follow the program name (option, folder, path and step), which is exactly
    // what main checks for (argc 5) to route the child to restoreAndStop.
    child.start(QCoreApplication::applicationFilePath(), {option, folder, path, step});
    // A child still running after 120 seconds counts as not killed.
    if (!child.waitForFinished(120000))
        return false;
    *output = QString::fromUtf8(child.readAll());
    // A child that killed itself with SIGKILL ends in CrashExit, and one that returned 0 ends
    // normally. Step "none" therefore yields false, and the caller checks the printed outcome
    // instead.
    return child.exitStatus() == QProcess::CrashExit;
}

bool restoreInChild(const QString &folder, const QString &archive, const QString &step, QString *output)
{
    return runInChild(restoreChildOption, folder, archive, step, output);
}

// The child's side. A step "wait:<name>" prints "waiting" there and waits
// until its input ends or it is killed, holding what the action holds.
int restoreAndStop(int argc, char *argv[])
{
    // The child runs its own application on the folder given as argv[2] and opens docs.db there,
    // as a copy of the program would.
    QApplication app(argc, argv);
    setProgramDir(QString::fromLocal8Bit(argv[2]));
    dataBase.open();
    const QByteArray step = argv[4];
    // The hook is called with each step name the archive code reaches. An exact match kills the
    // process at once, with no destructor or cleanup run. "wait:" plus the name holds the process
    // at that step instead.
    DatabaseArchive::setStepHook([step](const char *name) {
        if (step == name)
            ::kill(::getpid(), SIGKILL);
        if (step == QByteArray("wait:") + name) {
            // The line is flushed so that the parent reading stdout sees it while the child blocks
            // on stdin. The child stays blocked until the parent closes its input or kills it.
            std::fputs("waiting\n", stdout);
            std::fflush(stdout);
            std::fgetc(stdin);
        }
    });
    const bool save = qstrcmp(argv[1], saveChildOption) == 0;
    const QString path = QString::fromLocal8Bit(argv[3]);
    // The restore's confirmation callback always answers yes, since no one is there to answer the
    // question.
    const DatabaseArchive::Outcome outcome =
        save ? DatabaseArchive::save(path) : DatabaseArchive::restore(path, [](const QString &) { return true; });
    // Prints the result as a number and the reason, read by the parent from the merged output, for
    // instance a line starting "restore: 0" in databaseReplacedByAnotherCopyIsNamed.
    std::fprintf(stdout, "%s: %d %s\n", save ? "save" : "restore", int(outcome.result),
                 outcome.reason.toUtf8().constData());
    return 0;
}

// Points the system's temporary folder at folder while it lives.
class TempFolder
{
public:
    // On Unix, QDir::tempPath() follows TMPDIR, and the tests expect the archive code's work
    // folders under folder, where they list them and check that none is left.
    explicit TempFolder(const QString &folder)
        : saved(qgetenv("TMPDIR"))
    {
        QDir().mkpath(folder);
        qputenv("TMPDIR", QFile::encodeName(folder));
    }
    ~TempFolder() { qputenv("TMPDIR", saved); }

private:
    QByteArray saved;
};

} // namespace

class TestArchive : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void saveGivesCopyUnderDefaultName();
    void saveReplacesConfirmedArchiveAndRefusesOwnDatabase();
    void saveHoldsDocumentsOfWriteAheadLog();
    void restoreReplacesDatabaseAndKeepsBackup();
    void restoreTakesInArchiveWal();
    void failedRestoreChangesNothing_data();
    void failedRestoreChangesNothing();
    void twoRestoresKeepFirstDatabaseInStorage();
    void readOnlyProgramFolderIsNamed();
    void craftedArchiveBringsNoSchemaOfItsOwn_data();
    void craftedArchiveBringsNoSchemaOfItsOwn();
    void olderArchiveKeepsRunningSchemaAndVersion();
    void restoreWithoutDatabaseTakesShippedSchema();
    void ownGrowingWalIsTakenIn_data();
    void ownGrowingWalIsTakenIn();
    void walOfAnotherDatabaseIsRefused_data();
    void walOfAnotherDatabaseIsRefused();
    void restoreLeavesNothingStaleBesideItsFiles();
    void killedRestoreLeavesWholeDatabase_data();
    void killedRestoreLeavesWholeDatabase();
    void startUpRecoversMissingDatabase_data();
    void startUpRecoversMissingDatabase();
    void leftoversOfKilledRunsAreRemoved();
    void proposedNameIsNeverTaken();
    void companionNamesAreRefusedAsTargets_data();
    void companionNamesAreRefusedAsTargets();
    void systemReasonsAreRussian();
    void databaseReplacedByAnotherCopyIsNamed();
    void deadLockFileNeverBlocks_data();
    void deadLockFileNeverBlocks();
    void liveSecondCopyIsBusy();
    void killedSaveLeavesNoTemporaryFile_data();
    void killedSaveLeavesNoTemporaryFile();
    void specialFileIsNamed_data();
    void specialFileIsNamed();
    void longerArchiveIsCopiedAsFarAsItsHeaderSays();
    void shortcutAfterReplacementIsCaught();
    void busyCursorWhileWorkingNotOverQuestion();
    void lockedDatabaseIsWaitedForOnce_data();
    void lockedDatabaseIsWaitedForOnce();

private:
    // Replaced in init and reset in cleanup, after the folder has been made writable again.
    std::unique_ptr<TestProgramFolder> folder;
    QString db, backup;
};

void TestArchive::init()
{
    // Presets left by a test that failed before using them would otherwise answer the next test's
    // choosers.
    fileDialog()->clear();
    folder.reset(new TestProgramFolder);
    QVERIFY(folder->isValid());
    db = folder->filePath("docs.db");
    backup = folder->filePath("docs_backup.db");
    // Adds one form (ID 1, "Диплом") and one document of type 1 to docs.db, so every test starts
    // from the register line "Иванов Иван Иванович | Диплом".
    QVERIFY(TestProgramFolder::execScript(
        "INSERT INTO forms (ID, FORM_NAME, FORM_FULLNAME, FIELDS) VALUES (1, 'Диплом', 'Диплом', '{}');"
        "INSERT INTO docs (LNAME, FNAME, MNAME, DOC_TYPE, TEMPLATE) VALUES ('Иванов', 'Иван', 'Иванович', 1, 0);"));
    // scratch holds the copies and fixture databases a test needs outside storage and outside the
    // program folder itself.
    QVERIFY(QDir().mkpath(folder->filePath("scratch")));
}

void TestArchive::cleanup()
{
    // A hook left set would kill, wait or measure in the next test's archive runs.
    DatabaseArchive::setStepHook(nullptr);
    fileDialog()->clear();
    // readOnlyProgramFolderIsNamed takes write permission away from the folder; without it back,
    // the files in it could not be removed when folder is reset.
    QFile::setPermissions(folder->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    folder.reset();
}

void TestArchive::saveGivesCopyUnderDefaultName()
{
    MainWindow window;
    // The storage folder is made when missing, and the chooser opens in it
    // with the default name.
    QVERIFY(QDir(folder->filePath("storage")).removeRecursively());
    // Without a typed suffix the save adds ".vlx": the message and the file use chosen plus
    // ".vlx", and chosen itself is never created.
    const QString chosen = folder->filePath("storage/copy"); // no suffix typed
    // Only OK is pressed, on the single box that reports where the archive went.
    const QList<ModalDriver::Seen> seen = answer(window, saveAction, chosen, {"OK"});
    QCOMPARE(seen.size(), 1);
    // The clerk is told where the archive went.
    QCOMPARE(seen.last().title, QString("Velorix СПО"));
    QCOMPARE(seen.last().text, "Архив базы данных сохранён в файл\n" + QDir::toNativeSeparators(chosen + ".vlx"));
    // For a save, the request's directory field holds the proposed path: storage/, then "docs_"
    // and two-digit groups of date and time, then ".vlx".
    const FileDialog::Request asked = fileDialog()->lastRequest();
    QCOMPARE(asked.kind, FileDialog::Request::Save);
    QCOMPARE(asked.caption, QString("Сохранить как"));
    QCOMPARE(asked.filter, QString("Velorix Files (*.vlx)"));
    QVERIFY2(QRegularExpression("^" + QRegularExpression::escape(folder->filePath("storage/"))
                                + "docs_\\d\\d-\\d\\d-\\d\\d \\d\\d-\\d\\d\\.vlx$")
                 .match(asked.directory).hasMatch(),
             qPrintable(asked.directory));
    QVERIFY(QFileInfo(folder->filePath("storage")).isDir());
    QVERIFY(dumpOf(db).contains("Иванов"));
    // The sqlite3 dumps compare content rather than bytes, so the archive matches docs.db even
    // where the page layout differs.
    QCOMPARE(dumpOf(chosen + ".vlx"), dumpOf(db));
    QVERIFY(!QFile::exists(chosen));
    // One file, nothing left beside it.
    QCOMPARE(filesIn(folder->filePath("storage")), QStringList{"copy.vlx"});

    // Cancelled: nothing is written, nothing is said.
    ModalDriver driver;
    // The driver made just before is alive while the action runs, so an empty seen() proves that
    // no box came for the cancelled chooser.
    fileDialog()->setNextCancelled();
    trigger(window, saveAction);
    QCOMPARE(filesIn(folder->filePath("storage")), QStringList{"copy.vlx"});
    QVERIFY(driver.seen().isEmpty());
}

void TestArchive::saveReplacesConfirmedArchiveAndRefusesOwnDatabase()
{
    MainWindow window;
    const QString target = folder->filePath("storage/old.vlx");
    // The target already exists and is no database. The preset answer stands for choosing it in
    // the chooser, and the save replaces it with a full copy.
    QVERIFY(writeFile(target, "last month's archive"));
    QCOMPARE(answer(window, saveAction, target, {"OK"}).value(0).title, QString("Velorix СПО"));
    QCOMPARE(dumpOf(target), dumpOf(db));
    QCOMPARE(filesIn(folder->filePath("storage")), QStringList{"old.vlx"});

    // The open database and its backup are never overwritten under the connection.
    QVERIFY(writeFile(backup, "previous database"));
    const QByteArray dbBefore = fileBytes(db);
    // The third path reaches docs.db through storage/.., so the refusal goes by where the path
    // leads, not by its text. The message repeats the path as it was given.
    for (const QString &own : {db, backup, folder->path() + "/storage/../docs.db"}) {
        const QList<ModalDriver::Seen> seen = answer(window, saveAction, own, {"OK"});
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen.last().title, QString("Ошибка"));
        QCOMPARE(seen.last().text, "Не удалось сохранить\n" + own
                     + "\nЭто файл базы данных программы, архив нужно сохранить под другим именем");
    }
    // After all three refusals the database and the backup keep their bytes, and the register
    // still shows init's document.
    QCOMPARE(fileBytes(db), dbBefore);
    QCOMPARE(fileBytes(backup), QByteArray("previous database"));
    QCOMPARE(registerNames(window), QStringList{"Иванов Иван Иванович | Диплом"});
}

void TestArchive::saveHoldsDocumentsOfWriteAheadLog()
{
    // docs.db in WAL mode (as a restored WAL archive once left it), with a
    // committed document still in docs.db-wal.
    QVERIFY(TestProgramFolder::execScript("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"));
    // WAL with auto-checkpointing off keeps this insert in docs.db-wal instead of copying it into
    // the main file.
    QVERIFY(TestProgramFolder::execScript(insertDoc("Петров", "Пётр")));
    QVERIFY(QFileInfo(db + "-wal").size() > 0);
    // The main file alone does not hold it: a byte copy would lose it.
    const QString alone = folder->filePath("scratch/alone.db");
    QVERIFY(QFile::copy(db, alone));
    // A copy of docs.db alone counts 1 document, so Петров exists only in the log.
    QCOMPARE(shell(alone, "SELECT count(*) FROM docs;"), QString("1"));

    MainWindow window;
    const QString archive = folder->filePath("storage/wal.vlx");
    QCOMPARE(answer(window, saveAction, archive, {"OK"}).value(0).text,
             "Архив базы данных сохранён в файл\n" + QDir::toNativeSeparators(archive));

    // One self-contained file in rollback-journal mode, read with nothing beside it.
    QCOMPARE(filesIn(folder->filePath("storage")), QStringList{"wal.vlx"});
    // Header bytes 1 and 1, with journal_mode "delete" below, show that the archive left WAL mode
    // and needs no -wal beside it.
    QCOMPARE(formatVersion(archive), QByteArray("\x01\x01"));
    // Ordered by ID, both documents appear, so the save read through the log.
    QCOMPARE(shell(archive, "SELECT group_concat(LNAME, ',') FROM (SELECT LNAME FROM docs ORDER BY ID);"),
             QString("Иванов,Петров"));
    QCOMPARE(shell(archive, "PRAGMA journal_mode;"), QString("delete"));
    QCOMPARE(shell(archive, "PRAGMA quick_check;"), QString("ok"));
    // The program's database is still in use as it was.
    QVERIFY(TestProgramFolder::execScript(insertDoc("Сидоров")));
    // The table, filled when the window was made, shows the two documents there were then; the
    // insert above still succeeded on the program's connection.
    QCOMPARE(window.findChild<QTableWidget *>("docsWidget")->rowCount(), 2);
}

void TestArchive::restoreReplacesDatabaseAndKeepsBackup()
{
    // Another database of the program, with its own type names and documents.
    const QString archive = folder->filePath("storage/other.vlx");
    QVERIFY(TestProgramFolder::createDatabase(archive));
    // Form 1 gets a name other than init's "Диплом", and form 7 is new. After the restore the
    // register must show the archive's type names: Петров under form 7, Сидорова under form 1.
    QVERIFY(onFile(archive, {"INSERT INTO forms (ID, FORM_NAME, FORM_FULLNAME, FIELDS) VALUES (1, 'Справка', 'Справка', '{}');",
                             "INSERT INTO forms (ID, FORM_NAME, FORM_FULLNAME, FIELDS) VALUES (7, 'Свидетельство', 'С', '{}');",
                             "INSERT INTO docs (LNAME, FNAME, MNAME, DOC_TYPE, TEMPLATE) VALUES ('Петров', 'Пётр', 'Петрович', 7, 0);",
                             "INSERT INTO docs (LNAME, FNAME, MNAME, DOC_TYPE, TEMPLATE) VALUES ('Сидорова', 'Анна', '', 1, 0);"}));
    // The archive is made read-only: the restore must only read it, and docs.db must still come
    // out writable, as checked below.
    QVERIFY(QFile::setPermissions(archive, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    const QByteArray archiveBytes = fileBytes(archive);
    const QString archiveDump = dumpOf(archive);
    // A marker text in docs_backup.db, so the later check that it holds exactly the old docs.db
    // bytes cannot pass by chance.
    QVERIFY(writeFile(backup, "previous backup"));
    const QByteArray oldDb = fileBytes(db);
    const QString oldDump = dumpOf(db);

    MainWindow window;
    QCOMPARE(registerNames(window), QStringList{"Иванов Иван Иванович | Диплом"});
    // The question's default is Нет.
    QString defaultButton;
    // Да is pressed on the question and OK on the result; defaultButton captures the question's
    // default before Да is pressed.
    const QList<ModalDriver::Seen> seen = answer(window, loadAction, archive, {"Да", "OK"}, &defaultButton);
    QCOMPARE(fileDialog()->lastRequest().caption, QString("Укажите файл архива"));
    // For a restore the chooser opens in storage/, with the trailing slash.
    QCOMPARE(fileDialog()->lastRequest().directory, folder->filePath("storage/"));
    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen.at(0).text, QString("Заменить текущую базу данных архивом other.vlx?"));
    QCOMPARE(defaultButton, QString("Нет"));

    // The replaced database is kept in storage and as docs_backup.db.
    const QStringList kept = filesIn(folder->filePath("storage")).filter(QRegularExpression("^docs_"));
    // Exactly one kept copy named docs_... is added to storage. Its path is taken from the listing
    // to check the message and the copy's content.
    QCOMPARE(kept.size(), 1);
    const QString keptPath = folder->filePath("storage/" + kept.first());
    QCOMPARE(seen.last().title, QString("Velorix СПО"));
    QCOMPARE(seen.last().text, "База данных заменена архивом other.vlx.\nДокументов в реестре: 2."
                                 "\nПрежняя база данных сохранена в файле\n" + QDir::toNativeSeparators(keptPath));
    QCOMPARE(dumpOf(keptPath), oldDump);
    QCOMPARE(dumpOf(db), archiveDump);
    QCOMPARE(fileBytes(archive), archiveBytes);
    QCOMPARE(fileBytes(backup), oldDb);
    // Only docs.db and docs_backup.db are in the program folder, so no temporary file of the
    // restore survives.
    QCOMPARE(filesIn(folder->path()), (QStringList{"docs.db", "docs_backup.db"}));
    // Сидорова has an empty middle name, which leaves two spaces before " | ".
    QCOMPARE(registerNames(window),
             (QStringList{"Петров Пётр Петрович | Свидетельство", "Сидорова Анна  | Справка"}));
    // The global type names were reloaded from the restored forms table.
    QCOMPARE(docTypeNames.value(7), QString("Свидетельство"));
    auto *typeFilter = window.findChild<QComboBox *>("filterTypeCmb");
    // The type filter holds two entries after the restore, the second being form 7's name.
    QCOMPARE(typeFilter->count(), 2);
    QCOMPARE(typeFilter->itemText(1), QString("Свидетельство"));

    // The connection is really on the restored file, and it is writable.
    QVERIFY(QFileInfo(db).permissions() & QFile::WriteOwner);
    // A QSqlQuery without a connection name runs on the program's default connection. The insert
    // and update prove that this connection sits on the restored file and can write it.
    QSqlQuery insert;
    QVERIFY2(insert.exec("INSERT INTO docs (LNAME, DOC_TYPE, TEMPLATE) VALUES ('Новиков', 7, 0);"),
             qPrintable(insert.lastError().text()));
    QSqlQuery update;
    QVERIFY(update.exec("UPDATE docs SET FNAME = 'Илья' WHERE LNAME = 'Петров';"));
    QCOMPARE(update.numRowsAffected(), 1);
    // Read back from the file over a separate connection, both changes are in docs.db on disk: the
    // new row and the renamed first name.
    QCOMPARE(countOnFile(db, "SELECT count(*) FROM docs WHERE LNAME = 'Новиков' OR FNAME = 'Илья';"), 2);
    // Writing docs.db leaves the backup's bytes as they were, so the two are separate files.
    QCOMPARE(fileBytes(backup), oldDb);

    // Restoring the backup puts the first database back.
    const QString said = restoreConfirmed(window, backup);
    // Restoring docs_backup.db itself brings init's one-document database back. The backup then
    // holds the database it replaced, Новиков included.
    QVERIFY2(said.startsWith("База данных заменена архивом docs_backup.db.\nДокументов в реестре: 1.\n"),
             qPrintable(said));
    QCOMPARE(registerNames(window), QStringList{"Иванов Иван Иванович | Диплом"});
    // The backup now holds the database that was just replaced, so the document added after the
    // first restore is in it.
    QCOMPARE(countOnFile(backup, "SELECT count(*) FROM docs WHERE LNAME = 'Новиков';"), 1);

    // Нет changes nothing.
    const QByteArray dbNow = fileBytes(db), backupNow = fileBytes(backup);
    const QStringList storageNow = filesIn(folder->filePath("storage"));
    // Answering Нет to the question gives one box only, and files, storage and register stay as
    // they were.
    QCOMPARE(answer(window, loadAction, archive, {"Нет"}).size(), 1);
    QCOMPARE(fileBytes(db), dbNow);
    QCOMPARE(fileBytes(backup), backupNow);
    QCOMPARE(filesIn(folder->filePath("storage")), storageNow);
    QCOMPARE(registerNames(window), QStringList{"Иванов Иван Иванович | Диплом"});
}

void TestArchive::restoreTakesInArchiveWal()
{
    // An archive copied together with its -wal: one document in the main
    // file, two more in the -wal. Its docs table has a column more, and its
    // version is older than the running database's by number (1.9 < 1.10).
    QVERIFY(TestProgramFolder::execScript("CREATE TABLE vxsys (DB_VERSION TEXT);"
                                          "INSERT INTO vxsys VALUES ('1.10');"));
    // Compared as text, "1.9" would sort after "1.10"; the archive's 1.9 must still count as older
    // and bring the note.
    const QString original = folder->filePath("scratch/a.vlx");
    QVERIFY(TestProgramFolder::createDatabase(original));
    const QString archive = folder->filePath("storage/a.vlx");
    {
        // The fixture keeps its connection while the file and its -wal are copied. When it closes
        // at the end of the block, SQLite folds the log back into the original, but the copies
        // already hold it apart.
        Fixture fixture(original);
        QVERIFY(fixture.run("ALTER TABLE docs ADD COLUMN NOTE TEXT;"));
        QVERIFY(fixture.run("CREATE TABLE vxsys (DB_VERSION TEXT);"));
        QVERIFY(fixture.run("INSERT INTO vxsys VALUES ('1.9');"));
        QVERIFY(fixture.run("INSERT INTO forms (ID, FORM_NAME, FORM_FULLNAME, FIELDS) VALUES (1, 'Справка', 'С', '{}');"));
        QVERIFY(fixture.run(insertDoc("Первый")));
        // Первый is already in the main file. After the switch to WAL and the checkpoint, with
        // auto-checkpoints off, Второй and Третий stay only in the log.
        QVERIFY(fixture.run("PRAGMA journal_mode = WAL;"));
        QVERIFY(fixture.run("PRAGMA wal_checkpoint(TRUNCATE);"));
        QVERIFY(fixture.run("PRAGMA wal_autocheckpoint = 0;"));
        QVERIFY(fixture.run(insertDoc("Второй")));
        QVERIFY(fixture.run(insertDoc("Третий")));
        QVERIFY(QFile::copy(original, archive));
        QVERIFY(QFile::copy(original + "-wal", archive + "-wal"));
    }
    QVERIFY(QFileInfo(archive + "-wal").size() > 0);
    const QString alone = folder->filePath("scratch/alone.vlx");
    QVERIFY(QFile::copy(archive, alone));
    // The main file alone holds one document, so a count of 3 after the restore means the log was
    // read.
    QCOMPARE(shell(alone, "SELECT count(*) FROM docs;"), QString("1"));
    // Both files' bytes are kept to show that the restore read them without writing, checkpointing
    // or leaving a -shm.
    const QByteArray archiveBytes = fileBytes(archive), walBytes = fileBytes(archive + "-wal");

    MainWindow window;
    // The question carries the note for 1.9 against 1.10, and the archive's extra NOTE column does
    // not get it refused.
    const QString said = restoreConfirmed(window, archive, olderNote("1.9", "1.10"));
    QVERIFY2(said.startsWith("База данных заменена архивом a.vlx.\nДокументов в реестре: 3.\n"), qPrintable(said));
    QCOMPARE(registerNames(window), (QStringList{"Второй Иван  | Справка", "Первый Иван  | Справка",
                                                 "Третий Иван  | Справка"}));
    // docs.db is in rollback-journal mode and nothing else is left beside it.
    QCOMPARE(formatVersion(db), QByteArray("\x01\x01"));
    // docs.db ends up in rollback-journal mode even though the archive was a WAL pair.
    QCOMPARE(shell(db, "PRAGMA journal_mode;"), QString("delete"));
    QCOMPARE(filesIn(folder->path()), (QStringList{"docs.db", "docs_backup.db"}));
    // The archive and its -wal were only read.
    QCOMPARE(fileBytes(archive), archiveBytes);
    QCOMPARE(fileBytes(archive + "-wal"), walBytes);
    QVERIFY(!QFile::exists(archive + "-shm"));
    // The program works on it.
    QVERIFY(TestProgramFolder::execScript(insertDoc("Четвёртый")));
    // Writing afterwards leaves no -wal or other file beside docs.db.
    QCOMPARE(filesIn(folder->path()), (QStringList{"docs.db", "docs_backup.db"}));
    QCOMPARE(countOnFile(db, "SELECT count(*) FROM docs;"), 4);
}

void TestArchive::failedRestoreChangesNothing_data()
{
    // Every row but the last is refused before the question. In the last, the archive is fine, but
    // the restore's own work file cannot be written.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("asked"); // the archive passed the check and Да was answered
    QTest::addColumn<QString>("message"); // %1 the archive, %2 the program folder
    // Every refusal starts with notOurFile and the archive's path on its own line, and the reason
    // follows.
    const QString refused = notOurFile + QString("%1\n");
    QTest::newRow("missing file") << "missing" << false << refused + "Файл не найден";
    QTest::newRow("empty file") << "empty" << false << refused + "В архиве нет таблиц docs, forms, lists, blanks, export";
    QTest::newRow("text file") << "text" << false << refused + "Файл не является базой данных SQLite";
    QTest::newRow("another program's database")
        << "foreign" << false << refused + "В архиве нет таблиц docs, forms, lists, blanks, export";
    QTest::newRow("docs.db itself") << "self" << false
                                    << refused + "Это база данных, с которой программа сейчас работает";
    QTest::newRow("archive unreadable") << "folder" << false << refused + "Это папка, а не файл архива";
    // Both tables' missing columns go into one reason, separated by "; ".
    QTest::newRow("wrong columns")
        << "columns" << false
        << refused + "В архиве в таблице docs нет столбцов LNAME, MNAME; в таблице blanks нет столбцов FONT";
    QTest::newRow("other columns only")
        << "othercolumns" << false
        << refused + "В архиве в таблице forms нет столбцов ID, FORM_NAME, FORM_FULLNAME, FIELDS";
    QTest::newRow("only docs and forms") << "twotables" << false << refused + "В архиве нет таблиц lists, blanks, export";
    QTest::newRow("a column the program does not fill")
        << "notnull" << false
        << refused + "В архиве в таблице docs есть обязательные столбцы, которые программа не заполняет: SNILS";
    // The generated MNAME is named twice: once as computed and once again among the missing
    // columns.
    QTest::newRow("a column the archive computes")
        << "generated" << false
        << refused + "В архиве в таблице docs вычисляемые столбцы MNAME; в таблице docs нет столбцов MNAME";
    QTest::newRow("newer version")
        << "newer" << false
        << refused
            + "Архив сделан более новой версией программы: версия базы данных архива 2.0.0.0, текущей базы данных 0.0.0.0";
    // With the running database at 1.9, set in the test, 1.10 is newer by number though not as
    // text.
    QTest::newRow("newer version by number")
        << "newernumber" << false
        << refused + "Архив сделан более новой версией программы: версия базы данных архива 1.10, текущей базы данных 1.9";
    QTest::newRow("failing quick_check") << "corrupt" << false << refused + "База данных в архиве повреждена";
    // A folder stands where the restore writes docs_restore.tmp. The archive is accepted and Да is
    // answered, then the write fails and the running database is kept.
    QTest::newRow("copy cannot be written")
        << "blocked" << true << "Не удалось записать в папку\n%2\nНа этом месте находится папка" + QString(unchanged);
}

void TestArchive::failedRestoreChangesNothing()
{
    QFETCH(QString, kind);
    QFETCH(bool, asked);
    QFETCH(QString, message);
    // Most kinds build the archive at storage/a.vlx; "missing" leaves nothing there, and "self"
    // points at docs.db itself.
    QString archive = folder->filePath("storage/a.vlx");
    if (kind == "empty") {
        QVERIFY(writeFile(archive, ""));
    } else if (kind == "text") {
        QVERIFY(writeFile(archive, "SQLite format 3? no, a letter\n"));
    } else if (kind == "foreign") {
        QVERIFY(onFile(archive, {"CREATE TABLE notes (ID INTEGER, TEXT TEXT);", "INSERT INTO notes VALUES (1, 'x');"}));
    } else if (kind == "self") {
        archive = db;
    } else if (kind == "folder") {
        // A folder sits at the archive's path.
        QVERIFY(QDir().mkpath(archive));
    } else if (kind == "blocked") {
        QVERIFY(TestProgramFolder::createDatabase(archive));
        // The name docs_restore.tmp is taken by a folder before the restore needs it.
        QVERIFY(QDir().mkpath(folder->filePath("docs_restore.tmp")));
    } else if (kind != "missing") {
        QVERIFY(TestProgramFolder::createDatabase(archive));
        // Every crafted archive holds one document besides the change under test.
        QStringList statements{insertDoc("Архивный")};
        if (kind == "columns")
            statements << "ALTER TABLE docs RENAME COLUMN LNAME TO SURNAME;"
                       << "ALTER TABLE docs RENAME COLUMN MNAME TO PATRONYMIC;" << "ALTER TABLE blanks DROP COLUMN FONT;";
        else if (kind == "othercolumns")
            statements << "DROP TABLE forms;" << "CREATE TABLE forms (KEY INTEGER, TITLE TEXT);";
        else if (kind == "twotables")
            statements << "DROP TABLE lists;" << "DROP TABLE blanks;" << "DROP TABLE export;";
        else if (kind == "notnull")
            statements << "DROP TABLE docs;" << QString("CREATE TABLE docs (%1, SNILS TEXT NOT NULL);").arg(docsColumns);
        else if (kind == "generated")
            statements << "DROP TABLE docs;"
                       << "CREATE TABLE docs ("
                              + QString(docsColumns).replace("MNAME TEXT", "MNAME TEXT GENERATED ALWAYS AS (upper(FNAME))")
                              + ");";
        else if (kind == "newer")
            statements << "CREATE TABLE vxsys (DB_VERSION TEXT);" << "INSERT INTO vxsys VALUES ('2.0.0.0');";
        else if (kind == "newernumber")
            statements << "CREATE TABLE vxsys (DB_VERSION TEXT);" << "INSERT INTO vxsys VALUES ('1.10');";
        else if (kind == "corrupt")
            for (int i = 0; i < 300; ++i)
                statements << insertDoc(QString("Фамилия%1").arg(i), QString(200, QChar('x')));
        // The statements run on the archive's file, not on docs.db; only the newernumber row below
        // also touches the running database.
        QVERIFY(onFile(archive, statements));
        // This row gives the running database version 1.9, against the archive's 1.10.
        if (kind == "newernumber")
            QVERIFY(TestProgramFolder::execScript("CREATE TABLE vxsys (DB_VERSION TEXT);"
                                                  "INSERT INTO vxsys VALUES ('1.9');"));
        // The damage is done after the database is complete, so onFile could still build it.
        if (kind == "corrupt") {
            // A page of the documents overwritten in the middle of the file.
            QFile file(archive);
            QVERIFY(file.open(QIODevice::ReadWrite));
            // 300 documents with 200-character first names take about 60 KB, well over 10 pages of
            // 4096 bytes. The third page from the end, among the documents, is overwritten with
            // one filler byte throughout.
            const qint64 pages = file.size() / 4096;
            QVERIFY(pages > 10);
            QVERIFY(file.seek((pages - 3) * 4096));
            QCOMPARE(file.write(QByteArray(4096, '\x55')), qint64(4096));
            file.close();
            // quick_check must already fail on the damaged file, or the row would test nothing.
            QVERIFY(shell(archive, "PRAGMA quick_check;") != "ok");
        }
    }
    // A marker text, so a backup written by mistake would show.
    QVERIFY(writeFile(backup, "previous backup"));
    const QByteArray dbBefore = fileBytes(db);
    // The archive's bytes are kept too: reading or refusing it must not write to it.
    const QByteArray archiveBefore = fileBytes(archive);
    const QStringList storageBefore = filesIn(folder->filePath("storage"));

    MainWindow window;
    // Refused rows show one box; the blocked row shows the question and then the error.
    const QList<ModalDriver::Seen> seen =
        answer(window, loadAction, archive, asked ? QStringList{"Да", "OK"} : QStringList{"OK"});
    QCOMPARE(seen.size(), asked ? 2 : 1);
    QCOMPARE(seen.last().title, QString("Ошибка"));
    // %1 becomes the archive path as chosen, and %2 the program folder in native form.
    QCOMPARE(seen.last().text,
             QString(message).replace("%1", archive).replace("%2", QDir::toNativeSeparators(folder->path())));

    QCOMPARE(fileBytes(db), dbBefore);
    QCOMPARE(fileBytes(backup), QByteArray("previous backup"));
    QCOMPARE(fileBytes(archive), archiveBefore);
    QCOMPARE(filesIn(folder->filePath("storage")), storageBefore);
    // filesIn lists files only, so the docs_restore.tmp folder of the blocked row does not count
    // here; no other file is left.
    QCOMPARE(filesIn(folder->path()), (QStringList{"docs.db", "docs_backup.db"}));
    QCOMPARE(registerNames(window), QStringList{"Иванов Иван Иванович | Диплом"});
    // The program's connection still writes: 2 documents on disk, init's and Новиков.
    QSqlQuery insert;
    QVERIFY2(insert.exec("INSERT INTO docs (LNAME, DOC_TYPE, TEMPLATE) VALUES ('Новиков', 1, 0);"),
             qPrintable(insert.lastError().text()));
    QCOMPARE(countOnFile(db, "SELECT count(*) FROM docs;"), 2);
}

void TestArchive::twoRestoresKeepFirstDatabaseInStorage()
{
    // The working database in WAL mode, a document still in its -wal.
    QVERIFY(TestProgramFolder::execScript("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"));
    // The working database is put in WAL with Недавний only in its -wal, and the kept copy must
    // hold that document too.
    QVERIFY(TestProgramFolder::execScript(insertDoc("Недавний")));
    QVERIFY(QFileInfo(db + "-wal").size() > 0);
    const QString first = dumpOf(db);
    QVERIFY2(first.contains("Недавний"), qPrintable(first));
    const QString a = folder->filePath("storage/a.vlx"), b = folder->filePath("storage/b.vlx");
    QVERIFY(TestProgramFolder::createDatabase(a));
    QVERIFY(onFile(a, {insertDoc("Архив-А")}));
    QVERIFY(TestProgramFolder::createDatabase(b));
    QVERIFY(onFile(b, {insertDoc("Архив-Б"), insertDoc("Архив-Б2")}));
    // Files in storage under the names a kept copy would take are never replaced.
    const QDateTime now = QDateTime::currentDateTime();
    // Files of the clerk's take the names a kept copy would get in this minute and the next, in
    // case the restores cross a minute boundary. The kept copies must then take names with a
    // number in brackets.
    QStringList taken;
    for (const QDateTime &when : {now, now.addSecs(60)}) {
        taken << DatabaseArchive::defaultName(when);
        QVERIFY(writeFile(folder->filePath("storage/" + taken.last()), "the clerk's own file"));
    }

    MainWindow window;
    const QString keptText = "\nПрежняя база данных сохранена в файле\n";
    const QString saidA = restoreConfirmed(window, a);
    QVERIFY2(saidA.startsWith("База данных заменена архивом a.vlx.\nДокументов в реестре: 1." + keptText), qPrintable(saidA));
    const QString saidB = restoreConfirmed(window, b);
    QVERIFY2(saidB.startsWith("База данных заменена архивом b.vlx.\nДокументов в реестре: 2." + keptText), qPrintable(saidB));
    QCOMPARE(registerNames(window).size(), 2);

    // The database from before A is in storage, A's too; docs_backup.db holds A.
    const QString keptFirst = QDir::fromNativeSeparators(saidA.mid(saidA.indexOf(keptText) + keptText.size()));
    // Each result message ends with the kept copy's path after keptText; the path is cut out and
    // turned back to / separators.
    const QString keptA = QDir::fromNativeSeparators(saidB.mid(saidB.indexOf(keptText) + keptText.size()));
    // Two restores give two different kept files.
    QVERIFY(keptFirst != keptA);
    const QRegularExpression name("^docs_\\d\\d-\\d\\d-\\d\\d \\d\\d-\\d\\d \\(\\d+\\)\\.vlx$");
    QVERIFY2(name.match(QFileInfo(keptFirst).fileName()).hasMatch(), qPrintable(keptFirst));
    QVERIFY2(name.match(QFileInfo(keptA).fileName()).hasMatch(), qPrintable(keptA));
    QCOMPARE(QFileInfo(keptFirst).absolutePath(), QFileInfo(folder->filePath("storage/x")).absolutePath());
    // The first kept copy holds the database from before, Недавний from the log included, in
    // rollback-journal mode.
    QCOMPARE(dumpOf(keptFirst), first);
    QCOMPARE(formatVersion(keptFirst), QByteArray("\x01\x01"));
    QCOMPARE(dumpOf(keptA), dumpOf(a));
    // docs_backup.db holds the last database replaced, A; earlier ones survive only in storage.
    QCOMPARE(dumpOf(backup), dumpOf(a));
    for (const QString &own : taken)
        QCOMPARE(fileBytes(folder->filePath("storage/" + own)), QByteArray("the clerk's own file"));
    // Six files: a, b, the two clerk files and the two kept copies.
    QCOMPARE(filesIn(folder->filePath("storage")).size(), 6);
}

void TestArchive::readOnlyProgramFolderIsNamed()
{
    const QString archive = folder->filePath("storage/a.vlx");
    QVERIFY(TestProgramFolder::createDatabase(archive));
    QVERIFY(writeFile(backup, "previous backup"));
    const QByteArray dbBefore = fileBytes(db);
    // Read and execute only: files in the folder can be read but not created.
    QVERIFY(QFile::setPermissions(folder->path(), QFile::ReadOwner | QFile::ExeOwner));
    {
        // A user whom permissions do not stop, such as root, could still create files. The probe
        // shows this, and the test is then skipped.
        QFile probe(folder->filePath("probe"));
        if (probe.open(QIODevice::WriteOnly)) {
            probe.close();
            probe.remove();
            QSKIP("folder permissions do not apply to this user");
        }
    }
    // The expected reason text for the denied write.
    const QString reason = "Отказано в доступе";
    MainWindow window;
    // The archive is fine, so the question comes and Да is pressed; the failure comes at the first
    // write in the program folder.
    const QList<ModalDriver::Seen> seen = answer(window, loadAction, archive, {"Да", "OK"});
    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen.last().title, QString("Ошибка"));
    QCOMPARE(seen.last().text,
             "Не удалось записать в папку\n" + QDir::toNativeSeparators(folder->path()) + "\n" + reason + unchanged);
    QCOMPARE(fileBytes(db), dbBefore);
    QCOMPARE(fileBytes(backup), QByteArray("previous backup"));
    QCOMPARE(registerNames(window), QStringList{"Иванов Иван Иванович | Диплом"});

    // Saving into a folder that cannot be written names the folder too.
    const QString target = folder->filePath("copy.vlx");
    // A save into the folder names the folder too, with the reason after ": " rather than on its
    // own line.
    QCOMPARE(answer(window, saveAction, target, {"OK"}).value(0).text, "Не удалось сохранить\n" + target + "\nНе удалось записать в папку "
                                     + QDir::toNativeSeparators(folder->path()) + ": " + reason);
}


void TestArchive::craftedArchiveBringsNoSchemaOfItsOwn_data()
{
    QTest::addColumn<QStringList>("crafted");  // run on an archive of the shipped schema
    QTest::addColumn<QString>("refusal");      // the box's last line; empty: restored
    QTest::addColumn<bool>("asked");           // the question came before the refusal
    QTest::addColumn<QString>("programWrite"); // what the program then writes
    QTest::addColumn<QString>("check");        // a query on docs.db afterwards
    QTest::addColumn<QString>("expected");
    const QString form = "INSERT INTO forms (ID, FORM_NAME, FORM_FULLNAME, FIELDS) VALUES (1, 'Справка', 'С', '{}');";
    const QString newDoc = "INSERT INTO docs (BLANK_NO, LNAME, FNAME, MNAME, DOC_TYPE, TEMPLATE, CONTENT) "
                           "VALUES ('000123', 'Новый', 'Н', '', 1, 0, '{\"1\":\"x\"}');";
    // Five values joined by spaces: documents, forms, triggers and views, documents with an
    // integer ID, and Новый's BLANK_NO. "3 1 0 3 000123" reads as follows: two restored documents
    // plus the new one, one form, no trigger or view carried over, all three IDs integers, and the
    // blank number kept as text with its leading zeros.
    const QString summary = "SELECT count(*) || ' ' || (SELECT count(*) FROM forms) || ' ' "
                            "|| (SELECT count(*) FROM sqlite_master WHERE type IN ('trigger', 'view')) || ' ' "
                            "|| (SELECT count(*) FROM docs WHERE typeof(ID) = 'integer') || ' ' "
                            "|| (SELECT BLANK_NO FROM docs WHERE LNAME = 'Новый') FROM docs;";
    // The archive's trigger would empty docs and forms on the next insert; a count of 3 after the
    // insert shows it was not brought in.
    QTest::newRow("trigger wiping the register on the next insert")
        << QStringList{form, insertDoc("Первый"), insertDoc("Второй"),
                       "CREATE TRIGGER wipe AFTER INSERT ON docs BEGIN DELETE FROM docs; DELETE FROM forms; END;"}
        << QString() << true << newDoc << summary << "3 1 0 3 000123";
    // The text key '5' and the NULL key become integer IDs in the program's own table, so all
    // three documents count as having integer IDs.
    QTest::newRow("ID TEXT PRIMARY KEY")
        << QStringList{form, "DROP TABLE docs;", docsTableWith("ID", "ID TEXT PRIMARY KEY"),
                       "INSERT INTO docs (ID, LNAME, DOC_TYPE, TEMPLATE) VALUES ('5', 'Первый', 1, 0);",
                       "INSERT INTO docs (ID, LNAME, DOC_TYPE, TEMPLATE) VALUES (NULL, 'Второй', 1, 0);"}
        << QString() << true << newDoc << summary << "3 1 0 3 000123";
    // Under INTEGER affinity '000123' would become 123, so the summary's "000123" shows that docs
    // kept its text column.
    QTest::newRow("BLANK_NO INTEGER")
        << QStringList{form, "DROP TABLE docs;", docsTableWith("BLANK_NO", "BLANK_NO INTEGER"), insertDoc("Первый")}
        << QString() << true << newDoc << summary << "2 1 0 2 000123";
    // The archive's CHECK would reject any CONTENT. The new document with CONTENT goes in, so the
    // constraint stayed behind.
    QTest::newRow("CHECK constraint on CONTENT")
        << QStringList{form, "DROP TABLE docs;", docsTableWith("CONTENT", "CONTENT TEXT CHECK (CONTENT IS NULL)"),
                       "INSERT INTO docs (LNAME, DOC_TYPE, TEMPLATE) VALUES ('Первый', 1, 0);"}
        << QString() << true << newDoc << summary << "2 1 0 2 000123";
    // A view named docs is refused before the question is asked.
    QTest::newRow("view over the name docs")
        << QStringList{form, insertDoc("Первый"), "ALTER TABLE docs RENAME TO docs_rows;",
                       "CREATE VIEW docs AS SELECT * FROM docs_rows;"}
        << "В архиве docs не обычная таблица, а представление" << false << QString() << QString() << QString();
    const QString virtualDocs = "В архиве docs не обычная таблица, а виртуальная таблица";
    // Refused as virtual before the question. The two rows after it edit the stored text through
    // writable_schema, putting a double space or a comment between the words, and docs must still
    // be recognised as virtual.
    QTest::newRow("docs as a virtual FTS4 table")
        << QStringList{form, "DROP TABLE docs;", fts4Docs,
                       "INSERT INTO docs (LNAME, DOC_TYPE, TEMPLATE) VALUES ('Первый', 1, 0);"}
        << virtualDocs << false << QString() << QString() << QString();
    // The stored text no longer starts as SQLite writes it.
    for (const char *hidden : {"CREATE  VIRTUAL TABLE", "CREATE/**/VIRTUAL TABLE"})
        QTest::newRow(qPrintable(QString("virtual table stored as ") + hidden))
            << QStringList{form, "DROP TABLE docs;", fts4Docs,
                           "INSERT INTO docs (LNAME, DOC_TYPE, TEMPLATE) VALUES ('Первый', 1, 0);",
                           "PRAGMA writable_schema = ON;",
                           QString("UPDATE sqlite_master SET sql = replace(sql, 'CREATE VIRTUAL TABLE', '%1') "
                                   "WHERE name = 'docs';").arg(hidden)}
            << virtualDocs << false << QString() << QString() << QString();
    // The refusal carries SQLite's own error text for the absent column.
    QTest::newRow("vxsys without its version")
        << QStringList{form, "CREATE TABLE vxsys (VERSION TEXT);"}
        << "Таблица vxsys архива не читается: no such column: DB_VERSION" << false << QString() << QString() << QString();
    // A WITHOUT ROWID docs is restored like any other; its rows move into the program's table.
    QTest::newRow("docs WITHOUT ROWID")
        << QStringList{form, "DROP TABLE docs;",
                       docsTableWith("ID", "ID INTEGER PRIMARY KEY").replace(");", ") WITHOUT ROWID;"),
                       "INSERT INTO docs (ID, LNAME, DOC_TYPE, TEMPLATE) VALUES (7, 'Первый', 1, 0);"}
        << QString() << true << newDoc << summary << "2 1 0 2 000123";
    const QString noRoom = ": с ним в базу данных нельзя будет добавлять записи";
    // The largest 64-bit ID is refused on two counts: the row's ID, and the AUTOINCREMENT counter,
    // which SQLite set to the same value.
    QTest::newRow("largest ID")
        << QStringList{form, "INSERT INTO docs (ID, LNAME, DOC_TYPE, TEMPLATE) VALUES (9223372036854775807, 'Последний', 1, 0);"}
        << "В архиве в таблице docs слишком большой номер записи 9223372036854775807" + noRoom
            + "; счётчик номеров таблицы docs слишком велик (9223372036854775807)" + noRoom
        << false << QString() << QString() << QString();
    // The counter alone at 2^62 = 4611686018427387904 is refused.
    QTest::newRow("counter at 2^62")
        << QStringList{form, insertDoc("Первый"), "UPDATE sqlite_sequence SET seq = 4611686018427387904 WHERE name = 'docs';"}
        << "В архиве счётчик номеров таблицы docs слишком велик (4611686018427387904)" + noRoom << false << QString()
        << QString() << QString();
    // ID 4611686018427387903, one below 2^62, is accepted. So the limit lies at 2^62 for IDs and
    // for the counter alike.
    QTest::newRow("ID just below 2^62")
        << QStringList{form, "INSERT INTO docs (ID, LNAME, DOC_TYPE, TEMPLATE) VALUES (4611686018427387903, 'Первый', 1, 0);"}
        << QString() << true << newDoc << summary << "2 1 0 2 000123";
    // A text ID that cannot become an integer passes the check but fails when the rows are copied,
    // after Да, so two boxes come.
    QTest::newRow("ID that is no number")
        << QStringList{form, "DROP TABLE docs;", docsTableWith("ID", "ID TEXT PRIMARY KEY"),
                       "INSERT INTO docs (ID, LNAME, DOC_TYPE, TEMPLATE) VALUES ('A-17', 'Первый', 1, 0);"}
        << "Строки таблицы docs архива не переносятся в базу данных программы: значения не подходят по типу к "
           "столбцам программы (например, ID не целое число)"
        << true << QString() << QString() << QString();
}

void TestArchive::craftedArchiveBringsNoSchemaOfItsOwn()
{
    QFETCH(QStringList, crafted);
    QFETCH(QString, refusal);
    QFETCH(bool, asked);
    QFETCH(QString, programWrite);
    QFETCH(QString, check);
    QFETCH(QString, expected);
    const QString archive = folder->filePath("storage/crafted.vlx");
    QVERIFY(craftArchive(archive, crafted));
    const QByteArray dbBefore = fileBytes(db);

    MainWindow window;
    // A refused archive leaves docs.db byte for byte, and no docs_backup.db is made, since nothing
    // was replaced.
    if (!refusal.isEmpty()) {
        const QList<ModalDriver::Seen> seen =
            answer(window, loadAction, archive, asked ? QStringList{"Да", "OK"} : QStringList{"OK"});
        QCOMPARE(seen.size(), asked ? 2 : 1);
        QCOMPARE(seen.last().text, notOurFile + archive + "\n" + refusal);
        QCOMPARE(fileBytes(db), dbBefore);
        QCOMPARE(filesIn(folder->path()), QStringList{"docs.db"});
        QCOMPARE(registerNames(window), QStringList{"Иванов Иван Иванович | Диплом"});
        return;
    }
    const QString said = restoreConfirmed(window, archive);
    // The backup holds the database from before. Equal schema text afterwards means the restore
    // kept docs.db's own tables and took none of the archive's triggers, views, types or
    // constraints.
    QVERIFY2(said.startsWith("База данных заменена архивом crafted.vlx."), qPrintable(said));
    // Nothing of the archive's own schema: docs.db's schema is the one it had.
    QCOMPARE(shell(db, "SELECT group_concat(sql, ';') FROM (SELECT sql FROM sqlite_master ORDER BY name);"),
             shell(backup, "SELECT group_concat(sql, ';') FROM (SELECT sql FROM sqlite_master ORDER BY name);"));
    QSqlQuery write;
    // The write runs on the program's connection; its result is then read back from the file by
    // the shell.
    QVERIFY2(write.exec(programWrite), qPrintable(write.lastError().text()));
    QCOMPARE(shell(db, check), expected);
    QCOMPARE(shell(db, "PRAGMA quick_check;"), QString("ok"));
}

void TestArchive::olderArchiveKeepsRunningSchemaAndVersion()
{
    // The running database had a schema update: a version, a column and a
    // table with a row of its own.
    QVERIFY(TestProgramFolder::execScript("CREATE TABLE vxsys (DB_VERSION TEXT);"
                                          "INSERT INTO vxsys VALUES ('2.1.0.0');"
                                          "ALTER TABLE docs ADD COLUMN SNILS TEXT DEFAULT '';"
                                          "CREATE TABLE groups (ID INTEGER PRIMARY KEY AUTOINCREMENT, NAME TEXT);"
                                          "INSERT INTO groups (NAME) VALUES ('ТМ-21');"));
    const QString archive = folder->filePath("storage/old.vlx");
    QVERIFY(craftArchive(archive, {"CREATE TABLE vxsys (DB_VERSION TEXT);", "INSERT INTO vxsys VALUES ('2.0.0.0');",
                                   insertDoc("Архивный"), insertDoc("Прошлогодний")}));
    MainWindow window;
    const QString said = restoreConfirmed(window, archive, olderNote("2.0.0.0", "2.1.0.0"));
    QVERIFY2(said.startsWith("База данных заменена архивом old.vlx.\nДокументов в реестре: 2."), qPrintable(said));
    // The documents come from the archive, while the version, the column and the table stay from
    // the running database.
    QCOMPARE(lastNames(db), QString("Архивный,Прошлогодний"));
    QCOMPARE(shell(db, "SELECT DB_VERSION FROM vxsys;"), QString("2.1.0.0"));
    QCOMPARE(shell(db, "SELECT NAME FROM groups;"), QString("ТМ-21"));
    QSqlQuery write;
    // The SNILS column exists in the restored docs and can be written.
    QVERIFY2(write.exec("UPDATE docs SET SNILS = '123-456-789 00' WHERE LNAME = 'Архивный';"),
             qPrintable(write.lastError().text()));
    QCOMPARE(shell(db, "SELECT SNILS FROM docs WHERE LNAME = 'Архивный';"), QString("123-456-789 00"));
}

void TestArchive::restoreWithoutDatabaseTakesShippedSchema()
{
    const QString archive = folder->filePath("storage/a.vlx");
    // The archive carries an extra column and a trigger that would wipe docs on the next insert.
    QVERIFY(craftArchive(archive, {insertDoc("Архивный"), "ALTER TABLE docs ADD COLUMN NOTE TEXT;",
                                   "CREATE TRIGGER wipe AFTER INSERT ON docs BEGIN DELETE FROM docs; END;"}));
    const QString shipped = folder->filePath("scratch/shipped.db");
    // A fresh database of the shipped schema, to compare with.
    QVERIFY(TestProgramFolder::createDatabase(shipped));
    // docs.db is closed and removed, so the restore has no running schema to keep.
    dataBase.close();
    QVERIFY(QFile::remove(db));
    MainWindow window;
    const QString said = restoreConfirmed(window, archive);
    // With no database there was nothing to keep, so the message ends after the document count.
    QCOMPARE(said, QString("База данных заменена архивом a.vlx.\nДокументов в реестре: 1."));
    const QString schema = "SELECT group_concat(sql, ';') FROM (SELECT sql FROM sqlite_master ORDER BY name);";
    QCOMPARE(shell(db, schema), shell(shipped, schema));
    QVERIFY(TestProgramFolder::execScript(insertDoc("Новиков")));
    // Новиков and Архивный are both present, so the trigger was not brought in.
    QCOMPARE(lastNames(db), QString("Архивный,Новиков"));
}

void TestArchive::ownGrowingWalIsTakenIn_data()
{
    QTest::addColumn<bool>("checkpointed"); // part of the log already copied into the file
    QTest::newRow("whole log after the file") << false;
    QTest::newRow("log partly checkpointed") << true;
}

void TestArchive::ownGrowingWalIsTakenIn()
{
    QFETCH(bool, checkpointed);
    // 5 documents go into the main file and 20 into the log. Optionally a passive checkpoint then
    // copies those 20 into the file while the log keeps them, and 20 more follow: 45 in all.
    QStringList inLog = manyDocs("Поздний", 20);
    if (checkpointed)
        inLog << "PRAGMA wal_checkpoint(PASSIVE);";
    inLog << manyDocs("Последний", 20);
    const QString archive = folder->filePath("storage/a.vlx");
    QVERIFY(walPair(folder->filePath("scratch/own.db"), manyDocs("Ранний", 5), inLog, archive));
    // The source's own count through SQLite, 45, is what the restore must report.
    const QString expected = shell(folder->filePath("scratch/own.db"), "SELECT count(*) FROM docs;");
    QCOMPARE(expected, QString("45"));
    MainWindow window;
    const QString said = restoreConfirmed(window, archive);
    QVERIFY2(said.startsWith("База данных заменена архивом a.vlx.\nДокументов в реестре: 45."), qPrintable(said));
}

void TestArchive::walOfAnotherDatabaseIsRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("beside an archive the program saved") << "saved";
    QTest::newRow("beside a WAL archive with another history") << "wal";
    QTest::newRow("docs_backup.db with a stale -wal") << "backup";
}

void TestArchive::walOfAnotherDatabaseIsRefused()
{
    QFETCH(QString, kind);
    // Another database's log, its documents growing the file.
    const QString other = folder->filePath("scratch/other.db");
    const QString otherCopy = folder->filePath("scratch/other-copy.db");
    // Another database with 40 documents only in its log; otherCopy and its -wal make the foreign
    // pair.
    QVERIFY(walPair(other, {}, manyDocs("Чужой", 40), otherCopy));
    QString archive = folder->filePath("storage/a.vlx");
    // The archive comes in three forms: a plain file of the program's schema, a WAL pair of its
    // own, and docs_backup.db itself.
    if (kind == "saved") {
        QVERIFY(craftArchive(archive, {insertDoc("Свой")}));
    } else if (kind == "wal") {
        QStringList before = manyDocs("Ранний", 5);
        QVERIFY(walPair(folder->filePath("scratch/own.db"), before, {insertDoc("Свой")}, archive));
    } else {
        archive = backup;
        QVERIFY(craftArchive(archive, {insertDoc("Свой")}));
    }
    // An archive's own -wal, which the "wal" kind has, is removed before the foreign log takes its
    // name.
    QVERIFY(QFile::remove(archive + "-wal") || !QFile::exists(archive + "-wal"));
    QVERIFY(QFile::copy(otherCopy + "-wal", archive + "-wal"));
    // SQLite alone would take the other database's documents in.
    const QString paired = folder->filePath("scratch/paired.db");
    // On a copy of the pair, plain SQLite reads the foreign documents as the archive's own.
    QVERIFY(QFile::copy(archive, paired) && QFile::copy(archive + "-wal", paired + "-wal"));
    QVERIFY2(lastNames(paired).contains("Чужой"), qPrintable(lastNames(paired)));
    const QByteArray dbBefore = fileBytes(db), walBefore = fileBytes(archive + "-wal");

    MainWindow window;
    const QList<ModalDriver::Seen> seen = answer(window, loadAction, archive, {"OK"});
    QCOMPARE(seen.size(), 1);
    // The refusal names the -wal file beside the archive by its file name.
    QCOMPARE(seen.last().text, notOurFile + archive + "\nРядом с архивом лежит файл " + QFileInfo(archive).fileName()
                 + "-wal другой базы данных; уберите его из папки и повторите");
    QCOMPARE(fileBytes(db), dbBefore);
    // The foreign log is left untouched.
    QCOMPARE(fileBytes(archive + "-wal"), walBefore);
    QCOMPARE(registerNames(window), QStringList{"Иванов Иван Иванович | Диплом"});

    // Without the foreign log the archive is restored with its own documents.
    QVERIFY(QFile::remove(archive + "-wal"));
    // With the foreign log removed, the restore brings exactly the archive's own documents.
    const QString own = lastNames(archive);
    const QString said = restoreConfirmed(window, archive);
    QVERIFY2(said.startsWith("База данных заменена архивом"), qPrintable(said));
    QCOMPARE(lastNames(db), own);
    QVERIFY(!lastNames(db).contains("Чужой"));
}

void TestArchive::restoreLeavesNothingStaleBesideItsFiles()
{
    // Files SQLite would read as part of docs_backup.db and the kept copy.
    QVERIFY(walPair(folder->filePath("scratch/other.db"), {}, manyDocs("Чужой", 10), folder->filePath("scratch/o.db")));
    // A foreign log and stale -shm and -journal files are put beside docs_backup.db; SQLite would
    // read them as part of the new backup.
    const QByteArray foreignWal = fileBytes(folder->filePath("scratch/o.db-wal"));
    QVERIFY(writeFile(backup, "previous backup"));
    for (const char *suffix : {"-wal", "-shm", "-journal"})
        QVERIFY(writeFile(backup + suffix, QByteArray(suffix) == "-wal" ? foreignWal : QByteArray("stale")));
    const QString archive = folder->filePath("storage/a.vlx");
    QVERIFY(craftArchive(archive, {insertDoc("Архивный")}));
    const QString oldDump = dumpOf(db);

    MainWindow window;
    QVERIFY(restoreConfirmed(window, archive).startsWith("База данных заменена архивом a.vlx."));
    // The backup's companion files are gone, and the backup holds the old docs.db.
    QCOMPARE(filesIn(folder->path()), (QStringList{"docs.db", "docs_backup.db"}));
    QCOMPARE(dumpOf(backup), oldDump);
    // Only archives are left in storage.
    for (const QString &name : filesIn(folder->filePath("storage")))
        QVERIFY2(name.endsWith(".vlx"), qPrintable(name));
    QCOMPARE(lastNames(db), QString("Архивный"));
}

void TestArchive::killedRestoreLeavesWholeDatabase_data()
{
    // restored says whether the killed restore had already replaced docs.db; only after "replaced"
    // does the start-up keep the archive's documents.
    QTest::addColumn<QString>("step");
    QTest::addColumn<bool>("restored");
    QTest::newRow("archive copied") << "copied" << false;
    QTest::newRow("rows being copied") << "copying" << false;
    QTest::newRow("new database built") << "built" << false;
    QTest::newRow("copy in storage written, not named") << "saved" << false;
    QTest::newRow("copy kept in storage") << "kept" << false;
    QTest::newRow("docs_backup.db written") << "backup" << false;
    QTest::newRow("docs.db replaced") << "replaced" << true;
    QTest::newRow("lock file created, not written") << "locked" << false;
}

void TestArchive::killedRestoreLeavesWholeDatabase()
{
    QFETCH(QString, step);
    QFETCH(bool, restored);
    // The child inherits TMPDIR, so its work folders are made under folder/tmp, where the test
    // checks that they are gone.
    const TempFolder temp(folder->filePath("tmp"));
    // A second document, so the old register reads "Иванов,Петров" and differs from the archive's
    // three names.
    QVERIFY(TestProgramFolder::execScript(insertDoc("Петров")));
    const QString archive = folder->filePath("storage/a.vlx");
    QVERIFY(craftArchive(archive, {insertDoc("Архивный"), insertDoc("Второй"), insertDoc("Третий")}));
    const QString oldNames = lastNames(db);
    QCOMPARE(oldNames, QString("Иванов,Петров"));
    // The program's connection is closed while the child works, and opened again after recovery.
    dataBase.close();

    QString output;
    // The child must have died at the step; if it did not, its output becomes the failure message.
    QVERIFY2(restoreInChild(folder->path(), archive, step, &output), qPrintable(output));
    QVERIFY(QFileInfo::exists(db));

    // The program starts again.
    const QString said = DatabaseArchive::recoverAtStartup();
    // Start-up recovery finds a docs.db and must say nothing, while removing what the killed run
    // left.
    QVERIFY2(said.isEmpty(), qPrintable(said));
    QVERIFY(dataBase.open());
    QCOMPARE(shell(db, "PRAGMA quick_check;"), QString("ok"));
    // The archive's documents after "replaced", the old ones before it; either way a whole
    // database that passes quick_check.
    QCOMPARE(lastNames(db), restored ? QString("Архивный,Второй,Третий") : oldNames);
    // Nothing of the killed run is left.
    QStringList expected{"docs.db"};
    // docs_backup.db is expected only if the killed run got as far as writing it.
    if (QFileInfo::exists(backup))
        expected << "docs_backup.db";
    QCOMPARE(filesIn(folder->path()), expected);
    QCOMPARE(QDir(folder->filePath("tmp")).entryList({"velorix-archive-*"}, QDir::AllEntries | QDir::Hidden),
             QStringList());
    // Storage holds only archives. Its count, checked next, is the archive plus a kept copy only
    // when docs.db was replaced.
    for (const QString &name : filesIn(folder->filePath("storage")))
        QVERIFY2(name.endsWith(".vlx"), qPrintable(name));
    // The archive, and the replaced database's copy only once it was replaced.
    QCOMPARE(filesIn(folder->filePath("storage")).size(), restored ? 2 : 1);
    if (QFileInfo::exists(backup)) {
        QCOMPARE(shell(backup, "PRAGMA quick_check;"), QString("ok"));
        QCOMPARE(lastNames(backup), oldNames);
    }
    // The program works on it.
    QVERIFY(TestProgramFolder::execScript(insertDoc("Новиков")));
    // The program writes the recovered docs.db, and the backup, when present, keeps the old names.
    QVERIFY(lastNames(db).contains("Новиков"));
    if (QFileInfo::exists(backup))
        QCOMPARE(lastNames(backup), oldNames);
}

void TestArchive::startUpRecoversMissingDatabase_data()
{
    QTest::addColumn<QString>("leftover"); // what an interrupted restore left beside the missing docs.db
    QTest::addColumn<QString>("names");    // the register afterwards; empty: no docs.db
    QTest::addColumn<QString>("message");
    QTest::newRow("complete docs_restore.tmp and docs_backup.db")
        << "restore+backup" << "Архивный"
        << "Файл базы данных docs.db не найден: восстановление из архива было прервано. Оно завершено: база данных "
           "взята из файла docs_restore.tmp, подготовленного при восстановлении.";
    // With only docs_backup.db left, it becomes docs.db, with the fromBackup message.
    QTest::newRow("docs_backup.db only") << "backup" << "Иванов" << fromBackup;
    // A docs_restore.tmp holding only a header and zeros is not used; the backup is.
    QTest::newRow("half-built docs_restore.tmp") << "partial+backup" << "Иванов" << fromBackup;
    // With nothing to recover from there is no message and no docs.db.
    QTest::newRow("nothing to recover from") << "none" << QString() << QString();
}

void TestArchive::startUpRecoversMissingDatabase()
{
    QFETCH(QString, leftover);
    QFETCH(QString, names);
    QFETCH(QString, message);
    const QString temp = folder->filePath("docs_restore.tmp");
    dataBase.close();
    // The backup rows leave the old database only as docs_backup.db; the other rows delete docs.db
    // outright.
    if (leftover.contains("backup"))
        QVERIFY(QFile::rename(db, backup));
    else
        QVERIFY(QFile::remove(db));
    if (leftover.startsWith("restore"))
        QVERIFY(craftArchive(temp, {insertDoc("Архивный")}));
    // The SQLite magic header followed by 4000 zero bytes: it looks like a database but holds
    // nothing usable.
    if (leftover.startsWith("partial"))
        QVERIFY(writeFile(temp, QByteArray("SQLite format 3\0", 16) + QByteArray(4000, '\0')));
    const QByteArray backupBefore = fileBytes(backup);

    QCOMPARE(DatabaseArchive::recoverAtStartup(), message);
    if (names.isEmpty()) {
        QVERIFY(!QFileInfo::exists(db));
        return;
    }
    QVERIFY(dataBase.open());
    QCOMPARE(lastNames(db), names);
    QCOMPARE(shell(db, "PRAGMA quick_check;"), QString("ok"));
    // The backup's bytes are unchanged, so recovery copied it rather than moving it.
    QCOMPARE(fileBytes(backup), backupBefore);
    QCOMPARE(filesIn(folder->path()), (QStringList{"docs.db", "docs_backup.db"}));
    // docs.db is a file of its own, not another name of the backup.
    QVERIFY(TestProgramFolder::execScript(insertDoc("Новиков")));
    // The backup's bytes staying the same after a write to docs.db show two distinct files, not
    // one file under two names. A second recovery call then finds docs.db present and reports
    // nothing.
    QCOMPARE(fileBytes(backup), backupBefore);
    // A second start finds nothing to do.
    QCOMPARE(DatabaseArchive::recoverAtStartup(), QString());
}

void TestArchive::leftoversOfKilledRunsAreRemoved()
{
    const TempFolder temp(folder->filePath("tmp"));
    // What killed saves and restores left, and the work folder of a restore
    // that is running now.
    const QString dead = folder->filePath("tmp/velorix-archive-dead01");
    // A work folder with 1 MiB of data and no live holder of its lock, as a killed run leaves it.
    QVERIFY(QDir().mkpath(dead));
    QVERIFY(writeFile(dead + "/archive.db", QByteArray(1 << 20, 'x')));
    // A work folder whose lock this process holds through QLockFile, as a running restore's would
    // be; it must survive.
    const QString live = folder->filePath("tmp/velorix-archive-live01");
    QVERIFY(QDir().mkpath(live));
    QLockFile inUse(live + "/lock");
    QVERIFY(inUse.lock());
    const QString target = folder->filePath("scratch/copy.vlx");
    // Temporary files of killed saves (in storage under a default name, beside the target, beside
    // the target with a number) and of a killed restore (docs_restore.tmp, its journal, and the
    // backup's .tmp).
    const QStringList left{folder->filePath("storage/docs_01-01-25 10-00.vlx.tmp"), target + ".tmp", target + ".1.tmp",
                           folder->filePath("docs_restore.tmp"), folder->filePath("docs_restore.tmp-journal"),
                           backup + ".tmp"};
    for (const QString &file : left)
        QVERIFY(writeFile(file, "partial"));
    // A file of the clerk's that ends in .tmp but has no name the program uses; it must survive.
    QVERIFY(writeFile(folder->filePath("storage/clerk.tmp"), "the clerk's own file"));

    // The removal happens as part of this save.
    MainWindow window;
    QCOMPARE(answer(window, saveAction, target, {"OK"}).value(0).text,
             "Архив базы данных сохранён в файл\n" + QDir::toNativeSeparators(target));
    for (const QString &file : left)
        QVERIFY2(!QFileInfo::exists(file), qPrintable(file));
    QVERIFY(!QFileInfo::exists(dead));
    QVERIFY(QFileInfo::exists(live + "/lock"));
    QCOMPARE(fileBytes(folder->filePath("storage/clerk.tmp")), QByteArray("the clerk's own file"));
    // Only the new archive is in scratch.
    QCOMPARE(filesIn(folder->filePath("scratch")), QStringList{"copy.vlx"});
    QCOMPARE(filesIn(folder->path()), QStringList{"docs.db"});
}

void TestArchive::proposedNameIsNeverTaken()
{
    // A restore in this minute kept the replaced database under the name a
    // save would propose; the next minute's name is taken too.
    const QDateTime now = QDateTime::currentDateTime();
    // Names for this minute and the next are taken, so the check still holds if the save crosses a
    // minute boundary during the test.
    for (const QDateTime &when : {now, now.addSecs(60)})
        QVERIFY(writeFile(folder->filePath("storage/" + DatabaseArchive::defaultName(when)), "kept copy"));
    MainWindow window;
    ModalDriver driver;
    fileDialog()->setNextCancelled();
    trigger(window, saveAction);
    // The chooser was cancelled, yet the request still records the proposed path.
    const QString proposed = fileDialog()->lastRequest().directory;
    QVERIFY2(!QFileInfo::exists(proposed), qPrintable(proposed));
    // The proposal skips both taken names by adding " (2)".
    QVERIFY2(QRegularExpression("^" + QRegularExpression::escape(folder->filePath("storage/"))
                                + "docs_\\d\\d-\\d\\d-\\d\\d \\d\\d-\\d\\d \\(2\\)\\.vlx$")
                 .match(proposed).hasMatch(),
             qPrintable(proposed));
    QVERIFY(driver.seen().isEmpty());
}

void TestArchive::companionNamesAreRefusedAsTargets_data()
{
    QTest::addColumn<QString>("name");
    // Six rows: the journal, log and shared-memory names of docs.db and of docs_backup.db.
    for (const char *base : {"docs.db", "docs_backup.db"}) {
        for (const char *suffix : {"-journal", "-wal", "-shm"}) {
            const QString name = QString(base) + suffix;
            QTest::newRow(qPrintable(name)) << name;
        }
    }
}

void TestArchive::companionNamesAreRefusedAsTargets()
{
    QFETCH(QString, name);
    MainWindow window;
    const QByteArray dbBefore = fileBytes(db);
    // Each name is given directly in the program folder and through storage/.., so the refusal
    // goes by the resolved path.
    for (const QString &target : {folder->filePath(name), folder->path() + "/storage/../" + name}) {
        const QList<ModalDriver::Seen> seen = answer(window, saveAction, target, {"OK"});
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen.last().title, QString("Ошибка"));
        QCOMPARE(seen.last().text, "Не удалось сохранить\n" + target
                     + "\nЭто имя служебного файла базы данных программы, архив нужно сохранить под другим именем");
    }
    // Neither target was created.
    QCOMPARE(filesIn(folder->path()), QStringList{"docs.db"});
    QCOMPARE(fileBytes(db), dbBefore);
}

void TestArchive::systemReasonsAreRussian()
{
    const QRegularExpression latin("[A-Za-z]");
    // Every code in the list, 4321 included, must give a non-empty reason without Latin letters
    // that differs from the C library's own text.
    for (int error : {EIO, ENOSPC, EACCES, EROFS, ENAMETOOLONG, EXDEV, EBUSY, EINVAL, ENOTDIR, EMFILE, 4321}) {
        const QString reason = systemReason(error);
        QVERIFY2(!reason.isEmpty() && !latin.match(reason).hasMatch(), qPrintable(QString::number(error) + ": " + reason));
        QVERIFY(reason != QString::fromLocal8Bit(std::strerror(error)));
    }
}

void TestArchive::databaseReplacedByAnotherCopyIsNamed()
{
    MainWindow window;
    // The watch is installed on the application for this test, and replaced is counted through the
    // spy.
    DatabaseWatch watch;
    qApp->installEventFilter(&watch);
    QSignalSpy replaced(&watch, &DatabaseWatch::replaced);
    auto *docs = window.findChild<QTableWidget *>("docsWidget");
    {
        // While docs.db is the file the connection has open, a click is a click.
        ModalDriver driver;
        // Before the replacement, a click on the register raises no box.
        QTest::mouseClick(docs->viewport(), Qt::LeftButton);
        QCoreApplication::processEvents();
        QVERIFY(driver.seen().isEmpty());
        QCOMPARE(replaced.count(), 0);
    }

    // Another copy of the program on this folder restores an archive.
    const QString archive = folder->filePath("storage/a.vlx");
    QVERIFY(craftArchive(archive, {insertDoc("Архивный")}));
    QString output;
    // With step "none" the child restores to the end and exits normally, so it is not killed.
    QVERIFY2(!restoreInChild(folder->path(), archive, "none", &output), qPrintable(output));
    // The child printed result 0 for its restore.
    QVERIFY2(output.contains("restore: 0"), qPrintable(output));
    const QByteArray restored = fileBytes(db);

    // This copy says so, whatever the clerk does next, and writes nothing.
    const QString target = folder->filePath("scratch/copy.vlx");
    // A save after another copy replaced docs.db shows replacedMessage and writes no file.
    QCOMPARE(answer(window, saveAction, target, {"OK"}).value(0).text, DatabaseArchive::replacedMessage());
    QVERIFY(!QFileInfo::exists(target));
    // A restore then shows the same message and leaves the file the other copy wrote.
    QCOMPARE(answer(window, loadAction, archive, {"OK"}).value(0).text, DatabaseArchive::replacedMessage());
    QCOMPARE(fileBytes(db), restored);
    ModalDriver driver;
    // A click on the register also brings the message, once. replaced counts one in all across the
    // save, the restore and the click.
    driver.pressButton("OK");
    QTest::mouseClick(docs->viewport(), Qt::LeftButton);
    QVERIFY(driver.waitDone());
    QCOMPARE(driver.seen().size(), 1);
    QCOMPARE(driver.seen().first().text, DatabaseArchive::replacedMessage());
    QCOMPARE(replaced.count(), 1);
    // Removed before the watch is destroyed at the end of the scope.
    qApp->removeEventFilter(&watch);
    QCOMPARE(lastNames(db), QString("Архивный"));
}

void TestArchive::deadLockFileNeverBlocks_data()
{
    QTest::addColumn<QByteArray>("content"); // what a process killed before or while writing its lock file left
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("cut") << QByteArray("12");
}

void TestArchive::deadLockFileNeverBlocks()
{
    QFETCH(QByteArray, content);
    const TempFolder temp(folder->filePath("tmp"));
    // The lock file of the archive actions in the program folder, left with the dead content.
    const QString lock = folder->filePath("velorix-archive.lock");
    // The work folder of a restore whose lock was left the same way.
    const QString work = folder->filePath("tmp/velorix-archive-dead01");
    // A work folder in tmp with its lock left the same way and a copy inside; recovery must remove
    // it.
    QVERIFY(QDir().mkpath(work));
    QVERIFY(writeFile(work + "/lock", content));
    QVERIFY(writeFile(work + "/archive.db", "copy"));

    // The start-up with docs.db missing beside a complete docs_backup.db.
    dataBase.close();
    // docs.db goes missing beside a complete backup, with the dead lock in place.
    QVERIFY(QFile::rename(db, backup));
    QVERIFY(writeFile(lock, content));
    // Recovery is not held up by the dead lock and rebuilds docs.db from the backup.
    QCOMPARE(DatabaseArchive::recoverAtStartup(), QString(fromBackup));
    QVERIFY(!QFileInfo::exists(work));
    QCOMPARE(filesIn(folder->path()), (QStringList{"docs.db", "docs_backup.db"}));
    QVERIFY(dataBase.open());

    // A save.
    QVERIFY(writeFile(lock, content));
    // The dead lock was written again before this save, which must go through and leave no lock
    // file behind.
    MainWindow window;
    const QString target = folder->filePath("scratch/copy.vlx");
    QCOMPARE(answer(window, saveAction, target, {"OK"}).value(0).text,
             "Архив базы данных сохранён в файл\n" + QDir::toNativeSeparators(target));
    QCOMPARE(lastNames(target), QString("Иванов"));
    QCOMPARE(filesIn(folder->path()), (QStringList{"docs.db", "docs_backup.db"}));
}

void TestArchive::liveSecondCopyIsBusy()
{
    const TempFolder temp(folder->filePath("tmp"));
    const QString archive = folder->filePath("storage/a.vlx");
    QVERIFY(craftArchive(archive, {insertDoc("Архивный")}));
    // Another copy of the program in the middle of a restore.
    QProcess other;
    // The other copy stops after copying the archive, holding whatever a restore holds at that
    // step.
    other.start(QCoreApplication::applicationFilePath(), {restoreChildOption, folder->path(), archive, "wait:copied"});
    QByteArray said;
    // The output is gathered until the child prints "waiting", within 120 seconds.
    QTRY_VERIFY_WITH_TIMEOUT((said += other.readAllStandardOutput()).contains("waiting"), 120000);

    MainWindow window;
    const QString target = folder->filePath("scratch/copy.vlx");
    // Both actions refuse with busyReason while the other copy waits.
    QCOMPARE(answer(window, saveAction, target, {"OK"}).value(0).text,
             "Не удалось сохранить\n" + target + "\n" + busyReason);
    QCOMPARE(answer(window, loadAction, archive, {"OK"}).value(0).text,
             "Не удалось заменить базу данных архивом\n" + archive + "\n" + busyReason
                 + "\nПрежняя база данных оставлена без изменений.");
    // Start-up recovery touches nothing while the other copy holds its work.
    QCOMPARE(DatabaseArchive::recoverAtStartup(), QString());
    QVERIFY(!QFileInfo::exists(target));

    // Killed, it holds nothing.
    other.kill();
    // Once the child is killed, the next save succeeds and no work folder remains in tmp.
    QVERIFY(other.waitForFinished(60000));
    QCOMPARE(answer(window, saveAction, target, {"OK"}).value(0).text,
             "Архив базы данных сохранён в файл\n" + QDir::toNativeSeparators(target));
    QCOMPARE(QDir(folder->filePath("tmp")).entryList({"velorix-archive-*"}, QDir::AllEntries | QDir::Hidden),
             QStringList());
    QCOMPARE(filesIn(folder->path()), QStringList{"docs.db"});
}

void TestArchive::killedSaveLeavesNoTemporaryFile_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<QStringList>("left"); // in the target's folder after the kill
    // At "locked" nothing of the copy was written yet, so only the clerk's file remains; at
    // "saved" the full copy lies under the target name plus .tmp.
    QTest::newRow("lock file created, not written") << "locked" << QStringList{"notes.tmp"};
    QTest::newRow("copy written in full") << "saved" << QStringList{"copy.vlx.tmp", "notes.tmp"};
}

void TestArchive::killedSaveLeavesNoTemporaryFile()
{
    QFETCH(QString, step);
    QFETCH(QStringList, left);
    // A save to another folder killed at the step.
    const QString target = folder->filePath("scratch/copy.vlx");
    // The clerk's own .tmp file must survive both the kill and the cleanup.
    QVERIFY(writeFile(folder->filePath("scratch/notes.tmp"), "the clerk's own file"));
    QString output;
    QVERIFY2(runInChild(saveChildOption, folder->path(), target, step, &output), qPrintable(output));
    QCOMPARE(filesIn(folder->filePath("scratch")), left);

    // The next start removes it.
    QCOMPARE(DatabaseArchive::recoverAtStartup(), QString());
    // The next start removes copy.vlx.tmp, says nothing and leaves the clerk's file.
    QCOMPARE(filesIn(folder->filePath("scratch")), QStringList{"notes.tmp"});
    QCOMPARE(filesIn(folder->path()), QStringList{"docs.db"});
    // Nothing blocks the next save.
    QCOMPARE(DatabaseArchive::save(target).result, DatabaseArchive::Done);
    // No leftover lock blocks a save, which writes the full archive.
    QCOMPARE(lastNames(target), QString("Иванов"));
}

void TestArchive::specialFileIsNamed_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("FIFO") << "fifo" << "Это канал (FIFO), а не файл архива";
    QTest::newRow("device") << "device" << "Это устройство, а не файл архива";
}

void TestArchive::specialFileIsNamed()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    // /dev/null is the device case; the FIFO case makes a named pipe in scratch.
    QString archive = "/dev/null";
    if (kind == "fifo") {
        archive = folder->filePath("scratch/a.vlx");
        QCOMPARE(::mkfifo(QFile::encodeName(archive).constData(), 0600), 0);
    }
    MainWindow window;
    // Refused with one box, before any question; opening a FIFO for reading would wait for a
    // writer.
    const QList<ModalDriver::Seen> seen = answer(window, loadAction, archive, {"OK"});
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen.last().text, notOurFile + archive + "\n" + reason);
    QCOMPARE(filesIn(folder->path()), QStringList{"docs.db"});
}

void TestArchive::longerArchiveIsCopiedAsFarAsItsHeaderSays()
{
    const TempFolder temp(folder->filePath("tmp"));
    const QString archive = folder->filePath("storage/a.vlx");
    QVERIFY(craftArchive(archive, {insertDoc("Архивный")}));
    // The size SQLite wrote, a whole number of pages.
    const qint64 size = QFileInfo(archive).size();
    // One byte more than the header counts: a sparse file of any length is the same.
    QVERIFY(QFile::resize(archive, size + 1));
    // The file is one byte longer now, but the header's page count still gives the old size.
    // copied stays -1 unless the hook sees the work copy.
    qint64 copied = -1;
    // At the "copied" step, and only while exactly one work folder exists in tmp, the size of its
    // archive.db is recorded.
    DatabaseArchive::setStepHook([this, &copied](const char *step) {
        const QDir tmp(folder->filePath("tmp"));
        const QStringList work = tmp.entryList({"velorix-archive-*"}, QDir::Dirs);
        if (qstrcmp(step, "copied") == 0 && work.size() == 1)
            copied = QFileInfo(tmp.filePath(work.first() + "/archive.db")).size();
    });
    // Called directly, without the window; the confirmation callback answers yes.
    const DatabaseArchive::Outcome outcome = DatabaseArchive::restore(archive, [](const QString &) { return true; });
    QCOMPARE(outcome.result, DatabaseArchive::Done);
    // The copy has the header's length, not the file's, so the extra byte was not copied.
    QCOMPARE(copied, size);
    QCOMPARE(lastNames(db), QString("Архивный"));
}

void TestArchive::shortcutAfterReplacementIsCaught()
{
    MainWindow window;
    // The window is shown and active so that the key press reaches the focused register.
    window.show();
    QApplication::setActiveWindow(&window);
    auto *docs = window.findChild<QTableWidget *>("docsWidget");
    // A row is selected, so Delete would have something to remove.
    docs->selectRow(0);
    docs->setFocus();
    QTRY_VERIFY(docs->hasFocus());
    DatabaseWatch watch;
    qApp->installEventFilter(&watch);

    // Another copy of the program on this folder restores an archive.
    const QString archive = folder->filePath("storage/a.vlx");
    QVERIFY(craftArchive(archive, {insertDoc("Архивный")}));
    QString output;
    QVERIFY2(!restoreInChild(folder->path(), archive, "none", &output), qPrintable(output));

    // Delete, bound to the register, says so and asks nothing.
    ModalDriver driver;
    driver.pressButton("OK");
    // Delete after the replacement brings replacedMessage and no question, and the archive's
    // document is still there afterwards.
    QTest::keyClick(docs, Qt::Key_Delete);
    const bool done = driver.waitDone();
    // Removed before the checks, since a failing QVERIFY returns at once and would leave the
    // filter on the application.
    qApp->removeEventFilter(&watch);
    QVERIFY(done);
    QCOMPARE(driver.seen().size(), 1);
    QCOMPARE(driver.seen().first().text, DatabaseArchive::replacedMessage());
    QCOMPARE(lastNames(db), QString("Архивный"));
}

void TestArchive::lockedDatabaseIsWaitedForOnce_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("save") << "save";
    QTest::newRow("restore") << "restore";
}

void TestArchive::lockedDatabaseIsWaitedForOnce()
{
    QFETCH(QString, action);
    const QString archive = folder->filePath("storage/a.vlx");
    QVERIFY(craftArchive(archive, {insertDoc("Архивный")}));
    // A short wait of the program's own, so that a second one shows; each
    // wait the program starts is logged once.
    QVERIFY(installLockWait(QSqlDatabase::database(), 200));
    // A static counter, because the message handler below must be a plain function pointer, which
    // a capturing lambda cannot become; it is reset on each run.
    static int waits;
    waits = 0;
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
        if (text.contains("Waiting for a lock on the database"))
            ++waits;
    });
    // Holds a lock on docs.db from outside the program's connection for the whole action.
    DatabaseLock lock(db);
    QVERIFY(lock.lock());
    bool asked = false;
    QElapsedTimer waited;
    waited.start();
    // The restore must fail before asking, and its callback records whether it was called at all.
    const DatabaseArchive::Outcome outcome =
        action == "save" ? DatabaseArchive::save(folder->filePath("scratch/copy.vlx"))
                         : DatabaseArchive::restore(archive, [&asked](const QString &) { return asked = true; });
    const qint64 ms = waited.elapsed();
    // The handler, the lock and the usual lock wait are put back before the checks, which may
    // return early.
    qInstallMessageHandler(previous);
    lock.unlock();
    QVERIFY(installLockWait(QSqlDatabase::database()));
    QCOMPARE(outcome.result, action == "save" ? DatabaseArchive::SaveFailed : DatabaseArchive::ReplaceFailed);
    QCOMPARE(outcome.reason, QString("База данных занята: её изменяет другая программа или другая копия Velorix. "
                                     "Повторите действие немного позже."));
    // Exactly one logged wait, and well under 4 seconds in all.
    QCOMPARE(waits, 1);
    QVERIFY2(ms < 4000, qPrintable(QString::number(ms)));
    QVERIFY(!asked);
    // No partial archive is left in scratch and no leftover in the program folder.
    QCOMPARE(filesIn(folder->filePath("scratch")), QStringList());
    QCOMPARE(filesIn(folder->path()), QStringList{"docs.db"});
}

void TestArchive::busyCursorWhileWorkingNotOverQuestion()
{
    const QString archive = folder->filePath("storage/a.vlx");
    QVERIFY(craftArchive(archive, {insertDoc("Архивный")}));
    // The cursor's shape at each step, in the question and afterwards; -1 the ordinary one.
    const auto shape = [] { return QGuiApplication::overrideCursor() ? int(QGuiApplication::overrideCursor()->shape()) : -1; };
    // Gathers the cursor shape at each step, with -1 when no override cursor is set.
    QList<int> seen;
    // Records the shape at three steps of the archive code.
    DatabaseArchive::setStepHook([&seen, &shape](const char *step) {
        if (qstrcmp(step, "copied") == 0 || qstrcmp(step, "built") == 0 || qstrcmp(step, "saved") == 0)
            seen << shape();
    });
    // The restore's question records the shape while it is asked.
    const DatabaseArchive::Outcome restored = DatabaseArchive::restore(archive, [&seen, &shape](const QString &) {
        seen << shape();
        return true;
    });
    QCOMPARE(restored.result, DatabaseArchive::Done);
    seen << shape();
    QCOMPARE(DatabaseArchive::save(folder->filePath("scratch/copy.vlx")).result, DatabaseArchive::Done);
    seen << shape();
    // A restore writes the replaced database to storage, a save its copy.
    const int busy = Qt::BusyCursor;
    // Traced: for the restore, copied is busy, the question -1, built and saved busy, and after it
    // -1; for the save, saved is busy and after it -1.
    QCOMPARE(seen, (QList<int>{busy, -1, busy, busy, -1, busy, -1}));
}

int main(int argc, char *argv[])
{
    // A child started by runInChild or liveSecondCopyIsBusy has five arguments and one of the two
    // options. It runs its action and never reaches the test runner.
    if (argc == 5 && (qstrcmp(argv[1], restoreChildOption) == 0 || qstrcmp(argv[1], saveChildOption) == 0))
        return restoreAndStop(argc, argv);
    QTEST_MAIN_IMPL(TestArchive)
}
#include "tst_archive.moc"
