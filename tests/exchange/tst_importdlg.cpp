/*
 * Drives the import side of the export/import dialog with Qt Test and checks what each workbook
 * leaves in the docs table and its CONTENT entries. The dialog is opened either directly or
 * through the main window's toolbar. Each test runs in a fresh TestProgramFolder: init adds the
 * types, the shared "Выпуск" template and an imports folder, and cleanup deletes it all. Test
 * helpers write the workbooks, and fileDialog()->setNextFileName supplies the path the import asks
 * for. The answers to each modal box are queued on a ModalDriver before the import button is
 * clicked. waitDone then waits for them, and seen() lists the windows handled, in order.
 */
#include "gui/widgets/filedialog.h"
#include "core/base/lockwait.h"
#include "gui/app/mainwindow.h"
#include "core/exchange/docsexport.h"
#include "core/exchange/docsimport.h"
#include "gui/exchange/exportdlg.h"
#include "core/exchange/exportstore.h"
#include "core/exchange/exporttemplate.h"
#include "core/xlsx/xlsxdocument.h"
#include "child.h"
#include "databaselock.h"
#include "exportfixture.h"
#include "modaldriver.h"
#include "testfiles.h"
#include "testprogramfolder.h"
#include "writebook.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableWidget>
#include <QToolBar>
#include <QtTest>

namespace {

// Column-to-tag items of the "Выпуск" template that init adds. "колонка excel" is no column
// letter, so each row reads it as a cell such as "колонка excel2", fails, and the import reports
// it once in a "Внимание!" box. That box is the extra "OK" most tests queue, and it leaves
// DOC_GROUP empty.
const QList<ExportFixture::Item> columns = {
    {"A", "#LNAME"},     {"B", "#FNAME"},  {"C", "#MNAME"},         {"D", "#BIRTH_DATE"},
    {"E", "#DUPLICATE"}, {"F", "#SCORE"},  {"G", "#END"},           {"H", "#SPEC"},
    {"колонка excel", "#DOC_GROUP"},       {"J", "#ISSUE_DATE"},    {"K", "#BLANK_NO"},
};

// What a clerk does in the dialog before "Импорт": the template, the rows,
// the type, the file.
void prepareImport(QWidget *dialog, const QString &from, const QString &to, int docType, const QString &path)
{
    // Choosing a template loads its stored row range into fromRow and toRow, so the rows are typed
    // after the template is chosen. Row 0 is the first template listed, "Выпуск" unless a test
    // adds more.
    dialog->findChild<QTableWidget *>("templatesWidget")->setCurrentCell(0, 0);
    dialog->findChild<QLineEdit *>("fromRow")->setText(from);
    dialog->findChild<QLineEdit *>("toRow")->setText(to);
    auto *types = dialog->findChild<QComboBox *>("formCombo");
    // The combo's item data holds the type id; findData returns -1 for an unknown id, which leaves
    // no type chosen.
    types->setCurrentIndex(types->findData(docType));
    // The next file dialog the import opens returns this path instead of asking the user.
    fileDialog()->setNextFileName(path);
}

// What the read-error box adds after the cells: the rows are stored all the same.
const QString storedAsRead = "\nДокументы этих строк будут импортированы с тем, что удалось прочитать из ячеек.";

// Last names from column 0 of the main window's register table, sorted so the result does not
// depend on the table's row order; an empty table gives an empty list.
QStringList registerNames(MainWindow &w)
{
    auto *docs = w.findChild<QTableWidget *>("docsWidget");
    QStringList names;
    for (int row = 0; row < docs->rowCount(); ++row)
        names << docs->item(row, 0)->text();
    names.sort();
    return names;
}

} // namespace

// Each slot runs against a fresh program folder, so counts such as DocFixture::ids().size() start
// from the documents the test itself adds.
class TestImportDlg : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void importThroughMainWindow();
    void notAWorkbook_data();
    void notAWorkbook();
    void failedInsertKeepsDatabase();
    void registerLockedWhileReading();
    void exportThenImport();
    void importedDocumentSavedUnchanged();
    void documentsInRegister_data();
    void documentsInRegister();
    void storedRowRangeShownInEditRange();
    void counterCellsBeyondIntNamed_data();
    void counterCellsBeyondIntNamed();

