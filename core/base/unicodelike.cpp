/*
 * Gives SQLite a LIKE that ignores case across Unicode. Both strings are case-folded and split
 * into code points, then matched by a loop that backtracks to the last "%". registerUnicodeLike
 * installs likeFunction under the name like for two and three arguments, replacing the built-in on
 * that connection.
 */
#include "core/base/unicodelike.h"

#include "core/base/sqlitehandle.h"

#include <QVector>

#include <sqlite3.h>

bool unicodeLikeMatch(const QString &pattern, const QString &value, uint escape)
{
    const QVector<uint> p = pattern.toCaseFolded().toUcs4();
    const QVector<uint> s = value.toCaseFolded().toUcs4();

    // Greedy matching with one backtrack point: the last "%" seen.
    int pi = 0, si = 0;
    // starP of -1 means no "%" seen yet; starS is where the value stood when it was seen, moved on
    // by one on each retry.
    int starP = -1, starS = 0;
    while (si < s.size()) {
        if (pi < p.size()) {
            const uint c = p[pi];
            // When the escape is itself "%" or "_", that character is not a wildcard here and is
            // taken as a literal instead.
            if (c == '%' && c != escape) {
                starP = pi++;
                starS = si;
                continue;
            }
            if (c == '_' && c != escape) {
                ++pi;
                ++si;
                continue;
            }
            uint literal = c;
            int width = 1;
            // An escape of 0 means none. Otherwise the escape and the character after it match
            // that character literally, even "%", "_" or the escape itself.
            if (escape && c == escape) {
                if (pi + 1 >= p.size())
                    return false; // a dangling escape matches nothing
                literal = p[pi + 1];
                width = 2;
            }
            if (literal == s[si]) {
                pi += width;
                ++si;
                continue;
            }
        }
        if (starP < 0)
            return false;
        // On a mismatch, the last "%" takes one more character. For pattern "a%c" and value
        // "abbc", the "%" first takes nothing, "c" fails twice against "b", and it matches once
        // "%" has taken "bb".
        pi = starP + 1;
        si = ++starS;
    }
    // Trailing "%" signs match the empty rest, so "ab%" matches "ab".
    while (pi < p.size() && p[pi] == '%' && p[pi] != escape)
        ++pi;
    return pi == p.size();
}

namespace {

QString argText(sqlite3_value *v)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(v));
    return QString::fromUtf8(text, sqlite3_value_bytes(v));
}

void likeFunction(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    for (int i = 0; i < argc; ++i) {
        // A NULL in any argument makes the result NULL.
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) {
            sqlite3_result_null(ctx);
            return;
        }
    }
    uint escape = 0;
    if (argc == 3) {
        // The escape is case-folded as the pattern is, so it compares equal with the pattern's
        // folded code points.
        const QVector<uint> esc = argText(argv[2]).toCaseFolded().toUcs4();
        if (esc.size() != 1) {
            sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
            return;
        }
        escape = esc.first();
    }
    // like(X, Y) implements "Y LIKE X".
    sqlite3_result_int(ctx, unicodeLikeMatch(argText(argv[0]), argText(argv[1]), escape) ? 1 : 0);
}

} // namespace

bool registerUnicodeLike(const QSqlDatabase &db)
{
    sqlite3 *raw = sqliteHandle(db);
    if (!raw)
        return false;
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    // SQLITE_DETERMINISTIC tells SQLite that equal arguments give equal results. The result is
    // false if either registration fails, even when the first one has already taken effect.
    return sqlite3_create_function_v2(raw, "like", 2, flags, nullptr, likeFunction, nullptr, nullptr, nullptr) == SQLITE_OK
        && sqlite3_create_function_v2(raw, "like", 3, flags, nullptr, likeFunction, nullptr, nullptr, nullptr) == SQLITE_OK;
}
