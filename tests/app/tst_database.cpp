/*
 * Checks how the program opens its default SQLite connection to docs.db and what that database
 * holds. Each test builds a fresh program folder with TestProgramFolder, then calls
 * dataBase.open() on it or queries the connection it leaves open. Opening must fail without
 * leaving a connection when the file is absent or is not a database, and a second open must keep a
 * single connection. The listed tables must keep their column order, and deleted IDs must not be
 * reused. Case-insensitive LIKE is tested through unicodeLikeMatch directly and through SQL on the
 * connection.
 */
#include "core/base/database.h"
#include "core/base/globals.h"
#include "core/base/programfolder.h"
#include "core/base/unicodelike.h"
#include "testfiles.h"
#include "testprogramfolder.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

class TestDataBase : public QObject
{
    Q_OBJECT

private slots:
    void missingFileRegistersNothing();
    void notADatabaseFails();
    void reopenKeepsOneConnection();
    void schemaColumnOrder();
    void deletedIdIsNeverReused();
    void likeMatch_data();
    void likeMatch();
    void likeOnConnectionFoldsCyrillic();
};

void TestDataBase::missingFileRegistersNothing()
{
    TestProgramFolder folder(TestProgramFolder::WithoutDatabase);
    QVERIFY(folder.isValid());
    // ignoreMessage must be registered before open() so the debug line is consumed; QTest also
    // fails the test if the message never arrives.
    QTest::ignoreMessage(QtDebugMsg, "Database not found!");
    QVERIFY(!dataBase.open());
    // A failed open must not leave a default connection behind. It also must not create an empty
    // docs.db, which a plain SQLite open of a missing path would do.
    QVERIFY(!QSqlDatabase::contains(QSqlDatabase::defaultConnection));
    QVERIFY(!QFile::exists(folder.filePath("docs.db")));
}

void TestDataBase::notADatabaseFails()
{
    TestProgramFolder folder(TestProgramFolder::WithoutDatabase);
    // 4096 bytes of 'x' give a file that exists but has no SQLite header, so open() fails while
    // reading it rather than for lack of a file.
    QVERIFY(writeFile(folder.filePath("docs.db"), QByteArray(4096, 'x')));
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("QSqlError.*"));
    QVERIFY(!dataBase.open());
    // Removed in case the failed open registered the default connection, so later tests start
    // without one.
    QSqlDatabase::removeDatabase(QSqlDatabase::defaultConnection);
}

void TestDataBase::reopenKeepsOneConnection()
{
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    QVERIFY(dataBase.open());
    // A second open() on an already open database must reuse the default connection rather than
    // add another name.
    QVERIFY(dataBase.open());
    QCOMPARE(QSqlDatabase::connectionNames(), QStringList{QSqlDatabase::defaultConnection});
    QSqlDatabase db = QSqlDatabase::database();
    QVERIFY(db.isOpen());
    // cleanPath on both sides keeps separator or "./" differences from failing an otherwise equal
    // path.
    QCOMPARE(QDir::cleanPath(db.databaseName()), QDir::cleanPath(folder.filePath("docs.db")));
    QSqlQuery query;
    QVERIFY(query.exec("SELECT count(*) FROM docs"));
}

void TestDataBase::schemaColumnOrder()
{
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    const QList<QPair<QString, QStringList>> tables = {
        {"docs", {"ID", "BLANK_SER", "BLANK_NO", "FNAME", "LNAME", "MNAME", "BIRTH_DATE", "DOC_TYPE",
                  "DOC_GROUP", "ISSUE_DATE", "EDIT_DATE", "DUPLICATE", "TEMPLATE", "TEMPLATE_NAME", "CONTENT"}},
        {"forms", {"ID", "FORM_NAME", "FORM_FULLNAME", "FIELDS"}},
        {"lists", {"ID", "LIST_NAME", "LIST_ITEMS"}},
        {"blanks", {"ID", "NAME", "FORM_ID", "PAPER_FORMAT", "PAPER_ORIENTATION", "PAGES", "FONT", "FONT_SIZE",
                    "BACKGROUND_IMG", "SIZE_WIDTH", "SIZE_HEIGHT", "OFFSET_X", "OFFSET_Y", "CONTENT"}},
        {"export", {"ID", "NAME", "FIELDS", "TYPE", "TEMPLATE", "FROM_ROW", "TO_ROW", "DATE_FORMAT"}},
    };
    for (const auto &table : tables) {
        QSqlQuery query;
        // table_info returns one row per column in declaration order, with the column name at
        // index 1.
        QVERIFY(query.exec("PRAGMA table_info(" + table.first + ")"));
        QStringList columns;
        while (query.next())
            columns << query.value(1).toString();
        // The whole list is compared, so an added, renamed or reordered column fails the test.
        QCOMPARE(columns, table.second);
    }
}