private:
    // Owned by the test: made in init, deleted and reset in cleanup, so every slot sees a new
    // docs.db and imports folder.
    TestProgramFolder *folder = nullptr;
};

void TestImportDlg::init()
{
    // Drops any file name a previous test queued but never used, so a dialog here cannot pick up a
    // stale path.
    fileDialog()->clear();
    folder = new TestProgramFolder;
    QVERIFY(folder->isValid());
    QVERIFY(ExportFixture::addTypes());
    QVERIFY(ExportFixture::addTemplate("Выпуск", columns, "", 2) > 0);
    // Workbooks are written under imports; QFile::open in notAWorkbook fails without the folder.
    QVERIFY(QDir().mkpath(folder->filePath("imports")));
}

void TestImportDlg::cleanup()
{
    delete folder;
    folder = nullptr;
}

// Follows the whole path a clerk takes: toolbar action, dialog, import, two boxes. Every docs
// column and content entry the cells map to is then checked. Row 2 exercises a day-first date, a
// number cell in BLANK_NO and a duplicate mark; row 3 has a date in another form, "Оригинал" and a
// non-numeric score.
void TestImportDlg::importThroughMainWindow()
{
    const QString path = folder->filePath("imports/выпуск.xlsx");
    QVERIFY(writeBook(path, {
        {"A1", "Фамилия"}, {"B1", "Имя"}, {"F1", "Балл"},
        {"A2", "О'Брайен"}, {"B2", "Анна"}, {"D2", "05.03.2001"}, {"E2", "ДУБЛИКАТ"}, {"F2", "12"},
        {"G2", bookDate("2024-06-28", "dd.mm.yyyy")}, {"H2", "Технология"}, {"J2", "12.06.2024"},
        {"K2", 1000000},
        {"A3", "Петров"}, {"B3", "Пётр"}, {"C3", "Петрович"}, {"D3", "2001-03-05"}, {"E3", "Оригинал"},
        {"F3", "abc"}, {"H3", "Сварка"},
    }, {"H3"}));

    MainWindow w;
    w.show();
    ModalDriver driver;
    // act runs on the dialog once the toolbar action opens it; the two "OK" presses answer the
    // read-error box and then the summary, in that order.
    driver.act([&](QWidget *dialog) {
        // From row 1: the titles are no document.
        prepareImport(dialog, "1", "99", 30, path);
        dialog->findChild<QPushButton *>("importButton")->click();
    });
    driver.pressButton("OK");
    driver.pressButton("OK"); // the summary
    triggerToolBarAction(&w, "toolBarTop", "ЭКСПОРТ\nИМПОРТ");
    QVERIFY(driver.waitDone());
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join("\n")));
    // The item without a column is reported once, not per row.
    QCOMPARE(driver.seen().size(), 3);
    // seen() also records the dialog handled by act, so index 0 is that dialog and the two boxes
    // follow at 1 and 2.
    QCOMPARE(driver.seen().at(1).title, QString("Внимание!"));
    QCOMPARE(driver.seen().at(1).text, "Ошибка чтения: ячейка колонка excel2" + storedAsRead);
    QCOMPARE(driver.seen().at(2).title, QString("Импорт данных"));
    QCOMPARE(driver.seen().at(2).text, QString("Импортировано документов: 2"));

    // The register table lists both imported documents once the dialog is done.
    QCOMPARE(registerNames(w).size(), 2);
    const QList<int> ids = DocFixture::ids();
    QCOMPARE(ids.size(), 2);
    const QVariantMap first = DocFixture::docRow(ids[0]);
    const QVariantMap second = DocFixture::docRow(ids[1]);
    // EDIT_DATE and the #DATE_EX entry take the day of the import, so both are compared with
    // today's date in ISO form.
    const QString today = QDate::currentDate().toString("yyyy-MM-dd");
    QCOMPARE(first["LNAME"].toString(), QString("О'Брайен"));
    QCOMPARE(first["MNAME"].toString(), QString(""));
    QCOMPARE(first["BIRTH_DATE"].toString(), QString("2001-03-05"));
    QCOMPARE(first["ISSUE_DATE"].toString(), QString("2024-06-12"));
    // K2 is a number cell; BLANK_NO gets its digits as text, "1000000".
    QCOMPARE(first["BLANK_NO"].toString(), QString("1000000"));
    // "ДУБЛИКАТ" in E2 sets the duplicate flag to 1; "Оригинал" in E3 gives 0.
    QCOMPARE(first["DUPLICATE"].toInt(), 1);
    QCOMPARE(first["DOC_TYPE"].toInt(), 30);
    // No cell ever answers the column-less item, so DOC_GROUP stays empty.
    QCOMPARE(first["DOC_GROUP"].toString(), QString(""));
    QCOMPARE(first["EDIT_DATE"].toString(), today);
    QCOMPARE(second["MNAME"].toString(), QString("Петрович"));
    // D3 reads 2001-03-05 but is not in the day-first form D2 uses, so BIRTH_DATE stays empty; the
    // row is stored anyway.
    QCOMPARE(second["BIRTH_DATE"].toString(), QString(""));
    QCOMPARE(second["DUPLICATE"].toInt(), 0);
    const DocContent content = DocContent::fromStored(first["CONTENT"]);
    // The score cell "12" is stored as the JSON number 12; "abc" in F3 becomes 0 instead of
    // failing the row.
    QCOMPARE(content.entry("#SCORE").value(), QJsonValue(12));
    QCOMPARE(content.entry("#SPEC").text(), QString("Технология"));
    // #END comes from a date-typed cell written by bookDate and reads back as a QDate.
    QCOMPARE(content.entry("#END").date(), QDate(2024, 6, 28));
    QCOMPARE(content.entry("#DATE_EX").text(), today);
    const DocContent other = DocContent::fromStored(second["CONTENT"]);
    QCOMPARE(other.entry("#SCORE").value(), QJsonValue(0));
    QCOMPARE(other.entry("#SPEC").text(), QString("Сварка"));
}

