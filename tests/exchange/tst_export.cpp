/*
 * Qt Test cases for exporting the documents of one type from the docs database into an xlsx
 * workbook, both by calling DocsExport directly and end to end through ExportDlg. Each case makes
 * its own program folder with TestProgramFolder, then adds document types, templates and documents
 * through the fixtures. For dialog runs, runExport gives the file chooser from fileDialog() a
 * name, queues answers for the modal boxes with ModalDriver, clicks export and collects the
 * outcome. Written workbooks are turned into JSON by ExportFixture::dump, and their cells, styles
 * and package parts are compared with the template's dump. The globals orgData and docTypeNames
 * are set per case, and orgData is reset by the cases that change it.
 */
#include "gui/widgets/filedialog.h"
#include "core/base/globals.h"
#include "core/base/orgdata.h"
#include "core/base/dateformat.h"
#include "core/documents/placeholders.h"
#include "core/exchange/docsexport.h"
#include "gui/exchange/exportdlg.h"
#include "core/documents/jsoncolumn.h"
#include "core/xlsx/xlsxdocument.h"
#include "exportfixture.h"
#include "filesizelimit.h"
#include "modaldriver.h"
#include "testfiles.h"
#include "testprogramfolder.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSqlRecord>
#include <QTableWidget>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Runs an export of the template in row 0 through the dialog, answering the
// save chooser with path; returns whether the dialog was accepted.
struct ExportRun
{
    // True when the dialog's result is QDialog::Accepted after the export attempt.
    bool accepted = false;
    // Whether the dialog is still shown afterwards; every refusal check requires this.
    bool stillOpen = false;
    // Every message box the driver met, with its title and text, in the order shown.
    QList<ModalDriver::Seen> boxes;
    // What ModalDriver itself reports; every case expects it to be empty.
    QStringList errors;
    // What the dialog passed to the file chooser, so a case can check the caption, filter and
    // proposed path, or see an empty caption when no chooser was opened.
    FileDialog::Request request;
};

// query and values go to setDocsQuery to pick the selection. answers are queued in order, one per
// expected box: the default OK closes the final result box, and an empty list means no box is
// expected. An empty path stands for a cancelled chooser, as cancelledSave relies on.
ExportRun runExport(const QString &path, const QString &query = QString(), const QVariantList &values = {},
                    int templateRow = 0, const QStringList &answers = {"OK"})
{
    ExportRun run;
    ExportDlg dialog;
    dialog.setDocsQuery(query, values);
    dialog.show();
    auto *templates = dialog.findChild<QTableWidget *>("templatesWidget");
    // Selecting a row picks the template to export; every case adds its templates so that row 0 is
    // the one wanted.
    templates->setCurrentCell(templateRow, 0);
    // Set before the click, since the chooser is asked for a name during the export.
    fileDialog()->setNextFileName(path);
    ModalDriver driver;
    // Answers are queued before the click, so that boxes opened while the export runs find their
    // answer waiting.
    for (const QString &answer : answers)
        driver.pressButton(answer);
    dialog.findChild<QPushButton *>("exportButton")->click();
    // Results are read only after the driver is done with its queued answers.
    driver.waitDone();
    run.accepted = dialog.result() == QDialog::Accepted;
    run.stillOpen = dialog.isVisible();
    run.boxes = driver.seen();
    run.errors = driver.errors();
    run.request = fileDialog()->lastRequest();
    return run;
}

// Whether the export was refused with one error box and nothing else: the
// dialog neither accepted nor closed. What differs is logged.
bool refusedWithOneBox(const ExportRun &run)
{
    // A refusal means all of these hold: no driver errors, the dialog not accepted and still
    // visible, and exactly one box with the error title.
    const bool refused = run.errors.isEmpty() && !run.accepted && run.stillOpen && run.boxes.size() == 1
        && run.boxes.at(0).title == QStringLiteral("Ошибка");
    // Logs the actual state, so a failing QVERIFY shows which condition broke.
    if (!refused) {
        QStringList boxes;
        for (const ModalDriver::Seen &box : run.boxes)
            boxes << box.title + ": " + box.text;
        qWarning("accepted %d, still open %d, boxes [%s], errors [%s]", run.accepted, run.stillOpen,
                 qPrintable(boxes.join("; ")), qPrintable(run.errors.join("; ")));
    }
    return refused;
}

// The exported type, one template with the last name in column A, one diploma.
bool addOneDiploma(const QString &templateName = "Т")
{
    const QList<ExportFixture::Item> lastNameInA{{"A", "#LNAME"}};
    // The template has data starting at row 2 and an empty file path, so the book starts blank.
    // The result is false if any fixture step fails, including a template id of 0 or less.
    return ExportFixture::addTypes() && ExportFixture::addTemplate(templateName, lastNameInA, "", 2) > 0
        && DocFixture::addDoc(ExportFixture::diploma("Иванов")) > 0;
}

