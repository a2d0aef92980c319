/*
 * Qt Test cases for the classes that read and write stored form definitions, list items and
 * document content as JSON. Each case parses JSON into FormFields, FieldDef, ColumnDef, ListItems,
 * DocContent or ContentEntry, then checks the readers against expected values and the writers
 * against exact text. storedFormsReadAlike first creates a TestProgramFolder, then stores a column
 * through the default SQLite connection. The scanner cases run each stored column through both
 * readStoredEntries and DocContent::fromStored. Where the scanner accepts a column, they expect
 * both to give the same fields; otherwise they expect it to return false.
 */
#include "core/documents/fieldtype.h"
#include "core/documents/doccontent.h"
#include "core/documents/formfields.h"
#include "core/documents/jsoncolumn.h"
#include "core/documents/listitems.h"
#include "testprogramfolder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QtTest>

namespace {

// Invalid text or an array parses to an empty QJsonObject here, so a malformed literal shows up as
// a failed comparison rather than a crash.
QJsonObject obj(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Stores value in a forms row and reads it back as the program's readers do.
QVariant roundTripThroughSqlite(const QVariant &value, QString *storageType)
{
    // QSqlQuery without a database argument uses the default connection. On any failure the
    // function returns an invalid QVariant and leaves storageType unset, so the caller's storage
    // check fails with an empty type.
    QSqlQuery q;
    if (!q.prepare("INSERT INTO forms (FORM_NAME, FIELDS) VALUES ('t', :f)"))
        return QVariant();
    // The Qt SQLite driver binds a QByteArray as a blob and a QString as text, which typeof()
    // reports back as "blob" or "text".
    q.bindValue(":f", value);
    if (!q.exec())
        return QVariant();
    // The new row's id restricts the read-back to this row, even if earlier rows exist in the
    // table.
    const QVariant id = q.lastInsertId();
    q.prepare("SELECT FIELDS, typeof(FIELDS) FROM forms WHERE ID = :id");
    q.bindValue(":id", id);
    if (!q.exec() || !q.next())
        return QVariant();
    *storageType = q.value(1).toString();
    // The value comes back as the driver gives it (bytes for a blob, text for text), the same
    // variant the program's readers receive.
    return q.value(0);
}

// Two fields, the second a table (type 4) with one column. The top-level "extra" key is not part
// of the field format and checks that unknown keys survive reading and writing.
const char *kTwoFields = "{\"fields\":[{\"tag\":\"#A\",\"name\":\"Имя\",\"type\":1,\"list\":3},"
                         "{\"tag\":\"#T\",\"name\":\"Т\",\"type\":4,\"content\":[{\"name\":\"c\",\"typeID\":\"2\"}]}],"
                         "\"extra\":7}";

} // namespace

// Each slot ending in _data fills rows for the slot of the same name, which QFETCH or QTEST reads
// column by column.
class TestRecords : public QObject
{
    Q_OBJECT

private slots:
    void storedFormsReadAlike_data();
    void storedFormsReadAlike();
    void notAnObject_data();
    void notAnObject();
    void fieldDefReaders_data();
    void fieldDefReaders();
    void columnDefReaders_data();
    void columnDefReaders();
    void formFieldsWriters();
    void listItems();
    void contentSkeleton();
    void contentEntryReaders_data();
    void contentEntryReaders();
    void contentWriters();
    void storedEntriesReadAsFullParse_data();
    void storedEntriesReadAsFullParse();
    void jsonStringWrittenAsQtWritesIt_data();
    void jsonStringWrittenAsQtWritesIt();
};

// The same object is stored three ways: indented bytes as a blob, compact text, and hand-written
// tab-indented text with its keys in another order.
void TestRecords::storedFormsReadAlike_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("storage");
    const QJsonObject o = obj(kTwoFields);
    QTest::newRow("indented blob") << QVariant(QJsonDocument(o).toJson(QJsonDocument::Indented)) << "blob";
    QTest::newRow("compact text")
            << QVariant(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact))) << "text";
    QTest::newRow("tab-indented text")
            << QVariant(QString::fromUtf8("{\n\t\"extra\": 7,\n\t\"fields\":\n\t\t[\n\t\t{\"tag\": \"#A\", \"name\": "
                                          "\"Имя\", \"type\": 1, \"list\": 3},\n\t\t{\"tag\":\"#T\",\"name\":\"Т\","
                                          "\"type\":4,\"content\":[{\"name\":\"c\",\"typeID\":\"2\"}]}\n\t\t]\n}"))
            << "text";
}