// Files the import cannot read as workbooks. size is 0 to keep the content's own length. refused
// says whether XlsxDocument turns the file down before reading it, which only the oversized file
// does.
void TestImportDlg::notAWorkbook_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("size"); // the file's size when it is larger than its content
    QTest::addColumn<bool>("refused");
    QTest::newRow(".xls") << QByteArray::fromHex("d0cf11e0a1b11ae1") + QByteArray(1024, '\0') << qint64(0) << false;
    QTest::newRow("text") << QByteArray("Фамилия;Имя\nИванов;Пётр\n") << qint64(0) << false;
    // Larger than any workbook the program takes; sparse, so nothing is written.
    QTest::newRow("too large") << QByteArray("PK") << qint64(101) * 1024 * 1024 << true;
}

// Whatever the reason, the import shows a single "Ошибка" box, keeps the dialog open and rejected,
// and leaves docs.db byte for byte as it was.
void TestImportDlg::notAWorkbook()
{
    QFETCH(QByteArray, content);
    QFETCH(qint64, size);
    QFETCH(bool, refused);
    const QString path = folder->filePath("imports/выпуск.xls");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    // resize runs only for a non-zero size, growing the file to that length.
    QVERIFY(size == 0 || file.resize(size));
    file.close();
    // Opened here only to learn the refusal flag and the error text the dialog must repeat, so the
    // test does not fix that wording itself.
    const XlsxDocument book(path);
    QCOMPARE(book.isRefused(), refused);
    // Snapshot taken before the dialog exists, compared at the end to show nothing was stored.
    const QByteArray before = fileBytes(folder->filePath("docs.db"));

    ExportDlg dialog;
    dialog.show();
    prepareImport(&dialog, "2", "99", 30, path);
    ModalDriver driver;
    driver.pressButton("OK");
    dialog.findChild<QPushButton *>("importButton")->click();
    QVERIFY(driver.waitDone());
    QCOMPARE(driver.seen().size(), 1);
    QCOMPARE(driver.last().title, QString("Ошибка"));
    // The workbook's own reason, a refusal's included.
    QCOMPARE(driver.last().text, "Документы не импортированы: не удалось прочитать книгу.\n" + book.errorString());
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(fileBytes(folder->filePath("docs.db")), before);
}

