#include "app/databasearchive.h"

#include "app/databaseupdater.h"
#include "app/globals.h"
#include "app/programfolder.h"
#include "app/sqlitehandle.h"
#include "app/logging.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

const char *const restoreTempName = "docs_restore.tmp";
// The files SQLite may keep beside a database.
const char *const companionSuffixes[] = {"-journal", "-wal", "-shm"};

// The columns the program reads and writes; archives may hold more.
struct RequiredTable
{
    const char *name;
    QStringList columns;
};

const RequiredTable &requiredTable(int i)
{
    static const RequiredTable tables[] = {
        {"docs",
         {"ID", "BLANK_SER", "BLANK_NO", "FNAME", "LNAME", "MNAME", "BIRTH_DATE", "DOC_TYPE", "DOC_GROUP",
          "ISSUE_DATE", "EDIT_DATE", "DUPLICATE", "TEMPLATE", "TEMPLATE_NAME", "CONTENT"}},
        {"forms", {"ID", "FORM_NAME", "FORM_FULLNAME", "FIELDS"}},
        {"lists", {"ID", "LIST_NAME", "LIST_ITEMS"}},
        {"blanks",
         {"ID", "NAME", "FORM_ID", "PAPER_FORMAT", "PAPER_ORIENTATION", "PAGES", "FONT", "FONT_SIZE",
          "BACKGROUND_IMG", "SIZE_WIDTH", "SIZE_HEIGHT", "OFFSET_X", "OFFSET_Y", "CONTENT"}},
        {"export", {"ID", "NAME", "FIELDS", "TYPE", "TEMPLATE", "FROM_ROW", "TO_ROW", "DATE_FORMAT"}},
    };
    return tables[i];
}
const int requiredTableCount = 5;

bool samePath(const QString &a, const QString &b)
{
    const QFileInfo fa(a), fb(b);
    const QString ca = fa.exists() ? fa.canonicalFilePath() : QDir::cleanPath(fa.absoluteFilePath());
    const QString cb = fb.exists() ? fb.canonicalFilePath() : QDir::cleanPath(fb.absoluteFilePath());
    return ca == cb;
}

// Whether target is (or, for a name not yet there, would be) one of the
// program folder's database files; compared through the real folders.
bool isDatabaseFile(const QString &target)
{
    const QFileInfo info(target);
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    const QString ownFolder = QFileInfo(programDir()).canonicalFilePath();
    if (!folder.isEmpty() && folder == ownFolder
        && (info.fileName() == QLatin1String("docs.db") || info.fileName() == QLatin1String("docs_backup.db")))
        return true;
    return samePath(target, DatabaseArchive::databasePath()) || samePath(target, DatabaseArchive::backupPath());
}

QString nativeFolderOf(const QString &path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absolutePath());
}