void TestRecords::storedFormsReadAlike()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, storage);
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    QString type;
    // The round trip shows which storage class SQLite actually used, so each row really tests the
    // blob or the text path.
    const QVariant column = roundTripThroughSqlite(stored, &type);
    QCOMPARE(type, storage);

    bool isObject = false;
    // fromStored takes the raw column variant and sets isObject to whether it parsed as a JSON
    // object.
    const FormFields ff = FormFields::fromStored(column, &isObject);
    QVERIFY(isObject);
    // QJsonObject equality ignores key order and whitespace, so all three storage forms must give
    // this same object, "extra" included.
    QCOMPARE(ff.json(), obj(kTwoFields));
    QCOMPARE(ff.count(), 2);
    QCOMPARE(ff.at(0).tag(), QString("#A"));
    QCOMPARE(ff.at(0).name(), QString("Имя"));
    QCOMPARE(ff.at(0).list(), 3);
    QCOMPARE(ff.at(1).columns().size(), 1);
    // typeId turns the stored string "2" into the number 2.
    QCOMPARE(ff.at(1).columns().at(0).typeId(), 2);
}

// Four inputs that are not a JSON object: a null variant, empty text, truncated text, and an
// array.
void TestRecords::notAnObject_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::newRow("null") << QVariant();
    QTest::newRow("empty text") << QVariant(QString());
    QTest::newRow("corrupt") << QVariant(QString("{\"fields\": ["));
    QTest::newRow("array") << QVariant(QByteArray("[1,2]"));
}

void TestRecords::notAnObject()
{
    QFETCH(QVariant, stored);
    // isObject is reset to true before each reader, so every one of the three readers must clear
    // it on its own.
    bool isObject = true;
    QCOMPARE(FormFields::fromStored(stored, &isObject).count(), 0);
    QVERIFY(!isObject);
    isObject = true;
    QVERIFY(ListItems::fromStored(stored, &isObject).items().isEmpty());
    QVERIFY(!isObject);
    isObject = true;
    QVERIFY(DocContent::fromStored(stored, &isObject).isEmpty());
    QVERIFY(!isObject);
}

// In these rows a missing or textual "type" reads as 0, and an unknown code such as 9 passes
// through unchanged. A date field keeps its list number, and the column count is the size of
// "content", even when that array holds an empty object.
void TestRecords::fieldDefReaders_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("list");
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("columns");
    QTest::newRow("no type reads as String") << QByteArray("{\"tag\":\"#X\",\"name\":\"x\"}") << "#X" << 0 << 0 << "" << 0;
    QTest::newRow("type as text reads as String") << QByteArray("{\"tag\":\"#X\",\"type\":\"2\"}") << "#X" << 0 << 0 << "" << 0;
    QTest::newRow("no tag") << QByteArray("{\"type\":2}") << "" << 2 << 0 << "" << 0;
    QTest::newRow("list to date keeps list")
            << QByteArray("{\"tag\":\"#D\",\"type\":3,\"list\":5,\"format\":\"dd.MM.yyyy\"}") << "#D" << 3 << 5
            << "dd.MM.yyyy" << 0;
    QTest::newRow("unknown type code") << QByteArray("{\"tag\":\"#Q\",\"type\":9}") << "#Q" << 9 << 0 << "" << 0;
    QTest::newRow("table") << QByteArray("{\"tag\":\"#T\",\"type\":4,\"content\":[{},{\"name\":\"b\"}]}") << "#T" << 4 << 0
                           << "" << 2;
}

void TestRecords::fieldDefReaders()
{
    QFETCH(QByteArray, json);
    // The object comes from possibly invalid text; invalid text gives an empty object, which reads
    // like the "empty" defaults.
    const FieldDef f(QJsonDocument::fromJson(json).object());
    // QTEST compares against the column of that name in the current row.
    QTEST(f.tag(), "tag");
    QTEST(f.type(), "type");
    QTEST(f.list(), "list");
    QTEST(f.format(), "format");
    QTEST(f.columns().size(), "columns");
}

// In these rows "typeID" and "edtColumnW" count only as strings, so numeric 3 and 120 read as if
// absent. "listID" keeps its JSON type in listIdValue: "4" stays a string and 7 becomes the double
// 7.0, while listId() gives the text "7".
void TestRecords::columnDefReaders_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("typeId");
    QTest::addColumn<int>("widthOrMinus1");
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<QString>("listId");
    QTest::addColumn<QVariant>("listIdValue");
    QTest::newRow("empty") << QByteArray("{}") << 0 << -1 << true << "" << QVariant();
    QTest::newRow("typeID as number reads as String")
            << QByteArray("{\"typeID\":3,\"edtColumnW\":120}") << 0 << -1 << true << "" << QVariant();
    QTest::newRow("strings") << QByteArray("{\"typeID\":\"3\",\"edtColumnW\":\"120\",\"listID\":\"4\"}") << 3 << 120
                             << false << "4" << QVariant(QString("4"));
    QTest::newRow("width 5 is automatic") << QByteArray("{\"typeID\":\"1\",\"edtColumnW\":\"5\"}") << 1 << 5 << true
                                          << "" << QVariant();
    QTest::newRow("width not decimal") << QByteArray("{\"edtColumnW\":\"abc\",\"listID\":7}") << 0 << 0 << true << "7"
                                       << QVariant(7.0);
}