QList<ExportFixture::Item> valueItems()
{
    // Items for columns A to E. styledTemplateKept adds F, an item with no valid column, and G to
    // these, and matches the titles in row 1 to item order.
    return {{"A", "#LNAME"}, {"B", "#DUPLICATE"}, {"C", "#ISSUE_DATE"}, {"D", "#SPEC"}, {"E", "#DOC_NAME"}};
}

} // namespace

// The cases share one styled template in made; every other file a case uses lives in that case's
// own program folder.
class TestExport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Clears the chooser's given name and last request before each case; nothingToExport relies on
    // an empty caption to prove no chooser was opened.
    void init() { fileDialog()->clear(); }
    void values_data();
    void values();
    void sameAsFillDocText();
    void scannedAsParsed_data();
    void scannedAsParsed();
    void docsDates();
    void styledTemplateKept();
    void firstDataRow_data();
    void firstDataRow();
    void emptyTemplateAndBadColumns();
    void refusedTemplate_data();
    void refusedTemplate();
    void nothingToExport_data();
    void nothingToExport();
    void refusedSaveTargets_data();
    void refusedSaveTargets();
    void failedSave_data();
    void failedSave();
    void proposedFileName();
    void cancelledSave();
    void suffixAddedAsksBeforeReplacing();

private:
    // The openpyxl-made styled template, made once; tests copy it.
    bool copyTemplate(const QString &to) { return QFile::copy(made.filePath("styled.xlsx"), to); }
    QTemporaryDir made;
};

void TestExport::initTestCase()
{
    QVERIFY(made.isValid());
    // A failure in initTestCase stops the whole run, and every case that copies the template
    // depends on this file.
    QVERIFY(ExportFixture::makeTemplate(made.filePath("styled.xlsx")));
}

void TestExport::values_data()
{
    // The expected values come from the fixture document made by ExportFixture::diploma.
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("dateFormat");
    QTest::addColumn<QString>("expected");
    QTest::newRow("original") << "#DUPLICATE" << "dd.MM.yyyy" << "Оригинал";
    QTest::newRow("issue date") << "#ISSUE_DATE" << "dd.MM.yyyy" << "30.06.2024";
    // A date tag alone in a cell follows the template's dateFormat: 30 June 2024 with yyyy/MM/dd
    // gives 2024/06/30.
    QTest::newRow("issue date, other format") << "#ISSUE_DATE" << "yyyy/MM/dd" << "2024/06/30";
    QTest::newRow("edit date") << "#EDIT_DATE" << "dd.MM.yyyy" << "01.07.2024";
    QTest::newRow("birth date") << "#BIRTH_DATE" << "dd.MM.yy" << "06.05.04";
    QTest::newRow("type name") << "#DOC_NAME" << "dd.MM.yyyy" << "Диплом СПО";
    QTest::newRow("several tags") << "#LNAME #FNAME (#DOC_GROUP)" << "dd.MM.yyyy" << "Иванов Пётр (ТМ-21)";
    QTest::newRow("text field") << "#SPEC" << "dd.MM.yyyy" << "Технология машиностроения";
    QTest::newRow("counter field") << "#SCORE" << "dd.MM.yyyy" << "5";
    // Like the document dates, not "28 июня 2024".
    QTest::newRow("date field") << "#END" << "dd.MM.yyyy" << "28.06.2024";
    QTest::newRow("date field, other format") << "#END" << "yyyy-MM-dd" << "2024-06-28";
    // The same tag inside other text keeps the long written date, not the template format.
    QTest::newRow("date tag in a text") << "Выдан #ISSUE_DATE" << "dd.MM.yyyy" << "Выдан 30 июня 2024";
    // Fixed tags match case-sensitively, so a lower-case tag stays as written, like an unknown
    // tag.
    QTest::newRow("lower-case fixed tag") << "#duplicate" << "dd.MM.yyyy" << "#duplicate";
    QTest::newRow("unknown tag") << "#NOPE" << "dd.MM.yyyy" << "#NOPE";
    // Formula and markup characters pass through as plain text; only the tag is replaced.
    QTest::newRow("markup and formula") << "=1+2 <b> & #BLANK_NO" << "dd.MM.yyyy" << "=1+2 <b> & 024117";
}

// Calls DocsExport::value on one stored document without the dialog; the template needs only its
// date format.
void TestExport::values()
{
    QFETCH(QString, tag);
    QFETCH(QString, dateFormat);
    QFETCH(QString, expected);
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    QVERIFY(ExportFixture::addTypes());
    // Maps type 30, the type the diploma fixture uses, to the name that #DOC_NAME gives.
    docTypeNames = {{30, "Диплом СПО"}};
    const int id = DocFixture::addDoc(ExportFixture::diploma("Иванов"));
    QSqlQuery docs;
    // The record is fetched through selectDocuments, the same call the export uses, so it has the
    // same columns.
    QVERIFY(DocsExport::selectDocuments(docs, "SELECT * FROM docs WHERE ID = ?;", {id}));
    QVERIFY(docs.next());
    ExportTemplate tmpl;
    tmpl.dateFormat = dateFormat;
    DocsExport exporter(tmpl);
    exporter.setDocument(docs.record());
    QCOMPARE(exporter.value(tag), expected);
}

