/*
 * Tests DocStore against the database of a TestProgramFolder. Each test slot gets a new folder in
 * init, and cleanup destroys it; filterSelects expects its first insert to get id 1, so each test
 * starts from an empty docs table. Small helpers build Values, insert rows, and read back register
 * ids or row counts straight from docs. everyCall lists each store method as a named Call that
 * takes a QSqlError out-parameter, so the failure test and the not-found test can walk all of them
 * in one loop. Other tests check round trips, documents and templates kept apart in one table,
 * filter statements, all-or-none inserts and deletions, and a read that breaks partway through a
 * damaged file.
 */
#include "core/base/database.h"
#include "core/base/globals.h"
#include "core/documents/docstore.h"
#include "storetest.h"
#include "testprogramfolder.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

#include <functional>

namespace {

using Call = std::function<bool(QSqlError *)>;

// Builds Values in which only last name, group, type and issue date vary. Blank series, blank
// number, first name and the "{}" content are the same in every row built here.
DocStore::Values values(const QString &last, const QString &group, int type, const QString &issued)
{
    DocStore::Values v;
    v.blankSeries = "10";
    v.blankNumber = "0001";
    v.firstName = "Анна";
    v.lastName = last;
    v.docType = type;
    v.group = group;
    v.issueDate = issued;
    v.content = "{}";
    return v;
}

// Returns the new row id, or 0 when the insert fails, so callers can simply check id > 0. The kind
// defaults to Document and the name to a null string.
int insert(const DocStore::Values &v, DocsRowKind kind = DocsRowKind::Document, const QString &name = QString())
{
    int id = 0;
    return DocStore().insert(v, kind, name, &id) ? id : 0;
}

// Runs selectRegister with the given statement and bound values and collects the RegisterId column
// in row order. On failure it returns the one-element list {"failed"}, which never equals a list
// of ids, so a QCOMPARE against the expected ids fails visibly instead of matching an empty
// result.
QVariantList registerIds(const QString &statement, const QVariantList &values)
{
    QSqlQuery query;
    QVariantList ids;
    if (!DocStore().selectRegister(&query, statement, values))
        return {QStringLiteral("failed")};
    while (query.next())
        ids << query.value(DocStore::RegisterId).toInt();
    return ids;
}

// The condition is spliced into the statement text as written, so only conditions the tests write
// themselves go here. Returns -1 when no row can be read.
int count(const QString &where)
{
    QSqlQuery query(QStringLiteral("SELECT COUNT(*) FROM docs WHERE ") + where);
    return query.next() ? query.value(0).toInt() : -1;
}

// Every call of the store, as a caller makes it, on row id.
QVector<QPair<QByteArray, Call>> everyCall(int id)
{
    // Most methods take the id as a QVariant key, while update takes the plain int. The lambdas
    // capture store and key by value, so the returned list stays usable after this function
    // returns.
    const DocStore store;
    const QVariant key = id;
    return {
        {"document", [=](QSqlError *e) { QSqlRecord r; bool f; return store.document(key, &r, &f, e); }},
        {"docType", [=](QSqlError *e) { QVariant t; bool f; return store.docType(key, &t, &f, e); }},
        {"dialogRow", [=](QSqlError *e) { QSqlRecord r; return store.dialogRow(key, &r, e); }},
        {"detailsRow", [=](QSqlError *e) { QSqlRecord r; return store.detailsRow(key, &r, e); }},
        {"templateRow", [=](QSqlError *e) { QSqlRecord r; bool f; return store.templateRow(key, &r, &f, e); }},
        {"registerLines", [=](QSqlError *e) { return store.registerLines({key}, [](auto &, auto &) {}, e); }},
        {"selectRegister", [=](QSqlError *e) { QSqlQuery q; return store.selectRegister(&q, QString(), {}, e); }},
        {"selectDocuments", [=](QSqlError *e) { QSqlQuery q; return store.selectDocuments(&q, QString(), {}, e); }},
        {"templates", [=](QSqlError *e) { QVector<DocStore::TemplateName> t; return store.templates(&t, e); }},
        {"forEachBlank", [=](QSqlError *e) { return store.forEachBlank([](auto &, auto &) {}, e); }},
        {"insert", [=](QSqlError *e) { int n; return store.insert(values("Б", "Г", 1, ""), {}, {}, &n, e); }},
        {"update", [=](QSqlError *e) { bool c; return store.update(id, values("Б", "Г", 1, ""), &c, e); }},
        {"removeDocuments", [=](QSqlError *e) { return store.removeDocuments({key}, e); }},
        {"removeTemplate", [=](QSqlError *e) { return store.removeTemplate(key, e); }},
        {"insertRows", [=](QSqlError *e) {
             // left starts at 1, so the callback offers exactly one row: the first call sees 1 > 0
             // and returns true, and the second sees 0 and returns false. The row's fields are
             // left as they come.
             int n = 0, left = 1;
             return store.insertRows([&](DocStore::Utf8Row *) { return left-- > 0; }, &n, e);
         }},
        {"contents", [=](QSqlError *e) { QSqlQuery q; return store.selectContentsOfType(&q, 1, e); }},
        {"setContent", [=](QSqlError *e) { QSqlQuery q; return store.setContent(&q, key, "{}", e); }},
    };
}

} // namespace

