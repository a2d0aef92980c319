/*
 * Checks the records a program folder made with TestProgramFolder::WithShippedRecords holds: the
 * named value lists, form type 30 and its fields, template 1 and its workbook, and the ids user
 * records get. A final test runs an export through the main window's dialog. Each test builds its
 * own folder and queries it through the default SQL connection. The export test compares dumps of
 * the template workbook and the exported file.
 */
#include "gui/widgets/filedialog.h"
#include "core/base/globals.h"
#include "gui/app/mainwindow.h"
#include "core/documents/docstags.h"
#include "core/documents/formfields.h"
#include "core/documents/listitems.h"
#include "core/exchange/docsexport.h"
#include "gui/exchange/exportdlg.h"
#include "core/exchange/exportstore.h"
#include "core/exchange/exporttemplate.h"
#include "core/xlsx/xlsxdocument.h"
#include "exportfixture.h"
#include "modaldriver.h"
#include "testprogramfolder.h"

#include <QAction>
#include <QFileInfo>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableWidget>
#include <QtTest>

namespace {

// Finds a value list by name: its ID goes to *id and its items are decoded from LIST_ITEMS. When
// the query fails or no row has that name, *id is -1 and the list is empty. With several rows of
// that name only the first is read, which valueLists guards against by counting.
ListItems listNamed(const QString &name, int *id)
{
    QSqlQuery query;
    query.prepare("SELECT ID, LIST_ITEMS FROM lists WHERE LIST_NAME = ?");
    query.addBindValue(name);
    if (!query.exec() || !query.next()) {
        *id = -1;
        return ListItems();
    }
    *id = query.value(0).toInt();
    return ListItems::fromStored(query.value(1));
}

} // namespace

class TestShippedRecords : public QObject
{
    Q_OBJECT

private slots:
    void valueLists_data();
    void valueLists();
    void exportedTypeCoversHeader();
    void userRecordsComeAfter();
    void shippedTemplateExports();
};

// Each row names a shipped list and a few items it must hold; the items are a sample, not the
// whole list.
void TestShippedRecords::valueLists_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("someItems");
    QTest::newRow("kind") << "Вид документа" << QStringList{"Диплом о среднем профессиональном образовании"};
    QTest::newRow("yes/no") << "Да/Нет" << QStringList{"Да", "Нет"};
    QTest::newRow("level") << "Уровень образования" << QStringList{"Среднее профессиональное образование"};
    QTest::newRow("citizenship") << "Гражданство получателя (по ОКСМ)" << QStringList{"Россия"};
    QTest::newRow("form of education") << "Форма получения образования"
                                       << QStringList{"В организации, осуществляющей образовательную деятельность"};
    QTest::newRow("sex") << "Пол" << QStringList{"Мужской", "Женский"};
    QTest::newRow("financing") << "Источник финансирования" << QStringList{"Федеральный бюджет"};
    QTest::newRow("form of study") << "Форма обучения" << QStringList{"Очная", "Очно-заочная", "Заочная"};
}

// The schema updater's repair finds every list it names.
void TestShippedRecords::valueLists()
{
    QFETCH(QString, name);
    QFETCH(QStringList, someItems);
    TestProgramFolder folder(TestProgramFolder::WithShippedRecords);
    QVERIFY(folder.isValid());
    // listNamed overwrites id; a missing list leaves -1, which the next check reports by name.
    int id = 0;
    const QStringList items = listNamed(name, &id).items();
    QVERIFY2(id > 0, qPrintable(name));
    for (const QString &item : someItems)
        QVERIFY2(items.contains(item), qPrintable(item));
    QSqlQuery count;
    count.prepare("SELECT COUNT(*) FROM lists WHERE LIST_NAME = ?");
    count.addBindValue(name);
    QVERIFY(count.exec() && count.next());
    // Exactly one list with the name, so the repair adds none twice.
    QCOMPARE(count.value(0).toInt(), 1);
}

