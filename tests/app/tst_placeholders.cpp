/*
 * Tests fillPlaceholders, which replaces #TAG markers in a text with values from a document's
 * columns, its content entries and the global orgData. It also tests fillDocText, which fills a
 * text from the docs row with a given ID. The fill case runs a data table over fixed columns and
 * content, patching columns per row and setting the director per row. The fillDocText cases insert
 * rows into the database that TestProgramFolder sets up, or drop the docs table to force an error.
 */
#include "core/base/orgdata.h"
#include "core/documents/placeholders.h"
#include "testprogramfolder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

namespace {

// One document as the print preview hands it over.
QJsonObject fixtureColumns()
{
    return {
        {"#ID", "12"},
        {"#BLANK_SER", "1234"},
        {"#BLANK_NO", "567890"},
        {"#LNAME", "Иванов"},
        {"#FNAME", "Пётр"},
        {"#MNAME", ""},
        {"#ISSUE_DATE", "2021-03-05"},
        {"#EDIT_DATE", "2022-12-31"},
        {"#BIRTH_DATE", "2003-01-09"},
        {"#DUPLICATE", "0"},
        {"#DOC_GROUP", "ТМ-21^1"},
    };
}

// Builds a content entry holding a name, a type number and a value. The format key is added only
// when a format is given.
QJsonObject entry(int type, const QJsonValue &value, const QString &format = QString())
{
    QJsonObject e{{"name", "поле"}, {"type", type}, {"value", value}};
    if (!format.isEmpty())
        e.insert("format", format);
    return e;
}

QJsonObject fixtureContent()
{
    // #LNAME and #ORG_REGION also appear here, so the rows can show that columns and organisation
    // data win over content.
    return {
        {"#SPO_SCORE", entry(2, 7)},
        {"#FRESH_COUNTER", entry(2, "")},
        {"#FRACTION", entry(2, 7.5)},
        {"#MARKS", entry(4, QJsonArray{QJsonArray{"Математика", "5"}})},
        {"#QUAL", entry(0, "Техник")},
        {"#SPEC", entry(1, "Информатика")},
        {"#NOTE", entry(5, "строка^1\\nстрока 2")},
        {"#NUMBER", entry(0, 5)},
        {"#ODD_TYPE", entry(9, "девять")},
        {"#NO_TYPE", QJsonObject{{"value", "без типа"}}},
        {"#EXAM_DATE", entry(3, "05.03.2021", "dd.MM.yyyy")},
        {"#IMPORTED_DATE", entry(3, "2021-11-30", "dd.MM.yyyy")},
        {"#EMPTY_DATE", entry(3, "", "dd.MM.yyyy")},
        {"#BAD_DATE", entry(3, "31.02.2021", "dd.MM.yyyy")},
        {"#LNAME", entry(0, "не отсюда")},
        {"#ORG_REGION", entry(0, "не отсюда")},
    };
}

// The default director for rows that pass none. With three words, its short form is "Петров П.
// П.".
const QString director3 = QStringLiteral("Петров Пётр Петрович");

} // namespace

class TestPlaceholders : public QObject
{
    Q_OBJECT

private slots:
    void fill_data();
    void fill();
    void fillDocText();
    void fillDocTextDatabaseError();
};

