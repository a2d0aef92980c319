/*
 * Turns an SQLite failure into text for the clerk. A few common result codes get a Russian
 * explanation, identified from the native code or, failing that, from words in the driver's text;
 * the driver's own text follows it.
 */
#include "app/sqlerrortext.h"

#include <QSqlError>

#include <sqlite3.h>

namespace {

// The Russian name of an SQLite primary result code; empty for other codes.
QString nameOfCode(int code)
{
    // Masking with 0xff reduces an extended result code to its primary code, so 261 (5 | 1 << 8)
    // is treated as SQLITE_BUSY.
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("База данных занята: её изменяет другая программа или другая копия Velorix. "
                              "Повторите действие немного позже.");
    case SQLITE_READONLY:
        return QStringLiteral("База данных открыта только для чтения: нет права на запись в файл docs.db "
                              "или в его папку.");
    case SQLITE_FULL:
        return QStringLiteral("Диск заполнен: для записи в базу данных не хватает места.");
    case SQLITE_IOERR:
        return QStringLiteral("Ошибка ввода-вывода при обращении к файлу базы данных.");
    case SQLITE_NOTADB:
        return QStringLiteral("Файл docs.db не является базой данных.");
    default:
        return QString();
    }
}

// The code the driver's text names (sqlite3_errstr() wording), for errors
// that reach the caller as text only.
int codeOfText(const QString &text)
{
    // The codes are checked in this order, and the first one whose sqlite3_errstr() wording
    // appears in the text wins.
    static const int codes[] = {SQLITE_BUSY, SQLITE_LOCKED, SQLITE_READONLY, SQLITE_FULL, SQLITE_IOERR,
                                SQLITE_NOTADB};
    for (const int code : codes) {
        if (text.contains(QLatin1String(sqlite3_errstr(code)), Qt::CaseInsensitive))
            return code;
    }
    // sqlite3_errmsg() words some of them differently from sqlite3_errstr().
    if (text.contains(QLatin1String("readonly database"), Qt::CaseInsensitive))
        return SQLITE_READONLY;
    if (text.contains(QLatin1String("is locked"), Qt::CaseInsensitive))
        return SQLITE_BUSY;
    return SQLITE_OK;
}

} // namespace

QString sqlErrorText(const QString &nativeCode, const QString &driverText)
{
    bool numeric = false;
    const int code = nativeCode.trimmed().toInt(&numeric);
    // A non-numeric or uncommon native code leaves the decision to the text. When codeOfText
    // returns SQLITE_OK, nameOfCode gives no name, and the trimmed driver text is returned alone.
    QString name = numeric ? nameOfCode(code) : QString();
    if (name.isEmpty())
        name = nameOfCode(codeOfText(driverText));
    const QString driver = driverText.trimmed();
    if (name.isEmpty())
        return driver;
    return driver.isEmpty() ? name : name + QLatin1Char('\n') + driver;
}

QString sqlErrorText(const QSqlError &error)
{
    return sqlErrorText(error.nativeErrorCode(), error.text());
}
