#pragma once

#include <QString>

#include <sqlite3.h>

// The database a restore builds: the running database's schema with the
// archive's rows.
namespace Archive {

enum class Build { Done, Refused, WriteFailed };

// Builds the database in the empty file at path: the schema of the program's
// database (the shipped one when none is open) with its version rows, then
// the rows of the archive copy, column by column, in one transaction.
Build buildDatabase(sqlite3 *running, const QString &archive, const QString &path, QString *reason);

} // namespace Archive