// The system's reason for an errno value, in Russian for the usual ones.
QString systemReason(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return QStringLiteral("Отказано в доступе");
    case EROFS:
        return QStringLiteral("Файловая система доступна только для чтения");
    case ENOSPC:
        return QStringLiteral("На устройстве не осталось свободного места");
#ifdef EDQUOT
    case EDQUOT:
        return QStringLiteral("Превышена дисковая квота");
#endif
    case ENOENT:
        return QStringLiteral("Нет такого файла или каталога");
    case EISDIR:
        return QStringLiteral("На этом месте находится папка");
    case EEXIST:
        return QStringLiteral("Файл уже существует");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

// The reason for a failed SQLite call, the system's own where it has one.
QString sqliteReason(sqlite3 *db, int rc)
{
#ifdef Q_OS_WIN
    const int system = 0; // a Windows error code, not an errno value
#else
    const int system = db ? sqlite3_system_errno(db) : 0;
#endif
    switch (rc & 0xff) {
    case SQLITE_FULL:
        return systemReason(ENOSPC);
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("База данных занята другой программой");
    case SQLITE_NOTADB:
        return QStringLiteral("Файл не является базой данных SQLite");
    case SQLITE_CORRUPT:
        return QStringLiteral("База данных повреждена");
    case SQLITE_NOMEM:
        return QStringLiteral("Не хватает памяти");
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
        if (system != 0)
            return systemReason(system);
        break;
    default:
        break;
    }
    return QStringLiteral("Ошибка SQLite: ") + QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
}

FILE *openFile(const QString &path, const char *mode)
{
#ifdef Q_OS_WIN
    const QString wide = QString::fromLatin1(mode);
    return _wfopen(reinterpret_cast<const wchar_t *>(path.utf16()), reinterpret_cast<const wchar_t *>(wide.utf16()));
#else
    return std::fopen(QFile::encodeName(path).constData(), mode);
#endif
}

// Creates an empty file; on failure *reason holds the system's reason.
bool createEmptyFile(const QString &path, QString *reason)
{
    errno = 0;
    FILE *file = openFile(path, "wb");
    if (!file) {
        *reason = systemReason(errno);
        return false;
    }
    if (std::fclose(file) != 0) {
        *reason = systemReason(errno);
        return false;
    }
    return true;
}

enum class CopySide { None, Source, Target };

// Copies a file's bytes into a new file; tells which side failed and why.
CopySide copyFile(const QString &from, const QString &to, QString *reason)
{
    errno = 0;
    FILE *source = openFile(from, "rb");
    if (!source) {
        *reason = systemReason(errno);
        return CopySide::Source;
    }
    FILE *target = openFile(to, "wb");
    if (!target) {
        *reason = systemReason(errno);
        std::fclose(source);
        return CopySide::Target;
    }
    CopySide failed = CopySide::None;
    char buffer[64 * 1024];
    for (;;) {
        const size_t n = std::fread(buffer, 1, sizeof buffer, source);
        if (n == 0) {
            if (std::ferror(source)) {
                failed = CopySide::Source;
                *reason = systemReason(errno);
            }
            break;
        }
        if (std::fwrite(buffer, 1, n, target) != n) {
            failed = CopySide::Target;
            *reason = systemReason(errno);
            break;
        }
    }
    std::fclose(source);
    if (std::fclose(target) != 0 && failed == CopySide::None) {
        failed = CopySide::Target;
        *reason = systemReason(errno);
    }
    return failed;
}

void removeWithCompanions(const QString &path)
{
    QFile::remove(path);
    for (const char *suffix : companionSuffixes)
        QFile::remove(path + QLatin1String(suffix));
}

// rename(2) replaces an existing target in one step; QFile::rename would not.
bool replaceFile(const QString &from, const QString &to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// The SQLite handle of the program's connection; null when it is not open.
sqlite3 *programHandle()
{
    return sqliteHandle(QSqlDatabase::database(QSqlDatabase::defaultConnection, false));
}

// Owns a connection of its own to a database file.
class Connection
{
public:
    Connection() = default;
    ~Connection() { sqlite3_close(db); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    int open(const QString &path)
    {
        return sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    }
    sqlite3 *handle() const { return db; }

private:
    sqlite3 *db = nullptr;
};

// One prepared statement, finalized on every way out.
class Statement
{
public:
    Statement(sqlite3 *db, const char *sql) { rc = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr); }
    ~Statement() { sqlite3_finalize(statement); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    bool prepared() const { return rc == SQLITE_OK; }
    int error() const { return rc; }
    void bind(int index, const char *text) { sqlite3_bind_text(statement, index, text, -1, SQLITE_TRANSIENT); }
    // True for a row; false at the end or on an error (error() tells).
    bool next()
    {
        rc = sqlite3_step(statement);
        if (rc == SQLITE_DONE)
            rc = SQLITE_OK;
        return rc == SQLITE_ROW;
    }
    QString text(int column) const
    {
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, column)));
    }
    int integer(int column) const { return sqlite3_column_int(statement, column); }
    bool isNull(int column) const { return sqlite3_column_type(statement, column) == SQLITE_NULL; }

private:
    sqlite3_stmt *statement = nullptr;
    int rc = SQLITE_OK;
};

