/*
 * Checks that closing the type manager opened by the ФОРМЫ toolbar action rebuilds the global
 * docTypeNames, the register's type filter and the new-document type list from the forms table,
 * with either ОК or Отмена. Each test fills the forms table in a fresh program folder and opens
 * the main window. It then queues ModalDriver handlers in the order the dialogs open (the manager,
 * its "Да" confirmation, then its name dialog), triggers the action and waits for the driver. The
 * filter tests also check that the chosen filter entry follows its forms ID rather than its row,
 * and that the register and filterValues drop a chosen type once it is deleted.
 */
#include "core/base/globals.h"
#include "gui/app/mainwindow.h"
#include "child.h"
#include "gui/documents/newdocdlg.h"
#include "modaldriver.h"
#include "testprogramfolder.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QSqlQuery>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

namespace {

QAction *formsAction(MainWindow &w)
{
    return toolBarAction(&w, "toolBarTop", "ФОРМЫ");
}

// Collects item texts in index order, so a whole combo can be compared with one QStringList; an
// empty combo gives an empty list.
QStringList comboTexts(QComboBox *combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

} // namespace

// The document type names follow the manager however it is closed.
class TestShowForms : public QObject
{
    Q_OBJECT

private slots:
    void typeNamesRebuiltOnClose_data();
    void typeNamesRebuiltOnClose();
    void filterChoiceAfterClose_data();
    void filterChoiceAfterClose();
    void registerRefilteredWhenFilteredTypeDeleted();
};

void TestShowForms::typeNamesRebuiltOnClose_data()
{
    // Each row runs the test once, closing the manager with the button of that name.
    QTest::addColumn<QString>("closeWith");
    QTest::newRow("Отмена") << "Отмена";
    QTest::newRow("ОК") << "ОК";
}

void TestShowForms::typeNamesRebuiltOnClose()
{
    QFETCH(QString, closeWith);
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    // Rows get automatic IDs, and Диплом is inserted first, so it is row 0 in the manager, the row
    // deleted below.
    QSqlQuery q;
    QVERIFY(q.exec("INSERT INTO forms (FORM_NAME, FORM_FULLNAME, FIELDS) VALUES "
                   "('Диплом', 'Диплом о СПО', '{}'), ('Справка', 'Справка об обучении', '{}')"));

    MainWindow w;
    w.show();
    // docTypeNames is already filled when the window is built, before the manager changes
    // anything.
    QCOMPARE(docTypeNames.values(), QStringList({"Диплом", "Справка"}));
    QAction *action = formsAction(w);
    QVERIFY(action);

    // Delete the first type, add another, then close.
    ModalDriver driver;
    // Captures closeWith by value; the handler deletes row 0, adds a type, and only then closes
    // with the row's button.
    driver.act([&driver, closeWith](QWidget *dlg) {
        QCOMPARE(dlg->windowTitle(), QString("Формы и списки"));
        QCOMPARE(dlg->parentWidget() != nullptr, true);
        auto *forms = dlg->findChild<QTableWidget *>("formsWidget");
        forms->setCurrentCell(0, 0);
        dlg->findChild<QToolButton *>("delFrmBtn")->click(); // answered "Да" below
        dlg->findChild<QToolButton *>("addFrmBtn")->click(); // the name dialog below
        // Two rows: the two inserted types, minus Диплом, plus Свидетельство.
        QCOMPARE(forms->rowCount(), 2);
        ModalDriver::clickButton(dlg, closeWith);
    });
    // Queued in the order the dialogs open: first the confirmation from delFrmBtn, then the name
    // dialog from addFrmBtn.
    driver.pressButton("Да");
    driver.act([](QWidget *edit) {
        edit->findChild<QLineEdit *>("typeEdit")->setText("Свидетельство");
        ModalDriver::clickButton(edit, "ОК");
    });
    action->trigger();
    QVERIFY(driver.waitDone());
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join("; ")));

    // The same result is expected after Отмена, so the deletion and the addition stand however the
    // manager is closed.
    QCOMPARE(docTypeNames.values(), QStringList({"Справка", "Свидетельство"}));
    auto *filter = w.findChild<QComboBox *>("filterTypeCmb");
    QVERIFY(filter);
    QCOMPARE(comboTexts(filter), QStringList({"Справка", "Свидетельство"}));

    // A new document can no longer be of the deleted type.
    NewDocDlg newDoc(&w);
    auto *types = newDoc.findChild<QComboBox *>("docTypeCmb");
    QVERIFY(types);
    QCOMPARE(comboTexts(types), QStringList({"Справка", "Свидетельство"}));
}

void TestShowForms::filterChoiceAfterClose_data()
{
    QTest::addColumn<QString>("closeWith");
    QTest::addColumn<QString>("chosen");  // empty: no type chosen
    QTest::addColumn<QString>("deleted"); // empty: nothing deleted
    QTest::addColumn<QString>("expected"); // empty: no type chosen
    // Both buttons keep the choice by forms ID: the register was filtered by it.
    for (const char *closeWith : {"Отмена", "ОК"}) {
        QTest::addRow("%s keeps no choice", closeWith) << closeWith << "" << "" << "";
        QTest::addRow("%s keeps no choice after a deletion", closeWith) << closeWith << "" << "Диплом" << "";
        QTest::addRow("%s keeps the chosen type", closeWith) << closeWith << "Справка" << "" << "Справка";
        QTest::addRow("%s keeps the last type", closeWith) << closeWith << "Свидетельство" << "" << "Свидетельство";
        // Диплом sits before Справка, so Справка's index drops from 1 to 0; the choice survives
        // only if it is kept by ID 7 rather than by row.
        QTest::addRow("%s keeps it when a row before it went", closeWith)
            << closeWith << "Справка" << "Диплом" << "Справка";
        // Deleting the chosen type leaves the filter with no current entry, index -1.
        QTest::addRow("%s: deleted choice becomes none", closeWith) << closeWith << "Справка" << "Справка" << "";
    }
}

