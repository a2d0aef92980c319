#include "core/base/lockwait.h"

#include "core/base/logging.h"
#include "core/base/sqlitehandle.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSqlDatabase>
#include <QThread>
#include <QTimer>

#include <sqlite3.h>

#include <cstdint>

namespace {

bool cursorShown = false;

// The busy cursor until the event loop runs again, that is until the
// statement that waits has finished and its caller is done with it.
void showBusyCursor()
{
    if (cursorShown || !qobject_cast<QGuiApplication *>(QCoreApplication::instance())
        || QThread::currentThread() != QCoreApplication::instance()->thread())
        return;
    cursorShown = true;
    QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
    QTimer::singleShot(0, QCoreApplication::instance(), [] {
        cursorShown = false;
        QGuiApplication::restoreOverrideCursor();
    });
}

// SQLite's busy handler: called while another connection holds the lock a
// statement needs, count 0 when the statement starts to wait. Non-zero keeps
// waiting; 0 gives up, and the statement fails with SQLITE_BUSY.
int waitForLock(void *timeout, int count)
{
    // One connection, the GUI thread's: one wait at a time.
    static QElapsedTimer waited;
    const qint64 limit = static_cast<qint64>(reinterpret_cast<std::intptr_t>(timeout));
    if (count == 0) {
        waited.start();
        showBusyCursor();
        qCDebug(velorixLog) << "Waiting for a lock on the database";
    }
    const qint64 left = limit - waited.elapsed();
    if (left <= 0) {
        qCDebug(velorixLog) << "The database stayed locked for" << limit << "ms";
        return 0;
    }
    sqlite3_sleep(static_cast<int>(qMin<qint64>(left, 10)));
    return 1;
}

} // namespace

bool installLockWait(const QSqlDatabase &db, int timeoutMs)
{
    sqlite3 *handle = sqliteHandle(db);
    if (!handle)
        return false;
    const std::intptr_t timeout = qMax(0, timeoutMs);
    return sqlite3_busy_handler(handle, waitForLock, reinterpret_cast<void *>(timeout)) == SQLITE_OK;
}
