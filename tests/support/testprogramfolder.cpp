/*
 * Builds a temporary program folder for one test. The constructor points the program directory at
 * a fresh temporary folder and makes its work subfolders. Unless no database is wanted, it then
 * writes docs.db from the schema script, plus the shipped-records script if asked, through its own
 * named SQLite connection, and opens the program-wide dataBase on the result. The destructor
 * undoes both steps. exec and execScript run on Qt's default connection.
 */
#include "testprogramfolder.h"

#include "core/base/globals.h"
#include "core/base/programfolder.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// Splits the script at each ";", drops lines whose trimmed text starts with "--", and skips pieces
// left empty. For example, "CREATE TABLE t(x);\n-- note\n" runs one statement. The first failing
// statement stops the run, and the statements before it stay applied.
bool runStatements(QSqlDatabase db, const QString &sql)
{
    // Our scripts hold no ";" inside literals or triggers.
    const QStringList statements = sql.split(QLatin1Char(';'));
    for (const QString &statement : statements) {
        QString text = statement;
        // Strip comment lines.
        QStringList lines;
        for (const QString &line : text.split(QLatin1Char('\n'))) {
            if (!line.trimmed().startsWith(QLatin1String("--")))
                lines << line;
        }
        text = lines.join(QLatin1Char('\n')).trimmed();
        if (text.isEmpty())
            continue;
        QSqlQuery query(db);
        if (!query.exec(text)) {
            qWarning() << "script statement failed:" << text << query.lastError().text();
            return false;
        }
    }
    return true;
}

} // namespace

TestProgramFolder::TestProgramFolder(Database database)
{
    // If the temporary folder could not be made, valid stays false and the program directory is
    // left as it was.
    if (!dir.isValid())
        return;
    setProgramDir(dir.path());
    for (const char *sub : {"blanks", "templates", "exports", "imports", "storage"})
        QDir(dir.path()).mkpath(QLatin1String(sub));
    if (database == WithoutDatabase) {
        valid = true;
        return;
    }
    const bool shipped = database == WithShippedRecords;
    // Because of &&, dataBase is opened only after createDatabase has written docs.db and dropped
    // its own connection.
    valid = createDatabase(dir.filePath(QStringLiteral("docs.db")), shipped) && dataBase.open();
    if (valid && shipped) {
        const QString templates = qEnvironmentVariable("VELORIX_SOURCE_DIR") + QStringLiteral("/resources/templates");
        // Once valid is false, && skips the remaining copies.
        for (const QString &name : QDir(templates).entryList({QStringLiteral("*.xlsx")}, QDir::Files))
            valid = valid && QFile::copy(templates + QLatin1Char('/') + name, dir.filePath(QStringLiteral("templates/") + name));
    }
}

TestProgramFolder::~TestProgramFolder()
{
    dataBase.close();
    // Runs before the QTemporaryDir member deletes the folder, so the program directory never
    // names a removed folder.
    setProgramDir(QString());
}

QString TestProgramFolder::schemaPath()
{
    return qEnvironmentVariable("VELORIX_SCHEMA");
}

QString TestProgramFolder::shippedRecordsPath()
{
    return qEnvironmentVariable("VELORIX_SHIPPED");
}

bool TestProgramFolder::createDatabase(const QString &path, bool shippedRecords)
{
    QString sql;
    QStringList scripts{schemaPath()};
    if (shippedRecords)
        scripts << shippedRecordsPath();
    for (const QString &script : scripts) {
        QFile file(script);
        if (!file.open(QIODevice::ReadOnly)) {
            qWarning() << "script not readable:" << script;
            return false;
        }
        // The added newline keeps a final "--" line of one script from swallowing the first line
        // of the next.
        sql += QString::fromUtf8(file.readAll()) + QLatin1Char('\n');
    }
    bool ok = false;
    {
        const QString name = QStringLiteral("test-schema");
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        ok = db.open() && runStatements(db, sql);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("test-schema"));
    return ok;
}

bool TestProgramFolder::execScript(const QString &sql)
{
    return runStatements(QSqlDatabase::database(), sql);
}

bool TestProgramFolder::exec(const QString &sql, const QVariantList &values)
{
    QSqlQuery query;
    query.prepare(sql);
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec()) {
        qWarning() << sql << query.lastError().text();
        return false;
    }
    return true;
}