class TestDocStore : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void failuresAreReported_data();
    void failuresAreReported();
    void notFoundIsNoFailure();
    void roundTrip();
    void kindsStayApart();
    void filterSelects_data();
    void filterSelects();
    void insertRowsAllOrNone();
    void removeDocumentsAllOrNone();
    void blanksReadFailingMidway();

private:
    // Owned through QScopedPointer and reset in cleanup, so each test's folder is gone before the
    // next init makes a new one.
    QScopedPointer<TestProgramFolder> folder;
};

void TestDocStore::init()
{
    folder.reset(new TestProgramFolder);
    QVERIFY(folder->isValid());
}

void TestDocStore::cleanup()
{
    folder.reset();
}

void TestDocStore::failuresAreReported_data()
{
    // The id passed here does not matter, because only the call names are used. They become the
    // data rows that failuresAreReported later fetches as "method".
    QStringList names;
    for (const auto &call : everyCall(0))
        names << QString::fromLatin1(call.first);
    StoreTest::addFailureRows(names, "docs");
}

// A failure is never a silent empty success: false, with the driver's error.
void TestDocStore::failuresAreReported()
{
    QFETCH(QString, method);
    // A real document and a real template exist first, so each call has a row of each kind to
    // reach when it runs against the broken table.
    const int id = insert(values("Иванова", "ТМ-21", 1, "2024-06-12"));
    QVERIFY(id > 0);
    QVERIFY(insert(values("Шаблон", "ТМ-21", 1, ""), DocsRowKind::Template, "Т") > 0);
    // Runs only the call whose name matches this data row, so each data row checks exactly one
    // method.
    for (const auto &call : everyCall(id)) {
        if (call.first == method.toLatin1())
            StoreTest::checkFailure(*folder, "docs", call.second);
    }
}

void TestDocStore::notFoundIsNoFailure()
{
    // 4711 is an id that no inserted row has. Every call must still return true and leave the
    // error invalid, because an absent row is not a failure.
    for (const auto &call : everyCall(4711)) {
        QSqlError error;
        QVERIFY2(call.second(&error), call.first.constData());
        QVERIFY2(!error.isValid(), call.first.constData());
    }
    const DocStore store;
    QSqlRecord row;
    // found starts as true, so the check proves that the store clears it rather than leaving it
    // untouched.
    bool found = true;
    QVERIFY(store.document(4711, &row, &found) && !found && row.isEmpty());
    found = true;
    QVERIFY(store.templateRow(4711, &row, &found) && !found && row.isEmpty());
    QVERIFY(store.dialogRow(4711, &row) && row.isEmpty());
    QVERIFY(store.detailsRow(4711, &row) && row.isEmpty());
    bool changed = true;
    // Updating an absent row succeeds but reports changed as false.
    QVERIFY(store.update(4711, values("Б", "Г", 1, ""), &changed) && !changed);
}

