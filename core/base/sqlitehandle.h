#pragma once

class QSqlDatabase;
struct sqlite3;

// The SQLite handle of an open QSQLITE connection; null for any other.
sqlite3 *sqliteHandle(const QSqlDatabase &db);
