#include "app/databasearchive.h"

#include "app/databaseupdater.h"
#include "app/fileidentity.h"
#include "app/filelock.h"
#include "app/globals.h"
#include "app/programfolder.h"
#include "app/regularfile.h"
#include "app/sqlerrortext.h"
#include "app/sqlitehandle.h"
#include "app/systemreason.h"
#include "app/logging.h"
#include "blanks/blankstore.h"
#include "documents/docstore.h"
#include "documents/formstore.h"
#include "documents/liststore.h"
#include "exchange/exportstore.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSqlDatabase>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

const char *const restoreTempName = "docs_restore.tmp";
// Held while a save or restore writes files of the program folder.
const char *const lockName = "velorix-archive.lock";
const char *const workPrefix = "velorix-archive-";
// The files SQLite may keep beside a database.
const char *const companionSuffixes[] = {"-journal", "-wal", "-shm"};

std::function<void(const char *)> &stepHook()
{
    static std::function<void(const char *)> hook;
    return hook;
}

void step(const char *name)
{
    if (stepHook())
        stepHook()(name);
}

// The columns the program reads and writes, as its stores name them;
// archives may hold more.
using RequiredTable = TableSchema;

const RequiredTable &requiredTable(int i)
{
    static const RequiredTable *const tables[] = {&DocStore::schema(), &FormStore::schema(), &ListStore::schema(),
                                                  &BlankStore::schema(), &ExportStore::schema()};
    return *tables[i];
}
const int requiredTableCount = 5;

bool samePath(const QString &a, const QString &b)
{
    const QFileInfo fa(a), fb(b);
    const QString ca = fa.exists() ? fa.canonicalFilePath() : QDir::cleanPath(fa.absoluteFilePath());
    const QString cb = fb.exists() ? fb.canonicalFilePath() : QDir::cleanPath(fb.absoluteFilePath());
    return ca == cb;
}

#ifdef Q_OS_WIN
const Qt::CaseSensitivity fileNameCase = Qt::CaseInsensitive;
#else
const Qt::CaseSensitivity fileNameCase = Qt::CaseSensitive;
#endif

enum class OwnFile { None, Database, Companion };

// The n-th name for a file being written in place of target: target.tmp,
// then target.1.tmp and on.
QString tempName(const QString &target, int n)
{
    return target + (n ? QStringLiteral(".%1.tmp").arg(n) : QStringLiteral(".tmp"));
}

// Whether target is (or, for a name not yet there, would be) one of the
// program folder's database files, or a file SQLite or the restore keeps
// beside them; compared through the real folders.
OwnFile ownFile(const QString &target)
{
    const QFileInfo info(target);
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    const QString ownFolder = QFileInfo(programDir()).canonicalFilePath();
    const bool inOwnFolder = !folder.isEmpty() && folder.compare(ownFolder, fileNameCase) == 0;
    const QString name = info.fileName();
    for (const char *database : {"docs.db", "docs_backup.db"}) {
        const QString base = QLatin1String(database);
        if ((inOwnFolder && name.compare(base, fileNameCase) == 0)
            || samePath(target, appPath(base)))
            return OwnFile::Database;
        if (!inOwnFolder)
            continue;
        for (const char *suffix : companionSuffixes) {
            if (name.compare(base + QLatin1String(suffix), fileNameCase) == 0)
                return OwnFile::Companion;
        }
        if (name.compare(tempName(base, 0), fileNameCase) == 0)
            return OwnFile::Companion;
    }
    if (inOwnFolder
        && (name.compare(QLatin1String(lockName), fileNameCase) == 0
            || name.startsWith(QLatin1String(restoreTempName), fileNameCase)))
        return OwnFile::Companion;
    return OwnFile::None;
}

QString nativeFolderOf(const QString &path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absolutePath());
}

