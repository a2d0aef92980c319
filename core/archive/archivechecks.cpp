#include "core/archive/archivechecks.h"

#include "core/archive/archivesqlite.h"
#include "core/archive/databaseupdater.h"
#include "core/base/logging.h"
#include "core/blanks/blankstore.h"
#include "core/documents/docstore.h"
#include "core/documents/formstore.h"
#include "core/documents/liststore.h"
#include "core/exchange/exportstore.h"

#include <QDebug>
#include <QFileInfo>
#include <QStringList>

namespace Archive {

namespace {

// The columns the program reads and writes, as its stores name them;
// archives may hold more.
using RequiredTable = TableSchema;

const RequiredTable &requiredTable(int i)
{
    static const RequiredTable *const tables[] = {&DocStore::schema(), &FormStore::schema(), &ListStore::schema(),
                                                  &BlankStore::schema(), &ExportStore::schema()};
    return *tables[i];
}
const int requiredTableCount = 5;

QString noRoomReason()
{
    return QStringLiteral(": с ним в базу данных нельзя будет добавлять записи");
}

// The archive's IDs and counters that leave no room, as reasons; false
// with the code in *rc when they cannot be read.
bool roomProblems(sqlite3 *db, const QStringList &tables, QStringList *problems, int *rc)
{
    for (const QString &table : tables) {
        Statement largest(db, QStringLiteral("SELECT max(CAST(ID AS INTEGER)) FROM main.") + quoted(table)
                                  + QLatin1Char(';'));
        if (!largest.prepared() || !largest.next()) {
            *rc = largest.error();
            return false;
        }
        const qint64 id = sqlite3_column_int64(largest.raw(), 0);
        if (id >= noRoomId)
            problems->append(QStringLiteral("в таблице ") + table + QStringLiteral(" слишком большой номер записи ")
                             + QString::number(id) + noRoomReason());
    }
    if (tableKind(db, "main", QStringLiteral("sqlite_sequence"), rc) != TableKind::Plain)
        return *rc == SQLITE_OK;
    Statement counters(db, "SELECT name, seq FROM main.sqlite_sequence WHERE typeof(seq) = 'integer' AND seq >= ?1;");
    if (!counters.prepared()) {
        *rc = counters.error();
        return false;
    }
    sqlite3_bind_int64(counters.raw(), 1, noRoomId);
    while (counters.next()) {
        const QString name = counters.text(0);
        if (tables.contains(name, Qt::CaseInsensitive))
            problems->append(QStringLiteral("счётчик номеров таблицы ") + name + QStringLiteral(" слишком велик (")
                             + QString::number(sqlite3_column_int64(counters.raw(), 1)) + QLatin1Char(')')
                             + noRoomReason());
    }
    *rc = counters.error();
    return *rc == SQLITE_OK;
}

QString listOf(const QStringList &names)
{
    return names.join(QStringLiteral(", "));
}

// The archive under check: its connection, the running database's version
// (empty when none is open), and the archive's version once a check read it.
struct CheckedArchive
{
    sqlite3 *db;
    QString current;
    QString version;
};

// What a check found: nothing, a refusal (the check's text with details for
// its %1 and %2), or that the archive could not be read (SQLite's code).
struct Verdict
{
    enum Kind { Passed, Refused, Unreadable };
    Kind kind = Passed;
    QStringList details;
    int rc = SQLITE_OK;
};

Verdict refused(const QStringList &details = QStringList())
{
    return {Verdict::Refused, details, SQLITE_OK};
}

Verdict unreadable(int rc)
{
    return {Verdict::Unreadable, QStringList(), rc};
}

// A column of a required table, as pragma_table_xinfo tells it.
struct Column
{
    QString name;
    bool notNull;
    bool hasDefault;
    bool primaryKey;
    int hidden; // 0 an ordinary column, 2 and 3 generated ones
};

bool readColumns(sqlite3 *db, const char *table, QList<Column> *columns, int *rc)
{
    Statement query(db, "SELECT name, \"notnull\", dflt_value, pk, hidden FROM pragma_table_xinfo(?1, 'main');");
    if (!query.prepared()) {
        *rc = query.error();
        return false;
    }
    query.bind(1, table);
    while (query.next())
        columns->append({query.text(0), query.integer(1) != 0, !query.isNull(2), query.integer(3) != 0, query.integer(4)});
    *rc = query.error();
    return *rc == SQLITE_OK;
}

bool hasOrdinaryColumn(const QList<Column> &columns, const QString &name)
{
    for (const Column &column : columns) {
        if (column.hidden == 0 && column.name.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Columns the program reads and writes that the archive computes.
QStringList generatedColumns(const RequiredTable &table, const QList<Column> &columns)
{
    QStringList names;
    for (const Column &column : columns) {
        if (column.hidden >= 2 && table.columns.contains(column.name, Qt::CaseInsensitive))
            names << column.name;
    }
    return names;
}

QStringList missingColumns(const RequiredTable &table, const QList<Column> &columns)
{
    QStringList names;
    for (const QString &name : table.columns) {
        if (!hasOrdinaryColumn(columns, name))
            names << name;
    }
    return names;
}

// A column the program does not fill must take a value of its own.
QStringList unfilledColumns(const RequiredTable &table, const QList<Column> &columns)
{
    QStringList names;
    for (const Column &column : columns) {
        if (column.hidden == 0 && !table.columns.contains(column.name, Qt::CaseInsensitive) && column.notNull
            && !column.hasDefault && !column.primaryKey)
            names << column.name;
    }
    return names;
}

// A check of the columns of each required table: its name, its text (%1 the
// table, %2 the columns found), and the columns it finds.
struct TableCheck
{
    const char *name;
    const char *text;
    QStringList (*find)(const RequiredTable &table, const QList<Column> &columns);
};

const TableCheck tableChecks[] = {
    {"generated", "в таблице %1 вычисляемые столбцы %2", generatedColumns},
    {"missing", "в таблице %1 нет столбцов %2", missingColumns},
    {"unfilled", "в таблице %1 есть обязательные столбцы, которые программа не заполняет: %2", unfilledColumns},
};

// What the checks of the required tables found, table by table.
struct TableProblems
{
    QStringList missingTables;
    QStringList problems;
    QStringList numbered; // the tables with an ID column, for the check of room
};

// One required table: there, a plain table, and through the table checks;
// SQLITE_OK unless it could not be read.
int checkTable(sqlite3 *db, const RequiredTable &table, TableProblems *found)
{
    const QString name = QLatin1String(table.name);
    int rc = SQLITE_OK;
    const TableKind kind = tableKind(db, "main", name, &rc);
    if (rc != SQLITE_OK || kind == TableKind::Missing) {
        if (rc == SQLITE_OK)
            found->missingTables << name;
        return rc;
    }
    // Reading a view or a virtual table would run the archive's own code.
    if (kind != TableKind::Plain) {
        found->problems << name + QStringLiteral(" не обычная таблица, а ")
                + (kind == TableKind::View ? QStringLiteral("представление") : QStringLiteral("виртуальная таблица"));
        return SQLITE_OK;
    }
    QList<Column> columns;
    if (!readColumns(db, table.name, &columns, &rc))
        return rc;
    for (const TableCheck &check : tableChecks) {
        const QStringList names = check.find(table, columns);
        if (!names.isEmpty())
            found->problems << QString::fromUtf8(check.text).arg(name, listOf(names));
    }
    if (hasOrdinaryColumn(columns, QStringLiteral("ID")))
        found->numbered << name;
    return SQLITE_OK;
}

Verdict checkIntegrity(CheckedArchive &archive)
{
    Statement check(archive.db, "PRAGMA quick_check(1);");
    if (!check.prepared())
        return unreadable(check.error());
    if (!check.next()) {
        qCDebug(velorixLog) << "quick_check failed:" << sqlite3_errmsg(archive.db);
        return refused();
    }
    if (check.text(0) != QLatin1String("ok")) {
        qCDebug(velorixLog) << "quick_check:" << check.text(0).left(500);
        return refused();
    }
    return Verdict();
}

// The required tables, their columns, and room for new rows in them.
Verdict checkTables(CheckedArchive &archive)
{
    TableProblems found;
    for (int i = 0; i < requiredTableCount; ++i) {
        if (const int rc = checkTable(archive.db, requiredTable(i), &found); rc != SQLITE_OK)
            return unreadable(rc);
    }
    int rc = SQLITE_OK;
    if (!roomProblems(archive.db, found.numbered, &found.problems, &rc))
        return unreadable(rc);
    if (!found.missingTables.isEmpty())
        found.problems.prepend(QStringLiteral("нет таблиц ") + listOf(found.missingTables));
    return found.problems.isEmpty() ? Verdict() : refused({found.problems.join(QStringLiteral("; "))});
}

Verdict readVersion(CheckedArchive &archive)
{
    if (!schemaVersion(archive.db, &archive.version))
        return refused({QString::fromUtf8(sqlite3_errmsg(archive.db))});
    return Verdict();
}

Verdict checkNotNewer(CheckedArchive &archive)
{
    if (!archive.current.isEmpty() && DataBaseUpdater::isVersionLess(archive.current, archive.version))
        return refused({archive.version, archive.current});
    return Verdict();
}

// A check of the archive: its name, its refusal (%1 and %2 the details the
// check gives), and the check. They run in this order; the first refusal is
// the one the clerk is told.
struct ArchiveCheck
{
    const char *name;
    const char *text;
    Verdict (*run)(CheckedArchive &archive);
};

const ArchiveCheck archiveChecks[] = {
    {"integrity", "База данных в архиве повреждена", checkIntegrity},
    {"tables", "В архиве %1", checkTables},
    {"version", "Таблица vxsys архива не читается: %1", readVersion},
    {"newer", "Архив сделан более новой версией программы: версия базы данных архива %1, текущей базы данных %2",
     checkNotNewer},
};

// The check's text with the details in place; a %1 in a detail stays as it is.
QString refusalText(const ArchiveCheck &check, const QStringList &details)
{
    const QString text = QString::fromUtf8(check.text);
    switch (details.size()) {
    case 0:
        return text;
    case 1:
        return text.arg(details.at(0));
    default:
        return text.arg(details.at(0), details.at(1));
    }
}

} // namespace

QString refusal(sqlite3 *db, const QString &current)
{
    CheckedArchive archive{db, current, QString()};
    for (const ArchiveCheck &check : archiveChecks) {
        const Verdict verdict = check.run(archive);
        if (verdict.kind == Verdict::Unreadable)
            return sqliteReason(db, verdict.rc);
        if (verdict.kind == Verdict::Refused) {
            qCDebug(velorixLog) << "Archive refused by the check" << check.name;
            return refusalText(check, verdict.details);
        }
    }
    return QString();
}

QString olderNote(sqlite3 *archive, const QString &ours)
{
    QString theirs;
    if (ours.isEmpty() || !schemaVersion(archive, &theirs) || !DataBaseUpdater::isVersionLess(theirs, ours))
        return QString();
    return QStringLiteral("\n\nАрхив сделан до обновления базы данных: версия базы данных архива ") + theirs
        + QStringLiteral(", текущей базы данных ") + ours
        + QStringLiteral(". Таблицы, столбцы и версия останутся от текущей базы данных, а записи, которые обновление "
                         "добавило или изменило (списки значений, поля форм), будут такими, как в архиве.");
}

bool isComplete(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return false;
    Connection connection;
    if (connection.open(path) != SQLITE_OK)
        return false;
    {
        Statement check(connection.handle(), "PRAGMA quick_check(1);");
        if (!check.next() || check.text(0) != QLatin1String("ok"))
            return false;
    }
    for (int i = 0; i < requiredTableCount; ++i) {
        int rc = SQLITE_OK;
        if (!hasTable(connection.handle(), requiredTable(i).name, &rc))
            return false;
    }
    return true;
}

} // namespace Archive