void TestRecords::columnDefReaders()
{
    QFETCH(QByteArray, json);
    QFETCH(int, widthOrMinus1);
    const ColumnDef c(QJsonDocument::fromJson(json).object());
    QTEST(c.typeId(), "typeId");
    // editorWidth returns its argument when the width is absent. -1 tells absent apart from a
    // present, non-decimal "abc", which reads as 0.
    QCOMPARE(c.editorWidth(-1), widthOrMinus1);
    // In these rows widths 0 and 5 count as automatic and 120 does not. An absent width falls back
    // to the 0 passed here.
    QTEST(ColumnDef::isAutomaticWidth(c.editorWidth(0)), "automatic");
    QTEST(c.listId(), "listId");
    QTEST(c.listIdValue(), "listIdValue");
    // hasListId must agree with whether listIdValue is valid, whatever type the stored "listID"
    // has.
    QCOMPARE(c.hasListId(), c.listIdValue().isValid());
}

void TestRecords::formFieldsWriters()
{
    // The text for a new form type: a tab-indented, empty "fields" array, 22 characters long.
    const QString fresh = FormFields::newTypeText();
    QCOMPARE(fresh.size(), 22);
    QCOMPARE(fresh, QString("{\n\t\"fields\":\n\t\t[\n\t\t]\n}"));

    // The isObject pointer is optional here; a QString column is accepted as well as bytes.
    FormFields ff = FormFields::fromStored(fresh);
    QCOMPARE(ff.count(), 0);
    FieldDef f;
    // The expected output shows the Date code as 3.
    f.setType(fieldTypeCode(FieldType::Date));
    f.setName("Дата");
    f.setTag("#D");
    f.setFormat("dd.MM.yyyy");
    ff.append(f);
    // toStored writes QJsonDocument's indented form: four spaces, sorted keys (so "format" before
    // "name"), a trailing newline, and Cyrillic as raw UTF-8.
    QCOMPARE(ff.toStored(), QByteArray("{\n    \"fields\": [\n        {\n            \"format\": \"dd.MM.yyyy\",\n"
                                       "            \"name\": \"Дата\",\n            \"tag\": \"#D\",\n"
                                       "            \"type\": 3\n        }\n    ]\n}\n"));

    // Unknown keys of the object, a field and a column are carried along.
    FormFields two(obj(kTwoFields));
    // at() returns a copy, so edits reach the form only through replace().
    FieldDef t = two.at(1);
    QList<ColumnDef> cols = t.columns();
    cols[0].setName("renamed");
    // The width is written back as the string "-1", as the expected JSON below shows, matching the
    // string-only reading of "edtColumnW".
    cols[0].setEditorWidth(-1);
    cols[0].setListId("9");
    // setContent replaces the whole "content" array, so the edited column's json() is put back
    // with its unknown keys.
    t.setContent(QJsonArray{cols[0].json()});
    QVERIFY(two.replace(1, t));
    // With two fields, index 2 and index -1 are out of range: both calls return false and the
    // count stays 2, as the later removal to 1 shows.
    QVERIFY(!two.replace(2, t));
    QVERIFY(!two.removeAt(-1));
    QCOMPARE(two.json().value("extra").toInt(), 7);
    QCOMPARE(FormFields::fromStored(two.toStored()).at(1).json(),
             obj("{\"tag\":\"#T\",\"name\":\"Т\",\"type\":4,\"content\":[{\"name\":\"renamed\",\"typeID\":\"2\","
                 "\"edtColumnW\":\"-1\",\"listID\":\"9\"}]}"));
    // This acts on the local copy only; the form already holds the column with listID "9".
    cols[0].removeListId();
    QVERIFY(!cols[0].hasListId());
    QVERIFY(two.removeAt(0));
    QCOMPARE(two.count(), 1);
    QCOMPARE(two.at(0).tag(), QString("#T"));
    // toCompact is the same object on one line.
    QCOMPARE(QJsonDocument::fromJson(two.toCompact()).object(), two.json());
    QVERIFY(!two.toCompact().contains('\n'));
}

