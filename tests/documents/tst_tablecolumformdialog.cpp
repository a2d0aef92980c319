/*
 * Data-driven test of the column properties dialog. Each row gives a column definition as JSON and
 * says whether the lists table is dropped. It also gives what the width spin box and list combo
 * must show, which edits to make and whether to press ОК or Отмена. The result is then compared
 * with the dialog's column(). Each run seeds three value lists, so the rows expect "Первый",
 * "Второй" and "Третий" at list IDs 1, 2 and 3. A ModalDriver answers the error box that a failed
 * list load shows while the dialog is being built.
 */
#include "gui/documents/tablecolumformdialog.h"
#include "modaldriver.h"
#include "testprogramfolder.h"

#include <QComboBox>
#include <QJsonDocument>
#include <QSpinBox>
#include <QSqlQuery>
#include <QtTest>

class TestTableColumFormDialog : public QObject
{
    Q_OBJECT

private slots:
    void columnProperties_data();
    void columnProperties();
};

void TestTableColumFormDialog::columnProperties_data()
{
    QTest::addColumn<QByteArray>("column");
    QTest::addColumn<bool>("listsFail");
    QTest::addColumn<int>("shownWidth");
    QTest::addColumn<QString>("shownList");
    QTest::addColumn<int>("setWidth");     // -2: leave as shown
    QTest::addColumn<QString>("chooseList"); // empty: leave as shown
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QByteArray>("expected");

    // Accepting adds "edtColumnW" as "-1" even when the input lacks it, because the spin box value
    // is always written back as a string.
    QTest::newRow("defaults") << QByteArray("{\"name\":\"c\",\"typeID\":\"0\"}") << false << -1 << "Нет" << -2 << ""
                              << true << QByteArray("{\"name\":\"c\",\"typeID\":\"0\",\"edtColumnW\":\"-1\"}");
    // The spin box shows values outside its range at the nearest limit: 900 becomes 500 and -7
    // becomes -1, and the limited value is what ОК saves.
    QTest::newRow("width clamped to 500") << QByteArray("{\"edtColumnW\":\"900\"}") << false << 500 << "Нет" << -2 << ""
                                          << true << QByteArray("{\"edtColumnW\":\"500\"}");
    QTest::newRow("width below -1 clamped") << QByteArray("{\"edtColumnW\":\"-7\"}") << false << -1 << "Нет" << -2 << ""
                                            << true << QByteArray("{\"edtColumnW\":\"-1\"}");
    // A width string that is not a decimal shows 0. A JSON number is not read at all: 120 shows -1
    // and is saved as the string "120" only because the row sets it.
    QTest::newRow("width not decimal shows 0") << QByteArray("{\"edtColumnW\":\"wide\"}") << false << 0 << "Нет" << -2
                                               << "" << true << QByteArray("{\"edtColumnW\":\"0\"}");
    QTest::newRow("width as number shows -1") << QByteArray("{\"edtColumnW\":120}") << false << -1 << "Нет" << 120 << ""
                                              << true << QByteArray("{\"edtColumnW\":\"120\"}");
    QTest::newRow("list by string ID") << QByteArray("{\"typeID\":\"1\",\"listID\":\"3\"}") << false << -1 << "Третий"
                                       << -2 << "" << true
                                       << QByteArray("{\"typeID\":\"1\",\"listID\":\"3\",\"edtColumnW\":\"-1\"}");
    // A numeric listID still selects its list, and ОК writes it back as the string "2".
    QTest::newRow("list by number ID") << QByteArray("{\"typeID\":\"1\",\"listID\":2}") << false << -1 << "Второй"
                                       << -2 << "" << true
                                       << QByteArray("{\"typeID\":\"1\",\"listID\":\"2\",\"edtColumnW\":\"-1\"}");
    // An ID with no matching list shows "Нет". Accepting then drops "listID" and keeps unrelated
    // keys such as "x".
    QTest::newRow("unknown list shows Нет and ОК removes it")
            << QByteArray("{\"listID\":\"99\",\"x\":true}") << false << -1 << "Нет" << -2 << "" << true
            << QByteArray("{\"x\":true,\"edtColumnW\":\"-1\"}");
    // Отмена returns the input object untouched, even after the width and list were changed.
    QTest::newRow("unknown list kept on Отмена") << QByteArray("{\"listID\":\"99\"}") << false << -1 << "Нет" << 300
                                                << "Первый" << false << QByteArray("{\"listID\":\"99\"}");
    // A list can be chosen on a column of type "0"; ОК adds it as "listID" "1".
    QTest::newRow("list chosen on a String column")
            << QByteArray("{\"typeID\":\"0\"}") << false << -1 << "Нет" << 40 << "Первый" << true
            << QByteArray("{\"typeID\":\"0\",\"edtColumnW\":\"40\",\"listID\":\"1\"}");
    QTest::newRow("Нет removes the list") << QByteArray("{\"listID\":\"1\",\"edtColumnW\":\"50\"}") << false << 50
                                          << "Первый" << -2 << "Нет" << true << QByteArray("{\"edtColumnW\":\"50\"}");
    // When the lists fail to load, only "Нет" is offered, yet ОК keeps the stored "listID" and
    // still saves the new width.
    QTest::newRow("lists not loaded keep listID")
            << QByteArray("{\"listID\":\"2\",\"edtColumnW\":\"50\"}") << true << 50 << "Нет" << 60 << "" << true
            << QByteArray("{\"listID\":\"2\",\"edtColumnW\":\"60\"}");
}