// Worked through: one document is already there, so rows 2–5 bring the count to 5 and row 6 meets
// the trigger, which aborts its INSERT. Afterwards docs.db is unchanged and holds one id, so the
// four rows stored before the failure are not kept either.
void TestImportDlg::failedInsertKeepsDatabase()
{
    QJsonObject cells;
    // Eight rows, more than the four inserts the trigger lets through.
    for (int row = 2; row <= 9; ++row)
        cells[QString("A%1").arg(row)] = QString("Фамилия %1").arg(row);
    const QString path = folder->filePath("imports/выпуск.xlsx");
    QVERIFY(writeBook(path, cells));
    QVERIFY(DocFixture::addDoc(ExportFixture::diploma("Иванов")) > 0);
    QSqlQuery trigger;
    QVERIFY(trigger.exec("CREATE TRIGGER fifth BEFORE INSERT ON docs WHEN (SELECT COUNT(*) FROM docs) >= 5 "
                         "BEGIN SELECT RAISE(ABORT, 'пятая строка'); END"));
    // Taken after the trigger exists, so the trigger is part of the baseline the import must
    // return to.
    const QByteArray before = fileBytes(folder->filePath("docs.db"));

    ExportDlg dialog;
    dialog.show();
    prepareImport(&dialog, "2", "99", 30, path);
    ModalDriver driver;
    driver.pressButton("OK"); // the item without a column
    // This "OK" answers the error box.
    driver.pressButton("OK");
    dialog.findChild<QPushButton *>("importButton")->click();
    QVERIFY(driver.waitDone());
    QCOMPARE(driver.last().title, QString("Ошибка"));
    QVERIFY2(driver.last().text.contains("пятая строка"), qPrintable(driver.last().text));
    QVERIFY(dialog.isVisible());
    QCOMPARE(fileBytes(folder->filePath("docs.db")), before);
    QCOMPARE(DocFixture::ids().size(), 1);
}

// Another copy of the program takes the register once the clerk has chosen
// the workbook: the box gives SQLite's reason in Russian, nothing is stored.
void TestImportDlg::registerLockedWhileReading()
{
    // Only one box is seen, the error, so the lock is met before the read-error box that the
    // template's column-less item would raise.
    const QString path = folder->filePath("imports/выпуск.xlsx");
    QVERIFY(writeBook(path, {{"A2", "Иванов"}}));
    QVERIFY(installLockWait(QSqlDatabase::database(), 200));
    DatabaseLock lock(folder->filePath("docs.db"));
    ExportDlg dialog;
    dialog.show();
    prepareImport(&dialog, "2", "99", 30, path);
    ModalDriver driver;
    driver.pressButton("OK");
    // The type and the template are read before the window first handles
    // its events, which it does once the workbook is chosen.
    QTimer::singleShot(0, [&] { QVERIFY(lock.lock()); });
    dialog.findChild<QPushButton *>("importButton")->click();
    QVERIFY(driver.waitDone());
    QCOMPARE(driver.seen().size(), 1);
    QCOMPARE(driver.last().title, QString("Ошибка"));
    QVERIFY2(driver.last().text.startsWith("Документы не импортированы: База данных занята: её изменяет другая "
                                           "программа или другая копия Velorix."),
             qPrintable(driver.last().text));
    QVERIFY(dialog.isVisible());
    // Released before DocFixture::ids reads the docs table back through the test's connection.
    lock.unlock();
    QVERIFY(DocFixture::ids().isEmpty());
}

