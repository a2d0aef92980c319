/*
 * Runs each BlankStore call through shared checks: a failing statement, a missing row and a row
 * SQLite cannot step over, then ends with a full round trip. calls() maps each method name to a
 * lambda of one shape, taking the store, an id, a found flag and an error pointer and returning
 * success, so data rows can name methods as strings. insertBlank sets up the row the calls work
 * on, and StoreTest supplies the shared failure and found checks.
 */
#include "core/blanks/blankrecord.h"
#include "core/blanks/blankstore.h"
#include "storetest.h"
#include "testprogramfolder.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

namespace {

const StoreTest::Calls<BlankStore> &calls()
{
    // Built once on first use; its keys also name the rows of the failure test.
    static const StoreTest::Calls<BlankStore> table = {
        {"list",
         [](BlankStore &store, const QVariant &, bool *found, QSqlError *error) {
             // Methods without a found output report found as whether anything came back.
             QList<BlankEntry> blanks;
             const bool ok = store.list(&blanks, error);
             *found = !blanks.isEmpty();
             return ok;
         }},
        {"listForForm",
         [](BlankStore &store, const QVariant &, bool *found, QSqlError *error) {
             QList<BlankEntry> blanks;
             const bool ok = store.listForForm(3, &blanks, error);
             *found = !blanks.isEmpty();
             return ok;
         }},
        {"read",
         [](BlankStore &store, const QVariant &id, bool *found, QSqlError *error) {
             BlankRecord blank;
             return store.read(id, &blank, found, error);
         }},
        {"readSummary",
         [](BlankStore &store, const QVariant &id, bool *found, QSqlError *error) {
             QSqlRecord row;
             return store.readSummary(id, &row, found, error);
         }},
        {"contains",
         [](BlankStore &store, const QVariant &id, bool *found, QSqlError *error) {
             return store.contains(id, found, error);
         }},
        {"insert",
         [](BlankStore &store, const QVariant &, bool *found, QSqlError *error) {
             // An insert counts as found when write() gave the record an id.
             BlankRecord blank;
             const bool ok = store.write(&blank, error);
             *found = !blank.id.isNull();
             return ok;
         }},
        {"update",
         [](BlankStore &store, const QVariant &id, bool *found, QSqlError *error) {
             BlankRecord blank;
             // write() has no found output for an update, so found is set true by hand.
             blank.id = id;
             *found = true;
             return store.write(&blank, error);
         }},
        {"writeContent",
         [](BlankStore &store, const QVariant &id, bool *found, QSqlError *error) {
             return store.writeContent(id, QByteArray(R"({"fields":[]})"), found, error);
         }},
        {"remove",
         [](BlankStore &store, const QVariant &id, bool *found, QSqlError *error) {
             return store.remove(id, found, error);
         }},
    };
    return table;
}

QVariant insertBlank(const QString &name, int formId)
{
    BlankRecord blank;
    blank.name = name;
    blank.formId = formId;
    // An invalid QVariant signals a failed insert; callers check isValid().
    return BlankStore().write(&blank) ? blank.id : QVariant();
}

} // namespace

class TestBlankStore : public QObject
{
    Q_OBJECT

private slots:
    void failureIsReportedWithItsCause_data();
    void failureIsReportedWithItsCause();
    void missingRowIsNotFoundNotFailure_data();
    void missingRowIsNotFoundNotFailure();
    void unreadableRowIsFailureNotMissing_data();
    void unreadableRowIsFailureNotMissing();
    void roundTrip();
};

void TestBlankStore::failureIsReportedWithItsCause_data()
{
    StoreTest::addFailureRows(calls().keys(), "blanks");
}

// A failing statement gives false and its error, never an empty success.
void TestBlankStore::failureIsReportedWithItsCause()
{
    QFETCH(QString, method);
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    const QVariant id = insertBlank("Диплом", 3);
    QVERIFY(id.isValid());
    BlankStore store;
    bool found = true;
    StoreTest::checkFailure(folder, "blanks",
                            [&](QSqlError *error) { return calls().value(method)(store, id, &found, error); });
}

void TestBlankStore::missingRowIsNotFoundNotFailure_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<bool>("present");
    // Only the methods that take an id and can miss a row; list, listForForm, insert and update
    // are left out.
    for (const char *method : {"read", "readSummary", "contains", "writeContent", "remove"}) {
        QTest::addRow("%s, present", method) << QString(method) << true;
        QTest::addRow("%s, missing", method) << QString(method) << false;
    }
}

void TestBlankStore::missingRowIsNotFoundNotFailure()
{
    QFETCH(QString, method);
    QFETCH(bool, present);
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    const QVariant id = insertBlank("Диплом", 3);
    QVERIFY(id.isValid());
    BlankStore store;
    // Only one row exists, so the next id has no row.
    const QVariant asked = present ? id : QVariant(id.toInt() + 1);
    StoreTest::checkFound(present, [&](bool *found, QSqlError *error) {
        return calls().value(method)(store, asked, found, error);
    });
}