// Ties form 30 to template 1. Every field has a well-formed, unique tag and a name, and each field
// of type 1 points at an existing list. The template's items run A, B, C… in the order of the
// export header titles. Each item's tag is a field of the form, a docs column tag or "#DOC_NAME",
// and every field has a column.
void TestShippedRecords::exportedTypeCoversHeader()
{
    TestProgramFolder folder(TestProgramFolder::WithShippedRecords);
    QVERIFY(folder.isValid());
    QSqlQuery form("SELECT FORM_NAME, FIELDS FROM forms WHERE ID = 30");
    QVERIFY(form.next());
    QCOMPARE(form.value(0).toString(), QString("Диплом о среднем профессиональном образовании"));
    bool isObject = false;
    // fromStored sets this flag, and the stored FIELDS must leave it true.
    const FormFields fields = FormFields::fromStored(form.value(1), &isObject);
    QVERIFY(isObject);
    const QRegularExpression tagSyntax("^#[A-Z0-9_#]+$");
    QSet<QString> fieldTags;
    for (const FieldDef &field : fields.fields()) {
        QVERIFY2(tagSyntax.match(field.tag()).hasMatch(), qPrintable(field.tag()));
        QVERIFY(!field.name().isEmpty());
        QVERIFY(!fieldTags.contains(field.tag()));
        fieldTags << field.tag();
        if (field.type() == 1) {
            QSqlQuery list;
            list.prepare("SELECT LIST_NAME FROM lists WHERE ID = ?");
            list.addBindValue(field.list());
            QVERIFY2(list.exec() && list.next(), qPrintable(field.tag()));
        }
    }

    ExportTemplate tmpl;
    QVERIFY(ExportStore().read(1, &tmpl, nullptr));
    QCOMPARE(tmpl.fields.count(), DocsExport::headerTitles().size());
    QSet<QString> used;
    for (int i = 0; i < tmpl.fields.count(); ++i) {
        const ExportItem item = tmpl.fields.at(i);
        // Item i sits in column i + 1 counted from A; the third item, i = 2, is in C.
        QCOMPARE(item.col, XlsxDocument::columnName(i + 1));
        const bool known = fieldTags.contains(item.tag) || findDocsTag(item.tag) || item.tag == "#DOC_NAME";
        QVERIFY2(known, qPrintable(item.tag));
        used << item.tag;
    }
    // Every field of the type has its column.
    for (const QString &tag : fieldTags)
        QVERIFY2(used.contains(tag), qPrintable(tag));
    QCOMPARE(tmpl.fromRow, 2);
    QCOMPARE(tmpl.dateFormat, QString("dd.MM.yyyy"));
    // Stored relative, so it names the file of whatever folder the program runs from.
    QCOMPARE(tmpl.templatePath, QString("templates/frdo_spo.xlsx"));
    // templateFile resolves the stored relative path against the folder the program runs from.
    QCOMPARE(tmpl.templateFile(), folder.filePath("templates/frdo_spo.xlsx"));
    QVERIFY(QFileInfo(tmpl.templateFile()).isFile());
}

// A user form added after the shipped ones gets ID 31 and a user list ID 9. Deleting 31 and
// inserting again gives 32, so the id of a deleted form is not handed out again.
void TestShippedRecords::userRecordsComeAfter()
{
    TestProgramFolder folder(TestProgramFolder::WithShippedRecords);
    QVERIFY(folder.isValid());
    QSqlQuery query;
    QVERIFY(query.exec("INSERT INTO forms (FORM_NAME, FORM_FULLNAME, FIELDS) VALUES ('Справка', 'Справка', '{}')"));
    QCOMPARE(query.lastInsertId().toInt(), 31);
    QVERIFY(query.exec("INSERT INTO lists (LIST_NAME, LIST_ITEMS) VALUES ('Группы', '{}')"));
    QCOMPARE(query.lastInsertId().toInt(), 9);
    QVERIFY(query.exec("DELETE FROM forms WHERE ID = 31"));
    QVERIFY(query.exec("INSERT INTO forms (FORM_NAME) VALUES ('Ещё')"));
    QCOMPARE(query.lastInsertId().toInt(), 32);
}