void TestDocStore::roundTrip()
{
    const DocStore store;
    DocStore::Values v = values("Петров", "ТМ-21", 3, "2024-06-12");
    v.middleName = QString(); // stored as empty text, not NULL
    v.duplicate = 1;
    v.content = "{\"#A\": {\"value\": \"x\"}}";
    const int id = insert(v);
    QVERIFY(id > 0);

    QSqlRecord row;
    bool found = false;
    QVERIFY(store.document(id, &row, &found) && found);
    QCOMPARE(row.value("LNAME").toString(), QString("Петров"));
    QVERIFY(!row.value("MNAME").isNull());
    QCOMPARE(row.value("DUPLICATE").toInt(), 1);
    // A row inserted with the default Document kind holds 0 in TEMPLATE.
    QCOMPARE(row.value("TEMPLATE").toInt(), 0);
    QCOMPARE(row.value("CONTENT").toString(), v.content);

    v.lastName = "Петрова";
    v.content = "{}";
    bool changed = false;
    QVERIFY(store.update(id, v, &changed) && changed);
    QVERIFY(store.dialogRow(id, &row));
    // dialogRow returns exactly 12 columns, and CONTENT is among them.
    QCOMPARE(row.count(), 12);
    QCOMPARE(row.value("LNAME").toString(), QString("Петрова"));
    QCOMPARE(row.value("CONTENT").toString(), QString("{}"));
    QVariant type;
    QVERIFY(store.docType(id, &type, &found) && found);
    QCOMPARE(type.toInt(), 3);

    QStringList lines;
    // The absent id 4711 is included on purpose. Only the existing id calls back, so the expected
    // list has a single line, keyed by that id.
    const QVariantList ids{id, 4711};
    QVERIFY(store.registerLines(ids, [&](const QVariant &key, const QSqlRecord &line) {
        lines << key.toString() + ' ' + line.value("LNAME").toString() + ' ' + line.value("ISSUE_DATE").toString();
    }));
    QCOMPARE(lines, QStringList{QString::number(id) + " Петрова 2024-06-12"});
}

// Documents and templates share the table; no call on one kind reaches the other.
void TestDocStore::kindsStayApart()
{
    const DocStore store;
    const int document = insert(values("Документ", "Г", 1, ""));
    const int tmpl = insert(values("Шаблон", "Г", 1, ""), DocsRowKind::Template, "Выпуск");
    QVERIFY(document > 0 && tmpl > 0);

    QVector<DocStore::TemplateName> templates;
    QVERIFY(store.templates(&templates));
    // templates() returns only the template row, with its name, and registerIds below returns only
    // the document.
    QCOMPARE(templates.size(), 1);
    QCOMPARE(templates.at(0).id.toInt(), tmpl);
    QCOMPARE(templates.at(0).name, QString("Выпуск"));
    QCOMPARE(registerIds(QString(), {}), QVariantList{document});
    QStringList blanks;
    QVERIFY(store.forEachBlank([&](const QString &s, const QString &n) { blanks << s + n; }));
    // forEachBlank yields one entry, the document's blank. The template built with the same blank
    // values is skipped.
    QCOMPARE(blanks.size(), 1);

    bool changed = true;
    // An update aimed at a template id reports changed as false. Removing across kinds returns
    // true yet deletes nothing, so both rows remain.
    QVERIFY(store.update(tmpl, values("Б", "Г", 1, ""), &changed) && !changed);
    QVERIFY(store.removeDocuments({tmpl}));
    QVERIFY(store.removeTemplate(document));
    QCOMPARE(count("TRUE"), 2);
    QVERIFY(store.removeTemplate(tmpl));
    QVERIFY(store.removeDocuments({document}));
    QCOMPARE(count("TRUE"), 0);
}