void TestRecords::listItems()
{
    // The text for a new list: a tab-indented, empty "items" array, 21 characters.
    const QString fresh = ListItems::newListText();
    QCOMPARE(fresh.size(), 21);
    QCOMPARE(fresh, QString("{\n\t\"items\":\n\t\t[\n\t\t]\n}"));

    ListItems li = ListItems::fromStored(QByteArray("{\"items\":[\"a\",5,\"c\"],\"k\":true}"));
    // A non-string element such as 5 reads as an empty string, yet stays stored as the number 5.
    QCOMPARE(li.items(), QStringList({"a", "", "c"}));
    QCOMPARE(li.at(1), QString());
    QVERIFY(li.replace(2, "C"));
    QVERIFY(!li.replace(3, "x"));
    li.append("Новый элемент");
    // After the append the list is [a, 5, C, new], and removing index 0 leaves three items. Index
    // 3 is then out of range, so removeAt(3) returns false.
    QVERIFY(li.removeAt(0));
    QVERIFY(!li.removeAt(3));
    // Untouched elements and keys stay as stored.
    QCOMPARE(ListItems::fromStored(li.toStored()).json(), obj("{\"items\":[5,\"C\",\"Новый элемент\"],\"k\":true}"));
    // The output is QJsonDocument's indented form, byte for byte, with the unknown key "k" kept
    // after "items".
    QCOMPARE(li.toStored(), QByteArray("{\n    \"items\": [\n        5,\n        \"C\",\n        \"Новый элемент\"\n"
                                       "    ],\n    \"k\": true\n}\n"));
}

void TestRecords::contentSkeleton()
{
    // A fixed date keeps the generated date values predictable.
    const QDate today(2024, 3, 5);
    const FormFields ff(obj("{\"fields\":["
                            "{\"tag\":\"#B\",\"name\":\"b\",\"type\":0},"
                            "{\"tag\":\"#A\",\"name\":\"a\",\"type\":2},"
                            "{\"tag\":\"#L\",\"name\":\"l\",\"type\":1,\"list\":4},"
                            "{\"tag\":\"#D\",\"name\":\"d\",\"type\":3,\"format\":\"dd-MM-yyyy\",\"list\":2},"
                            "{\"tag\":\"#E\",\"name\":\"e\",\"type\":3},"
                            "{\"tag\":\"#T\",\"name\":\"t\",\"type\":4,\"content\":[{\"name\":\"c\",\"typeID\":\"1\"}]},"
                            "{\"tag\":\"#X\",\"name\":\"x\",\"type\":5},"
                            "{\"tag\":\"#Я\",\"name\":\"q\",\"type\":9},"
                            "{\"tag\":\"#A\",\"name\":\"a2\",\"type\":5},"
                            "{\"name\":\"no tag\"},"
                            "7]}"));
    // The expected object shows how the skeleton fills each field. Text-like and unknown types get
    // an empty "value". A date gets today's date in its format, or dd.MM.yyyy when it has none. A
    // list field keeps "list" and gets no value. A table copies "content" into "columns". A later
    // duplicate tag replaces an earlier one, as a2 replaces a under #A.
    const DocContent c = DocContent::skeleton(ff, today);
    // Tags follow QJsonObject's sorted key order: the empty key first, and the Cyrillic tag after
    // the Latin ones.
    QCOMPARE(c.tags(), QStringList({"", "#A", "#B", "#D", "#E", "#L", "#T", "#X", "#Я"}));
    QCOMPARE(c.json(), obj("{"
                           // the non-object element, last with the empty tag, wins
                           "\"\":{\"type\":0,\"value\":\"\"},"
                           "\"#A\":{\"name\":\"a2\",\"type\":5,\"value\":\"\"},"
                           "\"#B\":{\"name\":\"b\",\"type\":0,\"value\":\"\"},"
                           "\"#D\":{\"name\":\"d\",\"type\":3,\"format\":\"dd-MM-yyyy\",\"value\":\"05-03-2024\"},"
                           "\"#E\":{\"name\":\"e\",\"type\":3,\"format\":\"dd.MM.yyyy\",\"value\":\"05.03.2024\"},"
                           "\"#L\":{\"name\":\"l\",\"type\":1,\"list\":4},"
                           "\"#T\":{\"name\":\"t\",\"type\":4,\"columns\":[{\"name\":\"c\",\"typeID\":\"1\"}]},"
                           "\"#X\":{\"name\":\"x\",\"type\":5,\"value\":\"\"},"
                           "\"#Я\":{\"name\":\"q\",\"type\":9,\"value\":\"\"}}"));
    // The stored text lists the entries in the same order.
    const QString text = c.toText();
    QVERIFY(text.indexOf("\"#A\"") < text.indexOf("\"#B\""));
    QVERIFY(text.indexOf("\"#X\"") < text.indexOf("\"#Я\""));
    // A form with no fields gives empty content.
    QVERIFY(DocContent::skeleton(FormFields::fromStored(FormFields::newTypeText())).isEmpty());
}

