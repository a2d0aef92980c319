/*
 * Tests of DocsImport, which reads rows of an XlsxDocument workbook into the docs table of the
 * database in a TestProgramFolder. Each case writes a workbook, either with writeBook or as a
 * hand-built zip from sharedTextBook, and loads it. It then builds a DocsImport from template
 * columns (made by items), form fields, the document type 30 and a text date format. The import
 * runs in one step with run(book, from, to), or in two steps with read() and then store(). Results
 * are checked through the counts, unreadableCells() and errorString(), and through the table rows
 * that docsRows() returns.
 */
#include "docfixture.h"
#include "core/exchange/docsimport.h"
#include "core/xlsx/xlsxdocument.h"
#include "core/xlsx/xlsxlimits.h"
#include "testfiles.h"
#include "testprogramfolder.h"
#include "writebook.h"
#include "zipparts.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

#include <limits>

using DocFixture::dateField;
using DocFixture::field;
using DocFixture::listField;

namespace {

// The pairs are kept in the given order, duplicates included. The first member of each pair
// becomes the column (a sheet column letter or any other text) and the second the tag.
ExportFields items(const QList<QPair<QString, QString>> &pairs)
{
    ExportFields fields;
    for (const auto &pair : pairs) {
        ExportItem item;
        item.col = pair.first;
        item.tag = pair.second;
        fields.append(item);
    }
    return fields;
}

// Every docs row in ID order, CONTENT parsed.
QList<QVariantMap> docsRows()
{
    QList<QVariantMap> rows;
    // Rows come back in ID order, so expected lists follow the order in which the sheet rows were
    // stored.
    QSqlQuery query("SELECT * FROM docs ORDER BY ID");
    while (query.next()) {
        QVariantMap row;
        const QSqlRecord record = query.record();
        // The loop starts at 1, so the record's first column is left out of each map.
        for (int i = 1; i < record.count(); ++i)
            row.insert(record.fieldName(i), record.value(i));
        // CONTENT is replaced by its parsed JSON object. Text that does not parse gives an empty
        // object, and CONTENT_TEXT keeps the raw text for the format checks.
        row["CONTENT"] = QJsonDocument::fromJson(record.value("CONTENT").toString().toUtf8()).object();
        row["CONTENT_TEXT"] = record.value("CONTENT");
        rows << row;
    }
    return rows;
}

// A workbook whose rows 2.. of 31 columns all show one shared string.
QByteArray sharedTextBook(int rows, const QString &text)
{
    const QByteArray ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    QByteArray sheet = "<worksheet xmlns=\"" + ns + "\"><sheetData>";
    // Rows 2 to rows + 1 each get cells A through AE, 31 in all, of shared-string type with index
    // 0. For rows = 3 that is rows 2 to 4 and 93 cells, all pointing at the one string.
    for (int r = 2; r <= rows + 1; ++r) {
        sheet += "<row r=\"" + QByteArray::number(r) + "\">";
        for (int c = 1; c <= 31; ++c)
            sheet += "<c r=\"" + XlsxDocument::columnName(c).toLatin1() + QByteArray::number(r) + "\" t=\"s\"><v>0</v></c>";
        sheet += "</row>";
    }
    sheet += "</sheetData></worksheet>";
    const QByteArray relationships = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    // The parts: content types, a package relationship to the workbook, a workbook with one sheet,
    // workbook relationships from rId1 to the sheet and rId2 to the shared strings, the sheet, and
    // the string table.
    return zipOf({{"[Content_Types].xml",
                   "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                   "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>"},
                  {"_rels/.rels", relationships + "<Relationship Id=\"rId1\" Type=\"" + rel
                       + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
                  {"xl/workbook.xml", "<workbook xmlns=\"" + ns + "\" xmlns:r=\"" + rel
                       + "\"><sheets><sheet name=\"a\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
                  {"xl/_rels/workbook.xml.rels", relationships + "<Relationship Id=\"rId1\" Type=\"" + rel
                       + "/worksheet\" Target=\"sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" + rel
                       + "/sharedStrings\" Target=\"strings.xml\"/></Relationships>"},
                  {"xl/sheet1.xml", sheet},
                  {"xl/strings.xml", "<sst xmlns=\"" + ns + "\"><si><t>" + text.toUtf8() + "</t></si></sst>"}});
}

} // namespace

class TestDocsImport : public QObject
{
    Q_OBJECT

private slots:
    void importedValues();
    void failedInsertStoresNothing();
    void cellDate_data();
    void cellDate();
    void emptyWorkbookImportsNothing();
    void contentIsQtJsonText_data();
    void contentIsQtJsonText();
    void contentTextsEscapedAsQt_data();
    void contentTextsEscapedAsQt();
    void storedRowRange_data();
    void storedRowRange();
    void counterValue_data();
    void counterValue();
    void counterCellsBeyondInt();
    void longTexts_data();
    void longTexts();
    void documentsInRegister_data();
    void documentsInRegister();
};

void TestDocsImport::importedValues()
{
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    FormFields fields;
    // Fields of type 2 hold numbers, 0 when the cell gives none, as #CNT2 shows with "abc" in G2.
    // Type 3 fields carry their own format.
    fields.append(field("#SPEC", "Специальность", 0));
    fields.append(listField("#LIST", "Пол", 3));
    fields.append(field("#CNT", "Курс", 2));
    fields.append(field("#CNT2", "Номер", 2));
    fields.append(dateField("#DDATE", "Дата приказа", "dd.MM.yyyy"));
    fields.append(dateField("#ODATE", "Дата протокола", "yyyy-dd-MM")); // reads an ISO text as another day
    fields.append(field("#TBL", "Дисциплины", 4));
    fields.append(dateField("#DATE_EX", "Своя дата", "dd.MM.yyyy"));
    // #UNMAPPED has no column in the template, so its content entry has no "value" key at all.
    fields.append(field("#UNMAPPED", "Без столбца", 0));
    // The later #TWICE supplies the name and type 0 of the stored entry, yet its value is read as
    // the earlier type-2 counter: 7 from Q2's "7" in the first document, 0 in the others.
    fields.append(field("#TWICE", "Ранний", 2));
    fields.append(field("#TWICE", "Поздний", 0));
    fields.append(field("#ПРИМ", "Примечание", 5));

    // "колонка excel" is no column letter, so its cell in row 2 is named as unreadable. Tags such
    // as #LNAME or #BLANK_NO fill docs columns, and #DUPLICATE gives DUPLICATE 1 for "ДУБЛИКАТ"
    // and 0 for "Оригинал".
    const ExportFields template_ = items({
        {"A", "#LNAME"}, {"B", "#FNAME"}, {"C", "#MNAME"}, {"D", "#BIRTH_DATE"}, {"E", "#DUPLICATE"},
        {"F", "#CNT"}, {"G", "#CNT2"}, {"H", "#DDATE"}, {"I", "#ISSUE_DATE"}, {"J", "#BLANK_NO"},
        {"K", "#TBL"}, {"колонка excel", "#DOC_GROUP"}, {"M", "#EDIT_DATE"}, {"N", "#SPEC"},
        {"O", "#ODATE"}, {"P", "#DATE_EX"}, {"Q", "#TWICE"}, {"R", "#BLANK_SER"}, {"S", "#LIST"},
        {"T", "#ПРИМ"},
    });
    // Row 2 fills most columns, row 3 a few, and row 5 only N5. Some cells are ignored: M2
    // (EDIT_DATE) and P2 (#DATE_EX) take the run date, and D3's ISO text does not match the import
    // format, so BIRTH_DATE stays empty.
    QJsonObject cells{
        {"A2", "О'Коннор"}, {"B2", "Пётр"}, {"D2", "05.03.2001"}, {"E2", "ДУБЛИКАТ"}, {"F2", "12"},
        {"G2", "abc"}, {"H2", bookDate("2021-03-05", "dd.mm.yyyy")}, {"I2", bookDate("2024-06-12", "mm-dd-yy")},
        {"J2", 1000000}, {"K2", "строка 1; строка 2"}, {"M2", "2000-01-01"}, {"N2", "Спец"},
        {"O2", bookDate("2021-03-05", "dd.mm.yyyy")}, {"P2", "01.01.2020"}, {"Q2", "7"}, {"R2", "1158"},
        {"S2", "мужской"},
        {"A3", "Петров"}, {"D3", "2001-03-05"}, {"E3", "Оригинал"}, {"F3", 5}, {"H3", "06.03.2021"},
        {"J3", 2.5}, {"T3", "кав\"ычки \\ таб\tи\nстрока 😀 </>&"},
        {"N5", "Только специальность"},
    };
    const QStringList titles = {"Фамилия", "Имя", "Отчество", "Дата рождения", "Статус"};
    for (int i = 0; i < titles.size(); ++i)
        cells[XlsxDocument::columnName(i + 1) + "1"] = titles.at(i);
    const QString path = folder.filePath("imports/source.xlsx");
    QVERIFY(QDir().mkpath(folder.filePath("imports")));
    QVERIFY(writeBook(path, cells, {"N2"}));

    XlsxDocument book(path);
    QVERIFY(book.isLoaded());
    // 30 becomes each row's DOC_TYPE. "dd.MM.yyyy" is the form text date cells must have: D2
    // "05.03.2001" is stored as "2001-03-05".
    DocsImport import(template_, fields, 30, "dd.MM.yyyy");
    // Row 1 holds titles; rows 4 and 6-99 hold nothing.
    QVERIFY2(import.run(book, 1, 99, QDate(2024, 7, 1)), qPrintable(import.errorString()));
    // Three documents come from rows 2, 3 and 5; the empty rows are not stored.
    QCOMPARE(import.importedCount(), 3);
    QCOMPARE(import.unreadableCells(), QStringList{"колонка excel2"});

    // #DATE_EX always gets this name, format and type, in place of the form field's own "Своя
    // дата".
    const QJsonObject dateEx{{"format", "yyyy-MM-dd"}, {"name", "Дата решения комиссии"}, {"type", 3}, {"value", "2024-07-01"}};
    auto content = [&](const QJsonObject &values) {
        QJsonObject result{
            {"#SPEC", QJsonObject{{"type", 0}, {"name", "Специальность"}, {"value", ""}}},
            {"#LIST", QJsonObject{{"type", 1}, {"name", "Пол"}, {"list", 3}, {"value", ""}}},
            {"#CNT", QJsonObject{{"type", 2}, {"name", "Курс"}, {"value", 0}}},
            {"#CNT2", QJsonObject{{"type", 2}, {"name", "Номер"}, {"value", 0}}},
            {"#DDATE", QJsonObject{{"type", 3}, {"name", "Дата приказа"}, {"format", "dd.MM.yyyy"}, {"value", ""}}},
            {"#ODATE", QJsonObject{{"type", 3}, {"name", "Дата протокола"}, {"format", "yyyy-dd-MM"}, {"value", ""}}},
            {"#TBL", QJsonObject{{"type", 4}, {"name", "Дисциплины"}, {"value", ""}}},
            {"#DATE_EX", dateEx},
            {"#UNMAPPED", QJsonObject{{"type", 0}, {"name", "Без столбца"}}},
            {"#TWICE", QJsonObject{{"type", 0}, {"name", "Поздний"}, {"value", 0}}},
            {"#ПРИМ", QJsonObject{{"type", 5}, {"name", "Примечание"}, {"value", ""}}},
        };
        for (auto it = values.begin(); it != values.end(); ++it) {
            QJsonObject entry = result[it.key()].toObject();
            entry["value"] = it.value();
            result[it.key()] = entry;
        }
        return result;
    };
    // Each expected row starts from the defaults of an empty sheet row, and only the listed
    // columns are overridden.
    auto row = [&](const QVariantMap &columns, const QJsonObject &values) {
        QVariantMap result{
            {"BLANK_SER", ""}, {"BLANK_NO", ""}, {"FNAME", ""}, {"LNAME", ""}, {"MNAME", ""},
            {"BIRTH_DATE", ""}, {"DOC_TYPE", 30}, {"DOC_GROUP", ""}, {"ISSUE_DATE", ""},
            {"EDIT_DATE", "2024-07-01"}, {"DUPLICATE", 0}, {"TEMPLATE", 0}, {"TEMPLATE_NAME", ""},
            {"CONTENT", content(values)},
        };
        for (auto it = columns.begin(); it != columns.end(); ++it)
            result[it.key()] = it.value();
        return result;
    };
    const QList<QVariantMap> expected = {
        row({{"BLANK_SER", "1158"}, {"BLANK_NO", "1000000"}, {"FNAME", "Пётр"}, {"LNAME", "О'Коннор"},
             {"BIRTH_DATE", "2001-03-05"}, {"ISSUE_DATE", "2024-06-12"}, {"DUPLICATE", 1}},
            {{"#SPEC", "Спец"}, {"#LIST", "мужской"}, {"#CNT", 12}, {"#DDATE", "05.03.2021"},
             {"#ODATE", "2021-05-03"}, {"#TBL", "строка 1; строка 2"}, {"#TWICE", 7}}),
        row({{"LNAME", "Петров"}, {"BLANK_NO", "2.5"}},
            {{"#CNT", 5}, {"#DDATE", "06.03.2021"}, {"#ПРИМ", "кав\"ычки \\ таб\tи\nстрока 😀 </>&"}}),
        row({}, {{"#SPEC", "Только специальность"}}),
    };
    const QList<QVariantMap> stored = docsRows();
    QCOMPARE(stored.size(), expected.size());
    for (int i = 0; i < stored.size(); ++i) {
        // Only the columns of the expected row are compared; a mismatch prints the whole stored
        // row as JSON.
        for (const QString &column : expected[i].keys())
            QVERIFY2(stored[i][column] == expected[i][column],
                     qPrintable(QString("row %1 %2: %3").arg(i).arg(column, QJsonDocument(QJsonObject::fromVariantMap(stored[i])).toJson())));
    }
    // CONTENT is the indented text of the Qt JSON writer.
    for (const QVariantMap &doc : stored) {
        // Re-serializing the parsed text must give the same text back, so CONTENT is stored
        // exactly as the indented QJsonDocument output.
        const QString text = doc["CONTENT_TEXT"].toString();
        QCOMPARE(text, QString::fromUtf8(QJsonDocument::fromJson(text.toUtf8()).toJson(QJsonDocument::Indented)));
    }
    // Every reader of a Date entry gets the cell's day.
    const DocContent first(stored[0]["CONTENT"].toJsonObject());
    // O2's day is stored as "2021-05-03" through the field's "yyyy-dd-MM" format, and read back
    // through the same format it is again 5 March 2021.
    QCOMPARE(first.entry("#ODATE").date(), QDate(2021, 3, 5));
    QCOMPARE(first.entry("#DDATE").date(), QDate(2021, 3, 5));
}

void TestDocsImport::failedInsertStoresNothing()
{
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    // The sample document makes the count 1. Sheet rows 2 to 5 bring it to 5, so the trigger
    // aborts the insert for row 6.
    QVERIFY(DocFixture::addDoc(DocFixture::sampleDoc()) > 0);
    // One document is there already: the fifth row of the sheet fails.
    QSqlQuery trigger;
    QVERIFY2(trigger.exec("CREATE TRIGGER fifth BEFORE INSERT ON docs WHEN (SELECT COUNT(*) FROM docs) >= 5 "
                          "BEGIN SELECT RAISE(ABORT, 'пятая строка не вставлена'); END"),
             qPrintable(trigger.lastError().text()));
    QJsonObject cells;
    for (int row = 2; row <= 8; ++row)
        cells["A" + QString::number(row)] = QString("Фамилия %1").arg(row);
    const QString path = folder.filePath("source.xlsx");
    QVERIFY(writeBook(path, cells));
    // The database file's bytes are compared, not just its row count, so the failed import must
    // leave the file unchanged.
    const QByteArray before = fileBytes(folder.filePath("docs.db"));
    QVERIFY(!before.isEmpty());

    XlsxDocument book(path);
    DocsImport import(items({{"A", "#LNAME"}}), FormFields(), 30, "dd.MM.yyyy");
    QVERIFY(!import.run(book, 2, 8));
    QVERIFY2(import.errorString().contains("пятая строка не вставлена"), qPrintable(import.errorString()));
    QCOMPARE(import.importedCount(), 0);
    // With one insert refused, none of the four earlier ones stay: the file matches and
    // importedCount() is 0.
    QCOMPARE(fileBytes(folder.filePath("docs.db")), before);
    QCOMPARE(docsRows().size(), 1);
}

void TestDocsImport::cellDate_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QDate>("date");
    // A date cell gives its date whatever the format, and a date-time cell gives its date part.
    // Text gives a date only when it matches the format. A plain number or an empty cell gives an
    // invalid QDate.
    QTest::newRow("date cell, any format") << QVariant(QDate(2021, 3, 5)) << "MM/dd/yy" << QDate(2021, 3, 5);
    QTest::newRow("date and time cell") << QVariant(QDateTime(QDate(2021, 3, 5), QTime(14, 30))) << "dd.MM.yyyy"
                                        << QDate(2021, 3, 5);
    QTest::newRow("text in the format") << QVariant("05.03.2001") << "dd.MM.yyyy" << QDate(2001, 3, 5);
    QTest::newRow("text in another form") << QVariant("2001-03-05") << "dd.MM.yyyy" << QDate();
    QTest::newRow("plain number") << QVariant(qlonglong(44260)) << "dd.MM.yyyy" << QDate();
    QTest::newRow("empty") << QVariant() << "dd.MM.yyyy" << QDate();
}

void TestDocsImport::cellDate()
{
    QFETCH(QVariant, value);
    QFETCH(QString, format);
    QFETCH(QDate, date);
    QCOMPARE(DocsImport::cellDate(value, format), date);
}

void TestDocsImport::emptyWorkbookImportsNothing()
{
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    // The file does not exist, yet run() succeeds and stores nothing.
    XlsxDocument book(folder.filePath("missing.xlsx"));
    DocsImport import(items({{"A", "#LNAME"}, {"B", "#FNAME"}}), FormFields(), 30, "dd.MM.yyyy");
    QVERIFY(import.run(book, 1, 99));
    QCOMPARE(import.importedCount(), 0);
    QCOMPARE(docsRows().size(), 0);
}

void TestDocsImport::contentIsQtJsonText_data()
{
    // Each row must give content keys made of the distinct tags plus #DATE_EX. For {"#DATE_EX",
    // "#Z"} that is 2 keys, not 3.
    QTest::addColumn<QStringList>("tags");
    QTest::newRow("no fields") << QStringList();
    QTest::newRow("tags before #DATE_EX") << QStringList{"#A", "#B"};
    QTest::newRow("tags after #DATE_EX") << QStringList{"#Z", "#E"};
    QTest::newRow("#DATE_EX itself") << QStringList{"#DATE_EX", "#Z"};
}

void TestDocsImport::contentIsQtJsonText()
{
    QFETCH(QStringList, tags);
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    FormFields fields;
    QList<QPair<QString, QString>> columns{{"A", "#LNAME"}};
    QJsonObject cells{{"A2", "Иванов"}};
    for (int i = 0; i < tags.size(); ++i) {
        // Field types alternate between 0 and 2, and cells B2, C2, … hold "7", "8", ….
        fields.append(field(tags.at(i), "Поле", i % 2 ? 2 : 0));
        columns.append({XlsxDocument::columnName(i + 2), tags.at(i)});
        cells[XlsxDocument::columnName(i + 2) + "2"] = QString::number(i + 7);
    }
    const QString path = folder.filePath("source.xlsx");
    QVERIFY(writeBook(path, cells));
    XlsxDocument book(path);
    DocsImport import(items(columns), fields, 30, "dd.MM.yyyy");
    QVERIFY(import.run(book, 2, 2));
    const QList<QVariantMap> stored = docsRows();
    QCOMPARE(stored.size(), 1);
    const QString text = stored[0]["CONTENT_TEXT"].toString();
    QCOMPARE(text, QString::fromUtf8(QJsonDocument::fromJson(text.toUtf8()).toJson(QJsonDocument::Indented)));
    QCOMPARE(stored[0]["CONTENT"].toJsonObject().keys().size(), (QSet<QString>(tags.begin(), tags.end()) << "#DATE_EX").size());
    // A form field tagged #DATE_EX does not keep its name "Поле".
    QCOMPARE(stored[0]["CONTENT"].toJsonObject()["#DATE_EX"].toObject()["name"].toString(), QString("Дата решения комиссии"));
}

void TestDocsImport::contentTextsEscapedAsQt_data()
{
    QTest::addColumn<QString>("written"); // the cell's text in the sheet
    QTest::addColumn<QString>("text"); // as the workbook reads it
    // Quotes and backslashes read back as written, with nothing added or removed.
    QTest::newRow("quote and backslash") << "\"C:\\\\путь\\\\\" и \\\"" << "\"C:\\\\путь\\\\\" и \\\"";
    QTest::newRow("line breaks and tab") << "a\nb\tc\r\nd" << "a\nb\tc\r\nd";
    // Each _xHHHH_ sequence in the sheet reads back as that one character.
    QTest::newRow("control characters") << "a_x0001_b_x0008_c_x000C__x001F__x007F_"
                                        << QString("a") + QChar(1) + "b" + QChar(8) + "c" + QChar(12)
                                               + QChar(0x1f) + QChar(0x7f);
    QTest::newRow("two, three and four bytes") << "Ёж €5 \xF0\x9F\x98\x80 \xEF\xBF\xBD"
                                               << QString::fromUtf8("Ёж €5 \xF0\x9F\x98\x80 \xEF\xBF\xBD");
    // Surrogates written alone read back as unpaired QChars.
    QTest::newRow("lone surrogates") << "a_xD800_b_xDFFF__xDBFF_"
                                     << QString("a") + QChar(0xd800) + "b" + QChar(0xdfff) + QChar(0xdbff);
    QTest::newRow("long text") << QString("Ж\"").repeated(3000) << QString("Ж\"").repeated(3000);
}

// The content holds each text as QJsonDocument would write it, and reads
// back as the cell's text.
void TestDocsImport::contentTextsEscapedAsQt()
{
    QFETCH(QString, written);
    QFETCH(QString, text);
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath("source.xlsx");
    // B2 and C2 hold the same text: B goes into the #TEXT content entry and C into the FNAME
    // column.
    QVERIFY(writeBook(path, {{"A2", "Иванов"}, {"B2", written}, {"C2", written}}));
    XlsxDocument book(path);
    // The reader's result is checked before the import, so a mismatch below is the import's own.
    QCOMPARE(book.read("B2").toString(), text);
    FormFields fields;
    fields.append(field("#TEXT", "Текст", 0));
    DocsImport import(items({{"A", "#LNAME"}, {"B", "#TEXT"}, {"C", "#FNAME"}}), fields, 30, "dd.MM.yyyy");
    QVERIFY(import.run(book, 2, 2));
    const QList<QVariantMap> stored = docsRows();
    QCOMPARE(stored.size(), 1);
    const QString content = stored[0]["CONTENT_TEXT"].toString();
    QCOMPARE(stored[0]["CONTENT"].toJsonObject()["#TEXT"].toObject()["value"].toString(), text);
    QCOMPARE(content, QString::fromUtf8(QJsonDocument::fromJson(content.toUtf8()).toJson(QJsonDocument::Indented)));
    // A docs column holds UTF-8 text, which has no lone surrogates.
    QCOMPARE(stored[0]["FNAME"].toString(), QString::fromUtf8(text.toUtf8()));
}

// A range stored by another program may reach past any sheet; the rows past
// the sheet's last one are not visited.
void TestDocsImport::storedRowRange_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("imported");
    // The sheet's last row is 4, and row 1 holds the title. A range starting past 4 imports
    // nothing. Every range reaching from 1 or below up to 4 or beyond imports 3, so row 1 is never
    // stored, even at int's minimum and maximum.
    QTest::newRow("2147483646-2147483647") << 2147483646 << 2147483647 << 0;
    QTest::newRow("2-2147483647") << 2 << 2147483647 << 3;
    QTest::newRow("minimum-maximum") << std::numeric_limits<int>::min() << std::numeric_limits<int>::max() << 3;
    QTest::newRow("1-1048576") << 1 << 1048576 << 3;
    QTest::newRow("3-3") << 3 << 3 << 1;
}

void TestDocsImport::storedRowRange()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, imported);
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath("source.xlsx");
    QVERIFY(writeBook(path, {{"A1", "Фамилия"}, {"A2", "Иванов"}, {"A3", "Петров"}, {"A4", "Сидоров"}}));
    XlsxDocument book(path);
    // The title row counts as a row of the sheet.
    QCOMPARE(book.lastRow(), 4);
    DocsImport import(items({{"A", "#LNAME"}}), FormFields(), 30, "dd.MM.yyyy");
    QVERIFY2(import.run(book, from, to), qPrintable(import.errorString()));
    QCOMPARE(import.importedCount(), imported);
    QCOMPARE(docsRows().size(), imported);
}

