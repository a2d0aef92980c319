#pragma once

// The checks every store test makes of its methods. A failure: the store's
// table renamed away, or docs.db locked by another connection; either way the
// method returns false with the driver's own reason. A missing row: the
// method succeeds and says the row was not found.
//
//   void failure_data() { StoreTest::addFailureRows(methods, "blanks"); }
//   void failure()
//   {
//       QFETCH(QString, method);
//       ... a folder with a row, the store ...
//       StoreTest::checkFailure(folder, "blanks", [&](QSqlError *error) { return call(method, error); });
//   }
//   StoreTest::checkFound(false, [&](bool *found, QSqlError *error) { return call(missingId, found, error); });

#include "core/base/lockwait.h"
#include "databaselock.h"
#include "testprogramfolder.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QStringList>
#include <QtTest>

#include <functional>

namespace StoreTest {

// A store's methods by name, each called on the row of id; found as the
// method tells it (for a list: whether it holds a row).
template <class Store>
using Calls = QHash<QString, std::function<bool(Store &, const QVariant &id, bool *found, QSqlError *)>>;

// Columns "method", "locked" and "cause" (a part of the driver's text).
inline void addFailureRows(QStringList methods, const QString &table)
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<QString>("cause");
    methods.sort();
    for (const QString &method : methods) {
        // The driver's reason, not a binding error after a failed prepare.
        QTest::addRow("%s, table gone", qPrintable(method)) << method << false << "no such table: " + table;
        QTest::addRow("%s, locked", qPrintable(method)) << method << true << "database is locked";
    }
}

// Runs call under the current row's failure: it must return false, with the
// cause in its error.
inline void checkFailure(const TestProgramFolder &folder, const QString &table,
                         const std::function<bool(QSqlError *)> &call)
{
    QFETCH(bool, locked);
    QFETCH(QString, cause);
    QVERIFY(installLockWait(QSqlDatabase::database(), 50));
    DatabaseLock lock(folder.filePath("docs.db"));
    if (locked)
        QVERIFY(lock.lock());
    else
        QVERIFY(TestProgramFolder::execScript("ALTER TABLE " + table + " RENAME TO " + table + "_gone"));
    QSqlError error;
    QVERIFY(!call(&error));
    QVERIFY(error.isValid());
    QVERIFY2(error.text().contains(cause), qPrintable(error.text()));
}

// Runs call, which must succeed and tell found as expected.
inline void checkFound(bool expected, const std::function<bool(bool *found, QSqlError *)> &call)
{
    bool found = !expected;
    QSqlError error;
    QVERIFY2(call(&found, &error), qPrintable(error.text()));
    QCOMPARE(found, expected);
    QVERIFY(!error.isValid());
}

} // namespace StoreTest