// Every tag but the export's own gives what fillDocText gives.
void TestExport::sameAsFillDocText()
{
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    QVERIFY(ExportFixture::addTypes());
    // Set so that #ORG_NAME_1 has a value to compare; reset at the end of the case.
    orgData.nameFormat1 = "ГБПОУ «Колледж»";
    DocFixture::Doc doc = ExportFixture::diploma("О'Нил");
    // A duplicate, so #DUPLICATE gives the second wording checked after the loop.
    doc.duplicate = 1;
    // A value with what the substitution removes or turns into a line break.
    DocContent content(doc.content);
    ContentEntry profession = content.entry("#SPEC");
    profession.setText("Техно^логия\\nмашиностроения");
    content.setEntry("#SPEC", profession);
    doc.content = content.json();
    const int id = DocFixture::addDoc(doc);
    QSqlQuery docs;
    // An empty query with no values still yields the one stored document here.
    QVERIFY(DocsExport::selectDocuments(docs, QString(), {}));
    QVERIFY(docs.next());
    DocsExport exporter(ExportTemplate{});
    exporter.setDocument(docs.record());
    // The caret is dropped and the escaped n becomes a real newline, splitting the value into two
    // lines.
    QCOMPARE(exporter.value("#SPEC"), QString("Технология\nмашиностроения"));
    // The tags include ones glued to other text, escapes and carets, #ID and #TEMPLATE_NAME. Each
    // is compared with fillDocText for the same document id, with no template passed.
    for (const QString tag : {"#LNAME", "#SPEC", "#BLANK_SER #BLANK_NO", "#SPEC^x", "Балл: #SCORE\\n", "#ORG_NAME_1",
                               "#ORG_DIRECTOR_SHORT", "Дата #BIRTH_DATE", "#END года", "#ID", "#TEMPLATE_NAME"})
        QCOMPARE(exporter.value(tag), fillDocText(tag, id, nullptr));
    QCOMPARE(exporter.value("#DUPLICATE"), QString("Дубликат"));
    // Resets the global organisation data so later cases see the defaults.
    orgData = OrgData();
}

void TestExport::scannedAsParsed_data()
{
    // Each row is raw CONTENT JSON, stored as given.
    QTest::addColumn<QByteArray>("content");
    // Built through DocContent so the text has exactly the layout toText writes. It has one entry
    // of each type 0 to 4, a caret value, and an entry named like a document column.
    QTest::newRow("as the program writes it")
        << DocContent(QJsonDocument::fromJson(
                          "{\"#S\":{\"name\":\"Специальность\",\"type\":0,\"value\":\"Сварка \\\"ТМ\\\"\"},"
                          "\"#L\":{\"list\":3,\"name\":\"Форма\",\"type\":1,\"value\":\"Очная\"},"
                          "\"#C\":{\"name\":\"Балл\",\"type\":2,\"value\":5},"
                          "\"#D\":{\"format\":\"dd.MM.yyyy\",\"name\":\"Окончание\",\"type\":3,\"value\":\"28.06.2024\"},"
                          "\"#T\":{\"columns\":[{\"name\":\"к\"}],\"name\":\"Оценки\",\"type\":4,\"value\":[[\"a\",\"5\"]]},"
                          "\"#CARET\":{\"type\":0,\"value\":\"Техно^логия\\\\nмаш\"},"
                          "\"#LNAME\":{\"type\":0,\"value\":\"не колонка\"}}")
                          .object())
               .toText()
               .toUtf8();
    // Unicode escapes including a surrogate pair, an escaped slash, a counter of 2147483648 (one
    // past the 32-bit int maximum) and a list entry whose type is a string.
    QTest::newRow("escapes and numbers")
        << QByteArray("{\"#S\":{\"value\":\"\\u0410\\t\\\"\\\\\\/\\ud83d\\ude00\"},\"#C\":{\"type\":2,\"value\":2147483648},"
                      "\"#D\":{\"type\":3,\"format\":\"yyyy\",\"value\":\"2024-06-28\"},\"#L\":{\"type\":\"1\",\"value\":-3}}");
    // Entries that are not objects, a date that cannot be parsed, repeated keys inside one entry,
    // and a column-named entry of date type.
    QTest::newRow("odd entries")
        << QByteArray("{\"#S\":\"текст\",\"#C\":[1,2],\"#D\":{\"type\":3,\"value\":\"скоро\"},\"#T\":{\"type\":4,\"value\":\"a; b\"},"
                      "\"#L\":{\"type\":1,\"value\":\"x\",\"value\":7,\"type\":2},"
                      "\"#LNAME\":{\"type\":3,\"format\":\"dd.MM.yyyy\",\"value\":\"01.02.2003\"}}");
    QTest::newRow("empty") << QByteArray("{}");
}