void TestDocStore::filterSelects_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QVariant>("type");
    QTest::addColumn<bool>("byDate");
    QTest::addColumn<QVariantList>("ids"); // rows 1-3 below
    // The dates are set in every row but take effect only with byDate. "none" includes row 3 even
    // though its issue date 2024-07-01 is out of range.
    QTest::newRow("none") << "" << "" << QVariant() << false << QVariantList{1, 2, 3};
    // "иванов" matches "Иванова" and "ИВАНОВ" but not "Петров", so the name filter is a
    // case-insensitive substring match that also works for Cyrillic.
    QTest::newRow("name, any case") << "иванов" << "" << QVariant() << false << QVariantList{1, 3};
    // "М-2" occurs inside "ТМ-21" and "ЭМ-22" but not inside "Б-1".
    QTest::newRow("group part") << "" << "М-2" << QVariant() << false << QVariantList{1, 2};
    QTest::newRow("type") << "" << "" << QVariant(7) << false << QVariantList{2};
    // Both bounds count: rows 1 and 2, dated 2024-06-01 and 2024-06-30, are kept, and row 3, dated
    // 2024-07-01, falls outside.
    QTest::newRow("dates, bounds kept") << "" << "" << QVariant() << true << QVariantList{1, 2};
    // Row 3 passes name, type and date but fails the group "ТМ" because its group is "Б-1", so
    // only row 1 is left.
    QTest::newRow("all") << "Иван" << "ТМ" << QVariant(3) << true << QVariantList{1};
    // The quote is matched as literal name text, so no row matches.
    QTest::newRow("quote in name") << "' OR 1=1 --" << "" << QVariant() << false << QVariantList{};
}

void TestDocStore::filterSelects()
{
    QFETCH(QString, name);
    QFETCH(QString, group);
    QFETCH(QVariant, type);
    QFETCH(bool, byDate);
    QFETCH(QVariantList, ids);
    // Ids 1 to 3 are checked here because the expected lists in the data rows refer to them.
    QCOMPARE(insert(values("Иванова", "ТМ-21", 3, "2024-06-01")), 1);
    QCOMPARE(insert(values("Петров", "ЭМ-22", 7, "2024-06-30")), 2);
    QCOMPARE(insert(values("ИВАНОВ", "Б-1", 3, "2024-07-01")), 3);
    // This template would match the "all" filter in every field, so its absence from every result
    // shows that filters never reach templates.
    QVERIFY(insert(values("Иванов", "ТМ-21", 3, "2024-06-10"), DocsRowKind::Template, "Т") > 0);

    DocStore::Filter filter;
    filter.name = name;
    filter.group = group;
    filter.docType = type;
    filter.byDate = byDate;
    filter.fromDate = "2024-06-01";
    filter.toDate = "2024-06-30";
    QVariantList bound;
    // filterStatement returns the statement text and fills bound with the values it refers to. The
    // same pair feeds both the register query and the export query.
    const QString statement = DocStore::filterStatement(filter, &bound);
    QCOMPARE(registerIds(statement, bound), ids);
    // The export reads the same rows, whole.
    QSqlQuery whole;
    QVERIFY(DocStore().selectDocuments(&whole, statement, bound));
    QVariantList exported;
    while (whole.next())
        exported << whole.value("ID").toInt();
    QCOMPARE(exported, ids);
    QVERIFY(whole.record().indexOf("CONTENT") >= 0);
}

void TestDocStore::insertRowsAllOrNone()
{
    // The trigger aborts any insert whose LNAME is 'refused', which makes one row in the middle of
    // a batch fail.
    QVERIFY(TestProgramFolder::exec("CREATE TRIGGER refuse BEFORE INSERT ON docs WHEN NEW.LNAME = 'refused' "
                                    "BEGIN SELECT RAISE(ABORT, 'refused row'); END"));
    const QByteArray content = "{\n}\n";
    // Each call of rows makes a fresh generator. names is copied into it and consumed with
    // takeFirst. name is a member of the lambda because row->lastName only points at its bytes,
    // and those stay valid until the next call reassigns name. content is captured by reference
    // and lives until the end of the test.
    const auto rows = [&](QList<QByteArray> names) {
        return [names, name = QByteArray(), &content](DocStore::Utf8Row *row) mutable {
            if (names.isEmpty())
                return false;
            name = names.takeFirst();
            row->lastName = {name.constData(), size_t(name.size())};
            row->docType = 5;
            row->content = {content.constData(), size_t(content.size())};
            return true;
        };
    };
    int inserted = -1;
    QSqlError error;
    // "Иванов" is offered before the refused row. An inserted count of 0 and an empty table show
    // that the whole batch is undone, and that the error text is the trigger's message.
    QVERIFY(!DocStore().insertRows(rows({"Иванов", "refused", "Петров"}), &inserted, &error));
    QCOMPARE(error.text(), QString("refused row"));
    QCOMPARE(inserted, 0);
    QCOMPARE(count("TRUE"), 0);

    QVERIFY(DocStore().insertRows(rows({"Иванов", "Петров"}), &inserted, &error));
    QCOMPARE(inserted, 2);
    // Columns the row leaves out hold empty text, never NULL.
    QCOMPARE(count("DOC_TYPE = 5 AND TEMPLATE = 0 AND BLANK_SER = '' AND TEMPLATE_NAME = '' AND CONTENT = '{\n}\n'"),
             2);
    QCOMPARE(count("LNAME = 'Иванов'"), 1);
}

