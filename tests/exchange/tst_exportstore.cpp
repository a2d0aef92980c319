/*
 * Tests ExportStore against the database of a fresh program folder. A table maps each store
 * method's name to a lambda that calls it with one id and reports success and whether anything
 * came back. StoreTest can then run every method the same way: once with a failing statement and
 * once with a present or missing row. roundTrip writes through the store and reads back with the
 * store and with SQL to check defaults, partial updates, list order, file paths and removal.
 */
#include "storetest.h"
#include "core/exchange/exportfields.h"
#include "core/exchange/exportstore.h"
#include "core/exchange/exporttemplate.h"
#include "testprogramfolder.h"

#include <QSqlError>
#include <QtTest>

namespace {

const StoreTest::Calls<ExportStore> &calls()
{
    // A static table built once. Its keys name the failure rows, and each lambda sets found from a
    // non-empty result.
    static const StoreTest::Calls<ExportStore> table = {
        {"list",
         [](ExportStore &store, const QVariant &, bool *found, QSqlError *error) {
             QList<ExportStore::Entry> templates;
             const bool ok = store.list(&templates, error);
             *found = !templates.isEmpty();
             return ok;
         }},
        {"read",
         [](ExportStore &store, const QVariant &id, bool *found, QSqlError *error) {
             ExportTemplate tmpl;
             const bool ok = store.read(id, &tmpl, error);
             *found = !tmpl.name.isEmpty();
             return ok;
         }},
        {"templatePaths",
         [](ExportStore &store, const QVariant &, bool *found, QSqlError *error) {
             QStringList paths;
             const bool ok = store.templatePaths(&paths, error);
             *found = !paths.isEmpty();
             return ok;
         }},
        {"storedTemplateFiles",
         [](ExportStore &store, const QVariant &, bool *found, QSqlError *error) {
             QStringList files;
             const bool ok = store.storedTemplateFiles(&files, error);
             *found = !files.isEmpty();
             return ok;
         }},
        {"readEdits",
         [](ExportStore &store, const QVariant &id, bool *found, QSqlError *error) {
             ExportStore::Edits edits;
             QVariant fields;
             return store.readEdits(id, &edits, &fields, found, error);
         }},
        {"readRows",
         [](ExportStore &store, const QVariant &id, bool *found, QSqlError *error) {
             QVariant from, to;
             return store.readRows(id, &from, &to, found, error);
         }},
        {"readFields",
         [](ExportStore &store, const QVariant &id, bool *found, QSqlError *error) {
             ExportFields fields;
             return store.readFields(id, &fields, found, error);
         }},
        {"add",
         [](ExportStore &store, const QVariant &, bool *found, QSqlError *error) {
             QVariant id;
             // found means the add produced an id.
             const bool ok = store.add("Новый", "dd.MM.yyyy", &id, error);
             *found = id.isValid();
             return ok;
         }},
        {"remove",
         [](ExportStore &store, const QVariant &id, bool *, QSqlError *error) { return store.remove(id, error); }},
        {"writeEdits",
         [](ExportStore &store, const QVariant &id, bool *, QSqlError *error) {
             const QString name = "Выпуск";
             // The Edits values are, in order, workbook path, from row, to row and date format.
             return store.writeEdits(id, &name, {"book.xlsx", 3, 9, "dd.MM.yy"}, error);
         }},
        {"writeFields",
         [](ExportStore &store, const QVariant &id, bool *, QSqlError *error) {
             return store.writeFields(id, ExportFields().toCompact(), error);
         }},
    };
    return table;
}

// Gives an invalid QVariant when the add fails, so callers check isValid.
QVariant addTemplate(ExportStore &store, const QString &name)
{
    QVariant id;
    return store.add(name, "dd.MM.yyyy", &id) ? id : QVariant();
}

} // namespace

class TestExportStore : public QObject
{
    Q_OBJECT

private slots:
    void failureIsReportedWithItsCause_data();
    void failureIsReportedWithItsCause();
    void missingRowIsNotFoundNotFailure_data();
    void missingRowIsNotFoundNotFailure();
    void roundTrip();
};

void TestExportStore::failureIsReportedWithItsCause_data()
{
    // Adds one failure row for each method name in calls(), all against the export table.
    StoreTest::addFailureRows(calls().keys(), "export");
}

// A failing statement gives false and its error, never an empty success.
void TestExportStore::failureIsReportedWithItsCause()
{
    QFETCH(QString, method);
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    ExportStore store;
    const QVariant id = addTemplate(store, "Выпуск");
    QVERIFY(id.isValid());
    bool found = true;
    StoreTest::checkFailure(folder, "export",
                            [&](QSqlError *error) { return calls().value(method)(store, id, &found, error); });
}

