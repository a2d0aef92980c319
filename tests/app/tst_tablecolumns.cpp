#include "core/base/orgdata.h"
#include "core/blanks/blankstore.h"
#include "core/documents/docstags.h"
#include "core/documents/docstore.h"
#include "core/documents/formstore.h"
#include "core/documents/liststore.h"
#include "core/exchange/exportstore.h"
#include "testprogramfolder.h"

#include <QSet>
#include <QSqlQuery>
#include <QtTest>

// Lets a QTest data column carry a pointer to a store's schema.
Q_DECLARE_METATYPE(const TableSchema *)

// The stores' lists of their columns and the docs tags against the tables
// resources/schema.sql builds, so that a column added, renamed or moved in
// one and not the other fails here.
class TestTableColumns : public QObject
{
    Q_OBJECT

private slots:
    void storeListsSchema_data();
    void storeListsSchema();
    void everyTableHasItsStore();
    void docsColumnsHaveTheirTags();
    void orgTagsAreDistinct();
};

namespace {

// The columns of the table, in the schema's order.
QStringList schemaColumns(const QString &table)
{
    // Stays empty when prepare or exec fails, so a missing table shows up as a mismatch against
    // the store's list rather than as an error here.
    QStringList columns;
    QSqlQuery query;
    // Ordering by cid keeps the order of declaration, so a column that moved fails the comparison
    // even when the names still match.
    if (!query.prepare(QStringLiteral("SELECT name FROM pragma_table_info(?) ORDER BY cid;")))
        return columns;
    query.addBindValue(table);
    if (!query.exec())
        return columns;
    while (query.next())
        columns << query.value(0).toString();
    return columns;
}

const QVector<const TableSchema *> &storeSchemas()
{
    // One static list serves both the data rows and the table-name set, so the two checks always
    // cover the same stores.
    static const QVector<const TableSchema *> schemas = {&DocStore::schema(), &FormStore::schema(),
                                                         &ListStore::schema(), &BlankStore::schema(),
                                                         &ExportStore::schema()};
    return schemas;
}

} // namespace

void TestTableColumns::storeListsSchema_data()
{
    QTest::addColumn<const TableSchema *>("schema");
    for (const TableSchema *schema : storeSchemas())
        QTest::newRow(schema->name) << schema;
}

void TestTableColumns::storeListsSchema()
{
    QFETCH(const TableSchema *, schema);
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    // QStringList comparison checks order as well as names.
    QCOMPARE(schema->columns, schemaColumns(QString::fromLatin1(schema->name)));
}

void TestTableColumns::everyTableHasItsStore()
{
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    // sqlite_master also lists SQLite's own tables, such as sqlite_sequence. The underscore is
    // escaped because a bare _ in LIKE matches any one character.
    QSqlQuery query(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\';"));
    QSet<QString> tables;
    while (query.next())
        tables << query.value(0).toString();
    // Checked after the loop so that a query that failed to run reports itself, rather than
    // showing up only as an empty set of tables.
    QVERIFY(query.isActive());
    QSet<QString> listed;
    for (const TableSchema *schema : storeSchemas())
        listed << QString::fromLatin1(schema->name);
    // Set comparison: order does not matter, but a table without a store, or a store without a
    // table, fails.
    QCOMPARE(tables, listed);
}

void TestTableColumns::docsColumnsHaveTheirTags()
{
    // Every docs column but CONTENT has one tag, "#" and its name.
    const QStringList &columns = DocStore::schema().columns;
    // One fewer tag than columns, since CONTENT has none.
    QCOMPARE(docsTags().size(), columns.size() - 1);
    QSet<QString> tags;
    for (const DocsTag &docs : docsTags()) {
        QVERIFY(docs.column != DocsColumn::Content);
        // The enum value is used as an index into the column list, so DocsColumn must follow the
        // schema's column order.
        QCOMPARE(docs.tag, QLatin1Char('#') + columns.at(int(docs.column)));
        QCOMPARE(docsTag(docs.column).tag, docs.tag);
        // Compares pointers: the lookup must return the entry inside docsTags() itself, not a
        // copy.
        QCOMPARE(findDocsTag(docs.tag), &docs);
        tags << docs.tag;
    }
    // A duplicated tag would collapse in the set and make it smaller than the list.
    QCOMPARE(tags.size(), docsTags().size());
    QCOMPARE(DocStore::column(DocsColumn::Content), QStringLiteral("CONTENT"));
    QVERIFY(docsTag(DocsColumn::Content).tag.isEmpty());
    QVERIFY(!findDocsTag(QStringLiteral("#CONTENT")));
    // The dates are stored as text.
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    QSqlQuery query(QStringLiteral("SELECT name, type FROM pragma_table_info('docs');"));
    QSet<QString> dates;
    while (query.next()) {
        // Columns without a tag, such as CONTENT, give null here and are skipped.
        const DocsTag *docs = findDocsTag(QLatin1Char('#') + query.value(0).toString());
        if (docs && docs->date) {
            QCOMPARE(query.value(1).toString(), QStringLiteral("TEXT"));
            dates << docs->tag;
        }
    }
    // Exactly these three tags are marked as dates; a fourth one, or a missing one, fails.
    QCOMPARE(dates, (QSet<QString>{"#BIRTH_DATE", "#ISSUE_DATE", "#EDIT_DATE"}));
}

void TestTableColumns::orgTagsAreDistinct()
{
    QSet<QString> tags;
    for (const OrgTag &org : orgTags()) {
        // The org tags share the # form of the docs tags but must keep their own prefix and must
        // never resolve as a docs tag.
        QVERIFY(org.tag.startsWith(QLatin1String("#ORG_")));
        QVERIFY(!org.label.isEmpty());
        QVERIFY2(!findDocsTag(org.tag), qPrintable(org.tag));
        tags << org.tag;
    }
    // Duplicates would make the set smaller than the list.
    QCOMPARE(tags.size(), orgTags().size());
}

QTEST_GUILESS_MAIN(TestTableColumns)
#include "tst_tablecolumns.moc"
