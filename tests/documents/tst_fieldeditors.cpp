/*
 * Checks that every type in fieldTypes() has a complete FieldEditor row and that a value of each
 * type passes unchanged through the editors. The value is written into a one-field document, shown
 * in the document table, collected back, shown in the details pane, and also placed into a Table
 * cell. samples() holds one value and one cell text per type code. everyTypeHasEditors requires
 * one sample per type, so a type added without a sample makes the test fail.
 */
#include "gui/documents/contenttable.h"
#include "gui/documents/fieldeditors.h"
#include "core/documents/fieldtypes.h"
#include "core/documents/formfields.h"
#include "testprogramfolder.h"

#include <QJsonArray>
#include <QTableWidget>
#include <QtTest>

namespace {

// A value of each type, by its code, and a cell of a Table's column of the
// type; a type without them fails the walk.
struct Sample
{
    QVariant value;
    QString cell;
};

const QHash<int, Sample> &samples()
{
    // Built once, keyed by type code. The Date cell text follows the "dd.MM.yyyy" format that
    // contentOf gives every field.
    static const QHash<int, Sample> values = {
        {fieldTypeCode(FieldType::String), {QStringLiteral("Иванов И. И."), QStringLiteral("Иванов")}},
        {fieldTypeCode(FieldType::List), {QStringLiteral("Хорошо"), QStringLiteral("Хорошо")}},
        {fieldTypeCode(FieldType::Counter), {42, QStringLiteral("42")}},
        {fieldTypeCode(FieldType::Date), {QDate(2021, 3, 5), QStringLiteral("05.03.2021")}},
        {fieldTypeCode(FieldType::Table),
         {QJsonArray{QJsonArray{"Физика", "5"}}, QStringLiteral("Физика")}},
        {fieldTypeCode(FieldType::Text),
         {QStringLiteral("первая строка\nвторая"), QStringLiteral("строка")}},
    };
    return values;
}

// A document of one field of the type holding value.
DocContent contentOf(int code, const QVariant &value)
{
    // The format and the one-column content are set whatever the type, so Date and Table fields
    // have what they need and other types carry them unused.
    FieldDef field;
    field.setTag(QStringLiteral("#F"));
    field.setName(QStringLiteral("Поле"));
    field.setType(code);
    field.setFormat(QStringLiteral("dd.MM.yyyy"));
    field.setContent(QJsonArray{QJsonObject{{"name", "Предмет"}, {"typeID", "0"}}});
    FormFields fields;
    fields.append(field);
    DocContent content = DocContent::skeleton(fields);
    // entry is a local ContentEntry, so the written value reaches content only through setEntry.
    ContentEntry entry = content.entry(QStringLiteral("#F"));
    fieldTypeInfo(code).write(entry, value);
    content.setEntry(QStringLiteral("#F"), entry);
    return content;
}

// The value buttons stay unconnected: nothing clicks them here.
const ValueButtonSlots noButtonSlots{[](VelorixTextButton *) {}, [](VelorixTableButton *) {}};

bool hasCell(const QTableWidget &table, int row, int column)
{
    // A cell counts as present if it holds either a widget or an item.
    return table.cellWidget(row, column) || table.item(row, column);
}

} // namespace

class TestFieldEditors : public QObject
{
    Q_OBJECT

private slots:
    void everyTypeHasEditors();
    void editorsKeepValues_data();
    void editorsKeepValues();
};

void TestFieldEditors::everyTypeHasEditors()
{
    const QVector<FieldEditor> &rows = fieldEditors();
    QCOMPARE(rows.size(), fieldTypes().size());
    QCOMPARE(samples().size(), fieldTypes().size());
    // Editor rows are indexed by type code, so row i must describe the type at fieldTypes()[i].
    for (int code = 0; code < rows.size(); ++code) {
        const FieldEditor &row = rows.at(code);
        QCOMPARE(row.type, fieldTypes().at(code).type);
        QCOMPARE(fieldEditor(code).type, row.type);
        QVERIFY(row.fill && row.collect && row.show && row.fillCell && row.cellText);
        QVERIFY2(samples().contains(code), qPrintable(fieldTypeNames.value(code)));
    }
    // The type's own settings in "Поле".
    QCOMPARE(fieldEditor(fieldTypeCode(FieldType::List)).page, DefinitionPage::List);
    QCOMPARE(fieldEditor(fieldTypeCode(FieldType::Date)).page, DefinitionPage::Date);
    QCOMPARE(fieldEditor(fieldTypeCode(FieldType::Table)).page, DefinitionPage::Table);
    // A code one past the last type falls back to the String editor.
    QCOMPARE(fieldEditor(fieldTypes().size()).type, FieldType::String);
}

void TestFieldEditors::editorsKeepValues_data()
{
    QTest::addColumn<int>("code");
    for (const FieldTypeInfo &row : fieldTypes())
        QTest::newRow(qPrintable(row.name)) << fieldTypeCode(row.type);
}

void TestFieldEditors::editorsKeepValues()
{
    QFETCH(int, code);
    TestProgramFolder folder;
    QVERIFY(samples().contains(code));
    const Sample sample = samples().value(code);
    const FieldTypeInfo &type = fieldTypeInfo(code);
    const FieldEditor &editor = fieldEditor(code);

    // The document dialogs' editor: what it shows is what it gives back.
    const DocContent content = contentOf(code, sample.value);
    QTableWidget table;
    setupContentTable(&table);
    fillContentTable(&table, content, noButtonSlots);
    QCOMPARE(table.rowCount(), 1);
    QVERIFY(hasCell(table, 0, 1));
    ContentEntry emptied = content.entry(QStringLiteral("#F"));
    // Emptying the value before collect means that whatever is read afterwards can only have come
    // from the table.
    emptied.setValue(type.emptyValue);
    editor.collect(emptied, &table, 0);
    QCOMPARE(type.read(emptied), sample.value);

    // The details pane shows it.
    QTableWidget details;
    details.setColumnCount(2);
    appendContentDetails(&details, content, noButtonSlots);
    QCOMPARE(details.rowCount(), 1);
    QVERIFY(hasCell(details, 0, 1));

    // A Table's cell of a column of the type.
    QTableWidget cells(1, 1);
    editor.fillCell(&cells, 0, 0, CellStart{sample.cell, false, {sample.cell}});
    QVERIFY(hasCell(cells, 0, 0));
    // cellText must return the same text that fillCell was given.
    QCOMPARE(editor.cellText(&cells, 0, 0), sample.cell);
}

QTEST_MAIN(TestFieldEditors)
#include "tst_fieldeditors.moc"