// A document's values are the same whether its content is scanned or
// parsed whole (the byte order mark leaves it to the full parse).
void TestExport::scannedAsParsed()
{
    QFETCH(QByteArray, content);
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    QVERIFY(ExportFixture::addTypes());
    docTypeNames = {{30, "Диплом СПО"}};
    orgData.nameFormat1 = "ГБПОУ «Колледж»";
    const QString insert = "INSERT INTO docs (BLANK_SER, BLANK_NO, FNAME, LNAME, DOC_TYPE, ISSUE_DATE, DUPLICATE, TEMPLATE, "
                           "CONTENT) VALUES ('1158', '024117', 'Пётр', 'Иванов', 30, '2024-06-30', 1, 0, ?)";
    // The first document stores the content as text, the second stores the same bytes behind a
    // UTF-8 byte order mark.
    QVERIFY(TestProgramFolder::exec(insert, {QString::fromUtf8(content)}));
    QVERIFY(TestProgramFolder::exec(insert, {QByteArray("\xEF\xBB\xBF") + content}));
    QVector<StoredEntry> entries;
    // The scanner accepts the plain content and declines the marked copy, so the two documents are
    // read by different readers and the row comparison below pits them against each other.
    QVERIFY(readStoredEntries(QString::fromUtf8(content), {"#S"}, &entries));
    QVERIFY(!readStoredEntries(QByteArray("\xEF\xBB\xBF") + content, {"#S"}, &entries));

    // Tags fill columns A onward in order: #ORG_NAME_1, the tenth, lands in J. #X has no entry,
    // and #D#S puts two tags side by side.
    const QStringList tags = {"#LNAME", "#S", "#L", "#C", "#D", "#T", "#CARET", "#X", "#BLANK_NO", "#ORG_NAME_1",
                              "#S (#C)", "#DUPLICATE", "#ISSUE_DATE", "#DOC_NAME", "#D#S"};
    ExportTemplate tmpl;
    tmpl.dateFormat = "dd.MM.yyyy";
    for (int i = 0; i < tags.size(); ++i) {
        ExportItem item;
        // columnName counts from 1, so i of 0 gives A and i of 9 gives J.
        item.col = XlsxDocument::columnName(i + 1);
        item.tag = tags.at(i);
        tmpl.fields.append(item);
    }
    QSqlQuery docs;
    // ORDER BY ID puts the plain-text document in row 2 and the marked one in row 3, under the
    // titles in row 1.
    QVERIFY(DocsExport::selectDocuments(docs, "SELECT * FROM docs ORDER BY ID", {}));
    XlsxDocument book;
    // fill returns the number of documents written, two here.
    QCOMPARE(DocsExport(tmpl).fill(book, docs), 2);
    for (int i = 0; i < tags.size(); ++i)
        QVERIFY2(book.read(2, i + 1) == book.read(3, i + 1), qPrintable(tags.at(i)));
    // The content's #LNAME entry must not override the document's own column.
    QCOMPARE(book.read("A2").toString(), QString("Иванов")); // the column, not the entry
    QCOMPARE(book.read("J2").toString(), orgData.nameFormat1);
    orgData = OrgData();
}

// The fast reader of the docs dates reads what QDate::fromString reads.
void TestExport::docsDates()
{
    // Covers leap days, single-digit parts, surrounding spaces, year zero, month 13, the wrong
    // separator, a five-digit year, trailing text, an empty string and non-ASCII digits.
    for (const QString text : {"2024-06-30", "1999-12-31", "2024-02-29", "2023-02-29", "2024-6-30", "2024-06-3",
                               " 2024-06-30", "2024-06-30 ", "0000-01-01", "2024-13-01", "2024/06/30",
                               "12024-06-30", "2024-06-30x", "", "abcd-ef-gh", "٢٠٢٤-06-30"})
        QCOMPARE(parseDocsDate(text), QDate::fromString(text, docsDateFormat));
}

