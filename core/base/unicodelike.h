#pragma once

#include <QString>

class QSqlDatabase;

// SQL LIKE that ignores case for all of Unicode ("иванов" LIKE "Иванов%"),
// with "%" and "_" as wildcards and an optional escape character.
bool unicodeLikeMatch(const QString &pattern, const QString &value, uint escape = 0);

// Replaces SQLite's LIKE on this open connection with unicodeLikeMatch.
bool registerUnicodeLike(const QSqlDatabase &db);
