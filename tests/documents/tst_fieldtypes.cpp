/*
 * Checks the field type table that fieldTypes() returns. Each row sits at the index equal to its
 * type code, has every function member set, and has a unique name that fieldTypeNames also holds.
 * valuesRoundTrip is data-driven with one row per type. It stores a one-field form, builds a new
 * document skeleton, writes a sample value, stores and reads the content back, carries the value
 * to a fresh entry, and checks that the type's empty value reads as blank. Codes outside the table
 * must resolve to the String row while entries keep the stored number.
 */
#include "core/documents/doccontent.h"
#include "core/documents/fieldtypes.h"
#include "core/documents/formfields.h"

#include <QJsonArray>
#include <QSet>
#include <QtTest>

namespace {

// A value of each type, by its code; a type without one fails the walk.
const QHash<int, QVariant> &samples()
{
    // Keyed by fieldTypeCode, so a new FieldType without a sample here fails both the size
    // comparison and the per-row contains check in everyRowComplete.
    static const QHash<int, QVariant> values = {
        {fieldTypeCode(FieldType::String), QStringLiteral("Иванов И. И.")},
        {fieldTypeCode(FieldType::List), QStringLiteral("Хорошо")},
        {fieldTypeCode(FieldType::Counter), 42},
        {fieldTypeCode(FieldType::Date), QDate(2021, 3, 5)},
        {fieldTypeCode(FieldType::Table), QJsonArray{QJsonArray{"Физика", "5"}, QJsonArray{"Химия", "4"}}},
        {fieldTypeCode(FieldType::Text), QStringLiteral("первая строка\nвторая")},
    };
    return values;
}

// A field of the type as "Поле" writes it.
FieldDef fieldOf(int code)
{
    // Every type-specific attribute (list, format, table content) is set whatever the code, so the
    // same definition serves every row of valuesRoundTrip and the unknown-code test.
    FieldDef field;
    field.setTag(QStringLiteral("#F"));
    field.setName(QStringLiteral("Поле"));
    field.setType(code);
    field.setList(3);
    field.setFormat(QStringLiteral("dd.MM.yyyy"));
    field.setContent(QJsonArray{QJsonObject{{"name", "Предмет"}, {"typeID", "0"}}});
    return field;
}

// A fixed date is given to both skeleton and isBlank, so Date defaults and blank checks do not
// depend on when the test runs.
const QDate today(2024, 6, 1);

} // namespace

class TestFieldTypes : public QObject
{
    Q_OBJECT

private slots:
    void everyRowComplete();
    void valuesRoundTrip_data();
    void valuesRoundTrip();
    void unknownCodeReadsAsString();
};

void TestFieldTypes::everyRowComplete()
{
    const QVector<FieldTypeInfo> &rows = fieldTypes();
    // Rows and samples must stay the same size, so adding a type forces a sample.
    QCOMPARE(rows.size(), samples().size());
    QSet<QString> names;
    // The loop index is the code: fieldTypeCode(row.type) must equal it, so codes run densely from
    // 0 to size-1 with no gaps.
    for (int code = 0; code < rows.size(); ++code) {
        const FieldTypeInfo &row = rows.at(code);
        QCOMPARE(fieldTypeCode(row.type), code);
        QVERIFY(isFieldTypeCode(code));
        QCOMPARE(fieldTypeInfo(code).type, row.type);
        QVERIFY2(!row.name.isEmpty(), qPrintable(QString::number(code)));
        QCOMPARE(fieldTypeNames.value(code), row.name);
        names.insert(row.name);
        // All eight function members must be set, because valuesRoundTrip calls read, write and
        // carryValue on every row.
        QVERIFY(row.startEntry && row.isBlank && row.read && row.write && row.carryValue && row.placeholder
                && row.import && row.exportText);
        QVERIFY(row.emptyValue.isString() || row.emptyValue.isArray());
        QVERIFY2(samples().contains(code), qPrintable(row.name));
    }
    // The set drops duplicates, so equal sizes mean no two rows share a name.
    QCOMPARE(names.size(), rows.size());
    QCOMPARE(fieldTypeNames.size(), rows.size());
    // The first code past the table must be rejected, which pins the upper bound.
    QVERIFY(!isFieldTypeCode(rows.size()));
    // The codes are the numbers documents and forms store.
    QCOMPARE(fieldTypeCode(FieldType::String), 0);
    QCOMPARE(fieldTypeCode(FieldType::List), 1);
    QCOMPARE(fieldTypeCode(FieldType::Counter), 2);
    QCOMPARE(fieldTypeCode(FieldType::Date), 3);
    QCOMPARE(fieldTypeCode(FieldType::Table), 4);
    QCOMPARE(fieldTypeCode(FieldType::Text), 5);
}