void TestExport::styledTemplateKept()
{
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    QVERIFY(ExportFixture::addTypes());
    // Type 12 exists so that a document of that type can be selected yet skipped, leaving two
    // exported.
    docTypeNames = {{30, "Диплом СПО"}, {12, "Справка"}};
    const QString templateFile = folder.filePath("templates/styled.xlsx");
    QVERIFY(copyTemplate(templateFile));
    // Raw bytes are kept to prove the export never writes to the template file itself.
    const QByteArray templateBytes = fileBytes(templateFile);
    const QJsonObject before = ExportFixture::dump(templateFile);
    QVERIFY(!before.isEmpty());

    QList<ExportFixture::Item> items = valueItems();
    // Column F gets literal text that looks like a formula with markup, and one item has an
    // invalid column name, so it writes neither a title nor values.
    items << ExportFixture::Item{"F", "=SUM(A1:A3) < & > Ёжик"} << ExportFixture::Item{"колонка excel", "#TAG"}
          << ExportFixture::Item{"G", "#END"};
    // Data starts at row 5, below the template's own rows 2 to 4.
    ExportFixture::addTemplate("Выпуск", items, templateFile, 5);
    DocFixture::Doc second = ExportFixture::diploma("Петрова");
    second.duplicate = 1;
    // An empty issue date must give an empty cell in row 6.
    second.issue = "";
    DocFixture::Doc other = ExportFixture::diploma("Сидоров");
    other.type = 12;
    // Added in this order, so the type 12 document falls between the two exported ones and rows 5
    // and 6 hold the first and third.
    QVERIFY(DocFixture::addDoc(ExportFixture::diploma("Иванов")) > 0);
    QVERIFY(DocFixture::addDoc(other) > 0);
    QVERIFY(DocFixture::addDoc(second) > 0);

    const QString out = folder.filePath("exports/out.xlsx");
    const ExportRun run = runExport(out);
    QVERIFY2(run.errors.isEmpty(), qPrintable(run.errors.join('\n')));
    QVERIFY(run.accepted);
    QCOMPARE(run.boxes.size(), 1);
    QCOMPARE(run.boxes.at(0).title, QString("Экспорт данных"));
    // The count covers only documents of the template's type: two of the three.
    QCOMPARE(run.boxes.at(0).text, "Документ\n" + out + "\nУспешно экспортирован\nЭкспортировано документов: 2");
    QCOMPARE(fileBytes(templateFile), templateBytes);

    const QJsonObject after = ExportFixture::dump(out);
    QVERIFY(!after.isEmpty());
    // Titles in row 1 of the items' columns, whatever their tags; the style stays.
    const QStringList titles = DocsExport::headerTitles();
    // Items 0 to 5 sit in columns A to F, and titles follow item order.
    for (int i = 0; i < 6; ++i) {
        const QString address = QString(QChar('A' + i)) + "1";
        QCOMPARE(ExportFixture::text(after, address), titles.at(i));
        QCOMPARE(ExportFixture::cell(after, address).value("style"), ExportFixture::cell(before, address).value("style"));
    }
    QCOMPARE(ExportFixture::text(after, "G1"), titles.at(7)); // item 7; item 6 names no column
    QVERIFY(ExportFixture::cell(after, "G1").value("style").toObject().value("bold").toBool());

    // Rows 2 to 4 untouched; documents of type 30 in rows 5 and 6, as text.
    for (const char *address : {"A2", "A3", "A4"})
        QCOMPARE(ExportFixture::cell(after, address), ExportFixture::cell(before, address));
    const QStringList row5 = {"Иванов", "Оригинал", "30.06.2024", "Технология машиностроения", "Диплом СПО",
                              "=SUM(A1:A3) < & > Ёжик", "28.06.2024"};
    const QStringList row6 = {"Петрова", "Дубликат", "", "Технология машиностроения", "Диплом СПО",
                              "=SUM(A1:A3) < & > Ёжик", "28.06.2024"};
    // Every filled cell, dates and formula-like text included, must be a string cell of type s
    // (checked on row 5).
    for (int i = 0; i < row5.size(); ++i) {
        const QString column(QChar('A' + i));
        QCOMPARE(ExportFixture::text(after, column + "5"), row5.at(i));
        QCOMPARE(ExportFixture::cell(after, column + "5").value("type").toString(), QString("s"));
        QCOMPARE(ExportFixture::text(after, column + "6"), row6.at(i));
    }
    // Nothing is written after the last document.
    QCOMPARE(ExportFixture::text(after, "A7"), QString());
    // The row's other cells, a filled cell's own style.
    QCOMPARE(ExportFixture::cell(after, "H5"), ExportFixture::cell(before, "H5"));
    QCOMPARE(ExportFixture::cell(after, "B6").value("style"), ExportFixture::cell(before, "B6").value("style"));

    // Sheet list, column widths, row heights, merged ranges and charts come through unchanged.
    for (const char *key : {"sheets", "widths", "heights", "merges", "charts"})
        QCOMPARE(after.value(key), before.value(key));
    // The cells of the second sheet are not touched.
    QCOMPARE(after.value("cells").toObject().value("Итоги"), before.value("cells").toObject().value("Итоги"));
    // Only the first sheet's part (and the strings it may share) changed.
    const QJsonObject partsBefore = before.value("parts").toObject();
    const QJsonObject partsAfter = after.value("parts").toObject();
    // Every template part is still present, and all but the first sheet and shared strings are
    // identical.
    for (const QString &part : partsBefore.keys()) {
        QVERIFY2(partsAfter.contains(part), qPrintable(part));
        if (part != "xl/worksheets/sheet1.xml" && part != "xl/sharedStrings.xml")
            QVERIFY2(partsAfter.value(part) == partsBefore.value(part), qPrintable(part + " changed"));
    }
    // The first sheet's part must differ, so the checks above cannot pass on an unchanged copy.
    QVERIFY(partsAfter.value("xl/worksheets/sheet1.xml") != partsBefore.value("xl/worksheets/sheet1.xml"));
}

