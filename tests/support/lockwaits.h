#pragma once

// Counts the waits for another connection's lock while it lives: each
// statement that starts to wait logs one line (core/base/lockwait.cpp). Other
// messages go on to the handler before it, so QTest::ignoreMessage and the
// test's output still work.
//
//   QVERIFY(installLockWait(QSqlDatabase::database(), 100));
//   LockWaits waits;
//   ... the action under a held lock ...
//   QCOMPARE(waits.count(), 1);

#include <QString>
#include <QtGlobal>

class LockWaits
{
public:
    LockWaits() : previous(qInstallMessageHandler(&LockWaits::handle))
    {
        waits = 0;
        before = previous;
    }
    ~LockWaits() { qInstallMessageHandler(previous); }
    LockWaits(const LockWaits &) = delete;
    LockWaits &operator=(const LockWaits &) = delete;

    int count() const { return waits; }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (message == QLatin1String("Waiting for a lock on the database"))
            ++waits;
        else if (before)
            before(type, context, message);
    }

    QtMessageHandler previous;
    static inline int waits = 0;
    static inline QtMessageHandler before = nullptr;
};
