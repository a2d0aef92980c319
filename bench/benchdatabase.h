#pragma once

// The shipped schema (and records) run on a benchmark's own database.

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <cstdio>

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
