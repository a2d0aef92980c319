/*
 * Checks that the group filter on the document register reaches the export command, and that each
 * way of refilling the register with every document drops the filter. exportNames drives the modal
 * export dialog through ModalDriver, then reads the exported workbook back through ExportFixture.
 * Each test gets a fresh program folder from init. That folder holds one template and three
 * documents, two of which share a group. cleanup deletes the folder.
 */
#include "gui/widgets/filedialog.h"
#include "gui/app/mainwindow.h"
#include "child.h"
#include "exportfixture.h"
#include "modaldriver.h"
#include "testprogramfolder.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

namespace {

void triggerTop(MainWindow &w, const QString &text)
{
    triggerToolBarAction(&w, "toolBarTop", text);
}

void applyGroupFilter(MainWindow &w, const QString &group)
{
    w.findChild<QLineEdit *>("filterGroupEdit")->setText(group);
    QTest::mouseClick(w.findChild<QToolButton *>("filterApplyBtn"), Qt::LeftButton);
}

// Exports through the toolbar command into path; the last names of the
// exported rows, in order.
QStringList exportNames(MainWindow &w, const QString &path, ModalDriver &driver)
{
    // The dialog steps are queued before the toolbar command is triggered, and waitDone reports
    // whether the driver got through them.
    driver.act([path](QWidget *dialog) {
        dialog->findChild<QTableWidget *>("templatesWidget")->setCurrentCell(0, 0);
        // The next save dialog returns this path, so no file dialog needs to be answered by hand.
        fileDialog()->setNextFileName(path);
        dialog->findChild<QPushButton *>("exportButton")->click();
    });
    driver.pressButton("OK");
    triggerTop(w, "ЭКСПОРТ\nИМПОРТ");
    // On timeout the result is a single entry that no expected list contains, so the caller's
    // QCOMPARE fails and shows the cause.
    if (!driver.waitDone())
        return {"driver timed out"};
    const QJsonObject book = ExportFixture::dump(path);
    QStringList names;
    // Names are read from column A starting at row 2 and stop at the first empty cell. With two
    // exported rows, A2 and A3 are read and the empty A4 ends the loop.
    for (int row = 2; !ExportFixture::text(book, QString("A%1").arg(row)).isEmpty(); ++row)
        names << ExportFixture::text(book, QString("A%1").arg(row));
    return names;
}

} // namespace

class TestExportCommand : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void filterReachesExport();
    void refillWithAllClearsFilter_data();
    void refillWithAllClearsFilter();

private:
    TestProgramFolder *folder = nullptr;
};

void TestExportCommand::init()
{
    fileDialog()->clear();
    folder = new TestProgramFolder;
    QVERIFY(folder->isValid());
    QVERIFY(ExportFixture::addTypes());
    // Column A gets the last name and column B the group, which is the layout exportNames reads
    // back.
    ExportFixture::addTemplate("Выпуск", {{"A", "#LNAME"}, {"B", "#DOC_GROUP"}}, "", 2);
    // Two of the three documents share group ТМ-21, so filtering by it shows 2 rows and clearing
    // it shows 3.
    QVERIFY(DocFixture::addDoc(ExportFixture::diploma("Иванов", "ТМ-21")) > 0);
    QVERIFY(DocFixture::addDoc(ExportFixture::diploma("Петров", "ЭС-22")) > 0);
    QVERIFY(DocFixture::addDoc(ExportFixture::diploma("Сидоров", "ТМ-21")) > 0);
}

void TestExportCommand::cleanup()
{
    delete folder;
    folder = nullptr;
}

void TestExportCommand::filterReachesExport()
{
    MainWindow w;
    w.show();
    auto *docs = w.findChild<QTableWidget *>("docsWidget");
    QVERIFY(w.filterQuery().isEmpty());

    applyGroupFilter(w, "ТМ-21");
    QCOMPARE(docs->rowCount(), 2);
    QCOMPARE(w.filterQuery(), QString("SELECT * FROM docs WHERE docs.TEMPLATE = 0 AND docs.DOC_GROUP LIKE ?;"));
    // The group is wrapped in % so that LIKE matches it anywhere in the field.
    QCOMPARE(w.filterValues(), QVariantList{"%ТМ-21%"});

    ModalDriver driver;
    QCOMPARE(exportNames(w, folder->filePath("exports/group.xlsx"), driver), (QStringList{"Иванов", "Сидоров"}));
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join('\n')));
    // The register lists every document again, and so does the next export.
    QCOMPARE(docs->rowCount(), 3);
    QVERIFY(w.filterQuery().isEmpty());
    QVERIFY(w.filterValues().isEmpty());
    QCOMPARE(exportNames(w, folder->filePath("exports/all.xlsx"), driver),
             (QStringList{"Иванов", "Петров", "Сидоров"}));
    QVERIFY(driver.errors().isEmpty());
}

void TestExportCommand::refillWithAllClearsFilter_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("reset") << "reset";
    QTest::newRow("deletion") << "delete";
    QTest::newRow("export dialog closed") << "close";
}

void TestExportCommand::refillWithAllClearsFilter()
{
    QFETCH(QString, how);
    MainWindow w;
    w.show();
    auto *docs = w.findChild<QTableWidget *>("docsWidget");
    applyGroupFilter(w, "ТМ-21");
    QCOMPARE(docs->rowCount(), 2);
    QVERIFY(!w.filterQuery().isEmpty());

    ModalDriver driver;
    QStringList expected = {"Иванов", "Петров", "Сидоров"};
    // Each data row refills the register in a different way; every one must end with an empty
    // filter.
    if (how == "reset") {
        QTest::mouseClick(w.findChild<QToolButton *>("filterResetBtn"), Qt::LeftButton);
    } else if (how == "delete") {
        docs->setCurrentCell(0, 0);
        // The deleted document is the first row, and its last name is the first word of that cell,
        // so only that name leaves the expected export.
        expected.removeAll(docs->item(0, 0)->text().section(' ', 0, 0));
        // The confirmation answer is queued before the delete command, which asks for it.
        driver.pressButton("Да");
        triggerToolBarAction(&w, "toolBar", "УДАЛИТЬ ДОКУМЕНТ");
    } else {
        driver.pressButton("Выход");
        triggerTop(w, "ЭКСПОРТ\nИМПОРТ");
    }
    QVERIFY(driver.waitDone());
    QVERIFY(driver.errors().isEmpty());
    // A deletion leaves 2 of the 3 documents; the other paths show all 3.
    QCOMPARE(docs->rowCount(), how == "delete" ? 2 : 3);
    QVERIFY(w.filterQuery().isEmpty());
    QVERIFY(w.filterValues().isEmpty());
    QCOMPARE(exportNames(w, folder->filePath("exports/after.xlsx"), driver), expected);
}

QTEST_MAIN(TestExportCommand)
#include "tst_exportcommand.moc"
