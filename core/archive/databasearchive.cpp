#include "core/archive/databasearchive.h"

#include "core/archive/archivechecks.h"
#include "core/archive/archivefiles.h"
#include "core/archive/archivesqlite.h"
#include "core/base/fileidentity.h"
#include "core/base/filelock.h"
#include "core/base/globals.h"
#include "core/base/programfolder.h"
#include "core/base/regularfile.h"
#include "core/archive/restoredatabase.h"
#include "core/base/systemreason.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cerrno>

// The steps of save, restore and the recovery at start-up; the files they
// touch are in archivefiles, the checks of an archive in archivechecks, the
// build of the restored database in restoredatabase.
using namespace Archive;

namespace {

DatabaseArchive::Outcome failure(DatabaseArchive::Result result, const QString &path, const QString &reason)
{
    DatabaseArchive::Outcome outcome;
    outcome.result = result;
    outcome.path = path;
    outcome.reason = reason;
    return outcome;
}

// The busy cursor while it lives and is not hidden, in a program with
// windows: a save or restore of a large database takes a while.
class BusyCursor
{
public:
    BusyCursor() { show(); }
    ~BusyCursor() { hide(); }
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;

    void show()
    {
        if (shown || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            return;
        QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
        shown = true;
    }
    void hide()
    {
        if (shown)
            QGuiApplication::restoreOverrideCursor();
        shown = false;
    }

private:
    bool shown = false;
};

// The lock of the program folder's archive files, taken without waiting. A
// lock whose holder is gone is taken over, whatever its file holds; a folder
// that cannot be written takes no lock (whatever then writes there fails by
// itself). The holder notes in the lock file what a kill would leave behind,
// and the next holder removes it.
class FolderLock
{
public:
    FolderLock()
        : lock(appPath(QLatin1String(lockName)))
    {
        if (lock.state() != FileLock::Held)
            return;
        step("locked");
        notes = "pid " + QByteArray::number(QCoreApplication::applicationPid()) + '\n';
        lock.write(notes);
        held = this;
    }
    ~FolderLock()
    {
        if (held == this)
            held = nullptr;
    }
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

    bool isBusy() const { return lock.state() == FileLock::Busy; }
    QByteArray leftBehind() const { return lock.leftBehind(); }

    // Notes a file about to be written for the next holder, when this
    // process holds the lock: "temp <path>", a file to remove; "kept <device>
    // <inode> <path>", a copy of docs.db to remove while docs.db is that file.
    static void note(const QByteArray &what, const QString &path)
    {
        if (!held)
            return;
        held->notes += what + ' ' + path.toUtf8().toPercentEncoding() + '\n';
        held->lock.write(held->notes);
    }

private:
    static FolderLock *held;
    FileLock lock;
    QByteArray notes;
};

FolderLock *FolderLock::held = nullptr;

const char *const busyReason = "Другая копия программы сейчас сохраняет или восстанавливает архив, повторите позже";

// Removes what the notes of a holder of the folder lock that never let go
// name: a temporary file of a save, and the copy of docs.db a restore kept
// in storage while docs.db is still the file it copied.
void removeNoted(const QByteArray &notes)
{
    for (const QByteArray &line : notes.split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.value(0) == "temp" && words.size() == 2) {
            const QString path = QString::fromUtf8(QByteArray::fromPercentEncoding(words.at(1)));
            const QFileInfo info(path);
            if (path.endsWith(QLatin1String(".tmp")) && info.isFile() && !info.isSymLink())
                removeWithCompanions(path);
        } else if (words.value(0) == "kept" && words.size() == 4) {
            const QString path = QString::fromUtf8(QByteArray::fromPercentEncoding(words.at(3)));
            FileIdentity now;
            bool device = false, inode = false;
            const FileIdentity then{words.at(1).toULongLong(&device), words.at(2).toULongLong(&inode)};
            const QFileInfo info(path);
            if (device && inode && fileIdentity(docsDbPath(), &now) && now == then
                && samePath(info.absolutePath(), DatabaseArchive::storagePath())
                && info.isFile() && !info.isSymLink())
                removeWithCompanions(path);
        }
    }
}

// Removes what killed saves and restores left: work folders in the system's
// temporary folder, storage/*.vlx.tmp, docs_restore.tmp while docs.db exists,
// and the temporary files beside docs.db and docs_backup.db. The folder lock
// is held (or cannot be had in a read-only folder), so nothing another
// running copy is using is touched.
void removeLeftoversLocked(const FolderLock &lock)
{
    removeNoted(lock.leftBehind());

    // A restore stopped after docs_backup.db was linked to docs.db: the
    // backup becomes a copy of its own again.
    QString reason;
    if (sameFile(docsDbPath(), backupDbPath()))
        copyInto(docsDbPath(), backupDbPath(), &reason);

    removeStaleWorkFolders();
    removeTempFilesOf(DatabaseArchive::storagePath(), {QStringLiteral("*.vlx.tmp"), QStringLiteral("*.vlx.*.tmp")});
    if (QFileInfo::exists(docsDbPath()))
        removeWithCompanions(appPath(QLatin1String(restoreTempName)));
    removeWithCompanions(tempName(docsDbPath(), 0));
    removeWithCompanions(tempName(backupDbPath(), 0));
}

} // namespace