// These rows show how entries read. counter() accepts only a whole JSON number in int range, so
// "", 2.5 and "12" all read as 0. text() gives string values only. date() parses with the format
// and falls back to ISO, giving an invalid date for unreadable text. A table needs an array value;
// a string value reads as text instead.
void TestRecords::contentEntryReaders_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("counter");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<bool>("hasTable");
    QTest::addColumn<int>("tableRows");
    QTest::newRow("empty") << QByteArray("{}") << 0 << "" << 0 << QDate() << false << 0;
    QTest::newRow("fresh counter") << QByteArray("{\"type\":2,\"value\":\"\"}") << 2 << "" << 0 << QDate() << false << 0;
    // INT_MIN is written as -2147483647 - 1 because the literal 2147483648 does not fit an int
    // before the minus sign is applied.
    QTest::newRow("saved counter") << QByteArray("{\"type\":2,\"value\":-2147483648}") << 2 << "" << int(-2147483647 - 1)
                                   << QDate() << false << 0;
    QTest::newRow("fractional counter") << QByteArray("{\"type\":2,\"value\":2.5}") << 2 << "" << 0 << QDate() << false << 0;
    QTest::newRow("counter as text") << QByteArray("{\"type\":2,\"value\":\"12\"}") << 2 << "12" << 0 << QDate() << false << 0;
    QTest::newRow("date in format")
            << QByteArray("{\"type\":3,\"format\":\"dd.MM.yyyy\",\"value\":\"05.03.2024\"}") << 3 << "05.03.2024" << 0
            << QDate(2024, 3, 5) << false << 0;
    QTest::newRow("imported iso date")
            << QByteArray("{\"type\":3,\"format\":\"dd.MM.yyyy\",\"value\":\"2024-03-05\"}") << 3 << "2024-03-05" << 0
            << QDate(2024, 3, 5) << false << 0;
    QTest::newRow("unreadable date") << QByteArray("{\"type\":3,\"format\":\"dd.MM.yyyy\",\"value\":\"скоро\"}") << 3
                                     << "скоро" << 0 << QDate() << false << 0;
    // A row with a non-string cell, ["b",2], still counts, giving two rows.
    QTest::newRow("table") << QByteArray("{\"type\":4,\"value\":[[\"a\",\"1\"],[\"b\",2]]}") << 4 << "" << 0 << QDate()
                           << true << 2;
    QTest::newRow("imported table text") << QByteArray("{\"type\":4,\"value\":\"a; b\"}") << 4 << "a; b" << 0 << QDate()
                                         << false << 0;
}

void TestRecords::contentEntryReaders()
{
    QFETCH(QByteArray, json);
    const ContentEntry e(QJsonDocument::fromJson(json).object());
    QTEST(e.type(), "type");
    QTEST(e.text(), "text");
    QTEST(e.counter(), "counter");
    QTEST(e.date(), "date");
    QTEST(e.hasTable(), "hasTable");
    // Without a table value, table() has zero rows.
    QTEST(e.table().rowCount(), "tableRows");
}

