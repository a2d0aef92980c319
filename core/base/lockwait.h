#pragma once

class QSqlDatabase;

// How long a statement of the program waits for another connection's lock
// (another copy of the program, an archive copy in progress) before it fails
// with "database is locked"; the driver's own default.
constexpr int defaultLockWaitMs = 5000;

// Installs the connection's wait for locks: up to timeoutMs per statement,
// with the busy cursor shown from the first moment a statement waits until
// control is back in the event loop. It takes the place of SQLite's busy
// timeout ("PRAGMA busy_timeout" replaces it in turn). False when db is not
// an open SQLite connection.
bool installLockWait(const QSqlDatabase &db, int timeoutMs = defaultLockWaitMs);