// Round trip through a second template that maps every docs column: the register is exported into
// that template's workbook, then imported with the same template. Both rows match registered
// blanks, so the question appears and "Да" imports them as copies. The copies must equal the
// originals as text, which covers the apostrophe, the leading zeros of "000123", an empty middle
// name and the duplicate flag.
void TestImportDlg::exportThenImport()
{
    const QList<ExportFixture::Item> all = {
        {"A", "#LNAME"}, {"B", "#FNAME"}, {"C", "#MNAME"}, {"D", "#BIRTH_DATE"}, {"E", "#DUPLICATE"},
        {"F", "#SCORE"}, {"G", "#END"}, {"H", "#SPEC"}, {"I", "#DOC_GROUP"}, {"J", "#ISSUE_DATE"},
        {"K", "#BLANK_SER"}, {"L", "#BLANK_NO"},
    };
    // The same day-first format writes the dates and reads them back.
    const int templateId = ExportFixture::addTemplate("Обмен", all, "", 2, "dd.MM.yyyy");
    QVERIFY(templateId > 0);
    DocFixture::Doc a = ExportFixture::diploma("Иванов", "ТМ-21");
    a.duplicate = 1;
    DocFixture::Doc b = ExportFixture::diploma("Д'Артаньян", "ЭС-22");
    b.number = "000123";
    b.mname = "";
    QList<int> originals = {DocFixture::addDoc(a), DocFixture::addDoc(b)};
    QVERIFY(originals[0] > 0 && originals[1] > 0);

    ExportTemplate tmpl;
    QSqlError error;
    QVERIFY(ExportStore().read(templateId, &tmpl, &error));
    QSqlQuery docs;
    QVERIFY(DocsExport::selectDocuments(docs, QString(), {}));
    XlsxDocument book(tmpl.templateFile());
    // Two rows are filled, one per document in the register.
    QCOMPARE(DocsExport(tmpl).fill(book, docs), 2);
    const QString path = folder->filePath("imports/обмен.xlsx");
    QVERIFY(book.saveAs(path));

    ExportDlg dialog;
    dialog.show();
    auto *templates = dialog.findChild<QTableWidget *>("templatesWidget");
    // With two templates now listed, the row is found by the template id kept in UserRole, not by
    // position.
    for (int row = 0; row < templates->rowCount(); ++row) {
        if (templates->item(row, 0)->data(Qt::UserRole).toInt() == templateId)
            templates->setCurrentCell(row, 0);
    }
    dialog.findChild<QLineEdit *>("fromRow")->setText("2");
    dialog.findChild<QLineEdit *>("toRow")->setText("99");
    auto *types = dialog.findChild<QComboBox *>("formCombo");
    types->setCurrentIndex(types->findData(30));
    fileDialog()->setNextFileName(path);
    // Both rows are documents of the register: imported as well.
    ModalDriver driver;
    driver.pressButton("Да");
    driver.pressButton("OK");
    dialog.findChild<QPushButton *>("importButton")->click();
    QVERIFY(driver.waitDone());
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join("\n")));
    // The dialog was shown directly, not through act, so seen() holds just the question and the
    // summary.
    QCOMPARE(driver.seen().size(), 2);
    QVERIFY2(driver.seen().at(0).text.contains("как в строках книги: 2 из 2"), qPrintable(driver.seen().at(0).text));
    QCOMPARE(driver.seen().at(1).text, QString("Импортировано документов: 2"));
    QCOMPARE(dialog.result(), int(QDialog::Accepted));

    const QList<int> ids = DocFixture::ids();
    QCOMPARE(ids.size(), 4);
    // ids()[2 + i] is taken as the copy of originals[i], so the test relies on ids() listing the
    // imported documents after the originals and in sheet order.
    for (int i = 0; i < 2; ++i) {
        const QVariantMap was = DocFixture::docRow(originals[i]);
        const QVariantMap now = DocFixture::docRow(ids[2 + i]);
        for (const char *column : {"BLANK_SER", "BLANK_NO", "FNAME", "LNAME", "MNAME", "BIRTH_DATE",
                                      "DOC_TYPE", "DOC_GROUP", "ISSUE_DATE", "DUPLICATE"})
            QVERIFY2(now[column].toString() == was[column].toString(),
                     qPrintable(QString("%1: %2 / %3").arg(column, now[column].toString(), was[column].toString())));
        const DocContent before = DocContent::fromStored(was["CONTENT"]);
        const DocContent after = DocContent::fromStored(now["CONTENT"]);
        QCOMPARE(after.entry("#SPEC").text(), before.entry("#SPEC").text());
        QCOMPARE(after.entry("#SCORE").counter(), before.entry("#SCORE").counter());
        QCOMPARE(after.entry("#END").date(), before.entry("#END").date());
        // Without this check, two invalid dates would compare equal and the #END round trip would
        // pass without being read.
        QVERIFY(after.entry("#END").date().isValid());
    }
}