void TestExport::firstDataRow_data()
{
    QTest::addColumn<int>("fromRow");
    QTest::addColumn<int>("firstRow");
    // A requested first row of 2 or less gives row 2, below the titles; larger values are used as
    // given, so 5 gives 5.
    QTest::newRow("1") << 1 << 2;
    QTest::newRow("0") << 0 << 2;
    QTest::newRow("negative") << -3 << 2;
    QTest::newRow("2") << 2 << 2;
    QTest::newRow("5") << 5 << 5;
}

// Documents never go into row 0 or over the titles.
void TestExport::firstDataRow()
{
    QFETCH(int, fromRow);
    QFETCH(int, firstRow);
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    QVERIFY(ExportFixture::addTypes());
    ExportFixture::addTemplate("Т", {{"A", "#LNAME"}}, "", fromRow);
    DocFixture::addDoc(ExportFixture::diploma("Иванов"));
    DocFixture::addDoc(ExportFixture::diploma("Петров"));
    const QString out = folder.filePath("exports/rows.xlsx");
    const ExportRun run = runExport(out);
    QVERIFY(run.accepted);
    const QJsonObject book = ExportFixture::dump(out);
    // Row 1 holds the title of the one item, whatever the first data row.
    QCOMPARE(ExportFixture::text(book, "A1"), QString("Название документа"));
    QCOMPARE(ExportFixture::text(book, QString("A%1").arg(firstRow)), QString("Иванов"));
    QCOMPARE(ExportFixture::text(book, QString("A%1").arg(firstRow + 1)), QString("Петров"));
}

// No template file (or one that is no workbook): the result holds only what
// the export writes; an item without a column name writes nothing.
void TestExport::emptyTemplateAndBadColumns()
{
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    QVERIFY(ExportFixture::addTypes());
    const QString notBook = folder.filePath("templates/old.xls");
    // A text file with an .xls name stands for a template that does not open as a workbook.
    QVERIFY(writeFile(notBook, "not a workbook"));
    // Only B is a valid column here: free text, a lower-case letter and a cell reference all write
    // nothing.
    ExportFixture::addTemplate("Т", {{"колонка excel", "#LNAME"}, {"B", "#FNAME"}, {"a", "#MNAME"}, {"C7", "#ID"}},
                               notBook, 2);
    DocFixture::addDoc(ExportFixture::diploma("Иванов"));
    const QString out = folder.filePath("exports/plain.xlsx");
    QVERIFY(runExport(out).accepted);
    const QJsonObject book = ExportFixture::dump(out);
    // Takes the first sheet's cells by the sheet's name, so the whole set of keys can be compared.
    const QJsonObject cells = book.value("cells").toObject().value(book.value("sheets").toArray().at(0).toString()).toObject();
    // Exactly the title and one value: nothing comes from the file that is not a workbook, and
    // nothing from the rejected columns.
    QCOMPARE(cells.keys(), (QStringList{"B1", "B2"}));
    QCOMPARE(ExportFixture::text(book, "B1"), QString("Вид документа"));
    QCOMPARE(ExportFixture::text(book, "B2"), QString("Пётр"));
}

void TestExport::refusedTemplate_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    // Each row pairs a kind of template path with the phrase the error box must contain.
    QTest::newRow("too large") << "huge" << "больше 100 МБ";
    QTest::newRow("a FIFO") << "fifo" << "это канал (FIFO), а не файл книги Excel";
    QTest::newRow("a device") << "device" << "это устройство, а не файл книги Excel";
    QTest::newRow("a folder") << "folder" << "это папка, а не файл книги Excel";
}