// The shipped template row, opened from the program folder, fills the
// shipped workbook: titles in row 1 over its styled header, one row per diploma.
void TestShippedRecords::shippedTemplateExports()
{
    // Exports one diploma of type 30 through the main window's dialog into the shipped template,
    // then compares dumps of the template and the result.
    TestProgramFolder folder(TestProgramFolder::WithShippedRecords);
    QVERIFY(folder.isValid());
    const QString templateFile = folder.filePath("templates/frdo_spo.xlsx");
    const QJsonObject before = ExportFixture::dump(templateFile);
    QVERIFY(!before.isEmpty());

    QSqlQuery form("SELECT FIELDS FROM forms WHERE ID = 30");
    QVERIFY(form.next());
    // Starts from an empty entry for every field of form 30 and fills four of them; the rest stay
    // empty in the export.
    DocContent content = DocContent::skeleton(FormFields::fromStored(form.value(0)));
    for (const auto &[tag, text] : {std::pair<QString, QString>{"#SEX", "Мужской"}, {"#SNILS", "123-456-789 00"},
                                    {"#SPEC_CODE", "15.02.08"}, {"#DOC_KIND", "Диплом о среднем профессиональном образовании"}}) {
        ContentEntry entry = content.entry(tag);
        entry.setText(text);
        content.setEntry(tag, entry);
    }
    DocFixture::Doc doc = DocFixture::sampleDoc("Иванов");
    doc.type = 30;
    doc.content = content.json();
    QVERIFY(DocFixture::addDoc(doc) > 0);

    MainWindow w; // fills the type names as the program does
    const QString out = folder.filePath("exports/frdo.xlsx");
    ModalDriver driver;
    driver.act([out](QWidget *dialog) {
        dialog->findChild<QTableWidget *>("templatesWidget")->setCurrentCell(0, 0);
        fileDialog()->setNextFileName(out);
        dialog->findChild<QPushButton *>("exportButton")->click();
    });
    driver.pressButton("OK");
    // The window is never shown; the action is found among all its QActions by text and triggered
    // directly, which opens the dialog act drives.
    for (QAction *action : w.findChildren<QAction *>()) {
        if (action->text() == "ЭКСПОРТ\nИМПОРТ")
            action->trigger();
    }
    QVERIFY(driver.waitDone());
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join('\n')));
    QCOMPARE(driver.last().title, QString("Экспорт данных"));

    const QJsonObject after = ExportFixture::dump(out);
    const QStringList titles = DocsExport::headerTitles();
    // Row 1 carries the header titles in order, and each title keeps the style the template's cell
    // had.
    for (int i = 0; i < titles.size(); ++i) {
        const QString address = XlsxDocument::columnName(i + 1) + "1";
        QCOMPARE(ExportFixture::text(after, address), titles.at(i));
        QCOMPARE(ExportFixture::cell(after, address).value("style"),
                 ExportFixture::cell(before, address).value("style"));
    }
    // Columns A to K of row 2, in order; the empty strings are columns whose fields the document
    // leaves empty.
    const QStringList expected = {"Диплом о среднем профессиональном образовании",
                                  "Диплом о среднем профессиональном образовании", "Оригинал", "", "", "",
                                  "1158", "024117", "30.06.2024", "", "15.02.08"};
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(ExportFixture::text(after, XlsxDocument::columnName(i + 1) + "2"), expected.at(i));
    QCOMPARE(ExportFixture::text(after, "R2"), QString("Иванов"));
    QCOMPARE(ExportFixture::text(after, "U2"), QString("06.05.2004"));
    QCOMPARE(ExportFixture::text(after, "V2"), QString("Мужской"));
    QCOMPARE(ExportFixture::text(after, "W2"), QString("123-456-789 00"));
    // The sheet list, column widths and merged ranges pass through the export unchanged.
    for (const char *key : {"sheets", "widths", "merges"})
        QCOMPARE(after.value(key), before.value(key));
}

QTEST_MAIN(TestShippedRecords)
#include "tst_shippedrecords.moc"