void TestRecords::contentWriters()
{
    DocContent c(obj("{\"#T\":{\"name\":\"t\",\"type\":4,\"columns\":[{\"name\":\"c\"}],\"own\":1},"
                     "\"#D\":{\"type\":3,\"format\":\"dd-MM-yyyy\",\"value\":\"05-03-2024\"}}"));
    ContentEntry t = c.entry("#T");
    // An entry with "columns" but no "value" has no table yet.
    QVERIFY(!t.hasTable());
    TableValue rows;
    rows.appendRow({"a", "b"});
    // An empty row is kept and written as [].
    rows.appendRow({});
    t.setTable(rows);
    // entry() returns a copy, and setEntry writes it back under the tag, keeping keys such as
    // "own".
    c.setEntry("#T", t);

    ContentEntry d = c.entry("#D");
    // Writing the same date back converts it to storedDateFormat of its format. "dd-MM-yyyy"
    // becomes "yyyy-MM-dd", so 05-03-2024 is stored as 2024-03-05, while "dd.MM.yyyy" maps to
    // itself.
    d.setDate(d.date(), d.format());
    c.setEntry("#D", d);
    QCOMPARE(ContentEntry::storedDateFormat("dd.MM.yyyy"), QString("dd.MM.yyyy"));

    ContentEntry n;
    // A new entry gets only "value" and "list", with no "type" key, as the expected object shows.
    n.setCounter(0);
    n.setList(3);
    c.setEntry("#N", n);

    // Documents are stored as indented text and read back unchanged.
    const QString text = c.toText();
    // toText indents with four spaces.
    QVERIFY(text.contains("\n    \"#D\": {"));
    const DocContent back = DocContent::fromStored(text);
    QCOMPARE(back.json(), c.json());
    QCOMPARE(back.json(), obj("{\"#D\":{\"type\":3,\"format\":\"yyyy-MM-dd\",\"value\":\"2024-03-05\"},"
                              "\"#N\":{\"value\":0,\"list\":3},"
                              "\"#T\":{\"name\":\"t\",\"type\":4,\"columns\":[{\"name\":\"c\"}],\"own\":1,"
                              "\"value\":[[\"a\",\"b\"],[]]}}"));
    // The counter is stored as a JSON number, which QJsonValue holds as a double.
    QVERIFY(back.entry("#N").value().isDouble());
    QCOMPARE(back.entry("#T").table().row(0), QStringList({"a", "b"}));
    QCOMPARE(DocContent::fromStored(c.toCompact()).json(), c.json());
    // For a missing tag, contains is false and entry() returns an empty entry with an empty name.
    QVERIFY(!back.contains("#Z"));
    QCOMPARE(back.entry("#Z").name(), QString());
}

// This generates a main() without a GUI application. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp; the slot definitions after it are ordinary member
// definitions.
QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"