void TestTableColumFormDialog::columnProperties()
{
    QFETCH(QByteArray, column);
    QFETCH(bool, listsFail);
    QFETCH(int, setWidth);
    QFETCH(QString, chooseList);
    QFETCH(bool, accept);
    QFETCH(QByteArray, expected);

    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    QSqlQuery q;
    // The insert order fixes the list IDs that the data rows rely on.
    for (const char *name : {"Первый", "Второй", "Третий"}) {
        q.prepare("INSERT INTO lists (LIST_NAME, LIST_ITEMS) VALUES (:n, '{\"items\":[]}')");
        q.bindValue(":n", QString::fromUtf8(name));
        QVERIFY(q.exec());
    }
    if (listsFail)
        QVERIFY(q.exec("DROP TABLE lists"));

    ModalDriver driver;
    // The OK press is queued before the dialog is built, because the SQL error box opens inside
    // the constructor. waitDone then confirms the box was handled.
    if (listsFail)
        driver.pressButton("OK");
    TableColumFormDialog dlg(QJsonDocument::fromJson(column).object());
    QVERIFY(driver.waitDone());
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join("; ")));
    if (listsFail) {
        QCOMPARE(driver.last().title, QString("Ошибка"));
        QVERIFY2(driver.last().text.startsWith("Ошибка SQL (lists): ") && driver.last().text.size() > 20,
                 qPrintable(driver.last().text));
    }

    auto *width = dlg.findChild<QSpinBox *>("spinBoxWidthInEditor");
    auto *lists = dlg.findChild<QComboBox *>("comboBoxList");
    QVERIFY(width && lists);
    // Four entries are "Нет" plus the three seeded lists; after a failed load only "Нет" is left.
    QCOMPARE(lists->count(), listsFail ? 1 : 4);
    QTEST(width->value(), "shownWidth");
    QTEST(lists->currentText(), "shownList");

    if (setWidth != -2)
        width->setValue(setWidth);
    if (!chooseList.isEmpty())
        lists->setCurrentIndex(lists->findText(chooseList));

    // The click is queued before exec, because exec blocks until the dialog closes.
    driver.act([accept](QWidget *w) { ModalDriver::clickButton(w, accept ? "ОК" : "Отмена"); });
    QCOMPARE(dlg.exec(), accept ? int(QDialog::Accepted) : int(QDialog::Rejected));
    // Only an accepted dialog changes column(); a rejected one must give back exactly the parsed
    // input.
    if (accept)
        QCOMPARE(dlg.column(), QJsonDocument::fromJson(expected).object());
    else
        QCOMPARE(dlg.column(), QJsonDocument::fromJson(column).object());
}

QTEST_MAIN(TestTableColumFormDialog)
#include "tst_tablecolumformdialog.moc"
