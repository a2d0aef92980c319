#pragma once

// docs.db of the program folder locked by another connection, as another copy
// of the program holds it while it writes: no statement of the program gets
// through until unlock() or the end of the scope.
//
//   DatabaseLock lock(folder.filePath("docs.db"));
//   QVERIFY(lock.lock());
//   ... the action fails with "database is locked" ...

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

class DatabaseLock
{
public:
    explicit DatabaseLock(const QString &path, const QString &connection = QStringLiteral("locker"))
        : name(connection)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
        db.open();
    }
    ~DatabaseLock()
    {
        unlock();
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
    DatabaseLock(const DatabaseLock &) = delete;
    DatabaseLock &operator=(const DatabaseLock &) = delete;

    // Takes the write lock that keeps readers out too.
    bool lock()
    {
        QSqlQuery query(QSqlDatabase::database(name, false));
        locked = query.exec(QStringLiteral("BEGIN EXCLUSIVE"));
        if (!locked)
            qWarning("the lock was not taken: %s", qPrintable(query.lastError().text()));
        return locked;
    }
    void unlock()
    {
        if (!locked)
            return;
        QSqlQuery(QSqlDatabase::database(name, false)).exec(QStringLiteral("ROLLBACK"));
        locked = false;
    }
    // Runs a statement on the other connection, as another copy of the program would.
    bool exec(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery query(QSqlDatabase::database(name, false));
        query.prepare(sql);
        for (const QVariant &value : values)
            query.addBindValue(value);
        if (!query.exec()) {
            qWarning("statement of the other connection failed: %s", qPrintable(query.lastError().text()));
            return false;
        }
        return true;
    }

private:
    QString name;
    bool locked = false;
};
