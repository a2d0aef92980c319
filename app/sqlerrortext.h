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
