#pragma once

#include <QString>
#include <QTemporaryDir>
#include <QVariantList>

// A temporary program folder for one test: programDir() points at it while it
// lives. With a database, it holds a fresh docs.db made from resources/schema.sql
// (empty tables) and the program-wide dataBase is open on it. WithShippedRecords
// makes docs.db as the build ships it: the tables, then resources/shipped.sql,
// with the shipped export template workbooks in templates/.
class TestProgramFolder
{
public:
    enum Database { WithDatabase, WithoutDatabase, WithShippedRecords };

    explicit TestProgramFolder(Database database = WithDatabase);
    ~TestProgramFolder();

    TestProgramFolder(const TestProgramFolder &) = delete;
    TestProgramFolder &operator=(const TestProgramFolder &) = delete;

    bool isValid() const { return valid; }
    QString path() const { return dir.path(); }
    QString filePath(const QString &relative) const { return dir.filePath(relative); }

    // Creates docs.db at the given path from the shipped schema.
    static bool createDatabase(const QString &path, bool shippedRecords = false);
    // Runs several ";"-separated statements on the default connection.
    static bool execScript(const QString &sql);
    // Runs one statement with its values bound in order on the default
    // connection; a failure is logged with the statement.
    static bool exec(const QString &sql, const QVariantList &values = {});
    static QString schemaPath();
    static QString shippedRecordsPath();

private:
    QTemporaryDir dir;
    bool valid = false;
};