QString DatabaseArchive::defaultName(const QDateTime &when)
{
    return QStringLiteral("docs_") + when.toString(QStringLiteral("dd-MM-yy hh-mm")) + QStringLiteral(".vlx");
}

QString DatabaseArchive::withSuffix(const QString &chosen)
{
    if (chosen.isEmpty() || !QFileInfo(chosen).suffix().isEmpty())
        return chosen;
    return chosen + QStringLiteral(".vlx");
}

QString DatabaseArchive::freeStoragePath(const QDateTime &when)
{
    QString base = storagePath() + defaultName(when);
    base.chop(4); // ".vlx"
    for (int n = 1; n <= 1000; ++n) {
        const QString name = base + (n == 1 ? QString() : QStringLiteral(" (%1)").arg(n)) + QStringLiteral(".vlx");
        if (!QFileInfo::exists(name) && !QFileInfo(name).isSymLink())
            return name;
    }
    return QString();
}

QString DatabaseArchive::storagePath()
{
    return programDir() + QStringLiteral("/storage/");
}

QString DatabaseArchive::replacedMessage()
{
    return QStringLiteral("Файл базы данных docs.db заменён другой копией программы, работающей с той же папкой "
                          "(например, при восстановлении из архива). Эта копия программы больше не может сохранять "
                          "изменения. Программу нужно перезапустить.");
}

void DatabaseArchive::setStepHook(const std::function<void(const char *)> &hook)
{
    Archive::setStepHook(hook);
}

namespace {

// Writes a copy of the open database to target; the folder lock is held.
DatabaseArchive::Outcome writeArchive(const QString &target, bool replace)
{
    using DA = DatabaseArchive;
    sqlite3 *source = programHandle();
    if (!source)
        return failure(DA::SaveFailed, target, QStringLiteral("База данных программы не открыта"));
    if (dataBase.isReplaced())
        return failure(DA::Replaced, target, DA::replacedMessage());
    if (!replace && (QFileInfo::exists(target) || QFileInfo(target).isSymLink()))
        return failure(DA::SaveFailed, target, systemReason(EEXIST));

    removeTempFilesBeside(target);
    const QString temp = tempNameBeside(target);
    FolderLock::note("temp", temp);
    QString reason;
    if (temp.isEmpty() || !createEmptyFile(temp, &reason)) {
        return failure(DA::SaveFailed, target,
                       QStringLiteral("Не удалось записать в папку ") + nativeFolderOf(target) + QStringLiteral(": ")
                           + (temp.isEmpty() ? systemReason(EEXIST) : reason));
    }
    if (!backupInto(source, temp, &reason)) {
        removeWithCompanions(temp);
        return failure(DA::SaveFailed, target, reason);
    }
    step("saved");
    // QFile::rename never replaces a file; rename(2) does, in one step.
    errno = 0;
    const bool moved = replace ? replaceFile(temp, target) : QFile::rename(temp, target);
    if (!moved) {
        reason = replace ? systemReason(errno) : systemReason(EEXIST);
        removeWithCompanions(temp);
        return failure(DA::SaveFailed, target, reason);
    }
    // Whatever SQLite kept beside an earlier file of that name is not this one's.
    removeCompanions(target);
    return DA::Outcome();
}

} // namespace