// An imported document with a Table field's text and a field date, opened in
// the document dialog and saved unchanged, keeps its imported values.
void TestImportDlg::importedDocumentSavedUnchanged()
{
    // Two steps: DocsImport alone stores row 2 of a sheet holding a Table field's multi-line text
    // and a date cell. The main window's edit dialog then saves the document unchanged, and rawRow
    // snapshots from before and after must agree.
    const int type = DocFixture::addType("Диплом", DocFixture::diplomaFields());
    QVERIFY(type > 0);
    const QString path = folder->filePath("imports/таблица.xlsx");
    QVERIFY(writeBook(path, {{"A2", "Таблицын"}, {"B2", "Математика; 5\nФизика; 4"},
                             {"C2", bookDate("2024-06-28", "dd.mm.yyyy")}, {"D2", "Техник"}}));
    ExportFields items;
    items.append({"A", "#LNAME"});
    items.append({"B", "#SUBJ"});
    items.append({"C", "#END"});
    items.append({"D", "#QUAL"});
    // Imports row 2 only, from 2 to 2, with the fields of the type just added.
    DocsImport import(items, DocFixture::diplomaFields(), type, "dd.MM.yyyy");
    QVERIFY(import.run(XlsxDocument(path), 2, 2));
    const int id = DocFixture::ids().value(0);
    const QStringList before = DocFixture::rawRow(id);
    QVERIFY(!before.isEmpty());
    QCOMPARE(DocContent::fromStored(DocFixture::docRow(id)["CONTENT"]).entry("#SUBJ").text(),
             QString("Математика; 5\nФизика; 4"));

    MainWindow w;
    w.show();
    // Waits up to 30 seconds for the window to be shown before rows in docsWidget are searched.
    QVERIFY(QTest::qWaitForWindowExposed(&w, 30000));
    auto *docs = w.findChild<QTableWidget *>("docsWidget");
    // The document is found by the id kept in UserRole and made current, so the edit action opens
    // it.
    for (int row = 0; row < docs->rowCount(); ++row) {
        if (docs->item(row, 0)->data(Qt::UserRole).toInt() == id)
            docs->setCurrentCell(row, 0);
    }
    ModalDriver driver;
    // act clicks Save in the document dialog that the edit action opens.
    driver.act([](QWidget *dialog) { dialog->findChild<QPushButton *>("saveButton")->click(); });
    triggerToolBarAction(&w, "toolBar", "РЕДАКТИРОВАТЬ\nДОКУМЕНТ");
    QVERIFY(driver.waitDone());
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join("\n")));
    // The columns and every imported value stay as stored; fields the sheet
    // did not fill get the dialog's empty values.
    const QStringList after = DocFixture::rawRow(id);
    // The first fourteen raw values are compared as they are. The fifteenth holds CONTENT as text
    // whose part after the first colon is hex, decoded below.
    QCOMPARE(after.mid(0, 14), before.mid(0, 14));
    const DocContent was = DocContent::fromStored(QByteArray::fromHex(before[14].section(':', 1).toLatin1()));
    const DocContent now = DocContent::fromStored(QByteArray::fromHex(after[14].section(':', 1).toLatin1()));
    // #DATE_EX is compared too, though no sheet column fed it.
    for (const char *tag : {"#SUBJ", "#END", "#QUAL", "#DATE_EX"})
        QCOMPARE(now.entry(tag).json(), was.entry(tag).json());
    QCOMPARE(now.entry("#SUBJ").text(), QString("Математика; 5\nФизика; 4"));
}