// One deletion refused: none of the documents is deleted, and the error is
// the refusal's.
void TestDocStore::removeDocumentsAllOrNone()
{
    QVariantList ids;
    // Three documents are created, and the trigger below refuses only the middle one.
    for (const char *name : {"Иванов", "Петров", "Сидоров"})
        ids << insert(values(name, "ТМ-21", 1, ""));
    QVERIFY(TestProgramFolder::exec("CREATE TRIGGER refuse BEFORE DELETE ON docs WHEN OLD.LNAME = 'Петров' "
                                    "BEGIN SELECT RAISE(ABORT, 'refused row'); END"));
    QSqlError error;
    // These are the two debug lines that removeDocuments emits on the refusal. Declaring them here
    // marks them as expected output of this test.
    QTest::ignoreMessage(QtDebugMsg, "error delete from docs");
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("refused row"));
    QVERIFY(!DocStore().removeDocuments(ids, &error));
    QVERIFY2(error.text().contains("refused row"), qPrintable(error.text()));
    // All three rows remain, including the two the trigger would have allowed.
    QCOMPARE(count("TRUE"), 3);
    QVERIFY(TestProgramFolder::exec("DROP TRIGGER refuse"));
    QVERIFY(DocStore().removeDocuments(ids, &error));
    QCOMPARE(count("TRUE"), 0);
}

// The import's duplicate check: a register that stops reading partway is a
// failure, not a shorter register.
void TestDocStore::blanksReadFailingMidway()
{
    // With 400 bytes of content in each of 300 rows, the data spans many 4096-byte pages. That
    // makes pages > 10 hold, and damage near the end of the file then hits rows that are read
    // late.
    const QByteArray filler(400, 'x');
    int left = 300;
    // left starts at 300, so the callback returns true 300 times and then false. Every row carries
    // blank number "1".
    const auto rows = [&](DocStore::Utf8Row *row) {
        row->blankNumber = {"1", 1};
        row->content = {filler.constData(), size_t(filler.size())};
        return left-- > 0;
    };
    int inserted = 0;
    QVERIFY(DocStore().insertRows(rows, &inserted));
    QCOMPARE(inserted, 300);
    // The connection is closed before the file is edited and reopened after, so the damaged page
    // is actually read from disk.
    dataBase.close();
    {
        // A page of the documents near the end of the file overwritten.
        QFile file(folder->filePath("docs.db"));
        QVERIFY(file.open(QIODevice::ReadWrite));
        const qint64 pages = file.size() / 4096;
        QVERIFY(pages > 10);
        // Overwrites the third page from the end with a fixed byte pattern.
        QVERIFY(file.seek((pages - 3) * 4096));
        QCOMPARE(file.write(QByteArray(4096, '\x55')), qint64(4096));
    }
    QVERIFY(dataBase.open());
    int seen = 0;
    QSqlError error;
    // Rows before the damaged page are still delivered, so seen is between 0 and 300. The call
    // must still return false with SQLite's "malformed" error instead of ending quietly.
    QVERIFY(!DocStore().forEachBlank([&](const QString &, const QString &) { ++seen; }, &error));
    QVERIFY2(seen > 0 && seen < 300, qPrintable(QString::number(seen)));
    QVERIFY2(error.text().contains("malformed"), qPrintable(error.text()));
}

QTEST_GUILESS_MAIN(TestDocStore)
#include "tst_docstore.moc"