// The type filter after the manager closes, and what the next ПРИМЕНИТЬ filters by.
void TestShowForms::filterChoiceAfterClose()
{
    QFETCH(QString, closeWith);
    QFETCH(QString, chosen);
    QFETCH(QString, deleted);
    QFETCH(QString, expected);
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    QVERIFY(TestProgramFolder::execScript(
        "INSERT INTO forms (ID, FORM_NAME, FORM_FULLNAME, FIELDS) VALUES "
        "(3, 'Диплом', '', '{}'), (7, 'Справка', '', '{}'), (9, 'Свидетельство', '', '{}')"));

    MainWindow w;
    w.show();
    auto *filter = w.findChild<QComboBox *>("filterTypeCmb");
    QVERIFY(filter);
    // The filter starts with no type chosen.
    QCOMPARE(filter->currentIndex(), -1);
    // No item has empty text, so findText("") gives -1 and an empty chosen keeps the filter at no
    // choice.
    filter->setCurrentIndex(filter->findText(chosen));
    QCOMPARE(filter->currentText(), chosen);

    ModalDriver driver;
    driver.act([&](QWidget *dlg) {
        if (!deleted.isEmpty()) {
            auto *forms = dlg->findChild<QTableWidget *>("formsWidget");
            // Finding the row by exact name keeps the case independent of the row order in the
            // manager.
            const auto found = forms->findItems(deleted, Qt::MatchExactly);
            QCOMPARE(found.size(), 1);
            forms->setCurrentCell(found.first()->row(), 0);
            dlg->findChild<QToolButton *>("delFrmBtn")->click(); // answered "Да" below
        }
        ModalDriver::clickButton(dlg, closeWith);
    });
    // The confirmation is queued only when a deletion will ask for it.
    if (!deleted.isEmpty())
        driver.pressButton("Да");
    formsAction(w)->trigger();
    QVERIFY(driver.waitDone());
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join("; ")));

    // Three types, or two after a deletion.
    QCOMPARE(filter->count(), deleted.isEmpty() ? 3 : 2);
    QCOMPARE(filter->currentText(), expected);
    // The index is -1 exactly when no type is expected.
    QCOMPARE(filter->currentIndex() >= 0, !expected.isEmpty());

    // IDs as inserted above; the next ПРИМЕНИТЬ must filter by the chosen type's ID, e.g. 7 for
    // Справка.
    const QMap<QString, int> ids{{"Диплом", 3}, {"Справка", 7}, {"Свидетельство", 9}};
    w.findChild<QToolButton *>("filterApplyBtn")->click();
    // No choice gives no filter value at all, not an empty one.
    QCOMPARE(w.filterValues(), expected.isEmpty() ? QVariantList() : QVariantList{ids.value(expected)});
}

// The register was filtered by the type that the manager deleted: it follows
// the filter bar, which now chooses no type, at once.
void TestShowForms::registerRefilteredWhenFilteredTypeDeleted()
{
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    QVERIFY(TestProgramFolder::execScript(
        "INSERT INTO forms (ID, FORM_NAME, FORM_FULLNAME, FIELDS) VALUES (3, 'Диплом', '', '{}'), (7, 'Справка', '', '{}');"
        "INSERT INTO docs (LNAME, DOC_TYPE, ISSUE_DATE, TEMPLATE, CONTENT) VALUES "
        "('Алексеев', 3, '2025-06-30', 0, '{}'), ('Борисов', 7, '2025-06-30', 0, '{}'), "
        "('Васильев', 7, '2025-06-30', 0, '{}')"));
    MainWindow w;
    w.show();
    auto *filter = w.findChild<QComboBox *>("filterTypeCmb");
    auto *table = w.findChild<QTableWidget *>("docsWidget");
    // Filtered to Диплом (ID 3), only Алексеев's document matches, giving one row.
    filter->setCurrentIndex(filter->findText("Диплом"));
    QTest::mouseClick(w.findChild<QToolButton *>("filterApplyBtn"), Qt::LeftButton);
    QCOMPARE(table->rowCount(), 1);

    ModalDriver driver;
    // Deletes the filtered type Диплом and closes with ОК; the confirmation is answered by the
    // pressButton queued next.
    driver.act([](QWidget *dlg) {
        auto *forms = dlg->findChild<QTableWidget *>("formsWidget");
        forms->setCurrentCell(forms->findItems("Диплом", Qt::MatchExactly).first()->row(), 0);
        dlg->findChild<QToolButton *>("delFrmBtn")->click(); // answered "Да" below
        ModalDriver::clickButton(dlg, "ОК");
    });
    driver.pressButton("Да");
    formsAction(w)->trigger();
    QVERIFY(driver.waitDone());
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join("; ")));

    // With no type chosen, the register shows all three documents without another ПРИМЕНИТЬ, and
    // filterValues is empty.
    QCOMPARE(filter->currentIndex(), -1);
    QCOMPARE(table->rowCount(), 3);
    QCOMPARE(w.filterValues(), QVariantList());
}

QTEST_MAIN(TestShowForms)
#include "tst_showforms.moc"