void TestDataBase::deletedIdIsNeverReused()
{
    TestProgramFolder folder;
    QSqlQuery query;
    QVERIFY(query.exec("INSERT INTO forms (FORM_NAME) VALUES ('a')"));
    QVERIFY(query.exec("INSERT INTO forms (FORM_NAME) VALUES ('b')"));
    const int last = query.lastInsertId().toInt();
    // The row with the highest ID is deleted. If last is 2, the next insert must get 3; a plain
    // rowid key would hand 2 out again.
    QVERIFY(query.exec("DELETE FROM forms WHERE ID = " + QString::number(last)));
    QVERIFY(query.exec("INSERT INTO forms (FORM_NAME) VALUES ('c')"));
    QCOMPARE(query.lastInsertId().toInt(), last + 1);
}

void TestDataBase::likeMatch_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("match");
    // Every row expects a whole-string match with % for any run and _ for exactly one character,
    // and case folded beyond ASCII.
    QTest::newRow("cyrillic lower finds upper") << "%иванов%" << "Иванов" << true;
    QTest::newRow("cyrillic upper finds lower") << "%ПЕТР%" << "петров" << true;
    QTest::newRow("ё and Ё") << "Ёлкин" << "ёлкин" << true;
    QTest::newRow("latin") << "smi%" << "SMITH" << true;
    QTest::newRow("no match") << "%сидоров%" << "Иванов" << false;
    // "ив_нов" has six characters like "Иванов"; the _ stands for the one character "а".
    QTest::newRow("underscore is one char") << "ив_нов" << "Иванов" << true;
    QTest::newRow("underscore needs a char") << "иванов_" << "Иванов" << false;
    QTest::newRow("percent matches empty") << "%" << "" << true;
    // The pattern must end in "а", but "Иванов" ends in "в", so the match fails even though the
    // value starts with "И".
    QTest::newRow("percent in middle") << "и%а" << "Иванов" << false;
    // "Иванованов" holds "ов" twice. Taking the first "ов" after "ан" leaves "анов" unmatched, so
    // the matcher must retry to reach the final "ов".
    QTest::newRow("percent backtracks") << "%ан%ов" << "Иванованов" << true;
    QTest::newRow("whole string only") << "иван" << "Иванов" << false;
    QTest::newRow("apostrophe literal") << "%д'арк%" << "Жанна Д'Арк" << true;
    // U+1D400 takes two UTF-16 units in a QString; it must still be found between "a" and "b".
    QTest::newRow("astral chars") << "%\U0001D400%" << "a\U0001D400b" << true;
}

void TestDataBase::likeMatch()
{
    QFETCH(QString, pattern);
    QFETCH(QString, value);
    QFETCH(bool, match);
    // The pattern comes first and the value second.
    QCOMPARE(unicodeLikeMatch(pattern, value), match);
}

void TestDataBase::likeOnConnectionFoldsCyrillic()
{
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    QSqlQuery query;
    // '50%' holds a literal percent sign for the ESCAPE check below.
    QVERIFY(query.exec("INSERT INTO docs (LNAME, TEMPLATE) VALUES ('Иванов', 0), ('Петров', 0), ('50%', 0)"));
    QVERIFY(query.prepare("SELECT LNAME FROM docs WHERE LNAME LIKE ? ORDER BY ID"));
    // A lower-case pattern must find the capitalised Cyrillic row through the connection's own
    // LIKE, and only that row.
    query.addBindValue("%иванов%");
    QVERIFY(query.exec());
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toString(), QString("Иванов"));
    QVERIFY(!query.next());

    // '!' escapes the inner '%', so the pattern means "contains a literal %". Only '50%'
    // qualifies, which gives a count of 1.
    QVERIFY(query.exec("SELECT count(*) FROM docs WHERE LNAME LIKE '%!%' ESCAPE '!'"));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toInt(), 1);
    // As in SQL's built-in LIKE, a NULL on either side gives NULL, not false.
    QVERIFY(query.exec("SELECT NULL LIKE 'a', 'a' LIKE NULL"));
    QVERIFY(query.next());
    QVERIFY(query.value(0).isNull());
    QVERIFY(query.value(1).isNull());
}

QTEST_GUILESS_MAIN(TestDataBase)
#include "tst_database.moc"
