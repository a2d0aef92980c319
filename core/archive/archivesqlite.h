#pragma once

#include <QString>
#include <QStringList>

#include <sqlite3.h>

// The archive's own way to SQLite: connections to database files, prepared
// statements, what a schema holds, and SQLite's reasons in Russian.
namespace Archive {

// The reason for a failed SQLite call, the system's own where it has one.
QString sqliteReason(sqlite3 *db, int rc);

// The reason for a failed call on the program's own database, as the
// program's windows give it.
QString ownDatabaseReason(sqlite3 *running, int rc);

// The SQLite handle of the program's connection; null when it is not open.
sqlite3 *programHandle();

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

// name as an SQL identifier, in double quotes.
QString quoted(const QString &name);

// Runs statements without results; false with the code in *rc.
bool run(sqlite3 *db, const QString &sql, int *rc);

enum class TableKind { Missing, Plain, View, Virtual };

// What the object of this name in the schema ("main", "archive") is, told by
// SQLite itself: the schema text may hide it (two spaces, a comment).
// *withoutRowid tells a table that has no rowid.
TableKind tableKind(sqlite3 *db, const char *schema, const QString &name, int *rc, bool *withoutRowid = nullptr);

// Whether the main schema has a plain table of this name.
bool hasTable(sqlite3 *db, const char *name, int *rc);

// The ordinary columns of a table: neither hidden nor generated.
QStringList columnsOf(sqlite3 *db, const char *schema, const QString &table, int *rc);

// The database's schema version from vxsys; "0.0.0.0" without the table or
// its row. False when vxsys is there but cannot be read.
bool schemaVersion(sqlite3 *db, QString *version);

// Copies the whole database of from into the empty file at path and leaves
// that file in rollback-journal mode, with nothing beside it.
bool backupInto(sqlite3 *from, const QString &path, QString *reason);

} // namespace Archive