void TestPlaceholders::fill_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("numeric");
    QTest::addColumn<QJsonObject>("columnChanges"); // null value: column missing
    QTest::addColumn<QString>("director");
    QTest::addColumn<QString>("expected");

    // An empty change set. It gives a readable name to "no column changes" in rows that must pass
    // a director.
    const QJsonObject same;
    auto row = [&](const char *name, const QString &text, const QString &expected, bool numeric = false,
                   const QJsonObject &changes = QJsonObject(), const QString &director = director3) {
        QTest::newRow(name) << text << numeric << changes << director << expected;
    };

    // Tag syntax.
    row("no tags", "Без тегов ^ и a\\nb", "Без тегов  и a\nb");
    row("empty", "", "");
    row("two tags", "#LNAME #FNAME", "Иванов Пётр");
    // The rows show what ends a tag: a full stop, a space, a lower-case letter or a caret. A "#"
    // right after a name leaves both tags unreplaced, and a caret between them joins the values,
    // as in "ИвановПётр".
    row("adjacent tags are one tag", "#LNAME#FNAME", "#LNAME#FNAME");
    row("caret between tags", "#LNAME^#FNAME", "ИвановПётр");
    row("trailing full stop", "Выдан #LNAME.", "Выдан Иванов.");
    row("text after last tag", "#BLANK_SER №#BLANK_NO от #ISSUE_DATE г.",
        "1234 №567890 от 05 марта 2021 г.");
    row("lower case tag", "#lname", "#lname");
    row("lower case ends a tag", "#LNAMEa", "Ивановa");
    row("mixed case", "#Lname", "#Lname");
    row("Cyrillic tag", "#ФАМИЛИЯ", "#ФАМИЛИЯ");
    row("lone # at end", "Номер #", "Номер #");
    row("lone # before space", "# #LNAME", "# Иванов");
    row("double #", "##", "##");
    row("unknown tag", "#UNKNOWN_1", "#UNKNOWN_1");
    row("empty column", "[#MNAME]", "[]");
    // Carets inside a filled value are removed too: "ТМ-21^1" gives "ТМ-211".
    row("caret in a value is removed", "#DOC_GROUP", "ТМ-211");
    row("backslash-n in a value breaks the line", "#NOTE", "строка1\nстрока 2");
    row("backslash-n across a tag", "\\#UNKNOWN", "\\#UNKNOWN");

    // Document dates.
    row("issue date long", "#ISSUE_DATE", "05 марта 2021");
    row("issue date numeric", "#ISSUE_DATE", "05.03.2021", true);
    row("edit date long", "#EDIT_DATE", "31 декабря 2022");
    row("edit date numeric", "#EDIT_DATE", "31.12.2022", true);
    row("birth date long", "#BIRTH_DATE", "09 января 2003");
    row("birth date numeric", "#BIRTH_DATE", "09.01.2003", true);
    // The numeric form does not pad the year: "0999-01-02" gives "02.01.999".
    row("year without leading zeros", "#BIRTH_DATE", "02.01.999", true, {{"#BIRTH_DATE", "0999-01-02"}});
    // Empty, missing, out-of-range and non-ISO dates all give empty text rather than leaving the
    // tag.
    row("empty date long", "[#ISSUE_DATE]", "[]", false, {{"#ISSUE_DATE", ""}});
    row("empty date numeric", "[#ISSUE_DATE]", "[]", true, {{"#ISSUE_DATE", ""}});
    row("missing date", "[#EDIT_DATE]", "[]", true, {{"#EDIT_DATE", QJsonValue()}});
    row("month 13", "[#ISSUE_DATE]", "[]", false, {{"#ISSUE_DATE", "2021-13-01"}});
    row("date not in ISO form", "[#ISSUE_DATE]", "[]", false, {{"#ISSUE_DATE", "05.03.2021"}});

    // Duplicate mark.
    row("duplicate 1", "#DUPLICATE", "ДУБЛИКАТ", false, {{"#DUPLICATE", "1"}});
    row("duplicate 0", "[#DUPLICATE]", "[]");
    row("duplicate missing", "[#DUPLICATE]", "[]", false, {{"#DUPLICATE", QJsonValue()}});
    row("duplicate not a number", "[#DUPLICATE]", "[]", false, {{"#DUPLICATE", "да"}});

    // Content entries.
    row("counter", "#SPO_SCORE", "7");
    row("fresh counter", "#FRESH_COUNTER", "0");
    row("fractional counter", "#FRACTION", "0");
    // A table entry is not filled; its tag stays in the text.
    row("table stays a tag", "#MARKS", "#MARKS");
    row("string", "#QUAL", "Техник");
    row("list", "#SPEC", "Информатика");
    // A number under type 0 gives empty text. An unknown or missing type still uses the string
    // value.
    row("non-string value", "[#NUMBER]", "[]");
    row("unknown type", "#ODD_TYPE", "девять");
    row("missing type", "#NO_TYPE", "без типа");
    // Content dates always use the long form. "2021-11-30" is read even though its format says
    // dd.MM.yyyy, while the impossible "31.02.2021" gives empty text.
    row("content date long even when numeric", "#EXAM_DATE", "05 марта 2021", true);
    row("content date in ISO form", "#IMPORTED_DATE", "30 ноября 2021");
    row("empty content date", "[#EMPTY_DATE]", "[]");
    row("unparsable content date", "[#BAD_DATE]", "[]");
    row("column before content", "#LNAME", "Иванов");
    row("organisation before content", "#ORG_REGION", "Тверская область");

    // Organisation details.
    row("organisation", "#ORG_NAME_1|#ORG_NAME_2|#ORG_LOCALITY|#ORG_DIRECTOR",
        "колледж|о колледже|г. Тверь|Петров Пётр Петрович");
    // The short form keeps the surname and turns the next two words into initials, each followed
    // by a space. Two words give "Петров П. ", four give only the first three, and extra spaces
    // are ignored.
    row("short director of three words", "#ORG_DIRECTOR_SHORT", "Петров П. П.");
    row("short director of two words", "[#ORG_DIRECTOR_SHORT]", "[Петров П. ]", false, same, "Петров Пётр");
    row("short director of one word", "[#ORG_DIRECTOR_SHORT]", "[Петров ]", false, same, "Петров");
    row("short director of four words", "#ORG_DIRECTOR_SHORT", "Мамедов А. Г.", false, same,
        "Мамедов Али Гусейн оглы");
    // An empty or all-space director gives a single space.
    row("empty director", "[#ORG_DIRECTOR_SHORT]", "[ ]", false, same, "");
    row("director with double spaces", "#ORG_DIRECTOR_SHORT", "Петров П. П.", false, same,
        " Петров  Пётр   Петрович ");
    row("director of spaces", "[#ORG_DIRECTOR_SHORT]", "[ ]", false, same, "   ");
}