void TestDocsImport::counterValue_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("fits");
    QTest::addColumn<int>("number");
    // A value fits when it is a whole number within int, as an integer, a double or trimmed text.
    // When it does not, result is set to 0 and false is returned. Text that is no number, such as
    // "abc", and an empty value both fit and give 0.
    QTest::newRow("12") << QVariant(qlonglong(12)) << true << 12;
    QTest::newRow("2147483647") << QVariant(qlonglong(2147483647)) << true << 2147483647;
    QTest::newRow("-2147483648") << QVariant(qlonglong(-2147483648LL)) << true << std::numeric_limits<int>::min();
    QTest::newRow("2147483648") << QVariant(qlonglong(2147483648LL)) << false << 0;
    QTest::newRow("3000000000") << QVariant(qlonglong(3000000000LL)) << false << 0;
    QTest::newRow("-2147483649") << QVariant(qlonglong(-2147483649LL)) << false << 0;
    QTest::newRow("3e9 as a double") << QVariant(3e9) << false << 0;
    QTest::newRow("1e300") << QVariant(1e300) << false << 0;
    QTest::newRow("infinity") << QVariant(std::numeric_limits<double>::infinity()) << false << 0;
    QTest::newRow("not a number") << QVariant(std::numeric_limits<double>::quiet_NaN()) << false << 0;
    QTest::newRow("4.5") << QVariant(4.5) << false << 0;
    QTest::newRow("7.0") << QVariant(7.0) << true << 7;
    QTest::newRow("text 12") << QVariant("12") << true << 12;
    QTest::newRow("text 3000000000") << QVariant("3000000000") << false << 0;
    QTest::newRow("text 2147483648") << QVariant(" 2147483648 ") << false << 0;
    QTest::newRow("text 1e10") << QVariant("1e10") << false << 0;
    QTest::newRow("text abc") << QVariant("abc") << true << 0;
    QTest::newRow("empty") << QVariant() << true << 0;
}

