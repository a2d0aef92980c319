/*
 * Builds a restore database in a new file: the archive copy is attached, the running database's
 * schema (or the shipped one) is created, each table is filled from the archive or from the
 * running database, AUTOINCREMENT counters are carried over, and the work is committed and the
 * archive detached. buildDatabase fixes that order. Each helper returns a Build, and the first
 * result other than Done ends the build with reason set, so no COMMIT runs. WriteFailed stands for
 * a SQLite read or write that failed. Refused stands for archive content that does not fit the
 * schema.
 */
#include "core/archive/restoredatabase.h"

#include "core/archive/archivechecks.h"
#include "core/archive/archivefiles.h"
#include "core/archive/archivesqlite.h"
#include "core/base/logging.h"

#include <QDebug>
#include <QFile>
#include <QStringList>

namespace Archive {

namespace {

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
    // Set before the attach, so it already holds when the archive's schema is read: with it off,
    // SQL functions and virtual tables not marked innocuous cannot run from views, triggers or
    // defaults. Its result is not checked, so a failure here does not stop the build.
    run(db, QStringLiteral("PRAGMA trusted_schema = OFF;"), rc);
    {
        Statement attach(db, "ATTACH DATABASE ?1 AS archive;");
        attach.bind(1, archive.toUtf8().constData());
        // The comma expression steps the attach once and then tests its error; a failed prepare
        // reports the prepare's own error.
        if (!attach.prepared() || (attach.next(), attach.error() != SQLITE_OK)) {
            *rc = attach.error();
            return false;
        }
    }
    // BEGIN comes after the attach because SQLite cannot ATTACH inside a transaction; this
    // transaction lasts until the COMMIT in buildDatabase.
    return run(db, QStringLiteral("BEGIN;"), rc);
}

// The schema of the program's database with its user_version, or the shipped
// schema when none is open.
Build createSchema(sqlite3 *db, sqlite3 *running, QString *reason)
{
    int rc = SQLITE_OK;
    // With no running database the whole shipped script runs as one batch, and its failure gives a
    // fixed reason instead of SQLite's.
    if (!running) {
        QFile shipped(QStringLiteral(":/schema.sql"));
        if (!shipped.open(QIODevice::ReadOnly) || !run(db, QString::fromUtf8(shipped.readAll()), &rc)) {
            *reason = QStringLiteral("Не удалось создать таблицы базы данных программы");
            return Build::WriteFailed;
        }
        return Build::Done;
    }
    // Tables come first, then indexes, then the rest (views, triggers), each group in creation
    // order, so no index or trigger is made before its table. The ESCAPE makes "_" literal, so
    // only names beginning "sqlite_" are skipped, not a name such as "sqliteX".
    Statement schema(running,
                     "SELECT type, sql FROM sqlite_master WHERE sql IS NOT NULL AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
                     "ORDER BY CASE type WHEN 'table' THEN 0 WHEN 'index' THEN 1 ELSE 2 END, rowid;");
    if (!schema.prepared())
        return writeFailed(running, schema.error(), reason);
    while (schema.next()) {
        // A virtual table made its shadow tables itself.
        if (!run(db, schema.text(1), &rc)) {
            // rc & 0xff reduces an extended code to its primary one. Only a CREATE TABLE that
            // failed because the table already exists is passed over; any other error ends the
            // build.
            if (schema.text(0) == QLatin1String("table") && (rc & 0xff) == SQLITE_ERROR
                && QString::fromUtf8(sqlite3_errmsg(db)).contains(QLatin1String("already exists")))
                continue;
            return writeFailed(db, rc, reason);
        }
    }
    // A row read that fails also ends the loop, so the error is checked after it.
    if (schema.error() != SQLITE_OK)
        return writeFailed(running, schema.error(), reason);
    Statement version(running, "PRAGMA user_version;");
    if (version.next())
        run(db, QStringLiteral("PRAGMA main.user_version = %1;").arg(version.integer(0)), &rc);
    return Build::Done;
}

// Joins the quoted names with ", ": names id and note give quoted("id") + ", " + quoted("note").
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
    // ours are main's columns, made from the running schema, so the running table has each of
    // them.
    const QString names = quotedList(ours);
    Statement from(running, QStringLiteral("SELECT ") + names + QStringLiteral(" FROM ") + quoted(table) + QLatin1Char(';'));
    QStringList marks;
    // One numbered mark per column: three columns give "?1, ?2, ?3".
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
        // The reset lets into step again for the next row; every parameter is bound again before
        // that step.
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
        // Matched case-insensitively, as SQLite matches column names, and kept in main's order and
        // spelling. Main (id, name, note) and archive (ID, name) give id, name; note takes its
        // default.
        if (theirs.contains(column, Qt::CaseInsensitive))
            common << column;
    }
    // With no shared column the table stays empty; the restore is not refused.
    if (common.isEmpty())
        return Build::Done;
    const QString columns = quotedList(common);
    if (!run(db, QStringLiteral("INSERT INTO main.") + quoted(table) + QStringLiteral(" (") + columns + QStringLiteral(") SELECT ")
                     + columns + QStringLiteral(" FROM archive.") + quoted(table)
                     + (withoutRowid ? QStringLiteral(";") : QStringLiteral(" ORDER BY rowid;")),
             &rc)) {
        // Storage and access codes count as write failures. Any other error, such as a constraint
        // the archive rows break, refuses the restore with SQLite's reason.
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
    // vxsys and any table the archive lacks take the running rows only when a running database is
    // open. Without one, vxsys is copied from the archive like the rest, and a missing table stays
    // empty.
    if (running && (table.compare(QLatin1String("vxsys"), Qt::CaseInsensitive) == 0 || kind == TableKind::Missing))
        return copyRunningRows(db, running, table, ours, reason);
    if (kind == TableKind::Missing)
        return Build::Done;
    // A table that the archive has as anything other than a plain table refuses the restore.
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
    // The first table that does not finish stops the loop, with reason already set by that table.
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
    // With no plain sqlite_sequence on either side this is true without copying anything.
    // Otherwise main's counters, raised by the rows just inserted, are saved, and each
    // AUTOINCREMENT table gets the larger of that counter and the archive's first integer entry
    // for it in [0, noRoomId). Archive 120 against copied 100 gives 120; archive 80 against 100
    // gives 100. Saved counters for tables that no archive entry covered are put back unchanged.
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

} // namespace

Build buildDatabase(sqlite3 *running, const QString &archive, const QString &path, QString *reason)
{
    // The handle is taken even after a failed open, so writeFailed can read SQLite's reason from
    // it.
    Connection to;
    int rc = to.open(path);
    sqlite3 *db = to.handle();
    if (rc != SQLITE_OK || !attachArchive(db, archive, &rc))
        return writeFailed(db, rc, reason);
    Build built = createSchema(db, running, reason);
    // Tables are filled only after the schema is complete.
    if (built == Build::Done)
        built = fillTables(db, running, reason);
    if (built != Build::Done)
        return built;
    // DETACH comes after COMMIT because SQLite cannot detach inside a transaction; the first step
    // that fails makes the build a write failure.
    if (!keepSequences(db, &rc) || !run(db, QStringLiteral("COMMIT;"), &rc)
        || !run(db, QStringLiteral("DETACH DATABASE archive;"), &rc))
        return writeFailed(db, rc, reason);
    return Build::Done;
}

} // namespace Archive
