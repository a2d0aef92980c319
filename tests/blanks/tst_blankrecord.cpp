/*
 * Checks BlankRecord's conversions and BlankStore's writes against the SQLite blanks table of a
 * temporary program folder. Static helpers read a row back by id, count rows, and ask SQLite for
 * the storage class of each written column, so stored values and kinds are checked apart from
 * BlankRecord's own reading. Data-driven slots cover paper format names and sizes, column kinds
 * and background paths; the others write a record, change the table directly, then compare what
 * comes back. Each database test makes its own TestProgramFolder, so rows do not carry over
 * between tests.
 */
#include "core/blanks/blankrecord.h"
#include "core/blanks/blankstore.h"
#include "testprogramfolder.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

class TestBlankRecord : public QObject
{
    Q_OBJECT

private slots:
    void paperFormatNames_data();
    void paperFormatNames();
    void newBlankIsStoredWithItsDefaults();
    void updateKeepsTextAndIndependentSize();
    void updateOfDeletedRowFails();
    void storedKinds_data();
    void storedKinds();
    void readsLayoutStoredAsTextOrBlob();
    void paperSize_data();
    void paperSize();
    void backgroundPaths_data();
    void backgroundPaths();

private:
    static QSqlRecord rowOf(const QVariant &id);
    static int blankCount();
    static QStringList storedKinds(const QVariant &id);
};

// SQLite's kind of each column the dialogs write, and FORM_ID's value.
QStringList TestBlankRecord::storedKinds(const QVariant &id)
{
    // typeof() reports the storage class SQLite holds, so "text" and "null", or "integer" and
    // "text", are told apart even where Qt would convert the value; a NULL FORM_ID reads back as
    // an empty string in the fifth slot.
    QSqlQuery query;
    query.prepare("SELECT typeof(NAME), typeof(FORM_ID), typeof(FONT), typeof(BACKGROUND_IMG), FORM_ID "
                  "FROM blanks WHERE ID = ?");
    query.addBindValue(id);
    // An empty list means the query failed or no row had that id; it never equals an expected
    // list, so the comparison fails.
    if (!query.exec() || !query.next())
        return {};
    return {query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
            query.value(3).toString(), query.value(4).toString()};
}

int TestBlankRecord::blankCount()
{
    QSqlQuery count("SELECT COUNT(*) FROM blanks");
    // -1 marks a failed count, distinct from any real number of rows.
    return count.next() ? count.value(0).toInt() : -1;
}

QSqlRecord TestBlankRecord::rowOf(const QVariant &id)
{
    QSqlQuery query;
    query.prepare("SELECT * FROM blanks WHERE ID = ?");
    query.addBindValue(id);
    // An empty record on failure lets callers test isEmpty() instead of reading values from a
    // failed query.
    if (!query.exec() || !query.next())
        return QSqlRecord();
    return query.record();
}

void TestBlankRecord::paperFormatNames_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");
    QTest::newRow("A3") << 0 << "A3";
    QTest::newRow("A4") << 1 << "A4";
    QTest::newRow("A5") << 2 << "A5";
    // Only codes 0, 1, 2 and 42 have names; every other code here, 3, 5, 41 and -1, gets the same
    // unknown name.
    QTest::newRow("custom") << 42 << "По размеру бланка";
    QTest::newRow("3") << 3 << "Неизвестный";
    QTest::newRow("5") << 5 << "Неизвестный";
    QTest::newRow("41") << 41 << "Неизвестный";
    QTest::newRow("-1") << -1 << "Неизвестный";
}

void TestBlankRecord::paperFormatNames()
{
    QFETCH(int, code);
    QFETCH(QString, name);
    QCOMPARE(paperFormatName(code), name);
}

