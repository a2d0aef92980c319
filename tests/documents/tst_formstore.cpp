/*
 * Tests FormStore and ListStore against a fresh database from a TestProgramFolder, one per test.
 * Each test seeds rows with TestProgramFolder::exec, calls store methods and checks the returned
 * bool, the found and isObject flags, the output values and the row counts. The failures rows pair
 * every store call with a setup statement that either drops its table or installs a trigger
 * refusing its write. The call must then return false with the driver's error text. The other
 * tests cover absent IDs, the kinds of value a JSON column can hold, and insert, rename and remove
 * in sequence.
 */
#include "core/documents/formstore.h"
#include "core/documents/liststore.h"
#include "testprogramfolder.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <functional>

using StoreCall = std::function<bool(QSqlError *)>;
// Registering StoreCall lets QTest hold the std::function in a data column and hand it back
// through QFETCH; addColumn<StoreCall> needs this to compile.
Q_DECLARE_METATYPE(StoreCall)

namespace {

// Fixed IDs let the lambdas in failures_data address the fixture rows, and let
// missingRowIsNoFailure use formId + 1 and listId + 1 as IDs with no row.
const int formId = 7;
const int listId = 9;

// One type and one list with known IDs, as the failure cases need them: a
// trigger only fires on a row that is there.
bool insertFixture()
{
    // The form's FIELDS holds one field and the list holds two items, which is why a found row
    // reads back count 1 and ["м","ж"]. The function is true only if both inserts succeed.
    return TestProgramFolder::exec("INSERT INTO forms (ID, FORM_NAME, FORM_FULLNAME, FIELDS) VALUES (?, ?, ?, ?)",
                                   {formId, "Диплом", "Диплом о СПО", "{\"fields\":[{\"tag\":\"#A\",\"name\":\"a\",\"type\":0}]}"})
        && TestProgramFolder::exec("INSERT INTO lists (ID, LIST_NAME, LIST_ITEMS) VALUES (?, ?, ?)",
                                   {listId, "Пол", "{\"items\":[\"м\",\"ж\"]}"});
}

// Builds an SQLite trigger that aborts the given event on the given table with the message
// "<table> held". For example, ("lists", "DELETE") gives "CREATE TRIGGER held BEFORE DELETE ON
// lists ... RAISE(ABORT, 'lists held')". %1 is the table and %2 the event.
QString blockWrites(const char *table, const char *event)
{
    return QStringLiteral("CREATE TRIGGER held BEFORE %2 ON %1 BEGIN SELECT RAISE(ABORT, '%1 held'); END")
        .arg(QLatin1String(table), QLatin1String(event));
}

int rowCount(const QString &table)
{
    // The query runs on the default connection of the test folder.
    QSqlQuery query("SELECT COUNT(*) FROM " + table);
    // Returns -1 when no row comes back, for instance when the table is missing, so that this case
    // never matches a real count of 0.
    return query.next() ? query.value(0).toInt() : -1;
}

} // namespace

class TestFormStore : public QObject
{
    Q_OBJECT

private slots:
    void failures_data();
    void failures();
    void missingRowIsNoFailure_data();
    void missingRowIsNoFailure();
    void storedValueKinds_data();
    void storedValueKinds();
    void formsRoundTrip();
    void listsRoundTrip();
};