void TestExportStore::missingRowIsNotFoundNotFailure_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("fields"); // FIELDS of the stored template
    QTest::addColumn<bool>("present");
    QTest::addColumn<bool>("found");
    for (const char *method : {"read", "readEdits", "readRows", "readFields"}) {
        // Each row stores FIELDS as a JSON object. The id asked for is the added one or the next
        // number.
        QTest::addRow("%s, present", method) << QString(method) << R"({"fields": []})" << true << true;
        QTest::addRow("%s, missing", method) << QString(method) << R"({"fields": []})" << false << false;
    }
    // Items that are no JSON object read as unreadable, not as an empty template.
    QTest::newRow("readFields, an array") << "readFields" << "[]" << true << false;
    QTest::newRow("readFields, no JSON") << "readFields" << "{\"fields\": [" << true << false;
}

void TestExportStore::missingRowIsNotFoundNotFailure()
{
    QFETCH(QString, method);
    QFETCH(QString, fields);
    QFETCH(bool, present);
    QFETCH(bool, found);
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    ExportStore store;
    const QVariant id = addTemplate(store, "Выпуск");
    QVERIFY(id.isValid());
    // The update has no WHERE, so it sets FIELDS on the template added just before.
    QVERIFY(TestProgramFolder::exec("UPDATE export SET FIELDS = ?", {fields}));
    // Asking for id + 1 asks for a row that was never added.
    const QVariant asked = present ? id : QVariant(id.toInt() + 1);
    StoreTest::checkFound(found, [&](bool *told, QSqlError *error) {
        return calls().value(method)(store, asked, told, error);
    });
}

void TestExportStore::roundTrip()
{
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    ExportStore store;
    const QVariant first = addTemplate(store, "Выпуск");
    const QVariant second = addTemplate(store, "Справки");
    QVERIFY(first.isValid() && second.isValid());

    // A new template: no items, no workbook, rows 2 to 99.
    ExportTemplate tmpl;
    QVERIFY(store.read(first, &tmpl));
    QCOMPARE(tmpl.name, QString("Выпуск"));
    QCOMPARE(tmpl.fields.count(), 0);
    QCOMPARE(tmpl.templatePath, QString());
    QCOMPARE(tmpl.fromRow, 2);
    QCOMPARE(tmpl.toRow, 99);
    QCOMPARE(tmpl.dateFormat, QString("dd.MM.yyyy"));

    // A null row number keeps the stored one.
    const QString name = "Выпуск 2025";
    // QVariant(QVariant::Int) is a null int, so the to row stays at its default, 99.
    QVERIFY(store.writeEdits(first, &name, {"templates/book.xlsx", 5, QVariant(QVariant::Int), "dd.MM.yy"}));
    // A null name pointer keeps "Справки", and the null from row keeps 2.
    QVERIFY(store.writeEdits(second, nullptr, {"other.xlsx", QVariant(QVariant::Int), 40, ""}));
    QVariant from, to;
    bool found = false;
    QVERIFY(store.readRows(first, &from, &to, &found) && found);
    QCOMPARE(from.toInt(), 5);
    QCOMPARE(to.toInt(), 99);
    ExportStore::Edits edits;
    QVariant storedFields;
    QVERIFY(store.readEdits(second, &edits, &storedFields, &found) && found);
    QCOMPARE(edits.templatePath, QString("other.xlsx"));
    QCOMPARE(edits.fromRow.toInt(), 2);
    QCOMPARE(edits.toRow.toInt(), 40);
    QCOMPARE(edits.dateFormat, QString(""));

    ExportFields fields;
    fields.append({"B", "#LNAME"});
    QVERIFY(store.writeFields(first, fields.toCompact()));
    ExportFields read;
    QVERIFY(store.readFields(first, &read, &found) && found);
    QCOMPARE(read.count(), 1);
    QCOMPARE(read.at(0).tag, QString("#LNAME"));

    QList<ExportStore::Entry> templates;
    QVERIFY(store.list(&templates));
    QCOMPARE(templates.size(), 2);
    // The renamed first template is listed first and the second after it.
    QCOMPARE(templates.at(0).name, name);
    QCOMPARE(templates.at(1).id.toInt(), second.toInt());
    QStringList paths;
    QVERIFY(store.templatePaths(&paths));
    // Paths come back as stored, relative ones included, in the same order as the list.
    QCOMPARE(paths, QStringList({"templates/book.xlsx", "other.xlsx"}));
    // The files an export must not be saved over; a template without a
    // workbook names none.
    QVERIFY(TestProgramFolder::exec("INSERT INTO export (NAME, TEMPLATE) VALUES ('Пустой', '')"));
    QStringList files;
    QVERIFY(store.storedTemplateFiles(&files));
    // Stored relative paths come back as file paths inside the program folder.
    QCOMPARE(files, QStringList({folder.filePath("templates/book.xlsx"), folder.filePath("other.xlsx")}));
    // The extra row is removed so the count after remove covers only the two templates.
    QVERIFY(TestProgramFolder::exec("DELETE FROM export WHERE NAME = 'Пустой'"));

    QVERIFY(store.remove(first));
    QVERIFY(store.list(&templates));
    QCOMPARE(templates.size(), 1);
    QCOMPARE(templates.at(0).id.toInt(), second.toInt());
}

QTEST_MAIN(TestExportStore)
#include "tst_exportstore.moc"