void TestDocsImport::counterValue()
{
    QFETCH(QVariant, value);
    QFETCH(bool, fits);
    QFETCH(int, number);
    // Starting at -1 shows that counterValue writes result in every case, 0 included.
    int result = -1;
    QCOMPARE(DocsImport::counterValue(value, &result), fits);
    QCOMPARE(result, number);
}

// Counter cells beyond int are stored as 0 and named, never wrapped.
void TestDocsImport::counterCellsBeyondInt()
{
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    FormFields fields;
    fields.append(field("#CNT", "Номер", 2));
    const QString path = folder.filePath("source.xlsx");
    // B2, B3 and B4 lie beyond int as numbers or text, and B5 is int's maximum.
    QVERIFY(writeBook(path, {{"A2", "Иванов"}, {"B2", 3000000000LL}, {"A3", "Петров"}, {"B3", 2147483648LL},
                             {"A4", "Сидоров"}, {"B4", "3000000000"}, {"A5", "Смирнов"}, {"B5", 2147483647}}));
    XlsxDocument book(path);
    DocsImport import(items({{"A", "#LNAME"}, {"B", "#CNT"}}), fields, 30, "dd.MM.yyyy");
    QVERIFY2(import.run(book, 2, 99), qPrintable(import.errorString()));
    QCOMPARE(import.unreadableCells(), (QStringList{"B2", "B3", "B4"}));
    QList<int> counters;
    for (const QVariantMap &row : docsRows()) {
        const QJsonValue value = row["CONTENT"].toJsonObject()["#CNT"].toObject()["value"];
        // Each counter is stored as a JSON number, 0 for the cells out of range.
        QVERIFY(value.isDouble());
        counters << int(value.toDouble());
    }
    QCOMPARE(counters, (QList<int>{0, 0, 0, 2147483647}));
}