void TestFormStore::failures_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<StoreCall>("call");
    QTest::addColumn<QString>("reason");

    // Static: the calls run after this function has returned.
    static struct
    {
        // Sinks for every output pointer. The failure rows check only the return value and the
        // error, so what lands here is never compared.
        QVector<FormStore::Type> types;
        QVector<ListStore::Name> names;
        QString text;
        QVariant value;
        bool flag = false;
        FormFields fields;
        ListItems items;
    } out;

    const struct
    {
        const char *name;
        const char *table;
        const char *event; // the write a trigger refuses; null for a read
        StoreCall call;
    } calls[] = {
        {"types", "forms", nullptr, [](QSqlError *e) { return FormStore().types(&out.types, e); }},
        {"typesWithFullNames", "forms", nullptr,
         [](QSqlError *e) { return FormStore().typesWithFullNames(&out.types, e); }},
        {"name", "forms", nullptr, [](QSqlError *e) { return FormStore().name(formId, &out.text, &out.flag, e); }},
        {"exists", "forms", nullptr, [](QSqlError *e) { return FormStore().exists(formId, &out.flag, e); }},
        {"fields", "forms", nullptr,
         [](QSqlError *e) { return FormStore().fields(formId, &out.fields, &out.flag, nullptr, e); }},
        {"setFields", "forms", "UPDATE",
         [](QSqlError *e) { return FormStore().setFields(formId, FormFields().toStored(), &out.flag, e); }},
        {"insert type", "forms", "INSERT",
         [](QSqlError *e) { return FormStore().insert("Справка", "", &out.value, e); }},
        {"rename type", "forms", "UPDATE", [](QSqlError *e) { return FormStore().rename(formId, "Д", "Д", e); }},
        {"remove type", "forms", "DELETE", [](QSqlError *e) { return FormStore().remove(formId, e); }},
        {"names", "lists", nullptr, [](QSqlError *e) { return ListStore().names(&out.names, e); }},
        {"idByName", "lists", nullptr,
         [](QSqlError *e) { return ListStore().idByName("Пол", &out.value, &out.flag, e); }},
        {"items", "lists", nullptr,
         [](QSqlError *e) { return ListStore().items(listId, &out.items, &out.flag, nullptr, e); }},
        {"setItems", "lists", "UPDATE",
         [](QSqlError *e) { return ListStore().setItems(listId, ListItems().toStored(), &out.flag, e); }},
        {"insert list", "lists", "INSERT", [](QSqlError *e) { return ListStore().insert("Новый", &out.value, e); }},
        {"rename list", "lists", "UPDATE", [](QSqlError *e) { return ListStore().rename(listId, "П", e); }},
        {"remove list", "lists", "DELETE", [](QSqlError *e) { return ListStore().remove(listId, e); }},
    };
    // Every call gets a "table gone" row, and only writes also get a "write refused" row, because
    // a trigger never fires on a read. The 16 calls, 8 of them writes, make 24 rows. For example,
    // "remove list" yields "DROP TABLE lists", expecting "no such table", and a BEFORE DELETE
    // trigger, expecting "lists held".
    for (const auto &c : calls) {
        QTest::addRow("%s, table gone", c.name)
            << QStringLiteral("DROP TABLE %1").arg(QLatin1String(c.table)) << c.call << "no such table";
        if (c.event)
            QTest::addRow("%s, write refused", c.name)
                << blockWrites(c.table, c.event) << c.call << QStringLiteral("%1 held").arg(QLatin1String(c.table));
    }
}

// A statement that fails returns false with the driver's error, never an
// empty success that a caller would show as "nothing there".
void TestFormStore::failures()
{
    QFETCH(QString, setup);
    QFETCH(StoreCall, call);
    QFETCH(QString, reason);

    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    // The fixture goes in before the setup runs. After a DROP the insert would fail, and a BEFORE
    // INSERT trigger would refuse the fixture itself.
    QVERIFY(insertFixture());
    QVERIFY(TestProgramFolder::exec(setup));

    QSqlError error;
    // The setup stays in place, so the second call with a null error pointer meets the same
    // failure.
    QVERIFY(!call(&error));
    QVERIFY(error.type() != QSqlError::NoError);
    // On mismatch, the actual driver text is printed.
    QVERIFY2(error.text().contains(reason), qPrintable(error.text()));
    // Without an error to fill, the call fails the same way.
    QVERIFY(!call(nullptr));
}

void TestFormStore::missingRowIsNoFailure_data()
{
    QTest::addColumn<QVariant>("form");
    QTest::addColumn<QVariant>("list");
    QTest::addColumn<QString>("listName");
    QTest::addColumn<bool>("found");

    // IDs as ints for rows that exist; the found rows must fill every output.
    QTest::newRow("there") << QVariant(formId) << QVariant(listId) << "Пол" << true;
    // The forms manager binds the ID as text.
    QTest::newRow("there, ID as text") << QVariant(QString::number(formId)) << QVariant(QString::number(listId))
                                       << "Пол" << true;
    // IDs one past the fixture and a name not in lists, so every lookup misses.
    QTest::newRow("gone") << QVariant(formId + 1) << QVariant(listId + 1) << "Нет такого" << false;
    // A null QVariant as ID and an empty name must also count as a miss, not as a failure.
    QTest::newRow("no ID") << QVariant() << QVariant() << "" << false;
}