void TestFieldTypes::valuesRoundTrip_data()
{
    QTest::addColumn<int>("code");
    for (const FieldTypeInfo &row : fieldTypes())
        QTest::newRow(qPrintable(row.name)) << fieldTypeCode(row.type);
}

void TestFieldTypes::valuesRoundTrip()
{
    QFETCH(int, code);
    const FieldTypeInfo &row = fieldTypeInfo(code);
    QVERIFY(samples().contains(code));
    const QVariant sample = samples().value(code);

    // The stored number survives the field definition and a new document's entry.
    FormFields fields;
    fields.append(fieldOf(code));
    // toStored then fromStored plays the form being saved and loaded; the code must survive it
    // unchanged.
    const FormFields storedFields = FormFields::fromStored(fields.toStored());
    QCOMPARE(storedFields.at(0).type(), code);
    DocContent content = DocContent::skeleton(storedFields, today);
    ContentEntry entry = content.entry(QStringLiteral("#F"));
    QCOMPARE(entry.type(), code);
    // A skeleton entry starts blank for each type.
    QVERIFY(entry.isBlank(today));

    row.write(entry, sample);
    QCOMPARE(row.read(entry), sample);
    QVERIFY(!entry.isBlank(today));

    // Written into docs.CONTENT and read back, the value is the same.
    content.setEntry(QStringLiteral("#F"), entry);
    // toText then fromStored plays writing the content column and loading it in a new document.
    const ContentEntry stored = DocContent::fromStored(content.toText()).entry(QStringLiteral("#F"));
    QCOMPARE(stored.type(), code);
    QCOMPARE(row.read(stored), sample);

    // A type change to the same type keeps it.
    ContentEntry fresh = DocContent::skeleton(storedFields, today).entry(QStringLiteral("#F"));
    row.carryValue(stored, fresh);
    QCOMPARE(row.read(fresh), sample);

    // An empty value is blank.
    fresh.setValue(row.emptyValue);
    QVERIFY(fresh.isBlank(today));
}

void TestFieldTypes::unknownCodeReadsAsString()
{
    // Both size+3 and -1 lie outside the table, covering each side of the range.
    const int unknown = fieldTypes().size() + 3;
    QVERIFY(!isFieldTypeCode(unknown));
    QVERIFY(!isFieldTypeCode(-1));
    QCOMPARE(fieldTypeInfo(unknown).type, FieldType::String);
    QCOMPARE(fieldTypeInfo(-1).type, FieldType::String);
    QVERIFY(!fieldTypeNames.contains(unknown));
    // Its entry keeps the stored code and reads as text.
    FormFields fields;
    fields.append(fieldOf(unknown));
    ContentEntry entry = DocContent::skeleton(fields, today).entry(QStringLiteral("#F"));
    QCOMPARE(entry.type(), unknown);
    // The fallback String row reads an untouched entry as empty text.
    QCOMPARE(entry.text(), QString(""));
    QVERIFY(entry.isBlank(today));
}

QTEST_GUILESS_MAIN(TestFieldTypes)
#include "tst_fieldtypes.moc"
