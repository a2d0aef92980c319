#include "app/databasearchive.h"

#include "app/globals.h"
#include "app/programfolder.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sqlite3.h>

#include <cstdio>

namespace {

const char *const restoreTempName = "docs_restore.tmp";

bool samePath(const QString &a, const QString &b)
{
    const QFileInfo fa(a), fb(b);
    const QString ca = fa.exists() ? fa.canonicalFilePath() : QDir::cleanPath(fa.absoluteFilePath());
    const QString cb = fb.exists() ? fb.canonicalFilePath() : QDir::cleanPath(fb.absoluteFilePath());
    return ca == cb;
}

// Whether target is (or, for a name not yet there, would be) one of the
// program folder's database files; compared through the real folders.
bool isDatabaseFile(const QString &target)
{
    const QFileInfo info(target);
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    const QString ownFolder = QFileInfo(programDir()).canonicalFilePath();
    if (!folder.isEmpty() && folder == ownFolder
        && (info.fileName() == QLatin1String("docs.db") || info.fileName() == QLatin1String("docs_backup.db")))
        return true;
    return samePath(target, DatabaseArchive::databasePath()) || samePath(target, DatabaseArchive::backupPath());
}

bool copyInto(QFile &source, QIODevice &target, QString *error)
{
    char buffer[64 * 1024];
    for (;;) {
        const qint64 n = source.read(buffer, sizeof buffer);
        if (n < 0) {
            *error = source.errorString();
            return false;
        }
        if (n == 0)
            return true;
        if (target.write(buffer, n) != n) {
            *error = target.errorString();
            return false;
        }
    }
}

// rename(2) replaces an existing target in one step; QFile::rename would not.
bool replaceFile(const QString &from, const QString &to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

} // namespace

QString DatabaseArchive::defaultName(const QDateTime &when)
{
    return QStringLiteral("docs_") + when.toString(QStringLiteral("dd-MM-yy hh-mm")) + QStringLiteral(".vlx");
}

QString DatabaseArchive::withSuffix(const QString &chosen)
{
    if (chosen.isEmpty() || !QFileInfo(chosen).suffix().isEmpty())
        return chosen;
    return chosen + QStringLiteral(".vlx");
}

QString DatabaseArchive::databasePath()
{
    return programDir() + QStringLiteral("/docs.db");
}

QString DatabaseArchive::backupPath()
{
    return programDir() + QStringLiteral("/docs_backup.db");
}

QString DatabaseArchive::storagePath()
{
    return programDir() + QStringLiteral("/storage/");
}

DatabaseArchive::Result DatabaseArchive::save(const QString &target, QString *error)
{
    if (target.isEmpty())
        return Cancelled;
    if (isDatabaseFile(target)) {
        setError(error, QStringLiteral("the program's own database file"));
        return SaveFailed;
    }
    QFile source(databasePath());
    if (!source.open(QIODevice::ReadOnly)) {
        setError(error, source.errorString());
        return SaveFailed;
    }
    QSaveFile copy(target);
    QString reason;
    if (!copy.open(QIODevice::WriteOnly)) {
        setError(error, copy.errorString());
        return SaveFailed;
    }
    if (!copyInto(source, copy, &reason)) {
        copy.cancelWriting();
        setError(error, reason);
        return SaveFailed;
    }
    if (!copy.commit()) {
        setError(error, copy.errorString());
        return SaveFailed;
    }
    return Done;
}

bool DatabaseArchive::isProgramDatabase(const QString &path)
{
    sqlite3 *db = nullptr;
    const QByteArray name = QFile::encodeName(path);
    bool ok = sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK;
    if (ok) {
        sqlite3_stmt *statement = nullptr;
        ok = sqlite3_prepare_v2(db,
                                "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('docs', 'forms');",
                                -1, &statement, nullptr) == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_int(statement, 0) == 2;
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return ok;
}

DatabaseArchive::Result DatabaseArchive::restore(const QString &archive, QString *error)
{
    if (archive.isEmpty())
        return Cancelled;
    if (!QFileInfo(archive).isFile()) {
        setError(error, QStringLiteral("no such file"));
        return NotFound;
    }
    if (samePath(archive, databasePath())) {
        setError(error, QStringLiteral("the database in use"));
        return NotFound;
    }

    // 1. A copy of our own in the program folder, checked before anything
    //    of the current database is touched.
    const QString temp = programDir() + QLatin1Char('/') + QLatin1String(restoreTempName);
    QFile::remove(temp);
    {
        QFile source(archive);
        QFile copy(temp);
        QString reason;
        bool ok = source.open(QIODevice::ReadOnly);
        if (!ok)
            reason = source.errorString();
        if (ok && !(ok = copy.open(QIODevice::WriteOnly | QIODevice::Truncate)))
            reason = copy.errorString();
        if (ok)
            ok = copyInto(source, copy, &reason);
        if (ok && !(ok = copy.flush()))
            reason = copy.errorString();
        if (copy.isOpen())
            copy.close();
        if (!ok) {
            if (QFileInfo(temp).isFile())
                QFile::remove(temp);
            setError(error, reason);
            return CopyFailed;
        }
    }
    if (!isProgramDatabase(temp)) {
        QFile::remove(temp);
        setError(error, QStringLiteral("not a database of this program"));
        return NotFound;
    }

    // 2. Swap by renames: docs.db becomes docs_backup.db, the copy docs.db.
    const QString db = databasePath();
    const QString backup = backupPath();
    dataBase.close();
    const bool hadDatabase = QFileInfo::exists(db);
    if (hadDatabase && !replaceFile(db, backup)) {
        QFile::remove(temp);
        dataBase.open();
        setError(error, QStringLiteral("docs.db could not be renamed to docs_backup.db"));
        return ReplaceFailed;
    }
    if (!replaceFile(temp, db)) {
        if (hadDatabase)
            replaceFile(backup, db);
        QFile::remove(temp);
        dataBase.open();
        setError(error, QStringLiteral("the copy could not be renamed to docs.db"));
        return ReplaceFailed;
    }
    if (!dataBase.open()) {
        dataBase.close();
        if (hadDatabase)
            replaceFile(backup, db);
        dataBase.open();
        setError(error, QStringLiteral("the restored database could not be opened"));
        return ReplaceFailed;
    }
    return Done;
}