// A row that is not there is a success with found false; the values stay
// empty (or untouched) and nothing is written.
void TestFormStore::missingRowIsNoFailure()
{
    QFETCH(QVariant, form);
    QFETCH(QVariant, list);
    QFETCH(QString, listName);
    QFETCH(bool, found);

    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    QVERIFY(insertFixture());
    FormStore forms;
    ListStore lists;

    // The preset "untouched" proves a miss leaves name alone. flag starts opposite to the expected
    // value, so a call that never writes it fails the comparison.
    QString name = "untouched";
    bool flag = !found;
    QVERIFY(forms.name(form, &name, &flag));
    QCOMPARE(flag, found);
    QCOMPARE(name, found ? QString("Диплом") : QString("untouched"));

    QVERIFY(forms.exists(form, &flag));
    QCOMPARE(flag, found);

    // The stale key is absent afterwards in both cases, so the output object is replaced even on a
    // miss. When found, it holds the fixture's one field.
    FormFields fields(QJsonObject{{"stale", 1}});
    bool isObject = !found;
    flag = !found;
    QVERIFY(forms.fields(form, &fields, &flag, &isObject));
    QCOMPARE(flag, found);
    QCOMPARE(isObject, found);
    QCOMPARE(fields.count(), found ? 1 : 0);
    QCOMPARE(fields.json().contains("stale"), false);

    // Same check for list items; found yields the fixture's two items in stored order.
    ListItems items(QJsonObject{{"stale", 1}});
    flag = !found;
    QVERIFY(lists.items(list, &items, &flag, &isObject));
    QCOMPARE(flag, found);
    QCOMPARE(isObject, found);
    QCOMPARE(items.items(), found ? QStringList({"м", "ж"}) : QStringList());

    QVariant id = "untouched";
    flag = !found;
    QVERIFY(lists.idByName(listName, &id, &flag));
    QCOMPARE(flag, found);
    // When found, the ID compares equal only as a qlonglong holding 9. On a miss, id keeps its
    // preset.
    QCOMPARE(id, found ? QVariant(qlonglong(listId)) : QVariant("untouched"));

    flag = !found;
    // Writing an empty value to an absent ID reports found false. The row counts that follow show
    // nothing was inserted in its place.
    QVERIFY(forms.setFields(form, FormFields().toStored(), &flag));
    QCOMPARE(flag, found);
    flag = !found;
    QVERIFY(lists.setItems(list, ListItems().toStored(), &flag));
    QCOMPARE(flag, found);
    QCOMPARE(rowCount("forms"), 1);
    QCOMPARE(rowCount("lists"), 1);
    // Only when the row exists does reading back show the update emptied its fields.
    if (found) {
        QVERIFY(forms.fields(form, &fields, &flag, &isObject));
        QCOMPARE(fields.count(), 0);
    }
}

void TestFormStore::storedValueKinds_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("isObject");
    QTest::addColumn<int>("count");

    // Each value carries both "fields" and "items", so the same value serves both tables. Text
    // with one entry each gives count 1.
    QTest::newRow("text") << QVariant("{\"fields\":[1],\"items\":[\"a\"]}") << true << 1;
    // A QByteArray value is stored as a blob and still reads as an object, here with two entries
    // each.
    QTest::newRow("blob") << QVariant(QByteArray("{\"fields\":[1,2],\"items\":[\"a\",\"b\"]}")) << true << 2;
    QTest::newRow("broken") << QVariant("{\"fields\": [") << false << 0;
    QTest::newRow("array") << QVariant("[1]") << false << 0;
    // A null string QVariant binds SQL NULL.
    QTest::newRow("NULL") << QVariant(QVariant::String) << false << 0;
}