// A template that cannot be held or is no file is refused with a message:
// the export does not go on with an empty workbook in its place, nor waits
// on a FIFO for ever.
void TestExport::refusedTemplate()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    QVERIFY(ExportFixture::addTypes());
    QString path = folder.filePath("templates/" + kind + ".xlsx");
    if (kind == "huge") {
        QFile huge(path);
        QVERIFY(huge.open(QIODevice::WriteOnly));
        // 101 MiB, just past the size named in the expected message.
        QVERIFY(huge.resize(101 * 1024 * 1024)); // sparse: takes no room on the disk
    } else if (kind == "fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == "device") {
        // A device outside the folder, stored as the template path exactly as given.
        path = "/dev/null";
    } else {
        // mkpath makes a folder at the path where the template file would be.
        QVERIFY(QDir().mkpath(path));
    }
    ExportFixture::addTemplate("Т", {{"A", "#LNAME"}}, path, 2);
    DocFixture::addDoc(ExportFixture::diploma("Иванов"));
    const QString out = folder.filePath("exports/refused.xlsx");
    const ExportRun run = runExport(out);
    QVERIFY(refusedWithOneBox(run));
    QVERIFY2(run.boxes.at(0).text.contains(path) && run.boxes.at(0).text.contains(reason),
             qPrintable(run.boxes.at(0).text));
    // A refused template leaves no output file.
    QVERIFY(!QFile::exists(out));
}

void TestExport::nothingToExport_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QVariantList>("values");
    // The first query matches only the type 12 document; the second matches nothing.
    QTest::newRow("the register filtered to another type") << "SELECT * FROM docs WHERE docs.DOC_TYPE = ?;"
                                                           << QVariantList{12};
    QTest::newRow("a filter that selects nothing") << "SELECT * FROM docs WHERE docs.LNAME LIKE ?;"
                                                   << QVariantList{"%Нет такого%"};
}

// No document of the exported type is selected: no file is written, and the
// box says why instead of reporting success.
void TestExport::nothingToExport()
{
    QFETCH(QString, query);
    QFETCH(QVariantList, values);
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    // The exported type's template plus one diploma; the extra document added next is of type 12.
    QVERIFY(addOneDiploma());
    docTypeNames = {{30, "Диплом СПО"}, {12, "Справка"}};
    DocFixture::Doc other = ExportFixture::diploma("Сидоров");
    other.type = 12;
    QVERIFY(DocFixture::addDoc(other) > 0);
    const QString out = folder.filePath("exports/none.xlsx");
    const ExportRun run = runExport(out, query, values);
    QVERIFY(refusedWithOneBox(run));
    QCOMPARE(run.boxes.at(0).text, QString("Документы не экспортированы: среди выбранных документов нет ни одного "
                                           "документа типа «Диплом СПО». Файл не записан."));
    QVERIFY(run.request.caption.isEmpty()); // no file was asked for
    QVERIFY(!QFile::exists(out));
}

void TestExport::refusedSaveTargets_data()
{
    QTest::addColumn<QString>("target");
    // Each target is an existing file the export must not overwrite: template files reached
    // directly, through .., or stored as a relative path, plus the database and its backup.
    QTest::newRow("this template's file") << "templates/current.xlsx";
    QTest::newRow("another template's file") << "templates/other.xlsx";
    QTest::newRow("a template stored relative") << "templates/relative.xlsx";
    QTest::newRow("the same file by another path") << "exports/../templates/current.xlsx";
    QTest::newRow("docs.db") << "docs.db";
    QTest::newRow("docs_backup.db") << "docs_backup.db";
}

void TestExport::refusedSaveTargets()
{
    QFETCH(QString, target);
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    QVERIFY(ExportFixture::addTypes());
    for (const char *name : {"current", "other", "relative"})
        QVERIFY(copyTemplate(folder.filePath(QString("templates/%1.xlsx").arg(name))));
    // The backup is written so it exists and has bytes to compare.
    QVERIFY(writeFile(folder.filePath("docs_backup.db"), "backup"));
    ExportFixture::addTemplate("Текущий", {{"A", "#LNAME"}}, folder.filePath("templates/current.xlsx"), 2);
    ExportFixture::addTemplate("Другой", {{"A", "#LNAME"}}, folder.filePath("templates/other.xlsx"), 2);
    // Stored relative to the program folder; the refusal must still match it against the full path
    // chosen.
    ExportFixture::addTemplate("Относительный", {{"A", "#LNAME"}}, "templates/relative.xlsx", 2);
    DocFixture::addDoc(ExportFixture::diploma("Иванов"));

    const QString path = folder.filePath(target);
    const QByteArray bytes = fileBytes(path);
    // Every target has content, so an overwrite would show in the comparison.
    QVERIFY(!bytes.isEmpty());
    const ExportRun run = runExport(path);
    QVERIFY(refusedWithOneBox(run));
    QVERIFY(run.boxes.at(0).text.contains(path));
    QCOMPARE(fileBytes(path), bytes);
    // The database still holds its one document after the refused save.
    QSqlQuery count("SELECT COUNT(*) FROM docs");
    QVERIFY(count.next());
    QCOMPARE(count.value(0).toInt(), 1);
}

// The box names the file and says why, in Russian: a missing folder, a
// disk that fills while the book is written.
void TestExport::failedSave_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("full");
    QTest::addColumn<QString>("reason");
    // Rows give the target, whether to cap the file size, and the expected system message.
    QTest::newRow("no folder") << "no such folder/out.xlsx" << false << "Нет такого файла или каталога";
    QTest::newRow("full") << "exports/out.xlsx" << true << "Файл слишком большой";
}