void TestBlankRecord::newBlankIsStoredWithItsDefaults()
{
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    QVERIFY(TestProgramFolder::execScript("INSERT INTO forms (FORM_NAME) VALUES ('Диплом')"));

    // A default record with only formId set; the checks below pin the values it is written with,
    // such as paper format 42, one page, a 297 × 210 size and NULL CONTENT.
    BlankRecord blank;
    blank.formId = 1;
    QSqlError error;
    QVERIFY2(BlankStore().write(&blank, &error), qPrintable(error.text()));
    QVERIFY(!blank.id.isNull());

    const QSqlRecord row = rowOf(blank.id);
    QVERIFY(!row.isEmpty());
    QCOMPARE(row.value("NAME").toString(), QString());
    QCOMPARE(row.value("FORM_ID").toInt(), 1);
    QCOMPARE(row.value("PAPER_FORMAT").toInt(), 42);
    QCOMPARE(row.value("PAPER_ORIENTATION").toInt(), 0);
    QCOMPARE(row.value("PAGES").toInt(), 1);
    QCOMPARE(row.value("FONT").toString(), QString("Times New Roman"));
    QCOMPARE(row.value("FONT_SIZE").toInt(), 11);
    QCOMPARE(row.value("BACKGROUND_IMG").toString(), QString());
    QCOMPARE(row.value("SIZE_WIDTH").toInt(), 297);
    QCOMPARE(row.value("SIZE_HEIGHT").toInt(), 210);
    QCOMPARE(row.value("OFFSET_X").toInt(), 0);
    QCOMPARE(row.value("OFFSET_Y").toInt(), 0);
    QVERIFY(row.value("CONTENT").isNull());

    // A blank without a chosen form stores FORM_ID NULL, not 0.
    BlankRecord formless;
    // Written without an error pointer; the id it gets must differ from the first blank's, so each
    // insert makes a new row.
    QVERIFY(BlankStore().write(&formless));
    QVERIFY(rowOf(formless.id).value("FORM_ID").isNull());
    QVERIFY(formless.id != blank.id);
}

void TestBlankRecord::updateKeepsTextAndIndependentSize()
{
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    BlankRecord blank;
    QVERIFY(BlankStore().write(&blank));
    // The layout editor's column must survive an edit of the properties.
    QSqlQuery content;
    // Set outside BlankStore so that the following property write, whose record never loaded this
    // column, must leave it as it is.
    content.prepare("UPDATE blanks SET CONTENT = ? WHERE ID = ?");
    content.addBindValue(QByteArray(R"({"fields":[]})"));
    content.addBindValue(blank.id);
    QVERIFY(content.exec());

    // Quotes, a semicolon and SQL text would break a query built by joining strings; the round
    // trip checks they are stored exactly as given.
    blank.name = QStringLiteral("Диплом 'СПО' \"с отличием\"; DROP TABLE blanks;--");
    blank.formId = 7;
    blank.paperFormat = int(PaperFormat::A4);
    blank.paperOrientation = int(PaperOrientation::Portrait);
    blank.pages = 4;
    blank.font = QStringLiteral("Liberation Serif");
    blank.fontSize = 56;
    blank.backgroundImg = QStringLiteral("blanks/диплом.png");
    // Values outside any paper format, including a negative offset, must be stored unchanged.
    blank.sizeWidth = 500;
    blank.sizeHeight = 12;
    blank.offsetX = -999;
    blank.offsetY = 999;
    QSqlError error;
    QVERIFY2(BlankStore().write(&blank, &error), qPrintable(error.text()));

    const BlankRecord read = BlankRecord::fromRecord(rowOf(blank.id));
    QCOMPARE(read.id, blank.id);
    QCOMPARE(read.name, blank.name);
    QCOMPARE(read.formId.toInt(), 7);
    QCOMPARE(read.paperFormat, int(PaperFormat::A4));
    QCOMPARE(read.paperOrientation, int(PaperOrientation::Portrait));
    QCOMPARE(read.pages, 4);
    QCOMPARE(read.font, blank.font);
    QCOMPARE(read.fontSize, 56);
    QCOMPARE(read.backgroundImg, blank.backgroundImg);
    QCOMPARE(read.sizeWidth, 500);
    QCOMPARE(read.sizeHeight, 12);
    QCOMPARE(read.offsetX, -999);
    QCOMPARE(read.offsetY, 999);
    QCOMPARE(read.content.toByteArray(), QByteArray(R"({"fields":[]})"));

    // The record already had an id, so write() updated its row rather than adding a second one.
    QCOMPARE(blankCount(), 1);
}