// A row whose JSON column does not read is found, not an object: the manager
// refuses to rewrite it, where a missing row is "deleted".
void TestFormStore::storedValueKinds()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, isObject);
    QFETCH(int, count);

    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    // Only ID and the JSON column are set, so the row exists with nothing else filled in.
    QVERIFY(TestProgramFolder::exec("INSERT INTO forms (ID, FIELDS) VALUES (1, ?)", {stored}));
    QVERIFY(TestProgramFolder::exec("INSERT INTO lists (ID, LIST_ITEMS) VALUES (1, ?)", {stored}));

    FormFields fields;
    bool found = false;
    // Preset opposite to the expectation so the call must write it.
    bool object = !isObject;
    QVERIFY(FormStore().fields(1, &fields, &found, &object));
    QVERIFY(found);
    QCOMPARE(object, isObject);
    QCOMPARE(fields.count(), count);

    ListItems items;
    found = false;
    object = !isObject;
    QVERIFY(ListStore().items(1, &items, &found, &object));
    QVERIFY(found);
    QCOMPARE(object, isObject);
    QCOMPARE(items.count(), count);
}

void TestFormStore::formsRoundTrip()
{
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    FormStore store;
    QVariant a;
    QVariant b;
    QVERIFY(store.insert("Диплом", "Диплом о среднем профессиональном образовании", &a));
    QVERIFY(store.insert("Справка", "", &b));
    // IDs are positive and increase in insert order.
    QVERIFY(a.toInt() > 0 && b.toInt() > a.toInt());

    // A new type has no fields yet, and they read as an object.
    FormFields fields;
    bool found = false;
    bool isObject = false;
    QVERIFY(store.fields(b, &fields, &found, &isObject));
    QVERIFY(found && isObject);
    QCOMPARE(fields.count(), 0);

    fields.append(FieldDef(QJsonObject{{"tag", "#N"}, {"name", "Номер"}, {"type", 0}}));
    QVERIFY(store.setFields(b, fields.toStored(), &found));
    QVERIFY(found);
    FormFields read;
    QVERIFY(store.fields(b, &read, &found, &isObject));
    QCOMPARE(read.json(), fields.json());

    // Renaming sets the short and the full name in one call.
    QVERIFY(store.rename(a, "Диплом СПО", "Полное"));
    QVector<FormStore::Type> types;
    QVERIFY(store.types(&types));
    QCOMPARE(types.size(), 2);
    QCOMPARE(types[0].id, a);
    QCOMPARE(types[0].name, QString("Диплом СПО"));
    // types() leaves fullName empty even after it is set; only typesWithFullNames fills it. Both
    // return types in ID order, a before b.
    QCOMPARE(types[0].fullName, QString());
    QCOMPARE(types[1].id, b);
    QVERIFY(store.typesWithFullNames(&types));
    QCOMPARE(types[0].fullName, QString("Полное"));
    QCOMPARE(types[1].name, QString("Справка"));

    QVERIFY(store.remove(a));
    bool exists = true;
    QVERIFY(store.exists(a, &exists));
    // exists succeeds for a removed ID and reports false.
    QVERIFY(!exists);
    QVERIFY(store.types(&types));
    QCOMPARE(types.size(), 1);
    QCOMPARE(types[0].id, b);
}

void TestFormStore::listsRoundTrip()
{
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    ListStore store;
    QVariant a;
    QVariant b;
    QVERIFY(store.insert("Новый список", &a));
    // The same name may be inserted twice; both get their own IDs.
    QVERIFY(store.insert("Новый список", &b));

    ListItems items;
    bool found = false;
    bool isObject = false;
    QVERIFY(store.items(a, &items, &found, &isObject));
    QVERIFY(found && isObject);
    QCOMPARE(items.count(), 0);
    items.append("очная");
    items.append("заочная");
    QVERIFY(store.setItems(a, items.toStored(), &found));
    QVERIFY(found);

    QVERIFY(store.rename(b, "Форма обучения"));
    QVariant id;
    QVERIFY(store.idByName("Форма обучения", &id, &found));
    QVERIFY(found);
    QCOMPARE(id, b);
    // Of two lists of one name, the first.
    QVERIFY(store.rename(b, "Новый список"));
    QVERIFY(store.idByName("Новый список", &id, &found));
    QCOMPARE(id, a);

    QVERIFY(store.remove(a));
    QVector<ListStore::Name> names;
    QVERIFY(store.names(&names));
    QCOMPARE(names.size(), 1);
    QCOMPARE(names[0].id, b);
    QCOMPARE(names[0].name, QString("Новый список"));
    // Reading items of a removed list is a success with found false.
    QVERIFY(store.items(a, &items, &found, &isObject));
    QVERIFY(!found);
}

QTEST_MAIN(TestFormStore)
#include "tst_formstore.moc"