DatabaseArchive::Outcome DatabaseArchive::save(const QString &target, bool replace)
{
    if (target.isEmpty())
        return failure(Cancelled, target, QString());
    switch (ownFile(target)) {
    case OwnFile::Database:
        return failure(SaveFailed, target, QStringLiteral("Это файл базы данных программы, архив нужно сохранить под другим именем"));
    case OwnFile::Companion:
        return failure(SaveFailed, target,
                       QStringLiteral("Это имя служебного файла базы данных программы, архив нужно сохранить под другим именем"));
    case OwnFile::None:
        break;
    }
    FolderLock lock;
    if (lock.isBusy())
        return failure(SaveFailed, target, QString::fromUtf8(busyReason));
    removeLeftoversLocked(lock);
    const BusyCursor busy;
    return writeArchive(target, replace);
}

namespace {

using DA = DatabaseArchive;

// Whether the path names an archive a restore may start on: Done when it does.
DA::Outcome checkArchivePath(const QString &archive)
{
    if (archive.isEmpty())
        return failure(DA::Cancelled, archive, QString());
    const QString notRegular = notRegularFileReason(archive, QStringLiteral("файл архива"));
    if (!notRegular.isEmpty())
        return failure(DA::NotFound, archive, notRegular);
    if (samePath(archive, docsDbPath()))
        return failure(DA::NotFound, archive, QStringLiteral("Это база данных, с которой программа сейчас работает"));
    if (dataBase.isReplaced())
        return failure(DA::Replaced, archive, DA::replacedMessage());
    return DA::Outcome();
}

// One file copied into the work folder, its first limit bytes when limit is
// not negative; a failure names the side that failed.
DA::Outcome copyIntoWork(const QString &from, const QString &to, const QString &work, qint64 limit = -1)
{
    QString reason;
    switch (copyFile(from, to, &reason, limit)) {
    case CopySide::None:
        break;
    case CopySide::Source:
        return failure(DA::CopyFailed, from, reason);
    case CopySide::Target:
        return failure(DA::WriteFailed, QDir::toNativeSeparators(work), reason);
    }
    return DA::Outcome();
}

// A copy of the archive, with the journal files that belong to it, in the
// work folder: SQLite may write while it reads them, the archive is never
// touched. SQLite reads no further than its header says, so a longer file
// (a sparse one of any size) is copied as far as that; with a rollback
// journal beside it, whose undoing may need what lies beyond, it is copied
// whole.
DA::Outcome copyArchive(const QString &archive, const QString &copy, const QString &work)
{
    const qint64 limit = QFileInfo(archive + QStringLiteral("-journal")).isFile() ? -1 : sizeByHeader(archive);
    DA::Outcome outcome = copyIntoWork(archive, copy, work, limit);
    for (const char *suffix : {"-wal", "-journal"}) {
        const QString companion = archive + QLatin1String(suffix);
        if (outcome.result != DA::Done || !QFileInfo(companion).isFile())
            continue;
        if (QLatin1String(suffix) == QLatin1String("-wal")) {
            const WalFit fit = walFit(copy, companion);
            if (fit == WalFit::Empty)
                continue;
            if (fit == WalFit::Foreign)
                return failure(DA::NotFound, archive,
                               QStringLiteral("Рядом с архивом лежит файл ") + QFileInfo(companion).fileName()
                                   + QStringLiteral(" другой базы данных; уберите его из папки и повторите"));
        }
        outcome = copyIntoWork(companion, copy + QLatin1String(suffix), work);
    }
    return outcome;
}

// The check of the archive's copy, the question, then the new database at
// temp beside docs.db: the program's schema with the archive's rows.
DA::Outcome buildRestored(const QString &archive, const QString &copy, const QString &temp,
                          const std::function<bool(const QString &)> &confirm)
{
    const QString folder = QDir::toNativeSeparators(programDir());
    // The running database's version, read once: under another program's
    // lock this is the one wait, and the restore ends with its reason.
    QString current;
    if (sqlite3 *running = programHandle(); running && !schemaVersion(running, &current))
        return failure(DA::ReplaceFailed, archive, ownDatabaseReason(running, sqlite3_extended_errcode(running)));
    Connection checked;
    int rc = checked.open(copy);
    if (rc != SQLITE_OK)
        return failure(DA::NotFound, archive, sqliteReason(checked.handle(), rc));
    sqlite3_exec(checked.handle(), "PRAGMA trusted_schema = OFF;", nullptr, nullptr, nullptr);
    QString reason = refusal(checked.handle(), current);
    if (!reason.isEmpty())
        return failure(DA::NotFound, archive, reason);
    if (confirm && !confirm(olderNote(checked.handle(), current)))
        return failure(DA::Cancelled, archive, QString());

    removeWithCompanions(temp);
    if (!createEmptyFile(temp, &reason))
        return failure(DA::WriteFailed, folder, reason);
    switch (buildDatabase(programHandle(), copy, temp, &reason)) {
    case Build::Done:
        return DA::Outcome();
    case Build::Refused:
        removeWithCompanions(temp);
        return failure(DA::NotFound, archive, reason);
    case Build::WriteFailed:
        break;
    }
    removeWithCompanions(temp);
    return failure(DA::WriteFailed, folder, reason);
}

// Notes the copy of docs.db about to be kept in storage: should the restore
// never replace docs.db, the next holder of the folder lock removes it.
void noteKept(const QString &kept)
{
    FileIdentity db;
    if (fileIdentity(docsDbPath(), &db))
        FolderLock::note("kept " + QByteArray::number(db.device) + ' ' + QByteArray::number(db.inode), kept);
}

// The current database kept in storage, so no restore loses it, and as
// docs_backup.db; *kept names the copy in storage.
DA::Outcome keepCurrent(const QString &temp, QString *kept)
{
    const QString db = docsDbPath();
    const QString backup = backupDbPath();
    QString reason;
    *kept = DA::freeStoragePath(QDateTime::currentDateTime());
    QDir().mkpath(DA::storagePath());
    DA::Outcome keep;
    if (!kept->isEmpty())
        noteKept(*kept);
    if (kept->isEmpty())
        keep = failure(DA::SaveFailed, DA::storagePath(), QStringLiteral("В папке нет свободного имени для копии"));
    else if (programHandle())
        keep = writeArchive(*kept, false);
    else if (!copyInto(db, *kept, &reason))
        keep = failure(DA::SaveFailed, *kept, reason); // a docs.db the program could not open is kept as it is
    if (keep.result != DA::Done) {
        removeWithCompanions(temp);
        return failure(keep.result == DA::Replaced ? DA::Replaced : DA::SaveFailed, keep.path, keep.reason);
    }
    step("kept");
    if (!linkInto(db, backup) && !copyInto(*kept, backup, &reason)) {
        removeWithCompanions(temp);
        return failure(DA::SaveFailed, backup, reason);
    }
    step("backup");
    return DA::Outcome();
}

// One rename puts the new file at temp over docs.db, and the connection is
// opened on it; on failure the previous docs.db is back.
DA::Outcome replaceDatabase(const QString &archive, const QString &temp, bool hadDatabase)
{
    const QString db = docsDbPath();
    QString reason;
    dataBase.close();
    // A -wal or journal still there belongs to another program's connection:
    // beside the new file it would be read as part of it.
    if (QFileInfo::exists(db + QStringLiteral("-wal")) || QFileInfo::exists(db + QStringLiteral("-journal"))) {
        removeWithCompanions(temp);
        dataBase.open();
        return failure(DA::ReplaceFailed, archive, QStringLiteral("База данных открыта другой программой"));
    }
    QFile::remove(db + QStringLiteral("-shm"));
    if (!replaceFile(temp, db)) {
        reason = systemReason(errno);
        removeWithCompanions(temp);
        dataBase.open();
        return failure(DA::ReplaceFailed, archive, QStringLiteral("копия не переименовывается в docs.db: ") + reason);
    }
    step("replaced");
    if (!dataBase.open()) {
        dataBase.close();
        if (hadDatabase)
            copyInto(backupDbPath(), db, &reason);
        dataBase.open();
        return failure(DA::ReplaceFailed, archive, QStringLiteral("восстановленная база данных не открывается"));
    }
    return DA::Outcome();
}

} // namespace