void TestDocsImport::longTexts_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("refusal"); // empty: imported
    // Each row holds 31 cells of 32,767 characters: 1,015,777; four million
    // allowed for these workbooks.
    QTest::newRow("93 cells of one 500,000-character string") << 3 << 500000 << "";
    // 4 rows of 31 cells of exactly 32,767 characters make 124 × 32,767 = 4,063,108 characters,
    // over the bound, so the import is refused.
    QTest::newRow("4.06 million characters") << 4 << 32767 << "больше 4 млн знаков текста";
}

// Cell texts beyond the 32,767 characters of a cell are cut and named; what
// one import stores is bounded, and a workbook beyond the bound is refused
// with nothing stored.
void TestDocsImport::longTexts()
{
    QFETCH(int, rows);
    QFETCH(int, length);
    QFETCH(QString, refusal);
    // The lowered bound is held by the scope object for the rest of this test.
    XlsxLimits::Bounds lowered;
    lowered.maxImportText = 4000000;
    const XlsxLimits::ScopedBounds scope(lowered);
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath("long.xlsx");
    // Half Ж and half a. For 500,000 that is 250,000 of each, so the first 32,767 characters are
    // all Ж.
    const QString text = QString(length / 2, QChar(0x416)) + QString(length - length / 2, 'a');
    QVERIFY(writeFile(path, sharedTextBook(rows, text)));
    // The file stays under 64 KiB because the one string is stored once in the string table,
    // however many cells show it.
    QVERIFY(QFileInfo(path).size() < 64 * 1024);
    FormFields fields;
    QList<QPair<QString, QString>> columns{{"A", "#LNAME"}};
    for (int c = 2; c <= 31; ++c) {
        fields.append(field(QString("#F%1").arg(c), QString("Поле %1").arg(c), 0));
        columns.append({XlsxDocument::columnName(c), QString("#F%1").arg(c)});
    }
    XlsxDocument book(path);
    QVERIFY2(book.isLoaded(), qPrintable(book.errorString()));
    DocsImport import(items(columns), fields, 30, "dd.MM.yyyy");
    const bool ok = import.run(book, 2, rows + 1);
    if (!refusal.isEmpty()) {
        QVERIFY(!ok);
        QVERIFY2(import.errorString().contains(refusal), qPrintable(import.errorString()));
        // A refused workbook leaves no rows read and none stored.
        QCOMPARE(import.rowCount(), 0);
        QCOMPARE(docsRows().size(), 0);
        return;
    }
    QVERIFY2(ok, qPrintable(import.errorString()));
    QCOMPARE(import.importedCount(), rows);
    // Every cell, A through AE (column 31), exceeds the cell limit and is named, from A2 to AE in
    // row rows + 1.
    QCOMPARE(import.unreadableCells().size(), rows * 31);
    QCOMPARE(import.unreadableCells().first(), QString("A2"));
    QCOMPARE(import.unreadableCells().last(), QString("AE%1").arg(rows + 1));
    const QList<QVariantMap> stored = docsRows();
    // The LNAME column gets the cut text too, not only the content entries.
    QCOMPARE(stored.first()["LNAME"].toString(), text.left(32767));
    QCOMPARE(stored.last()["CONTENT"].toJsonObject()["#F31"].toObject()["value"].toString().size(), 32767);
}