void TestPlaceholders::fill()
{
    QFETCH(QString, text);
    QFETCH(bool, numeric);
    QFETCH(QJsonObject, columnChanges);
    QFETCH(QString, director);
    QFETCH(QString, expected);

    // Sets the organisation data for this row, with the row's director.
    orgData = {"колледж", "о колледже", "Тверская область", "г. Тверь", director};
    QJsonObject columns = fixtureColumns();
    // A null value removes the column, and any other value replaces or adds it.
    for (auto it = columnChanges.begin(); it != columnChanges.end(); ++it) {
        if (it.value().isNull())
            columns.remove(it.key());
        else
            columns.insert(it.key(), it.value());
    }
    QCOMPARE(fillPlaceholders(text, columns, fixtureContent(), numeric), expected);
}

void TestPlaceholders::fillDocText()
{
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    // A two-word director, so #ORG_DIRECTOR_SHORT gives "Петров П. ".
    orgData = {"колледж", "", "", "", "Петров Пётр"};

    const QJsonObject content{{"#SPO_SCORE", entry(2, 7)}, {"#EXAM_DATE", entry(3, "2021-06-30", "yyyy-MM-dd")}};
    QSqlQuery insert;
    // MNAME is stored as NULL, so #MNAME below fills as empty. DOC_TYPE 3 and TEMPLATE 0 are
    // fixed.
    QVERIFY(insert.prepare("INSERT INTO docs (BLANK_SER, BLANK_NO, FNAME, LNAME, MNAME, BIRTH_DATE, DOC_TYPE, "
                           "DOC_GROUP, ISSUE_DATE, EDIT_DATE, DUPLICATE, TEMPLATE, CONTENT) "
                           "VALUES (?, ?, ?, ?, NULL, ?, 3, ?, ?, ?, ?, 0, ?)"));
    // One document with its content as text, one as a UTF-8 blob, one with broken JSON.
    const QVariantList contents{QString::fromUtf8(QJsonDocument(content).toJson()),
                                QJsonDocument(content).toJson(), QString("{не json")};
    QList<int> ids;
    // Binds the ten values in the order of the statement's placeholders and collects each new
    // row's ID.
    for (const QVariant &stored : contents) {
        for (const QVariant &v : QVariantList{"1234", "000123", "Анна", "Смирнова", "2003-01-09", "ТМ-21",
                                              "2021-03-05", "2021-03-06", 1, stored})
            insert.addBindValue(v);
        QVERIFY2(insert.exec(), qPrintable(insert.lastError().text()));
        ids << insert.lastInsertId().toInt();
    }

    // #CONTENT is not a filled tag. The caret before it is removed, and the tag is left in the
    // text.
    const QString text = "#ID: #LNAME #FNAME[#MNAME] #BLANK_SER №#BLANK_NO, #DOC_TYPE, #DUPLICATE, "
                         "#ISSUE_DATE, #BIRTH_DATE, #SPO_SCORE, #EXAM_DATE, #ORG_DIRECTOR_SHORT^#CONTENT";
    const QString filled = "Смирнова Анна[] 1234 №000123, 3, ДУБЛИКАТ, 05 марта 2021, 09 января 2003, ";
    // Content stored as text and as a UTF-8 blob are both read, giving 7 and "30 июня 2021". A
    // successful fill leaves the error text untouched.
    for (int i = 0; i < 2; ++i) {
        QString error = "не тронуто";
        QCOMPARE(::fillDocText(text, ids[i], &error),
                 QString::number(ids[i]) + ": " + filled + "7, 30 июня 2021, Петров П. #CONTENT");
        QCOMPARE(error, QString("не тронуто"));
    }
    // With broken content JSON, the content tags stay while the columns and organisation tags are
    // still filled. A null error pointer is accepted.
    QCOMPARE(::fillDocText(text, ids[2], nullptr),
             QString::number(ids[2]) + ": " + filled + "#SPO_SCORE, #EXAM_DATE, Петров П. #CONTENT");

    // A deleted document: the text unchanged, an empty error text.
    QSqlQuery remove;
    QVERIFY(remove.prepare("DELETE FROM docs WHERE ID = ?"));
    remove.addBindValue(ids[0]);
    QVERIFY(remove.exec());
    QString error = "не тронуто";
    // No matching row returns the text as given, without even removing the caret, and sets the
    // error to empty.
    QCOMPARE(::fillDocText(text, ids[0], &error), text);
    QCOMPARE(error, QString());
    // The ID is bound, never spliced into the statement.
    error = "не тронуто";
    // A text ID such as "12 OR 1=1" matches no row, so it gives the same result as a deleted
    // document.
    QCOMPARE(::fillDocText("#LNAME", QString("%1 OR 1=1").arg(ids[1]), &error), QString("#LNAME"));
    QCOMPARE(error, QString());
}

void TestPlaceholders::fillDocTextDatabaseError()
{
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    // Dropping the docs table makes the query itself fail.
    QVERIFY(TestProgramFolder::execScript("DROP TABLE docs"));
    QString error;
    // The text comes back unchanged and the error carries the database's message. With a null
    // error pointer the result is the same.
    QCOMPARE(::fillDocText("#LNAME^", 1, &error), QString("#LNAME^"));
    QVERIFY2(error.contains("no such table"), qPrintable(error));
    QCOMPARE(::fillDocText("#LNAME", 1, nullptr), QString("#LNAME"));
}

// Runs without a GUI, since nothing here shows a window.
QTEST_GUILESS_MAIN(TestPlaceholders)
#include "tst_placeholders.moc"