DatabaseArchive::Outcome DatabaseArchive::restore(const QString &archive,
                                                  const std::function<bool(const QString &)> &confirm)
{
    Outcome outcome = checkArchivePath(archive);
    if (outcome.result != Done)
        return outcome;
    FolderLock lock;
    if (lock.isBusy())
        return failure(ReplaceFailed, archive, QString::fromUtf8(busyReason));
    removeLeftoversLocked(lock);
    BusyCursor busy;

    // The work folder of the restore; the lock inside tells a later clean-up
    // that it is in use.
    QTemporaryDir work(QDir::tempPath() + QLatin1Char('/') + QLatin1String(workPrefix) + QStringLiteral("XXXXXX"));
    if (!work.isValid())
        return failure(WriteFailed, QDir::toNativeSeparators(QDir::tempPath()), work.errorString());
    const FileLock inUse(work.filePath(QStringLiteral("lock")));
    const QString copy = work.filePath(QStringLiteral("archive.db"));
    outcome = copyArchive(archive, copy, work.path());
    if (outcome.result != Done)
        return outcome;
    step("copied");

    const QString temp = appPath(QLatin1String(restoreTempName));
    // The question is asked with the ordinary cursor.
    const auto ask = [&confirm, &busy](const QString &note) {
        busy.hide();
        const bool yes = confirm(note);
        busy.show();
        return yes;
    };
    outcome = buildRestored(archive, copy, temp, confirm ? ask : std::function<bool(const QString &)>());
    if (outcome.result != Done)
        return outcome;
    step("built");

    const bool hadDatabase = QFileInfo::exists(docsDbPath());
    QString kept;
    if (hadDatabase && (outcome = keepCurrent(temp, &kept)).result != Done)
        return outcome;
    outcome = replaceDatabase(archive, temp, hadDatabase);
    if (outcome.result != Done)
        return outcome;
    outcome.path = archive;
    outcome.kept = kept;
    return outcome;
}

QString DatabaseArchive::recoverAtStartup()
{
    FolderLock lock;
    if (lock.isBusy())
        return QString();
    const QString db = docsDbPath();
    QString said;
    if (!QFileInfo::exists(db)) {
        const QString temp = appPath(QLatin1String(restoreTempName));
        const QString backup = backupDbPath();
        QString reason;
        if (isComplete(temp)) {
            // The restore had built its database and not yet put it in place.
            removeCompanions(temp);
            if (replaceFile(temp, db))
                said = QStringLiteral("Файл базы данных docs.db не найден: восстановление из архива было прервано. "
                                      "Оно завершено: база данных взята из файла docs_restore.tmp, подготовленного "
                                      "при восстановлении.");
        }
        if (said.isEmpty() && isComplete(backup) && copyInto(backup, db, &reason))
            said = QStringLiteral("Файл базы данных docs.db не найден. Он восстановлен из файла docs_backup.db: "
                                  "это база данных, какой она была до последнего восстановления из архива.");
    }
    removeLeftoversLocked(lock);
    return said;
}
