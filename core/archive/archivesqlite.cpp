#include "core/archive/archivesqlite.h"

#include "core/base/logging.h"
#include "core/base/sqlerrortext.h"
#include "core/base/sqlitehandle.h"
#include "core/base/systemreason.h"

#include <QDebug>
#include <QSqlDatabase>

namespace Archive {

namespace {

// The whole database of from copied page by page into to.
int copyPages(sqlite3 *from, sqlite3 *to)
{
    // A failed init leaves its error on the destination connection, so the code is read from
    // there.
    sqlite3_backup *backup = sqlite3_backup_init(to, "main", from, "main");
    if (!backup)
        return sqlite3_errcode(to);
    // Another program writing the source holds it for a moment: the
    // source connection's own wait for locks is the one wait.
    const int rc = sqlite3_backup_step(backup, -1);
    // Finish always runs so the backup object is released; the step's code wins unless the step
    // reached SQLITE_DONE, and then finish's own code is the result.
    const int finished = sqlite3_backup_finish(backup);
    return rc == SQLITE_DONE ? finished : rc;
}

// The pages carry the source's journal mode: a WAL source would give a
// copy that wants a -wal of its own.
int useRollbackJournal(sqlite3 *db)
{
    Statement mode(db, "PRAGMA journal_mode = DELETE;");
    if (!mode.prepared())
        return mode.error();
    if (!mode.next())
        return mode.error() != SQLITE_OK ? mode.error() : SQLITE_ERROR;
    return mode.text(0) == QLatin1String("delete") ? SQLITE_OK : SQLITE_ERROR;
}

} // namespace

QString sqliteReason(sqlite3 *db, int rc)
{
#ifdef Q_OS_WIN
    const int system = 0; // a Windows error code, not an errno value
#else
    // The system errno of the last failed call on this connection; 0 when there is none.
    const int system = db ? sqlite3_system_errno(db) : 0;
#endif
    qCDebug(velorixLog) << "SQLite:" << (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    const SqliteReason *known = sqliteReasonOf(rc);
    if (!known)
        return QStringLiteral("Ошибка SQLite, код ") + QString::number(rc);
    // For these codes the system's own reason, when there is one, says more than SQLite's.
    if (known->systemFirst && system != 0)
        return systemReason(system);
    return known->otherFile ? QString::fromUtf8(known->otherFile) : systemReason(known->systemError);
}

QString ownDatabaseReason(sqlite3 *running, int rc)
{
    const SqliteReason *known = sqliteReasonOf(rc);
    return known && known->ownDatabase ? QString::fromUtf8(known->ownDatabase) : sqliteReason(running, rc);
}

sqlite3 *programHandle()
{
    return sqliteHandle(QSqlDatabase::database(QSqlDatabase::defaultConnection, false));
}

QString quoted(const QString &name)
{
    // Each inner quote is doubled: a"b becomes "a""b".
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

bool run(sqlite3 *db, const QString &sql, int *rc)
{
    *rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
    // The extended code from the connection replaces the primary one that sqlite3_exec returns.
    if (*rc != SQLITE_OK)
        *rc = sqlite3_extended_errcode(db);
    return *rc == SQLITE_OK;
}

TableKind tableKind(sqlite3 *db, const char *schema, const QString &name, int *rc, bool *withoutRowid)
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
    // One row read leaves SQLITE_ROW and an empty table leaves SQLITE_OK; both count as a read.
    return query.error() == SQLITE_ROW || query.error() == SQLITE_OK;
}

bool backupInto(sqlite3 *from, const QString &path, QString *reason)
{
    Connection to;
    int rc = to.open(path);
    if (rc == SQLITE_OK)
        rc = copyPages(from, to.handle());
    if (rc == SQLITE_OK)
        rc = useRollbackJournal(to.handle());
    if (rc != SQLITE_OK) {
        // Only the source, the program's database, is ever locked by another program.
        const int primary = rc & 0xff;
        *reason = primary == SQLITE_BUSY || primary == SQLITE_LOCKED ? ownDatabaseReason(from, rc)
                                                                    : sqliteReason(to.handle(), rc);
        qCDebug(velorixLog) << "Database copy into" << path << "failed:" << sqlite3_errmsg(to.handle());
    }
    return rc == SQLITE_OK;
}

} // namespace Archive