void TestBlankRecord::updateOfDeletedRowFails()
{
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    BlankRecord blank;
    QVERIFY(BlankStore().write(&blank));
    // The row is deleted behind the record's back, so the next write targets an id with no row.
    QVERIFY(TestProgramFolder::execScript("DELETE FROM blanks"));
    blank.name = QStringLiteral("Свидетельство");
    QSqlError error;
    // An update that matches no row is reported as a failure with an error and, as the count
    // shows, is not turned into an insert.
    QVERIFY(!BlankStore().write(&blank, &error));
    QVERIFY(error.isValid());
    QCOMPARE(blankCount(), 0);
}

void TestBlankRecord::storedKinds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariant>("formId");
    QTest::addColumn<QStringList>("kinds");
    // Text columns hold text, never NULL; FORM_ID an integer or NULL.
    QTest::newRow("null texts, no form") << QString() << QVariant() << QStringList{"text", "null", "text", "text", ""};
    // A null QString, an empty QString and a null int QVariant all end up as text in the text
    // columns and NULL in FORM_ID.
    QTest::newRow("empty texts, null int") << QString("") << QVariant(QVariant::Int)
                                           << QStringList{"text", "null", "text", "text", ""};
    QTest::newRow("empty form value") << QString("x") << QVariant(QString("")) << QStringList{"text", "null", "text", "text", ""};
    // A numeric string is stored as the integer 7; a string that is not a number becomes NULL
    // instead.
    QTest::newRow("form as text") << QString("x") << QVariant(QString("7")) << QStringList{"text", "integer", "text", "text", "7"};
    QTest::newRow("form not a number") << QString("x") << QVariant(QString("Диплом"))
                                       << QStringList{"text", "null", "text", "text", ""};
    QTest::newRow("form as int") << QString("x") << QVariant(3) << QStringList{"text", "integer", "text", "text", "3"};
}

void TestBlankRecord::storedKinds()
{
    QFETCH(QString, text);
    QFETCH(QVariant, formId);
    QFETCH(QStringList, kinds);
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    BlankRecord blank;
    blank.name = text;
    blank.font = text;
    blank.backgroundImg = text;
    blank.formId = formId;
    QVERIFY(BlankStore().write(&blank));
    QCOMPARE(storedKinds(blank.id), kinds);
    // The update writes the same kinds.
    blank.formId = 5;
    // Writing 5 and then the original value goes through the update twice, so the kinds checked
    // next come from an update, not the insert.
    QVERIFY(BlankStore().write(&blank));
    blank.formId = formId;
    QVERIFY(BlankStore().write(&blank));
    QCOMPARE(storedKinds(blank.id), kinds);
    QCOMPARE(blankCount(), 1);
}

