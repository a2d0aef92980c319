#pragma once

#include <QString>
#include <QtGlobal>

#include <sqlite3.h>

// The checks an archive passes before a restore builds on it, and the check
// of a database the program may start on.
namespace Archive {

// From this ID or AUTOINCREMENT counter on the register has no room to grow:
// SQLite refuses every new row once a counter reaches 2^63 - 1, and no
// register comes near half of that, so only a damaged or crafted archive
// holds one.
const qint64 noRoomId = Q_INT64_C(4611686018427387904);

// Why the program cannot work on the database; empty when it can. The
// running database's version, empty when none is open, is compared.
QString refusal(sqlite3 *db, const QString &current);

// For the question: what a restore of an archive made before a schema update
// of the running database (its version ours, empty when none is open) keeps
// and what it takes from the archive.
QString olderNote(sqlite3 *archive, const QString &ours);

// Whether the file at path is a database the program can start on.
bool isComplete(const QString &path);

} // namespace Archive
