/*
 * Opens the program's SQLite file through Qt's default connection, checks that it really is a
 * database, adds the lock wait and Unicode LIKE, and records the file's identity so isReplaced can
 * later tell whether the name now reaches another file. The statement helpers that the stores
 * share live here too.
 */
#include "core/base/database.h"

#include "core/base/lockwait.h"
#include "core/base/logging.h"
#include "core/base/programfolder.h"
#include "core/base/unicodelike.h"

#include <QDebug>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

DataBase::DataBase(QObject *parent)
    : QObject(parent)
{
}

bool DataBase::open()
{
    const QString path = docsDbPath();
    // Checked first, because SQLite would create an empty file at a missing path when it opens it.
    if (!QFileInfo::exists(path)) {
        qCDebug(velorixLog) << "Database not found!";
        return false;
    }

    // Drop the old registration first so that no handle keeps it "in use".
    if (QSqlDatabase::contains(QSqlDatabase::defaultConnection)) {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QSqlDatabase::defaultConnection);
    }
    // With no connection name this is the default connection, which QSqlQuery uses when given
    // none.
    db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.setHostName(QStringLiteral("Velorix"));
    db.setDatabaseName(path);

    if (!db.open()) {
        qCDebug(velorixLog) << db.lastError();
        return false;
    }

    // SQLite opens lazily: a file that is not a database fails only on first use.
    {
        QSqlQuery probe(db);
        if (!probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master;"))) {
            qCDebug(velorixLog) << probe.lastError();
            // finish releases the probe's statement before close.
            probe.finish();
            db.close();
            return false;
        }
    }

    // Both failures are only logged; the connection stays open and usable.
    if (!installLockWait(db))
        qCDebug(velorixLog) << "The wait for database locks could not be installed";
    if (!registerUnicodeLike(db))
        qCDebug(velorixLog) << "Unicode LIKE could not be registered";
    // Reset first, so a failed lookup leaves zeros rather than the previous file's numbers.
    identity = FileIdentity();
    fileIdentity(path, &identity);
    return true;
}

void DataBase::close()
{
    db.close();
}

bool DataBase::isReplaced() const
{
#ifdef Q_OS_WIN
    // An open database cannot be renamed over on Windows.
    return false;
#else
    if (!db.isOpen())
        return false;
    FileIdentity now;
    // Also true when the name no longer reaches any file.
    return !fileIdentity(db.databaseName(), &now) || now != identity;
#endif
}

QVariant textValue(const QString &text)
{
    return text.isNull() ? QVariant(QStringLiteral("")) : QVariant(text);
}

bool runStatement(QSqlQuery &query, const QString &sql, const QVariantList &values, QSqlError *error)
{
    query.setForwardOnly(true);
    bool ok = query.prepare(sql);
    if (ok) {
        for (const QVariant &value : values)
            query.addBindValue(value);
        ok = query.exec();
    }
    if (!ok && error)
        *error = query.lastError();
    return ok;
}

bool rowsReadToEnd(const QSqlQuery &query, QSqlError *error)
{
    // A valid error after reading means the rows stopped early.
    if (!query.lastError().isValid())
        return true;
    if (error)
        *error = query.lastError();
    return false;
}