void TestBlankRecord::readsLayoutStoredAsTextOrBlob()
{
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    const QString text = QStringLiteral(R"({"fields":[{"type":1,"value":"#LNAME Иванов"}]})");
    QSqlQuery insert;
    insert.prepare("INSERT INTO blanks (NAME, CONTENT) VALUES (?, ?)");
    insert.addBindValue(QStringLiteral("blob"));
    // The same prepared statement is run three times with fresh bindings: UTF-8 bytes store a
    // blob, a QString stores text, a null byte array stores NULL.
    insert.addBindValue(text.toUtf8());
    QVERIFY(insert.exec());
    insert.addBindValue(QStringLiteral("text"));
    insert.addBindValue(text);
    QVERIFY(insert.exec());
    insert.addBindValue(QStringLiteral("null"));
    insert.addBindValue(QVariant(QVariant::ByteArray));
    QVERIFY(insert.exec());

    QSqlQuery select("SELECT * FROM blanks ORDER BY ID");
    QStringList names;
    while (select.next()) {
        const BlankRecord blank = BlankRecord::fromRecord(select.record());
        names << blank.name;
        // layout() parses either storage form; a NULL content gives a layout without fields.
        const BlankLayout layout = blank.layout();
        if (blank.name == "null") {
            QVERIFY(blank.content.isNull());
            QVERIFY(layout.fields.isEmpty());
        } else {
            QCOMPARE(layout.fields.size(), 1);
            // Type 1 in the stored JSON is expected to read back as BlankItemType::Qr.
            QCOMPARE(layout.fields[0].type(), int(BlankItemType::Qr));
            QCOMPARE(layout.fields[0].value(), QStringLiteral("#LNAME Иванов"));
        }
    }
    // Rows come back in insert order because the select orders by ID.
    QCOMPARE(names, QStringList({"blob", "text", "null"}));
}

void TestBlankRecord::paperSize_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QSize>("size");
    QTest::newRow("A3") << 0 << QSize(297, 420);
    QTest::newRow("A4") << 1 << QSize(210, 297);
    QTest::newRow("A5") << 2 << QSize(148, 210);
    // Formats 0 to 2 give fixed portrait millimetre sizes; 42 and an unknown code such as 7 both
    // fall back to sizeWidth × sizeHeight.
    QTest::newRow("custom") << 42 << QSize(123, 45);
    QTest::newRow("unknown") << 7 << QSize(123, 45);
}

void TestBlankRecord::paperSize()
{
    QFETCH(int, format);
    QFETCH(QSize, size);
    BlankRecord blank;
    blank.paperFormat = format;
    blank.sizeWidth = 123;
    blank.sizeHeight = 45;
    QCOMPARE(blank.paperSizeMm(), size);
}

QTEST_GUILESS_MAIN(TestBlankRecord)
void TestBlankRecord::backgroundPaths_data()
{
    // stored, chosen: "" when nothing is chosen; both relative to the test folder
    // where they start with "@"
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("readAs");
    QTest::newRow("none") << "" << "";
    QTest::newRow("relative") << "blanks/a.png" << "@/blanks/a.png";
    QTest::newRow("windows separators") << "blanks\\sub\\a.png" << "@/blanks/sub/a.png";
    QTest::newRow("absolute") << "/srv/scans/a.png" << "/srv/scans/a.png";
}

void TestBlankRecord::backgroundPaths()
{
    TestProgramFolder folder(TestProgramFolder::WithoutDatabase);
    QFETCH(QString, stored);
    QFETCH(QString, readAs);
    // Each "@" in the expected value is replaced by the folder path, which differs between runs.
    readAs.replace("@", folder.path());
    BlankRecord blank;
    blank.backgroundImg = stored;
    QCOMPARE(blank.backgroundFile(), readAs);

    // Chosen inside the program folder: stored relative; outside: absolute.
    QCOMPARE(BlankRecord::storedBackgroundPath(folder.filePath("blanks/b.png")), QString("blanks/b.png"));
    // A path that leaves the folder through ".." is stored absolute and cleaned, not relative.
    QCOMPARE(BlankRecord::storedBackgroundPath(folder.path() + "/../x/c.png"),
             QDir::cleanPath(folder.path() + "/../x/c.png"));
    QCOMPARE(BlankRecord::storedBackgroundPath("/srv/scans/a.png"), QString("/srv/scans/a.png"));
    // An absolute path survives storedBackgroundPath followed by backgroundFilePath unchanged.
    QCOMPARE(BlankRecord::backgroundFilePath(BlankRecord::storedBackgroundPath("/srv/scans/a.png")),
             QString("/srv/scans/a.png"));
    QVERIFY(BlankRecord::storedBackgroundPath(QString()).isEmpty());
}

#include "tst_blankrecord.moc"
