/*
 * Turns SQLite failures into Russian text for the clerk, from one table of per-code texts.
 * sqliteReasonOf finds a code's entry exactly, else by its primary code. sqlErrorText takes the
 * code from the native code string, or from the driver's wording through codeOfText when that
 * names nothing. It then sets the Russian name above the driver's text.
 */
#include "core/base/sqlerrortext.h"

#include <QSqlError>

#include <sqlite3.h>

#include <cerrno>

namespace {

// The BUSY and LOCKED entries both use these two texts.
const char busyOwn[] = "База данных занята: её изменяет другая программа или другая копия Velorix. "
                       "Повторите действие немного позже.";
const char busyOther[] = "База данных занята другой программой";

// The primary codes with a text for the program's own database stand first,
// in the order the driver's texts are searched for them.
const SqliteReason reasons[] = {
    {SQLITE_BUSY, busyOwn, busyOther, false, 0},
    {SQLITE_LOCKED, busyOwn, busyOther, false, 0},
    {SQLITE_READONLY,
     "База данных открыта только для чтения: нет права на запись в файл docs.db или в его папку.",
     "База данных доступна только для чтения", true, 0},
    {SQLITE_FULL, "Диск заполнен: для записи в базу данных не хватает места.", nullptr, false, ENOSPC},
    {SQLITE_IOERR, "Ошибка ввода-вывода при обращении к файлу базы данных.", nullptr, true, EIO},
    {SQLITE_NOTADB, "Файл docs.db не является базой данных.", "Файл не является базой данных SQLite", false, 0},
    {SQLITE_CORRUPT, nullptr, "База данных повреждена", false, 0},
    {SQLITE_NOMEM, nullptr, "Не хватает памяти", false, 0},
    {SQLITE_CANTOPEN, nullptr, "Файл базы данных не открывается", true, 0},
    {SQLITE_PERM, nullptr, nullptr, true, EACCES},
    {SQLITE_TOOBIG, nullptr, "В базе данных слишком большое значение", false, 0},
    {SQLITE_MISMATCH, nullptr,
     "значения не подходят по типу к столбцам программы (например, ID не целое число)", false, 0},
    {SQLITE_CONSTRAINT_NOTNULL, nullptr, "в обязательных столбцах есть пустые значения", false, 0},
    {SQLITE_CONSTRAINT_UNIQUE, nullptr, "значения ключа повторяются", false, 0},
    {SQLITE_CONSTRAINT_PRIMARYKEY, nullptr, "значения ключа повторяются", false, 0},
    {SQLITE_CONSTRAINT_CHECK, nullptr, "значения не проходят проверку базы данных программы", false, 0},
    {SQLITE_CONSTRAINT, nullptr, "значения нарушают ограничения базы данных программы", false, 0},
};

// A linear search in table order where the first match wins, so a repeated code would only ever
// find its first entry.
const SqliteReason *exactReason(int code)
{
    for (const SqliteReason &reason : reasons) {
        if (reason.code == code)
            return &reason;
    }
    return nullptr;
}

// The Russian name of an SQLite result code for the program's own database;
// empty for other codes.
QString nameOfCode(int code)
{
    // Through the primary-code fallback, an extended code such as SQLITE_IOERR_READ gets the
    // SQLITE_IOERR text. Entries with a null ownDatabase, such as SQLITE_CORRUPT or the constraint
    // codes, give empty, which leaves the driver's text standing alone.
    const SqliteReason *reason = sqliteReasonOf(code);
    return reason && reason->ownDatabase ? QString::fromUtf8(reason->ownDatabase) : QString();
}

// The code the driver's text names (sqlite3_errstr() wording), for errors
// that reach the caller as text only.
int codeOfText(const QString &text)
{
    // Only entries with an own-database text are searched, in table order, and the first whose
    // sqlite3_errstr wording appears in the text wins.
    for (const SqliteReason &reason : reasons) {
        if (reason.ownDatabase && text.contains(QLatin1String(sqlite3_errstr(reason.code)), Qt::CaseInsensitive))
            return reason.code;
    }
    // sqlite3_errmsg() words some of them differently from sqlite3_errstr().
    if (text.contains(QLatin1String("readonly database"), Qt::CaseInsensitive))
        return SQLITE_READONLY;
    if (text.contains(QLatin1String("is locked"), Qt::CaseInsensitive))
        return SQLITE_BUSY;
    // SQLITE_OK has no entry, so nameOfCode gives empty for it and only the driver's text is
    // shown.
    return SQLITE_OK;
}

} // namespace

const SqliteReason *sqliteReasonOf(int code)
{
    const SqliteReason *reason = exactReason(code);
    // The mask keeps the low byte, which is the primary code: the extended code 266 becomes 10,
    // SQLITE_IOERR.
    return reason ? reason : exactReason(code & 0xff);
}

QString sqlErrorText(const QString &nativeCode, const QString &driverText)
{
    bool numeric = false;
    // toInt fails on an empty or non-numeric string. A failed parse, like a number without an
    // own-database text, falls back to searching the driver's text.
    const int code = nativeCode.trimmed().toInt(&numeric);
    QString name = numeric ? nameOfCode(code) : QString();
    if (name.isEmpty())
        name = nameOfCode(codeOfText(driverText));
    const QString driver = driverText.trimmed();
    if (name.isEmpty())
        return driver;
    // For example, native code "5" with driver text "database is locked" gives busyOwn, a newline,
    // then that text; an empty driver text leaves the name alone.
    return driver.isEmpty() ? name : name + QLatin1Char('\n') + driver;
}

QString sqlErrorText(const QSqlError &error)
{
    return sqlErrorText(error.nativeErrorCode(), error.text());
}