// A workbook holding a document of the register and a new one: one question
// before anything is stored, then a summary.
void TestImportDlg::documentsInRegister_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QString>("summary");
    QTest::newRow("Да") << "Да" << QStringList{"Иванов", "Новиков"} << "Импортировано документов: 2";
    QTest::newRow("Нет") << "Нет" << QStringList{"Новиков"}
                         << "Импортировано документов: 1\nПропущено строк с документами, уже имеющимися в реестре: 1";
    QTest::newRow("Отмена") << "Отмена" << QStringList() << QString();
    QTest::newRow("Escape") << "Escape" << QStringList() << QString();
}

// The "Бланки" template maps last name, blank series and number. Row 2 repeats the registered
// document's blank and row 3 is new, so 1 of 2 rows matches.
void TestImportDlg::documentsInRegister()
{
    QFETCH(QString, answer);
    QFETCH(QStringList, added);
    QFETCH(QString, summary);
    const QList<ExportFixture::Item> blanks = {{"A", "#LNAME"}, {"B", "#BLANK_SER"}, {"C", "#BLANK_NO"}};
    QVERIFY(ExportFixture::addTemplate("Бланки", blanks, "", 2) > 0);
    const int registered = DocFixture::addDoc(ExportFixture::diploma("Иванов")); // 1158 024117
    QVERIFY(registered > 0);
    const QString path = folder->filePath("imports/повтор.xlsx");
    QVERIFY(writeBook(path, {{"A2", "Иванов"}, {"B2", "1158"}, {"C2", "024117"},
                             {"A3", "Новиков"}, {"B3", "1158"}, {"C3", "024118"}}));

    ExportDlg dialog;
    dialog.show();
    prepareImport(&dialog, "2", "99", 30, path);
    // Row 1 is the template added here; it replaces the "Выпуск" choice prepareImport made.
    dialog.findChild<QTableWidget *>("templatesWidget")->setCurrentCell(1, 0);
    ModalDriver driver;
    driver.act([&](QWidget *box) {
        // Nothing is stored while the question is open.
        QCOMPARE(DocFixture::ids(), QList<int>{registered});
        // Escape closes the question like "Отмена": nothing is imported and no summary follows.
        if (answer == "Escape")
            QTest::keyClick(box, Qt::Key_Escape);
        else
            QVERIFY(ModalDriver::clickButton(box, answer));
    });
    // Only answers that import something lead to a summary box to confirm.
    if (!summary.isEmpty())
        driver.pressButton("OK");
    dialog.findChild<QPushButton *>("importButton")->click();
    QVERIFY(driver.waitDone());
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join("\n")));
    QCOMPARE(driver.seen().size(), summary.isEmpty() ? 1 : 2);
    QCOMPARE(driver.seen().at(0).text,
             QString("В реестре уже есть документы с такими же серией и номером бланка, как в строках книги: 1 из 2.\n"
                     "Импортировать эти строки тоже?\n\n"
                     "Да — импортировать и их\nНет — пропустить эти строки\nОтмена — ничего не импортировать"));
    if (!summary.isEmpty()) {
        QCOMPARE(driver.seen().at(1).title, QString("Импорт данных"));
        QCOMPARE(driver.seen().at(1).text, summary);
    }
    // Cancelled, the dialog stays open for another file.
    QCOMPARE(dialog.result(), int(summary.isEmpty() ? QDialog::Rejected : QDialog::Accepted));
    QCOMPARE(dialog.isVisible(), summary.isEmpty());
    QStringList names;
    // Last names of every document other than the registered one, in ids() order, compared with
    // the expected list.
    for (const int id : DocFixture::ids()) {
        if (id != registered)
            names << DocFixture::docRow(id)["LNAME"].toString();
    }
    QCOMPARE(names, added);
}

