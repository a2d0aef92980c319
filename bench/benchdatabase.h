#pragma once

// The shipped schema (and records) run on a benchmark's own database.

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <cstdio>
#include <functional>

inline bool runBenchStatement(QSqlDatabase db, const QString &statement)
{
    QSqlQuery query(db);
    if (query.exec(statement))
        return true;
    std::fprintf(stderr, "%s: %s\n", qPrintable(statement), qPrintable(query.lastError().text()));
    return false;
}

// Runs a ";"-separated script (comment lines left out) on the database.
inline bool runBenchScript(QSqlDatabase db, const QString &path)
{
    QFile script(path);
    if (!script.open(QIODevice::ReadOnly))
        return false;
    for (const QString &statement : QString::fromUtf8(script.readAll()).split(QLatin1Char(';'))) {
        QStringList lines;
        for (const QString &line : statement.split(QLatin1Char('\n')))
            if (!line.trimmed().startsWith(QLatin1String("--")))
                lines << line;
        const QString text = lines.join(QLatin1Char('\n')).trimmed();
        if (!text.isEmpty() && !runBenchStatement(db, text))
            return false;
    }
    return true;
}

inline bool createBenchSchema(QSqlDatabase db)
{
    return runBenchScript(db, QStringLiteral(VELORIX_SOURCE_DIR "/resources/schema.sql"));
}

// Opens the database file at path (made when missing) on the named connection
// with the shipped schema run on it; an invalid handle when that fails.
inline QSqlDatabase openBenchDatabase(const QString &path,
                                      const QString &connection = QLatin1String(QSqlDatabase::defaultConnection))
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    db.setDatabaseName(path);
    if (db.open() && createBenchSchema(db))
        return db;
    std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(db.lastError().text()));
    return QSqlDatabase();
}

// Makes the database file at path: the shipped schema, then what fill adds,
// on a connection of its own that is gone again when this returns, so that
// the program's connection opens the file afterwards.
inline bool createBenchDatabase(const QString &path, const std::function<bool(QSqlDatabase db)> &fill)
{
    const QString connection = QStringLiteral("bench-create");
    bool ok = false;
    {
        QSqlDatabase db = openBenchDatabase(path, connection);
        ok = db.isOpen() && fill(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return ok;
}