void TestRecords::storedEntriesReadAsFullParse_data()
{
    // Each row pairs a stored column with whether readStoredEntries should accept it. Accepted
    // rows must then match the full parse field for field.
    QTest::addColumn<QVariant>("column");
    QTest::addColumn<bool>("scanned"); // read without the full parse
    auto text = [](const char *json) { return QVariant(QString::fromUtf8(json)); };
    // The content holds escaped quotes and a backslash-n, a table with a nested object inside a
    // cell, and an entry under "#ZZ".
    const DocContent written(obj("{\"#A\":{\"name\":\"Фамилия\",\"type\":0,\"value\":\"Иванов \\\"Ёж\\\"\\\\n\"},"
                                 "\"#B\":{\"name\":\"Балл\",\"type\":2,\"value\":12},"
                                 "\"#C\":{\"format\":\"dd.MM.yyyy\",\"name\":\"Дата\",\"type\":3,\"value\":\"05.03.2024\"},"
                                 "\"#D\":{\"name\":\"Т\",\"type\":4,\"value\":[[\"a\",\"1\"],[\"b\",{\"x\":[1,null]}]],"
                                 "\"columns\":[{\"name\":\"c\"}]},\"#ZZ\":{\"type\":1,\"list\":3,\"value\":\"Очная\"}}"));
    // toText gives a QString, stored as text, and toCompact gives bytes, stored as a blob, so both
    // paths are scanned.
    QTest::newRow("indented as written") << QVariant(written.toText()) << true;
    QTest::newRow("compact blob") << QVariant(written.toCompact()) << true;
    QTest::newRow("tab-indented") << text("{\n\t\"#A\": {\n\t\t\"type\": 5,\n\t\t\"value\": \"строка\\r\\n\"\n\t}\r\n}\n")
                                  << true;
    QTest::newRow("escapes") << text("{\"#A\":{\"value\":\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u0041\\u00e9\\u20ac"
                                     "\\ud83d\\ude00\\u0000\\uFFFF\"},\"#B\":{\"format\":\"d\\u002eM\"}}")
                             << true;
    QTest::newRow("escaped keys") << text("{\"#\\u0041\":{\"type\":2,\"value\":7},\"\\u0023B\":{\"value\":\"b\"},"
                                          "\"#\\u0411\":{\"value\":\"Б\"}}")
                                  << true;
    QTest::newRow("two, three and four bytes") << text("{\"#A\":{\"value\":\"Ё€\xF0\x9F\x98\x80\xEF\xBF\xBF\xEF\xB7\x90\"}}")
                                               << true;
    // A number beyond int, a type written as text, a type below int range, -0, and fractions
    // inside an unread key are all accepted. The "exponent elsewhere" row below is not.
    QTest::newRow("numbers") << text("{\"#A\":{\"type\":2,\"value\":-5},\"#B\":{\"type\":2,\"value\":2147483648},"
                                     "\"#C\":{\"type\":\"2\",\"value\":0},\"#D\":{\"type\":-2147483649,\"value\":-0},"
                                     "\"#E\":{\"type\":1,\"other\":[1.5,-0.25,0,true,false,null]}}")
                             << true;
    // (An object replaced by a later key would leak in Qt's own parse.)
    QTest::newRow("later keys win") << text("{\"#A\":\"a\",\"#B\":{\"value\":\"1\",\"value\":2,\"value\":\"3\","
                                            "\"type\":2,\"type\":\"x\"},\"#A\":{\"type\":3,\"format\":\"f\",\"format\":7}}")
                                    << true;
    // Non-object entries must show the same presence and empty fields as the full parse.
    QTest::newRow("entries that are no objects") << text("{\"#A\":\"text\",\"#B\":[1,{\"value\":2}],\"#C\":null,\"#D\":12}")
                                                 << true;
    QTest::newRow("values of every kind") << text("{\"#A\":{\"value\":true},\"#B\":{\"value\":null},\"#C\":{\"value\":{}},"
                                                  "\"#D\":{\"value\":[]},\"#E\":{\"format\":[\"x\"],\"value\":{\"v\":1}}}")
                                          << true;
    QTest::newRow("keys in another order") << text("{\"#ZZ\":{\"value\":\"z\"},\"#E\":{\"value\":\"e\"},\"#A\":{\"value\":\"a\"}}")
                                           << true;
    // Twenty levels of nesting are scanned; the forty-deep row further down is left to the full
    // parse.
    QTest::newRow("nested twenty deep") << text(QByteArray("{\"#A\":{\"value\":\"a\",\"deep\":" + QByteArray(20, '[')
                                                           + QByteArray(20, ']') + "}}").constData())
                                        << true;
    QTest::newRow("empty object") << text(" {  } ") << true;
    // A raw NUL between a colon and a brace, outside any string, makes the scanner return false.
    QTest::newRow("raw control characters") << QVariant(QString::fromUtf8("{\"#A\":{\"value\":\"a\x01\x1f\"},\"#B\":")
                                                        + QChar(0) + "}") << false;
    // Raw control characters inside strings of a text column are accepted. The same inside a blob,
    // in the row further down, are not.
    QTest::newRow("raw control characters in strings")
        << QVariant(QString::fromUtf8("{\"#A\":{\"value\":\"a\x01\x1f\x7f\"},\"#\x01\":{}, \"#B\":{\"value\":\"")
                    + QChar(0) + "b\"}}")
        << true;

    // The full parse decides these.
    QTest::newRow("nested forty deep") << text(QByteArray("{\"#A\":{\"value\":\"a\",\"deep\":" + QByteArray(40, '[')
                                                          + QByteArray(40, ']') + "}}").constData())
                                       << false;
    // A counter written with a fraction, even 12.0, goes to the full parse.
    QTest::newRow("fraction counter") << text("{\"#B\":{\"type\":2,\"value\":12.0}}") << false;
    QTest::newRow("exponent elsewhere") << text("{\"#Q\":{\"value\":1e3},\"#A\":{\"value\":\"a\"}}") << false;
    QTest::newRow("too large number") << text("{\"#Q\":1e999,\"#A\":{\"value\":\"a\"}}") << false;
    // Thirty digits exceed any integer the scanner keeps, so it returns false.
    QTest::newRow("thirty-digit counter")
        << text("{\"#A\":{\"type\":2,\"value\":123456789012345678901234567890}}") << false;
    // A lone surrogate, whether escaped or raw in a text column, makes the scanner return false.
    QTest::newRow("lone surrogate") << text("{\"#A\":{\"value\":\"\\ud800\"}}") << false;
    QTest::newRow("lone surrogate in a text column")
        << QVariant(QString("{\"#A\":{\"value\":\"a") + QChar(0xd800) + "\"}}") << false;
    QTest::newRow("raw control characters in a blob") << QVariant(QByteArray("{\"#A\":{\"value\":\"a\x01\"}}"))
                                                       << false;
    QTest::newRow("lax escape") << text("{\"#A\":{\"value\":\"\\q\"}}") << false;
    // A leading byte order mark makes the scanner return false.
    QTest::newRow("byte order mark") << QVariant(QByteArray("\xEF\xBB\xBF{\"#A\":{\"value\":\"a\"}}")) << false;
    QTest::newRow("invalid UTF-8") << QVariant(QByteArray("{\"#A\":{\"value\":\"a\xC0\x80\"}}")) << false;
    QTest::newRow("surrogate in UTF-8") << QVariant(QByteArray("{\"#A\":{\"value\":\"\xED\xA0\x80\"}}")) << false;
    QTest::newRow("garbage after") << text("{\"#A\":{\"value\":\"a\"}} x") << false;
    QTest::newRow("truncated") << text("{\"#A\":{\"value\":\"a\"") << false;
    QTest::newRow("trailing comma") << text("{\"#A\":{\"value\":\"a\"},}") << false;
    QTest::newRow("leading zero") << text("{\"#A\":{\"value\":01}}") << false;
    QTest::newRow("array") << text("[{\"#A\":{\"value\":\"a\"}}]") << false;
    QTest::newRow("empty text") << text("") << false;
    // Non-object, empty and null columns all make the scanner return false.
    QTest::newRow("null") << QVariant() << false;
}