bool hasTable(sqlite3 *db, const char *name, int *rc)
{
    Statement query(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE;");
    if (!query.prepared()) {
        *rc = query.error();
        return false;
    }
    query.bind(1, name);
    const bool found = query.next();
    *rc = query.error() == SQLITE_ROW ? SQLITE_OK : query.error();
    return found;
}

// The database's schema version from vxsys; "0.0.0.0" without the table or
// its row. False when vxsys is there but cannot be read.
bool schemaVersion(sqlite3 *db, QString *version)
{
    *version = QStringLiteral("0.0.0.0");
    int rc = SQLITE_OK;
    if (!hasTable(db, "vxsys", &rc))
        return rc == SQLITE_OK;
    // A version is a short dotted text; anything longer is cut before use.
    Statement query(db, "SELECT substr(CAST(DB_VERSION AS TEXT), 1, 64) FROM vxsys LIMIT 1;");
    if (!query.prepared())
        return false;
    if (query.next())
        *version = query.text(0).simplified();
    return query.error() == SQLITE_ROW || query.error() == SQLITE_OK;
}

QString listOf(const QStringList &names)
{
    return names.join(QStringLiteral(", "));
}

// Why the program cannot work on the database; empty when it can. The
// running database's version is compared when one is open.
QString refusal(sqlite3 *db)
{
    {
        Statement check(db, "PRAGMA quick_check(1);");
        if (!check.prepared())
            return sqliteReason(db, check.error());
        if (!check.next()) {
            qCDebug(velorixLog) << "quick_check failed:" << sqlite3_errmsg(db);
            return QStringLiteral("База данных в архиве повреждена");
        }
        if (check.text(0) != QLatin1String("ok")) {
            qCDebug(velorixLog) << "quick_check:" << check.text(0).left(500);
            return QStringLiteral("База данных в архиве повреждена");
        }
    }

    QStringList missingTables, problems;
    for (int i = 0; i < requiredTableCount; ++i) {
        const RequiredTable &table = requiredTable(i);
        int rc = SQLITE_OK;
        if (!hasTable(db, table.name, &rc)) {
            if (rc != SQLITE_OK)
                return sqliteReason(db, rc);
            missingTables << QLatin1String(table.name);
            continue;
        }
        Statement columns(db, "SELECT name, \"notnull\", dflt_value, pk FROM pragma_table_info(?1);");
        if (!columns.prepared())
            return sqliteReason(db, columns.error());
        columns.bind(1, table.name);
        QStringList missing = table.columns, unfilled;
        while (columns.next()) {
            const QString name = columns.text(0);
            bool known = false;
            for (int c = missing.size() - 1; c >= 0; --c) {
                if (missing.at(c).compare(name, Qt::CaseInsensitive) == 0) {
                    missing.removeAt(c);
                    known = true;
                }
            }
            // A column the program does not fill must take a value of its own.
            if (!known && !table.columns.contains(name, Qt::CaseInsensitive) && columns.integer(1) != 0
                && columns.isNull(2) && columns.integer(3) == 0)
                unfilled << name;
        }
        if (columns.error() != SQLITE_OK)
            return sqliteReason(db, columns.error());
        if (!missing.isEmpty())
            problems << QStringLiteral("в таблице ") + QLatin1String(table.name) + QStringLiteral(" нет столбцов ")
                    + listOf(missing);
        if (!unfilled.isEmpty())
            problems << QStringLiteral("в таблице ") + QLatin1String(table.name)
                    + QStringLiteral(" есть обязательные столбцы, которые программа не заполняет: ") + listOf(unfilled);
    }
    if (!missingTables.isEmpty())
        problems.prepend(QStringLiteral("нет таблиц ") + listOf(missingTables));
    if (!problems.isEmpty())
        return QStringLiteral("В архиве ") + problems.join(QStringLiteral("; "));

    QString version;
    if (!schemaVersion(db, &version))
        return QStringLiteral("Таблица vxsys архива не читается: ") + QString::fromUtf8(sqlite3_errmsg(db));
    if (sqlite3 *running = programHandle()) {
        QString current;
        if (!schemaVersion(running, &current))
            current = QStringLiteral("0.0.0.0");
        if (DataBaseUpdater::isVersionLess(current, version))
            return QStringLiteral("Архив сделан более новой версией программы: версия базы данных архива ") + version
                + QStringLiteral(", текущей базы данных ") + current;
    }
    return QString();
}

// Copies the whole database of from into the empty file at path and leaves
// that file in rollback-journal mode, with nothing beside it.
bool backupInto(sqlite3 *from, const QString &path, QString *reason)
{
    Connection to;
    int rc = to.open(path);
    if (rc == SQLITE_OK) {
        sqlite3_backup *backup = sqlite3_backup_init(to.handle(), "main", from, "main");
        if (!backup) {
            rc = sqlite3_errcode(to.handle());
        } else {
            // Another program writing the source holds it for a moment.
            for (int attempt = 0;; ++attempt) {
                rc = sqlite3_backup_step(backup, -1);
                if ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && attempt < 50) {
                    sqlite3_sleep(100);
                    continue;
                }
                break;
            }
            const int finished = sqlite3_backup_finish(backup);
            rc = rc == SQLITE_DONE ? finished : rc;
        }
    }
    // The pages carry the source's journal mode: a WAL source would give a
    // copy that wants a -wal of its own.
    if (rc == SQLITE_OK) {
        Statement mode(to.handle(), "PRAGMA journal_mode = DELETE;");
        if (!mode.prepared())
            rc = mode.error();
        else if (!mode.next())
            rc = mode.error() != SQLITE_OK ? mode.error() : SQLITE_ERROR;
        else if (mode.text(0) != QLatin1String("delete"))
            rc = SQLITE_ERROR;
    }
    if (rc != SQLITE_OK) {
        *reason = sqliteReason(to.handle(), rc);
        qCDebug(velorixLog) << "Database copy into" << path << "failed:" << sqlite3_errmsg(to.handle());
    }
    return rc == SQLITE_OK;
}