// Rows whose blank series and number a document of the register has are
// counted before anything is stored, and stored or skipped as asked.
void TestDocsImport::documentsInRegister_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("stored");
    // Of the five sheet rows, Иванов matches 1158/024117 exactly and Смирнов matches once the
    // blanks are trimmed. Сидоров has no number, Петров a different series, and Кузнецов the
    // number of a template only, so two rows count as duplicates.
    QTest::newRow("import them as well") << int(DocsImport::ImportDuplicates)
                                         << QStringList{"Иванов", "Петров", "Сидоров", "Смирнов", "Кузнецов"};
    QTest::newRow("skip them") << int(DocsImport::SkipDuplicates)
                               << QStringList{"Петров", "Сидоров", "Кузнецов"};
}

void TestDocsImport::documentsInRegister()
{
    QFETCH(int, mode);
    QFETCH(QStringList, stored);
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    DocFixture::Doc registered = DocFixture::sampleDoc("В реестре"); // 1158 024117
    QVERIFY(DocFixture::addDoc(registered) > 0);
    registered.number = "";
    // The copy with an empty number stays in the table, but a row without a number does not match
    // it.
    QVERIFY(DocFixture::addDoc(registered) > 0); // no number: matches nothing
    DocFixture::Doc draft = DocFixture::sampleDoc("Шаблон");
    draft.number = "555";
    draft.isTemplate = 1; // a template of the new-document dialog, no document
    QVERIFY(DocFixture::addDoc(draft) > 0);
    const QString path = folder.filePath("source.xlsx");
    QVERIFY(writeBook(path, {
        {"A2", "Иванов"}, {"B2", "1158"}, {"C2", "024117"},
        {"A3", "Петров"}, {"B3", "1159"}, {"C3", "024117"},
        {"A4", "Сидоров"}, {"B4", "1158"},
        {"A5", "Смирнов"}, {"B5", " 1158"}, {"C5", "024117 "},
        {"A6", "Кузнецов"}, {"B6", "1158"}, {"C6", "555"},
    }));
    // Three documents are there before the import, and new rows are read from that index on.
    const int before = docsRows().size();
    XlsxDocument book(path);
    DocsImport import(items({{"A", "#LNAME"}, {"B", "#BLANK_SER"}, {"C", "#BLANK_NO"}}), FormFields(), 30,
                      "dd.MM.yyyy");
    // read() parses and counts the rows without touching the table, and store() then writes them
    // according to the chosen mode.
    QVERIFY2(import.read(book, 2, 99), qPrintable(import.errorString()));
    QCOMPARE(import.rowCount(), 5);
    QCOMPARE(import.duplicateCount(), 2);
    QCOMPARE(docsRows().size(), before); // nothing stored yet
    QVERIFY2(import.store(DocsImport::Duplicates(mode)), qPrintable(import.errorString()));
    QCOMPARE(import.importedCount(), stored.size());
    // Skipped rows are the duplicates in skip mode (2) and none when duplicates are imported as
    // well.
    QCOMPARE(import.skippedCount(), 5 - stored.size());
    QStringList names;
    const QList<QVariantMap> rows = docsRows();
    // The new rows follow in sheet order, since docsRows() returns them by ID.
    for (int i = before; i < rows.size(); ++i)
        names << rows[i]["LNAME"].toString();
    QCOMPARE(names, stored);
}

QTEST_MAIN(TestDocsImport)
#include "tst_docsimport.moc"