// The reason for a failed SQLite call, the system's own where it has one.
QString sqliteReason(sqlite3 *db, int rc)
{
#ifdef Q_OS_WIN
    const int system = 0; // a Windows error code, not an errno value
#else
    const int system = db ? sqlite3_system_errno(db) : 0;
#endif
    qCDebug(velorixLog) << "SQLite:" << (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    const SqliteReason *known = sqliteReasonOf(rc);
    if (!known)
        return QStringLiteral("Ошибка SQLite, код ") + QString::number(rc);
    if (known->systemFirst && system != 0)
        return systemReason(system);
    return known->otherFile ? QString::fromUtf8(known->otherFile) : systemReason(known->systemError);
}

// The reason for a failed call on the program's own database, as the
// program's windows give it.
QString ownDatabaseReason(sqlite3 *running, int rc)
{
    const SqliteReason *known = sqliteReasonOf(rc);
    return known && known->ownDatabase ? QString::fromUtf8(known->ownDatabase) : sqliteReason(running, rc);
}

FILE *openFile(const QString &path, const char *mode)
{
#ifdef Q_OS_WIN
    const QString wide = QString::fromLatin1(mode);
    return _wfopen(reinterpret_cast<const wchar_t *>(path.utf16()), reinterpret_cast<const wchar_t *>(wide.utf16()));
#else
    if (mode[0] != 'r')
        return std::fopen(QFile::encodeName(path).constData(), mode);
    // A FIFO put in the archive's place after its check must not block.
    PathKind kind;
    const int fd = openRegularDescriptor(path, &kind);
    if (fd < 0) {
        if (kind != PathKind::Regular)
            errno = EINVAL;
        return nullptr;
    }
    FILE *file = ::fdopen(fd, mode);
    if (!file)
        ::close(fd);
    return file;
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

// Copies a file's bytes, the first limit of them when limit is not negative,
// into a new file; tells which side failed and why.
CopySide copyFile(const QString &from, const QString &to, QString *reason, qint64 limit = -1)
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
    for (qint64 left = limit; left != 0;) {
        const size_t n = std::fread(buffer, 1, left < 0 ? sizeof buffer : size_t(qMin<qint64>(left, sizeof buffer)), source);
        if (left > 0)
            left -= qint64(n);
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

// What SQLite keeps beside the database file at path.
void removeCompanions(const QString &path)
{
    for (const char *suffix : companionSuffixes)
        QFile::remove(path + QLatin1String(suffix));
}

void removeWithCompanions(const QString &path)
{
    QFile::remove(path);
    removeCompanions(path);
}

// Replaces an existing target in one step; QFile::rename would not.
bool replaceFile(const QString &from, const QString &to)
{
#ifdef Q_OS_WIN
    const QString nativeFrom = QDir::toNativeSeparators(from), nativeTo = QDir::toNativeSeparators(to);
    if (MoveFileExW(reinterpret_cast<const wchar_t *>(nativeFrom.utf16()),
                    reinterpret_cast<const wchar_t *>(nativeTo.utf16()),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EBUSY;
    return false;
#else
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#endif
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
    Statement(sqlite3 *db, const QString &sql) : Statement(db, sql.toUtf8().constData()) {}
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
    sqlite3_stmt *raw() const { return statement; }

private:
    sqlite3_stmt *statement = nullptr;
    int rc = SQLITE_OK;
};

QString quoted(const QString &name)
{
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

// Runs statements without results; false with the code in *rc.
bool run(sqlite3 *db, const QString &sql, int *rc)
{
    *rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
    if (*rc != SQLITE_OK)
        *rc = sqlite3_extended_errcode(db);
    return *rc == SQLITE_OK;
}

enum class TableKind { Missing, Plain, View, Virtual };

// What the object of this name in the schema ("main", "archive") is, told by
// SQLite itself: the schema text may hide it (two spaces, a comment).
// *withoutRowid tells a table that has no rowid.
TableKind tableKind(sqlite3 *db, const char *schema, const QString &name, int *rc, bool *withoutRowid = nullptr)
{
    Statement query(db, "SELECT type, wr FROM pragma_table_list(?1) WHERE schema = ?2;");
    if (!query.prepared()) {
        *rc = query.error();
        return TableKind::Missing;
    }
    query.bind(1, name.toUtf8().constData());
    query.bind(2, schema);
    TableKind kind = TableKind::Missing;
    if (query.next()) {
        const QString type = query.text(0);
        if (type == QLatin1String("view"))
            kind = TableKind::View;
        else if (type == QLatin1String("table") || type == QLatin1String("shadow"))
            kind = TableKind::Plain;
        else
            kind = TableKind::Virtual;
        if (withoutRowid)
            *withoutRowid = query.integer(1) != 0;
    }
    *rc = query.error() == SQLITE_ROW ? SQLITE_OK : query.error();
    return kind;
}

bool hasTable(sqlite3 *db, const char *name, int *rc)
{
    return tableKind(db, "main", QLatin1String(name), rc) == TableKind::Plain;
}

// The ordinary columns of a table: neither hidden nor generated.
QStringList columnsOf(sqlite3 *db, const char *schema, const QString &table, int *rc)
{
    Statement query(db, "SELECT name, hidden FROM pragma_table_xinfo(?1, ?2);");
    QStringList names;
    if (!query.prepared()) {
        *rc = query.error();
        return names;
    }
    query.bind(1, table.toUtf8().constData());
    query.bind(2, schema);
    while (query.next()) {
        if (query.integer(1) == 0)
            names << query.text(0);
    }
    *rc = query.error();
    return names;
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

// From this ID or AUTOINCREMENT counter on the register has no room to grow:
// SQLite refuses every new row once a counter reaches 2^63 - 1, and no
// register comes near half of that, so only a damaged or crafted archive
// holds one.
const qint64 noRoomId = Q_INT64_C(4611686018427387904);

QString noRoomReason()
{
    return QStringLiteral(": с ним в базу данных нельзя будет добавлять записи");
}

// The archive's IDs and counters that leave no room, as reasons; false
// with the code in *rc when they cannot be read.
bool roomProblems(sqlite3 *db, const QStringList &tables, QStringList *problems, int *rc)
{
    for (const QString &table : tables) {
        Statement largest(db, QStringLiteral("SELECT max(CAST(ID AS INTEGER)) FROM main.") + quoted(table)
                                  + QLatin1Char(';'));
        if (!largest.prepared() || !largest.next()) {
            *rc = largest.error();
            return false;
        }
        const qint64 id = sqlite3_column_int64(largest.raw(), 0);
        if (id >= noRoomId)
            problems->append(QStringLiteral("в таблице ") + table + QStringLiteral(" слишком большой номер записи ")
                             + QString::number(id) + noRoomReason());
    }
    if (tableKind(db, "main", QStringLiteral("sqlite_sequence"), rc) != TableKind::Plain)
        return *rc == SQLITE_OK;
    Statement counters(db, "SELECT name, seq FROM main.sqlite_sequence WHERE typeof(seq) = 'integer' AND seq >= ?1;");
    if (!counters.prepared()) {
        *rc = counters.error();
        return false;
    }
    sqlite3_bind_int64(counters.raw(), 1, noRoomId);
    while (counters.next()) {
        const QString name = counters.text(0);
        if (tables.contains(name, Qt::CaseInsensitive))
            problems->append(QStringLiteral("счётчик номеров таблицы ") + name + QStringLiteral(" слишком велик (")
                             + QString::number(sqlite3_column_int64(counters.raw(), 1)) + QLatin1Char(')')
                             + noRoomReason());
    }
    *rc = counters.error();
    return *rc == SQLITE_OK;
}

QString listOf(const QStringList &names)
{
    return names.join(QStringLiteral(", "));
}

// Why the program cannot work on the database; empty when it can. The
// running database's version, empty when none is open, is compared.
QString refusal(sqlite3 *db, const QString &current)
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

    QStringList missingTables, problems, numbered;
    for (int i = 0; i < requiredTableCount; ++i) {
        const RequiredTable &table = requiredTable(i);
        int rc = SQLITE_OK;
        const TableKind kind = tableKind(db, "main", QLatin1String(table.name), &rc);
        if (rc != SQLITE_OK)
            return sqliteReason(db, rc);
        if (kind == TableKind::Missing) {
            missingTables << QLatin1String(table.name);
            continue;
        }
        // Reading a view or a virtual table would run the archive's own code.
        if (kind != TableKind::Plain) {
            problems << QLatin1String(table.name) + QStringLiteral(" не обычная таблица, а ")
                    + (kind == TableKind::View ? QStringLiteral("представление") : QStringLiteral("виртуальная таблица"));
            continue;
        }
        // One read of the columns: hidden 0 is an ordinary column, 2 and 3
        // generated ones (1, hidden in a virtual table, was refused above).
        Statement columns(db, "SELECT name, \"notnull\", dflt_value, pk, hidden FROM pragma_table_xinfo(?1, 'main');");
        if (!columns.prepared())
            return sqliteReason(db, columns.error());
        columns.bind(1, table.name);
        QStringList missing = table.columns, unfilled, generated;
        while (columns.next()) {
            const QString name = columns.text(0);
            const int hidden = columns.integer(4);
            if (hidden >= 2) {
                if (table.columns.contains(name, Qt::CaseInsensitive))
                    generated << name;
                continue;
            }
            if (hidden != 0)
                continue;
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
        if (!generated.isEmpty())
            problems << QStringLiteral("в таблице ") + QLatin1String(table.name)
                    + QStringLiteral(" вычисляемые столбцы ") + listOf(generated);
        if (!missing.isEmpty())
            problems << QStringLiteral("в таблице ") + QLatin1String(table.name) + QStringLiteral(" нет столбцов ")
                    + listOf(missing);
        if (!unfilled.isEmpty())
            problems << QStringLiteral("в таблице ") + QLatin1String(table.name)
                    + QStringLiteral(" есть обязательные столбцы, которые программа не заполняет: ") + listOf(unfilled);
        const QString id = QStringLiteral("ID");
        if (!missing.contains(id, Qt::CaseInsensitive) && !generated.contains(id, Qt::CaseInsensitive))
            numbered << QLatin1String(table.name);
    }
    {
        int rc = SQLITE_OK;
        if (!roomProblems(db, numbered, &problems, &rc))
            return sqliteReason(db, rc);
    }
    if (!missingTables.isEmpty())
        problems.prepend(QStringLiteral("нет таблиц ") + listOf(missingTables));
    if (!problems.isEmpty())
        return QStringLiteral("В архиве ") + problems.join(QStringLiteral("; "));

    QString version;
    if (!schemaVersion(db, &version))
        return QStringLiteral("Таблица vxsys архива не читается: ") + QString::fromUtf8(sqlite3_errmsg(db));
    if (!current.isEmpty() && DataBaseUpdater::isVersionLess(current, version))
        return QStringLiteral("Архив сделан более новой версией программы: версия базы данных архива ") + version
            + QStringLiteral(", текущей базы данных ") + current;
    return QString();
}

// For the question: what a restore of an archive made before a schema update
// of the running database (its version ours, empty when none is open) keeps
// and what it takes from the archive.
QString olderNote(sqlite3 *archive, const QString &ours)
{
    QString theirs;
    if (ours.isEmpty() || !schemaVersion(archive, &theirs) || !DataBaseUpdater::isVersionLess(theirs, ours))
        return QString();
    return QStringLiteral("\n\nАрхив сделан до обновления базы данных: версия базы данных архива ") + theirs
        + QStringLiteral(", текущей базы данных ") + ours
        + QStringLiteral(". Таблицы, столбцы и версия останутся от текущей базы данных, а записи, которые обновление "
                         "добавило или изменило (списки значений, поля форм), будут такими, как в архиве.");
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
            // Another program writing the source holds it for a moment: the
            // source connection's own wait for locks is the one wait.
            rc = sqlite3_backup_step(backup, -1);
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
        // Only the source, the program's database, is ever locked by another program.
        const int primary = rc & 0xff;
        *reason = primary == SQLITE_BUSY || primary == SQLITE_LOCKED ? ownDatabaseReason(from, rc)
                                                                    : sqliteReason(to.handle(), rc);
        qCDebug(velorixLog) << "Database copy into" << path << "failed:" << sqlite3_errmsg(to.handle());
    }
    return rc == SQLITE_OK;
}

// A name beside target for the file being written, not taken yet.
QString tempNameBeside(const QString &target)
{
    for (int n = 0; n < 100; ++n) {
        const QString name = tempName(target, n);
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

quint32 bigEndian32(const uchar *p)
{
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

// SQLite's WAL checksum over whole 8-byte groups, continuing from sum.
void walChecksum(bool bigEndianWords, const uchar *data, int size, quint32 sum[2])
{
    const auto word = [bigEndianWords](const uchar *p) {
        return bigEndianWords ? bigEndian32(p)
                              : (quint32(p[3]) << 24) | (quint32(p[2]) << 16) | (quint32(p[1]) << 8) | quint32(p[0]);
    };
    for (int i = 0; i + 8 <= size; i += 8) {
        const quint32 x0 = word(data + i), x1 = word(data + i + 4);
        sum[0] += x0 + sum[1];
        sum[1] += x1 + sum[0];
    }
}

enum class WalFit { Empty, Belongs, Foreign };

// Whether the -wal at wal holds transactions of the database file at path:
// SQLite itself applies any -wal it finds beside a database. A log whose
// header or first frame fails its checksum holds nothing SQLite would read.
// One that SQLite would read belongs only when the database is in WAL mode,
// the page sizes agree, and, when the log holds page 1, the change counter
// written there is the file's or the next.
WalFit walFit(const QString &path, const QString &wal)
{
    QFile database(path), log(wal);
    if (!database.open(QIODevice::ReadOnly) || !log.open(QIODevice::ReadOnly))
        return WalFit::Foreign;
    const QByteArray header = database.read(100);
    const QByteArray walHeader = log.read(32);
    if (walHeader.size() < 32)
        return WalFit::Empty;
    const auto *h = reinterpret_cast<const uchar *>(walHeader.constData());
    const quint32 magic = bigEndian32(h);
    if ((magic & 0xfffffffe) != 0x377f0682 || bigEndian32(h + 4) != 3007000)
        return WalFit::Empty;
    const bool bigEndianWords = magic & 1;
    quint32 sum[2] = {0, 0};
    walChecksum(bigEndianWords, h, 24, sum);
    if (sum[0] != bigEndian32(h + 24) || sum[1] != bigEndian32(h + 28))
        return WalFit::Empty;
    const quint32 pageSize = bigEndian32(h + 8);
    if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0)
        return WalFit::Empty;

    // Frames up to the last commit that SQLite would take in: whether they
    // hold page 1, and whether with a counter that fits the file's.
    const quint32 fileCounter = header.size() >= 28 ? bigEndian32(reinterpret_cast<const uchar *>(header.constData()) + 24) : 0;
    bool committed = false;
    bool pageOne = false, pageOneFits = false;         // up to the last commit
    bool pendingOne = false, pendingOneFits = false;   // since it
    QByteArray frame;
    for (;;) {
        frame = log.read(24 + pageSize);
        if (frame.size() != int(24 + pageSize))
            break;
        const auto *f = reinterpret_cast<const uchar *>(frame.constData());
        if (bigEndian32(f + 8) != bigEndian32(h + 16) || bigEndian32(f + 12) != bigEndian32(h + 20))
            break;
        walChecksum(bigEndianWords, f, 8, sum);
        walChecksum(bigEndianWords, f + 24, int(pageSize), sum);
        if (sum[0] != bigEndian32(f + 16) || sum[1] != bigEndian32(f + 20))
            break;
        if (bigEndian32(f) == 1) {
            // A writer stamps page 1 with the counter it read from the file,
            // or one more; a checkpoint copies such a page into the file.
            const quint32 logged = bigEndian32(f + 24 + 24);
            pendingOne = true;
            pendingOneFits = pendingOneFits || logged == fileCounter || logged == fileCounter + 1;
        }
        if (bigEndian32(f + 4) != 0) {
            committed = true;
            pageOne = pageOne || pendingOne;
            pageOneFits = pageOneFits || pendingOneFits;
            pendingOne = pendingOneFits = false;
        }
    }
    if (!committed)
        return WalFit::Empty;

    if (header.size() < 100 || !header.startsWith(QByteArrayLiteral("SQLite format 3")))
        return WalFit::Foreign;
    const auto *d = reinterpret_cast<const uchar *>(header.constData());
    // A database in rollback-journal mode never had this log.
    if (d[18] != 2 || d[19] != 2)
        return WalFit::Foreign;
    const quint32 filePageSize = ((quint32(d[16]) << 8) | d[17]) == 1 ? 65536 : ((quint32(d[16]) << 8) | d[17]);
    if (filePageSize != pageSize)
        return WalFit::Foreign;
    return !pageOne || pageOneFits ? WalFit::Belongs : WalFit::Foreign;
}

enum class Build { Done, Refused, WriteFailed };

// The failure of a write to the new database, with SQLite's reason.
Build writeFailed(sqlite3 *db, int rc, QString *reason)
{
    *reason = sqliteReason(db, rc);
    return Build::WriteFailed;
}

// The archive copy attached to the new database as "archive", and the
// transaction of the build begun.
bool attachArchive(sqlite3 *db, const QString &archive, int *rc)
{
    run(db, QStringLiteral("PRAGMA trusted_schema = OFF;"), rc);
    {
        Statement attach(db, "ATTACH DATABASE ?1 AS archive;");
        attach.bind(1, archive.toUtf8().constData());
        if (!attach.prepared() || (attach.next(), attach.error() != SQLITE_OK)) {
            *rc = attach.error();
            return false;
        }
    }
    return run(db, QStringLiteral("BEGIN;"), rc);
}

// The schema of the program's database with its user_version, or the shipped
// schema when none is open.
Build createSchema(sqlite3 *db, sqlite3 *running, QString *reason)
{
    int rc = SQLITE_OK;
    if (!running) {
        QFile shipped(QStringLiteral(":/schema.sql"));
        if (!shipped.open(QIODevice::ReadOnly) || !run(db, QString::fromUtf8(shipped.readAll()), &rc)) {
            *reason = QStringLiteral("Не удалось создать таблицы базы данных программы");
            return Build::WriteFailed;
        }
        return Build::Done;
    }
    Statement schema(running,
                     "SELECT type, sql FROM sqlite_master WHERE sql IS NOT NULL AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
                     "ORDER BY CASE type WHEN 'table' THEN 0 WHEN 'index' THEN 1 ELSE 2 END, rowid;");
    if (!schema.prepared())
        return writeFailed(running, schema.error(), reason);
    while (schema.next()) {
        // A virtual table made its shadow tables itself.
        if (!run(db, schema.text(1), &rc)) {
            if (schema.text(0) == QLatin1String("table") && (rc & 0xff) == SQLITE_ERROR
                && QString::fromUtf8(sqlite3_errmsg(db)).contains(QLatin1String("already exists")))
                continue;
            return writeFailed(db, rc, reason);
        }
    }
    if (schema.error() != SQLITE_OK)
        return writeFailed(running, schema.error(), reason);
    Statement version(running, "PRAGMA user_version;");
    if (version.next())
        run(db, QStringLiteral("PRAGMA main.user_version = %1;").arg(version.integer(0)), &rc);
    return Build::Done;
}

QString quotedList(const QStringList &names)
{
    QStringList list;
    for (const QString &name : names)
        list << quoted(name);
    return list.join(QStringLiteral(", "));
}

// The rows of the running database's table, copied as they are.
Build copyRunningRows(sqlite3 *db, sqlite3 *running, const QString &table, const QStringList &ours, QString *reason)
{
    const QString names = quotedList(ours);
    Statement from(running, QStringLiteral("SELECT ") + names + QStringLiteral(" FROM ") + quoted(table) + QLatin1Char(';'));
    QStringList marks;
    for (int c = 1; c <= ours.size(); ++c)
        marks << QStringLiteral("?%1").arg(c);
    Statement into(db, QStringLiteral("INSERT INTO main.") + quoted(table) + QStringLiteral(" (") + names
                           + QStringLiteral(") VALUES (") + marks.join(QStringLiteral(", ")) + QStringLiteral(");"));
    if (!from.prepared())
        return writeFailed(running, from.error(), reason);
    if (!into.prepared())
        return writeFailed(db, into.error(), reason);
    while (from.next()) {
        for (int c = 0; c < ours.size(); ++c)
            sqlite3_bind_value(into.raw(), c + 1, sqlite3_column_value(from.raw(), c));
        into.next();
        if (into.error() != SQLITE_OK)
            return writeFailed(db, into.error(), reason);
        sqlite3_reset(into.raw());
    }
    // A read that fails midway ends the loop as the last row does.
    if (from.error() != SQLITE_OK)
        return writeFailed(running, from.error(), reason);
    return Build::Done;
}

// The rows of the archive's table, in the columns both have; in the order
// of their rowid where the table has one.
Build copyArchiveRows(sqlite3 *db, const QString &table, bool withoutRowid, const QStringList &ours, QString *reason)
{
    int rc = SQLITE_OK;
    const QStringList theirs = columnsOf(db, "archive", table, &rc);
    if (rc != SQLITE_OK)
        return writeFailed(db, rc, reason);
    QStringList common;
    for (const QString &column : ours) {
        if (theirs.contains(column, Qt::CaseInsensitive))
            common << column;
    }
    if (common.isEmpty())
        return Build::Done;
    const QString columns = quotedList(common);
    if (!run(db, QStringLiteral("INSERT INTO main.") + quoted(table) + QStringLiteral(" (") + columns + QStringLiteral(") SELECT ")
                     + columns + QStringLiteral(" FROM archive.") + quoted(table)
                     + (withoutRowid ? QStringLiteral(";") : QStringLiteral(" ORDER BY rowid;")),
             &rc)) {
        if ((rc & 0xff) == SQLITE_FULL || (rc & 0xff) == SQLITE_IOERR || (rc & 0xff) == SQLITE_READONLY
            || (rc & 0xff) == SQLITE_CANTOPEN)
            return writeFailed(db, rc, reason);
        qCDebug(velorixLog) << "Rows of" << table << "not copied:" << sqlite3_errmsg(db);
        *reason = QStringLiteral("Строки таблицы ") + table
            + QStringLiteral(" архива не переносятся в базу данных программы: ") + sqliteReason(db, rc);
        return Build::Refused;
    }
    step("copying");
    return Build::Done;
}

// The rows of one table of the new database. The version belongs to the
// schema, which is the running one; so do the rows of a table that a schema
// update made after the archive.
Build fillTable(sqlite3 *db, sqlite3 *running, const QString &table, QString *reason)
{
    int rc = SQLITE_OK;
    const QStringList ours = columnsOf(db, "main", table, &rc);
    if (rc != SQLITE_OK)
        return writeFailed(db, rc, reason);
    bool withoutRowid = false;
    const TableKind kind = tableKind(db, "archive", table, &rc, &withoutRowid);
    if (rc != SQLITE_OK)
        return writeFailed(db, rc, reason);
    if (running && (table.compare(QLatin1String("vxsys"), Qt::CaseInsensitive) == 0 || kind == TableKind::Missing))
        return copyRunningRows(db, running, table, ours, reason);
    if (kind == TableKind::Missing)
        return Build::Done;
    if (kind != TableKind::Plain) {
        *reason = QStringLiteral("В архиве ") + table + QStringLiteral(" не обычная таблица");
        return Build::Refused;
    }
    return copyArchiveRows(db, table, withoutRowid, ours, reason);
}

Build fillTables(sqlite3 *db, sqlite3 *running, QString *reason)
{
    QStringList tables;
    {
        Statement list(db, "SELECT m.name FROM main.sqlite_master m JOIN pragma_table_list t ON t.schema = 'main' "
                           "AND t.name = m.name AND t.type IN ('table', 'shadow') WHERE m.type = 'table' "
                           "AND m.name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY m.rowid;");
        while (list.next())
            tables << list.text(0);
        if (list.error() != SQLITE_OK)
            return writeFailed(db, list.error(), reason);
    }
    for (const QString &table : tables) {
        const Build built = fillTable(db, running, table, reason);
        if (built != Build::Done)
            return built;
    }
    return Build::Done;
}

// Numbers the archive has handed out already are not given again; its
// counters keep their order.
bool keepSequences(sqlite3 *db, int *rc)
{
    return tableKind(db, "archive", QStringLiteral("sqlite_sequence"), rc) != TableKind::Plain
        || tableKind(db, "main", QStringLiteral("sqlite_sequence"), rc) != TableKind::Plain
        || run(db, QStringLiteral(
               "CREATE TEMP TABLE copied AS SELECT name, seq FROM main.sqlite_sequence WHERE seq > 0;"
               "DELETE FROM main.sqlite_sequence;"
               "INSERT INTO main.sqlite_sequence (name, seq) "
               "SELECT m.name, max(a.seq, coalesce((SELECT c.seq FROM temp.copied c WHERE c.name = m.name), 0)) "
               "FROM archive.sqlite_sequence a JOIN main.sqlite_master m ON m.name = a.name COLLATE NOCASE "
               "WHERE m.type = 'table' AND m.sql LIKE '%AUTOINCREMENT%' AND typeof(a.seq) = 'integer' "
               "AND a.seq >= 0 AND a.seq < %1 "
               "AND a.rowid = (SELECT min(b.rowid) FROM archive.sqlite_sequence b WHERE b.name = a.name COLLATE NOCASE) "
               "ORDER BY a.rowid;"
               "INSERT INTO main.sqlite_sequence (name, seq) SELECT name, seq FROM temp.copied "
               "WHERE name NOT IN (SELECT name FROM main.sqlite_sequence);"
               "DROP TABLE temp.copied;").arg(noRoomId),
               rc);
}

// Builds the database in the empty file at path: the schema of the program's
// database (the shipped one when none is open) with its version rows, then
// the rows of the archive copy, column by column, in one transaction.
Build buildDatabase(sqlite3 *running, const QString &archive, const QString &path, QString *reason)
{
    Connection to;
    int rc = to.open(path);
    sqlite3 *db = to.handle();
    if (rc != SQLITE_OK || !attachArchive(db, archive, &rc))
        return writeFailed(db, rc, reason);
    Build built = createSchema(db, running, reason);
    if (built == Build::Done)
        built = fillTables(db, running, reason);
    if (built != Build::Done)
        return built;
    if (!keepSequences(db, &rc) || !run(db, QStringLiteral("COMMIT;"), &rc)
        || !run(db, QStringLiteral("DETACH DATABASE archive;"), &rc))
        return writeFailed(db, rc, reason);
    return Build::Done;
}

// Whether the file at path is a database the program can start on.
bool isComplete(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return false;
    Connection connection;
    if (connection.open(path) != SQLITE_OK)
        return false;
    {
        Statement check(connection.handle(), "PRAGMA quick_check(1);");
        if (!check.next() || check.text(0) != QLatin1String("ok"))
            return false;
    }
    for (int i = 0; i < requiredTableCount; ++i) {
        int rc = SQLITE_OK;
        if (!hasTable(connection.handle(), requiredTable(i).name, &rc))
            return false;
    }
    return true;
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

// Work folders of restores whose process is gone.
void removeStaleWorkFolders()
{
    const QDir temp(QDir::tempPath());
    for (const QString &name : temp.entryList({QLatin1String(workPrefix) + QLatin1Char('*')}, QDir::Dirs | QDir::Hidden)) {
        const QString folder = temp.filePath(name);
        if (QFileInfo(folder).isSymLink())
            continue;
        const FileLock owner(folder + QStringLiteral("/lock"));
        if (owner.state() == FileLock::Held)
            QDir(folder).removeRecursively();
    }
}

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

void removeTempFilesOf(const QString &folder, const QStringList &patterns)
{
    const QDir dir(folder);
    for (const QString &name : dir.entryList(patterns, QDir::Files | QDir::Hidden | QDir::System))
        QFile::remove(dir.filePath(name));
}

// Renames the finished file temp over to; what SQLite kept beside the file
// it replaces goes first, since it would be read as part of the new one.
bool putInPlace(const QString &temp, const QString &to, QString *reason)
{
    removeCompanions(to);
    if (replaceFile(temp, to))
        return true;
    *reason = systemReason(errno);
    QFile::remove(temp);
    return false;
}

// Gives the file at from the name to as well (a hard link), through a
// temporary name; false where the file system has no links.
bool linkInto(const QString &from, const QString &to)
{
    const QString temp = tempName(to, 0);
    removeWithCompanions(temp);
#ifdef Q_OS_WIN
    const QString nativeFrom = QDir::toNativeSeparators(from), nativeTemp = QDir::toNativeSeparators(temp);
    if (!CreateHardLinkW(reinterpret_cast<const wchar_t *>(nativeTemp.utf16()),
                         reinterpret_cast<const wchar_t *>(nativeFrom.utf16()), nullptr))
        return false;
#else
    if (::link(QFile::encodeName(from).constData(), QFile::encodeName(temp).constData()) != 0)
        return false;
#endif
    QString reason;
    return putInPlace(temp, to, &reason);
}

// Copies the file at from into a new file to through a temporary file beside it.
bool copyInto(const QString &from, const QString &to, QString *reason)
{
    const QString temp = tempName(to, 0);
    removeWithCompanions(temp);
    if (copyFile(from, temp, reason) != CopySide::None) {
        QFile::remove(temp);
        return false;
    }
    return putInPlace(temp, to, reason);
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

// Removes the temporary files an earlier save to target left beside it.
void removeTempFilesBeside(const QString &target)
{
    for (int n = 0; n < 100; ++n) {
        const QString name = tempName(target, n);
        if (QFileInfo(name).isFile() && !QFileInfo(name).isSymLink())
            QFile::remove(name);
    }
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
    stepHook() = hook;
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

// The size of the database file at path by its header, page count times
// page size, when the header's count is valid (its change counter agrees);
// -1 otherwise, when SQLite takes the file's own size.
qint64 sizeByHeader(const QString &path)
{
    QFile file(path);
    if (!openRegularFile(file, QStringLiteral("файл архива")))
        return -1;
    const QByteArray header = file.read(100);
    if (header.size() < 100 || !header.startsWith(QByteArrayLiteral("SQLite format 3")))
        return -1;
    const auto *h = reinterpret_cast<const uchar *>(header.constData());
    const quint32 field = (quint32(h[16]) << 8) | h[17];
    const quint32 pageSize = field == 1 ? 65536 : field;
    const quint32 pages = bigEndian32(h + 28);
    if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0 || pages == 0 || bigEndian32(h + 24) != bigEndian32(h + 92))
        return -1;
    return qint64(pages) * pageSize;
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