void TestExport::failedSave()
{
    QFETCH(QString, target);
    QFETCH(bool, full);
    QFETCH(QString, reason);
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    QVERIFY(addOneDiploma());
    const QString path = folder.filePath(target);
    ExportRun run;
    {
        // A 256-byte cap makes the write fail partway; the other row uses RLIM_INFINITY, which
        // sets no cap. The block bounds the limit to the export alone.
        FileSizeLimit limit(full ? 256 : RLIM_INFINITY);
        QVERIFY(limit.isSet());
        run = runExport(path);
    }
    QVERIFY(refusedWithOneBox(run));
    QCOMPARE(run.boxes.at(0).text, "Не удалось сохранить файл\n" + path + "\n" + reason);
    // Not even a partly written file is left behind.
    QVERIFY(!QFile::exists(path));
}

void TestExport::proposedFileName()
{
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    // A template name with slashes, dots and a backslash, to check how the proposed file name is
    // built from it.
    QVERIFY(addOneDiploma("Выпуск/../..\\x"));
    // The exports folder is removed; the later isDir check shows it is made again.
    QVERIFY(QDir(folder.filePath("exports")).removeRecursively());

    const QString chosen = folder.filePath("exports/июнь");
    const ExportRun run = runExport(chosen);
    QVERIFY(run.accepted);
    QCOMPARE(run.request.caption, QString("Сохранить как"));
    QCOMPARE(run.request.filter, QString("Книги Excel (*.xlsx)"));
    const QFileInfo proposed(run.request.directory);
    QCOMPARE(proposed.absolutePath(), folder.path() + "/exports");
    // Each separator becomes an underscore while the dots stay, so the name reads Выпуск_.._.._x,
    // followed by an underscore and a stamp of two-digit groups, then .xlsx.
    QVERIFY2(QRegularExpression("^Выпуск_.._.._x_\\d\\d-\\d\\d-\\d\\d \\d\\d-\\d\\d\\.xlsx$")
                 .match(proposed.fileName()).hasMatch(),
             qPrintable(proposed.fileName()));
    QVERIFY(QFileInfo(folder.filePath("exports")).isDir());
    // The chosen name had no suffix; .xlsx is appended, and only the file with it exists.
    QVERIFY(!QFile::exists(chosen));
    QVERIFY(QFile::exists(chosen + ".xlsx"));
    QCOMPARE(run.boxes.at(0).text, "Документ\n" + chosen + ".xlsx\nУспешно экспортирован\nЭкспортировано документов: 1");
    QCOMPARE(ExportFixture::text(ExportFixture::dump(chosen + ".xlsx"), "A2"), QString("Иванов"));
}

void TestExport::cancelledSave()
{
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    QVERIFY(addOneDiploma());
    // An empty name stands for a cancelled chooser; no answers are queued because no box should
    // appear.
    const ExportRun run = runExport(QString(), QString(), {}, 0, {});
    QVERIFY(run.errors.isEmpty());
    QVERIFY(run.boxes.isEmpty());
    QVERIFY(!run.accepted);
    QVERIFY(run.stillOpen);
    // No file of any name was written in exports.
    QVERIFY(QDir(folder.filePath("exports")).entryList(QDir::Files).isEmpty());
}

// The chooser asked about the name without ".xlsx"; the file with it is
// replaced only when the user says so.
void TestExport::suffixAddedAsksBeforeReplacing()
{
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    QVERIFY(addOneDiploma());
    const QString chosen = folder.filePath("exports/июнь");
    QVERIFY(writeFile(chosen + ".xlsx", "last month"));

    // No to the replace question: the dialog stays open and the old bytes remain.
    ExportRun run = runExport(chosen, QString(), {}, 0, {"Нет"});
    QVERIFY(run.errors.isEmpty());
    QCOMPARE(run.boxes.size(), 1);
    QCOMPARE(run.boxes.at(0).text, "Файл\n" + chosen + ".xlsx\nуже существует. Заменить его?");
    QVERIFY(!run.accepted);
    QVERIFY(run.stillOpen);
    QCOMPARE(fileBytes(chosen + ".xlsx"), QByteArray("last month"));

    // Yes replaces the file, then OK closes the success box.
    run = runExport(chosen, QString(), {}, 0, {"Да", "OK"});
    QVERIFY(run.errors.isEmpty());
    QVERIFY(run.accepted);
    QCOMPARE(ExportFixture::text(ExportFixture::dump(chosen + ".xlsx"), "A2"), QString("Иванов"));
}

// QTEST_MAIN makes the application object the dialog needs and runs every private slot as a case.
QTEST_MAIN(TestExport)
#include "tst_export.moc"