// A range stored by another program is shown within the edits' range, and
// the import ends at the sheet's last row.
void TestImportDlg::storedRowRangeShownInEditRange()
{
    QSqlQuery update;
    // Puts every template's stored range beyond what the row edits accept.
    QVERIFY(update.exec("UPDATE export SET FROM_ROW = 2147483646, TO_ROW = 2147483647"));
    const QString path = folder->filePath("imports/выпуск.xlsx");
    QVERIFY(writeBook(path, {{"A2", "Иванов"}, {"A3", "Петров"}}));

    ExportDlg dialog;
    dialog.show();
    dialog.findChild<QTableWidget *>("templatesWidget")->setCurrentCell(0, 0);
    // Both edits show 999, the range's stored bounds brought within the edits' range.
    QCOMPARE(dialog.findChild<QLineEdit *>("fromRow")->text(), QString("999"));
    QCOMPARE(dialog.findChild<QLineEdit *>("toRow")->text(), QString("999"));
    // The sheet ends at row 3, so a range up to 999 stops there and imports two documents.
    prepareImport(&dialog, "2", "999", 30, path);
    ModalDriver driver;
    driver.pressButton("OK"); // the item without a column
    driver.pressButton("OK");
    dialog.findChild<QPushButton *>("importButton")->click();
    QVERIFY(driver.waitDone(60000));
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join("\n")));
    QCOMPARE(driver.last().text, QString("Импортировано документов: 2"));
    QCOMPARE(DocFixture::ids().size(), 2);
}

// Counter cells beyond int: 0 stored, the cells named in one read-error box
// with the item that names no column; a sheet of bad cells asks for one
// click, not one per cell.
void TestImportDlg::counterCellsBeyondIntNamed_data()
{
    // cells is the sheet, box the expected read-error text, scores the #SCORE of each imported
    // document in row order.
    QTest::addColumn<QJsonObject>("cells");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QList<int>>("scores");
    // F2 and F3 hold values above int's range and store 0, while row 4's 4 is kept; the box names
    // the column-less item first, then the bad cells.
    QTest::newRow("three rows") << QJsonObject{{"A2", "Иванов"}, {"F2", 3000000000LL}, {"A3", "Петров"},
                                               {"F3", 2147483648LL}, {"A4", "Сидоров"}, {"F4", 4}}
                                << "Ошибка чтения: ячейки колонка excel2, F2, F3" + storedAsRead << QList<int>{0, 0, 4};
    QJsonObject many;
    QStringList named{"колонка excel2"};
    // Worked count: rows 2–26 make 25 bad F cells, 26 names with "колонка excel2". That name and
    // F2 to F20 make the 20 shown, and F21–F26 appear as "и ещё 6".
    for (int row = 2; row <= 26; ++row) {
        many[QString("A%1").arg(row)] = "Иванов";
        many[QString("F%1").arg(row)] = 3000000000LL;
        if (row <= 20)
            named << QString("F%1").arg(row);
    }
    QTest::newRow("25 rows") << many << "Ошибка чтения: ячейки " + named.join(", ") + " и ещё 6" + storedAsRead
                             << QVector<int>(25, 0).toList();
}

// The two presses answer the read-error box, then the summary, which counts every row because bad
// cells do not drop a row.
void TestImportDlg::counterCellsBeyondIntNamed()
{
    QFETCH(QJsonObject, cells);
    QFETCH(QString, box);
    QFETCH(QList<int>, scores);
    const QString path = folder->filePath("imports/выпуск.xlsx");
    QVERIFY(writeBook(path, cells));
    ExportDlg dialog;
    dialog.show();
    prepareImport(&dialog, "2", "99", 30, path);
    ModalDriver driver;
    driver.pressButton("OK");
    driver.pressButton("OK");
    dialog.findChild<QPushButton *>("importButton")->click();
    QVERIFY(driver.waitDone());
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join("\n")));
    QCOMPARE(driver.seen().size(), 2);
    QCOMPARE(driver.seen().at(0).title, QString("Внимание!"));
    QCOMPARE(driver.seen().at(0).text, box);
    QCOMPARE(driver.seen().at(1).text, QString("Импортировано документов: %1").arg(scores.size()));
    QList<int> stored;
    for (const int id : DocFixture::ids())
        stored << DocContent::fromStored(DocFixture::docRow(id)["CONTENT"]).entry("#SCORE").value().toInt(-1);
    QCOMPARE(stored, scores);
}

QTEST_MAIN(TestImportDlg)
#include "tst_importdlg.moc"
