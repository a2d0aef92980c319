#pragma once

#include <QString>

class QSqlError;

// Why a statement failed, for the clerk: the common SQLite failures (busy or
// locked, read-only, disk full, I/O error, not a database) named in Russian,
// the driver's text after them on its own line; any other failure as the
// driver's text alone. nativeCode is QSqlError::nativeErrorCode() (an SQLite
// result code); when it is empty or names no common failure, the text decides.
QString sqlErrorText(const QString &nativeCode, const QString &driverText);
QString sqlErrorText(const QSqlError &error);

// What the program says of an SQLite result code, in one table for its own
// database and for the other database files it reads (an archive).
struct SqliteReason
{
    int code; // an extended code, or a primary one for all its extended codes
    // For the program's own docs.db, with what to do; null where the driver's
    // text says enough.
    const char *ownDatabase;
    // For another database file; null where the reason of systemError stands.
    const char *otherFile;
    bool systemFirst; // the system's own reason, where the call left one, goes first
    int systemError; // an errno value
};
// The entry of the code, else of its primary code; null for a code without one.
const SqliteReason *sqliteReasonOf(int code);