// The scan gives what the full parse gives, or leaves the text to it.
void TestRecords::storedEntriesReadAsFullParse()
{
    QFETCH(QVariant, column);
    QFETCH(bool, scanned);
    // The keys include a Cyrillic tag and "#MISSING", which no row contains, so absence is checked
    // in every row.
    const QStringList keys = {"#A", "#B", "#C", "#D", "#E", "#Б", "#ZZ", "#MISSING"};
    QVector<StoredEntry> entries;
    // The return value must match the row's expectation. When it is true, entries holds one result
    // per key, in the order of keys.
    QCOMPARE(readStoredEntries(column, keys, &entries), scanned);
    if (!scanned)
        return;
    // The full parse serves as the reference for every field the scanner reports.
    const DocContent content = DocContent::fromStored(column);
    QCOMPARE(entries.size(), keys.size());
    for (int i = 0; i < keys.size(); ++i) {
        const QString &key = keys.at(i);
        const ContentEntry entry = content.entry(key);
        // Presence, type, format, text and counter must each equal what ContentEntry reads,
        // including later-key-wins and non-object entries.
        QCOMPARE(entries[i].present, content.contains(key));
        QCOMPARE(entries[i].type, entry.type());
        QCOMPARE(entries[i].format, entry.format());
        QCOMPARE(entries[i].text, entry.text());
        QCOMPARE(entries[i].counter, entry.counter());
    }
}

void TestRecords::jsonStringWrittenAsQtWritesIt_data()
{
    QTest::addColumn<QString>("text");
    QString controls;
    // All 32 characters from 0x00 to 0x1F, which JSON must escape.
    for (ushort c = 0; c < 0x20; ++c)
        controls += QChar(c);
    QTest::newRow("empty") << QString();
    QTest::newRow("every control character") << controls;
    QTest::newRow("quote, backslash, slash") << QString("a\"b\\c/d\\\"");
    QTest::newRow("Cyrillic and ASCII") << QString("Иванов Пётр, 2021 г.");
    QTest::newRow("two- and three-byte UTF-8") << QString::fromUtf8("\xC2\xA9 \xE2\x84\x96 \xEF\xBF\xBD");
    QTest::newRow("surrogate pairs") << QString::fromUtf8("\xF0\x9F\x98\x80 \xF0\x9D\x84\x9E");
    // Lone surrogates cannot be scanned, as the else branch of the test expects.
    QTest::newRow("lone high surrogate") << (QString("x") + QChar(0xD83D) + "y");
    QTest::newRow("lone low surrogate at the end") << (QString("x") + QChar(0xDE00));
    QTest::newRow("U+FFFF") << QString(QChar(0xFFFF));
}

// The import writes the content's strings itself: byte for byte what
// QJsonDocument writes, and read back alike by the export's scanner.
void TestRecords::jsonStringWrittenAsQtWritesIt()
{
    QFETCH(QString, text);
    std::string written;
    // appendJsonString appends the quoted, escaped string to the std::string.
    appendJsonString(written, text);
    // Qt writes a one-element array as [ followed by the quoted string and ]. mid(1, size - 2)
    // keeps just the quoted string; for empty text, [""] has size 4 and mid(1, 2) gives "".
    const QByteArray qt = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    QCOMPARE(QByteArray::fromStdString(written), qt.mid(1, qt.size() - 2));

    // A QByteArray column takes the blob path of the scanner.
    const QByteArray column = "{\"#A\": {\"type\": 1, \"value\": " + QByteArray::fromStdString(written) + "}}";
    QVector<StoredEntry> entries;
    // A false return is only allowed for rows holding one of the two lone surrogates.
    if (readStoredEntries(column, {"#A"}, &entries)) // a lone surrogate goes to the full parse
        QCOMPARE(entries.at(0).text, DocContent::fromStored(column).entry("#A").text());
    else
        QVERIFY(text.contains(QChar(0xD83D)) || text.contains(QChar(0xDE00)));
}