void TestBlankStore::unreadableRowIsFailureNotMissing_data()
{
    QTest::addColumn<QString>("method");
    for (const char *method : {"list", "listForForm", "read", "readSummary"})
        QTest::newRow(method) << QString(method);
}

// A row whose step fails (here a column that overflows as it is computed)
// is the driver's error: never a row that is not there, nor a list cut short
// before it.
void TestBlankStore::unreadableRowIsFailureNotMissing()
{
    QFETCH(QString, method);
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    // Inserted first so that, with the view ordered by ID, the list calls read a good row before
    // the bad one and cannot pass by stopping early.
    QVERIFY(insertBlank("Аттестат", 3).isValid());
    const QVariant id = insertBlank("Диплом", 3);
    QVERIFY(id.isValid());
    // Rebuilds the column list so NAME and FORM_ID of the target row compute abs() of the smallest
    // 64-bit integer, which SQLite rejects with an integer overflow error when that row is
    // stepped; other rows and columns read as stored.
    QStringList columns;
    QSqlQuery info;
    QVERIFY(info.exec("SELECT name FROM pragma_table_info('blanks')"));
    while (info.next()) {
        const QString name = info.value(0).toString();
        columns << (name == "NAME" || name == "FORM_ID"
                        ? QString("CASE WHEN ID = %1 THEN abs(-9223372036854775808) ELSE %2 END AS %2")
                              .arg(id.toInt())
                              .arg(name)
                        : name);
    }
    info.finish();
    // A view named blanks takes the table's place, so BlankStore runs its usual statements against
    // the overflowing columns.
    QVERIFY(TestProgramFolder::execScript("ALTER TABLE blanks RENAME TO blanks_gone;"
                                          "CREATE VIEW blanks AS SELECT " + columns.join(", ")
                                          + " FROM blanks_gone ORDER BY ID;"));
    BlankStore store;
    bool found = true;
    QSqlError error;
    QVERIFY(!calls().value(method)(store, id, &found, &error));
    // The error must carry the driver's message, showing the step failure was passed on.
    QVERIFY2(error.text().contains("integer overflow"), qPrintable(error.text()));
}

void TestBlankStore::roundTrip()
{
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    BlankStore store;
    BlankRecord diploma;
    diploma.name = QStringLiteral("Диплом 'СПО'");
    diploma.formId = 3;
    diploma.paperFormat = int(PaperFormat::A4);
    diploma.pages = 2;
    diploma.sizeWidth = 150;
    diploma.offsetY = -4;
    QVERIFY(store.write(&diploma));
    // A second blank without a name under form 4, so listForForm(4) must pick it out alone.
    const QVariant certificate = insertBlank(QString(), 4);
    QVERIFY(!diploma.id.isNull() && certificate.isValid());

    QList<BlankEntry> blanks;
    QVERIFY(store.list(&blanks));
    QCOMPARE(blanks.size(), 2);
    // The diploma, written first, is expected at index 0.
    QCOMPARE(blanks.at(0).name, diploma.name);
    QCOMPARE(blanks.at(0).id.toInt(), diploma.id.toInt());
    QCOMPARE(blanks.at(1).name, QString());
    QVERIFY(store.listForForm(4, &blanks));
    QCOMPARE(blanks.size(), 1);
    QCOMPARE(blanks.at(0).id.toInt(), certificate.toInt());

    const QByteArray layout = R"({"fields":[{"type":1,"value":"#LNAME"}]})";
    bool found = false;
    // writeContent reports found for an existing id, and read then returns the stored bytes.
    QVERIFY(store.writeContent(diploma.id, layout, &found) && found);
    BlankRecord read;
    QVERIFY(store.read(diploma.id, &read, &found) && found);
    QCOMPARE(read.name, diploma.name);
    QCOMPARE(read.formId.toInt(), 3);
    QCOMPARE(read.paperFormat, int(PaperFormat::A4));
    QCOMPARE(read.pages, 2);
    QCOMPARE(read.sizeWidth, 150);
    QCOMPARE(read.offsetY, -4);
    QCOMPARE(read.content.toByteArray(), layout);

    // An edit of the properties keeps the layout.
    read.name = QStringLiteral("Диплом");
    // A property write from a record read back keeps PAGES and CONTENT.
    QVERIFY(store.write(&read));
    QSqlRecord summary;
    QVERIFY(store.readSummary(diploma.id, &summary, &found) && found);
    QCOMPARE(summary.value("PAGES").toInt(), 2);
    QVERIFY(store.read(diploma.id, &read, &found) && found);
    QCOMPARE(read.name, QString("Диплом"));
    QCOMPARE(read.content.toByteArray(), layout);

    QVERIFY(store.remove(diploma.id, &found) && found);
    // contains succeeds with found false once the row is removed.
    QVERIFY(store.contains(diploma.id, &found) && !found);
    QVERIFY(store.list(&blanks));
    QCOMPARE(blanks.size(), 1);
    QCOMPARE(blanks.at(0).id.toInt(), certificate.toInt());
}

QTEST_MAIN(TestBlankStore)
#include "tst_blankstore.moc"
