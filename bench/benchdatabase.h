#pragma once

// The shipped schema run on a benchmark's own database.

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

inline bool createBenchSchema(QSqlDatabase db)
{
    QFile schema(QStringLiteral(VELORIX_SOURCE_DIR "/resources/schema.sql"));
    if (!schema.open(QIODevice::ReadOnly))
        return false;
    for (const QString &statement : QString::fromUtf8(schema.readAll()).split(QLatin1Char(';'))) {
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