// A name beside target for the file being written, not taken yet.
QString tempNameBeside(const QString &target)
{
    for (int n = 0; n < 100; ++n) {
        const QString name = target + (n ? QStringLiteral(".%1.tmp").arg(n) : QStringLiteral(".tmp"));
        if (!QFileInfo::exists(name) && !QFileInfo(name).isSymLink())
            return name;
    }
    return QString();
}

DatabaseArchive::Outcome failure(DatabaseArchive::Result result, const QString &path, const QString &reason)
{
    DatabaseArchive::Outcome outcome;
    outcome.result = result;
    outcome.path = path;
    outcome.reason = reason;
    return outcome;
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

QString DatabaseArchive::databasePath()
{
    return programDir() + QStringLiteral("/docs.db");
}

QString DatabaseArchive::backupPath()
{
    return programDir() + QStringLiteral("/docs_backup.db");
}

QString DatabaseArchive::storagePath()
{
    return programDir() + QStringLiteral("/storage/");
}

DatabaseArchive::Outcome DatabaseArchive::save(const QString &target, bool replace)
{
    if (target.isEmpty())
        return failure(Cancelled, target, QString());
    if (isDatabaseFile(target))
        return failure(SaveFailed, target, QStringLiteral("Это файл базы данных программы, архив нужно сохранить под другим именем"));
    sqlite3 *source = programHandle();
    if (!source)
        return failure(SaveFailed, target, QStringLiteral("База данных программы не открыта"));
    if (!replace && (QFileInfo::exists(target) || QFileInfo(target).isSymLink()))
        return failure(SaveFailed, target, systemReason(EEXIST));

    const QString temp = tempNameBeside(target);
    QString reason;
    if (temp.isEmpty() || !createEmptyFile(temp, &reason)) {
        return failure(SaveFailed, target,
                       QStringLiteral("Не удалось записать в папку ") + nativeFolderOf(target) + QStringLiteral(": ")
                           + (temp.isEmpty() ? systemReason(EEXIST) : reason));
    }
    if (!backupInto(source, temp, &reason)) {
        removeWithCompanions(temp);
        return failure(SaveFailed, target, reason);
    }
    // QFile::rename never replaces a file; rename(2) does, in one step.
    errno = 0;
    const bool moved = replace ? replaceFile(temp, target) : QFile::rename(temp, target);
    if (!moved) {
        reason = replace ? systemReason(errno) : systemReason(EEXIST);
        removeWithCompanions(temp);
        return failure(SaveFailed, target, reason);
    }
    return Outcome();
}

DatabaseArchive::Outcome DatabaseArchive::restore(const QString &archive, const std::function<bool()> &confirm)
{
    if (archive.isEmpty())
        return failure(Cancelled, archive, QString());
    const QFileInfo info(archive);
    if (!info.exists())
        return failure(NotFound, archive, QStringLiteral("Файл не найден"));
    if (!info.isFile())
        return failure(NotFound, archive, QStringLiteral("Это папка, а не файл архива"));
    if (samePath(archive, databasePath()))
        return failure(NotFound, archive, QStringLiteral("Это база данных, с которой программа сейчас работает"));

    // 1. A copy of the archive, with the journal files beside it, in a folder
    //    of our own: SQLite may write while it reads them, the archive is
    //    never touched.
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/velorix-archive-XXXXXX"));
    if (!work.isValid())
        return failure(WriteFailed, QDir::toNativeSeparators(QDir::tempPath()), work.errorString());
    const QString copy = work.filePath(QStringLiteral("archive.db"));
    QString reason;
    switch (copyFile(archive, copy, &reason)) {
    case CopySide::None:
        break;
    case CopySide::Source:
        return failure(CopyFailed, archive, reason);
    case CopySide::Target:
        return failure(WriteFailed, QDir::toNativeSeparators(work.path()), reason);
    }
    for (const char *suffix : {"-wal", "-journal"}) {
        const QString companion = archive + QLatin1String(suffix);
        if (!QFileInfo(companion).isFile())
            continue;
        switch (copyFile(companion, copy + QLatin1String(suffix), &reason)) {
        case CopySide::None:
            break;
        case CopySide::Source:
            return failure(CopyFailed, companion, reason);
        case CopySide::Target:
            return failure(WriteFailed, QDir::toNativeSeparators(work.path()), reason);
        }
    }

    // 2. The check, then the replacement database in the program folder.
    Connection checked;
    int rc = checked.open(copy);
    if (rc != SQLITE_OK)
        return failure(NotFound, archive, sqliteReason(checked.handle(), rc));
    // The archive's schema is not ours: its views and triggers may not call
    // functions with side effects.
    sqlite3_exec(checked.handle(), "PRAGMA trusted_schema = OFF;", nullptr, nullptr, nullptr);
    reason = refusal(checked.handle());
    if (!reason.isEmpty())
        return failure(NotFound, archive, reason);
    if (confirm && !confirm())
        return failure(Cancelled, archive, QString());

    const QString folder = QDir::toNativeSeparators(programDir());
    const QString temp = programDir() + QLatin1Char('/') + QLatin1String(restoreTempName);
    removeWithCompanions(temp);
    if (!createEmptyFile(temp, &reason))
        return failure(WriteFailed, folder, reason);
    if (!backupInto(checked.handle(), temp, &reason)) {
        removeWithCompanions(temp);
        return failure(WriteFailed, folder, reason);
    }

    // 3. The current database is kept in storage, so no restore loses it.
    const QString db = databasePath();
    const QString backup = backupPath();
    const bool hadDatabase = QFileInfo::exists(db);
    QString kept;
    if (hadDatabase) {
        kept = freeStoragePath(QDateTime::currentDateTime());
        QDir().mkpath(storagePath());
        Outcome keep;
        if (kept.isEmpty()) {
            keep = failure(SaveFailed, storagePath(), QStringLiteral("В папке нет свободного имени для копии"));
        } else if (programHandle()) {
            keep = save(kept, false);
        } else if (copyFile(db, kept, &reason) != CopySide::None) {
            // docs.db that the program could not open is kept as it is.
            QFile::remove(kept);
            keep = failure(SaveFailed, kept, reason);
        }
        if (keep.result != Done) {
            removeWithCompanions(temp);
            return failure(SaveFailed, keep.path, keep.reason);
        }
    }

    // 4. Swap by renames: docs.db becomes docs_backup.db, the copy docs.db.
    dataBase.close();
    // A -wal or journal still there belongs to another program's connection:
    // beside the new file it would be read as part of it.
    if (QFileInfo::exists(db + QStringLiteral("-wal")) || QFileInfo::exists(db + QStringLiteral("-journal"))) {
        removeWithCompanions(temp);
        dataBase.open();
        return failure(ReplaceFailed, archive, QStringLiteral("База данных открыта другой программой"));
    }
    QFile::remove(db + QStringLiteral("-shm"));
    if (hadDatabase && !replaceFile(db, backup)) {
        reason = systemReason(errno);
        removeWithCompanions(temp);
        dataBase.open();
        return failure(ReplaceFailed, archive, QStringLiteral("docs.db не переименовывается в docs_backup.db: ") + reason);
    }
    if (!replaceFile(temp, db)) {
        reason = systemReason(errno);
        if (hadDatabase)
            replaceFile(backup, db);
        removeWithCompanions(temp);
        dataBase.open();
        return failure(ReplaceFailed, archive, QStringLiteral("копия не переименовывается в docs.db: ") + reason);
    }
    if (!dataBase.open()) {
        dataBase.close();
        if (hadDatabase)
            replaceFile(backup, db);
        dataBase.open();
        return failure(ReplaceFailed, archive, QStringLiteral("восстановленная база данных не открывается"));
    }
    Outcome outcome;
    outcome.path = archive;
    outcome.kept = kept;
    return outcome;
}
