/*
 * Tests FieldEditDlg, the dialog that edits one field definition held as a JSON object: setField
 * loads a definition, and field() returns what would be saved. The type combo switches the pages
 * of a stacked widget for list, date and table settings. Each test gets a TestProgramFolder with
 * two rows in lists, which the list combo offers. A ModalDriver, set up before exec, presses
 * buttons by their text in the modal windows that exec opens, and afterwards reports the windows
 * it saw and any errors. The wheel test relies on WheelGuard being installed once for the whole
 * test case.
 */
#include "gui/widgets/wheelguard.h"
#include "gui/documents/fieldeditdlg.h"
#include "modaldriver.h"
#include "testprogramfolder.h"
#include "wheel.h"

#include <QComboBox>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTableWidget>
#include <QtTest>

class TestFieldEditDlg : public QObject
{
    Q_OBJECT

private slots:
    // Installed once before any test, so every combo box the dialogs create is covered.
    void initTestCase() { WheelGuard::install(); }
    void init();
    void cleanup();
    void savedDefinition_data();
    void savedDefinition();
    void typePages();
    void typeTakesWheelOnlyWithFocus();
    void columnRows();
    void okBeforeCancel();

private:
    // Raw pointer, created in init and deleted in cleanup, so each test gets its own folder.
    TestProgramFolder *folder = nullptr;
};

void TestFieldEditDlg::init()
{
    folder = new TestProgramFolder;
    QVERIFY(folder->isValid());
    QSqlQuery q;
    // Two lists are inserted, so the list combo has two entries. A stored list id of 2 is kept on
    // save, while 99 resolves to no list.
    QVERIFY(q.exec("INSERT INTO lists (LIST_NAME, LIST_ITEMS) VALUES ('Первый', '{}'), ('Второй', '{}')"));
}

void TestFieldEditDlg::cleanup()
{
    delete folder;
    folder = nullptr;
}

void TestFieldEditDlg::savedDefinition_data()
{
    QTest::addColumn<QByteArray>("def");      // empty: a new field
    QTest::addColumn<QString>("tag");         // null: leave as loaded
    QTest::addColumn<int>("chooseType");      // -2: leave as loaded
    QTest::addColumn<QString>("shownFormat"); // null: not checked
    QTest::addColumn<QString>("setFormat");   // null: left as shown
    QTest::addColumn<bool>("warning");
    QTest::addColumn<QByteArray>("expected");

    // A new field gets its tag upper-cased, an empty name and type 0.
    QTest::newRow("new field with #fio") << QByteArray() << "#fio" << -2 << QString() << QString() << false
                                         << QByteArray("{\"tag\":\"#FIO\",\"name\":\"\",\"type\":0}");
    // The warning keeps the editor open; the tag is then mended to "#" + tag.
    QTest::newRow("tag without # warns") << QByteArray() << "fio" << -2 << QString() << QString() << true
                                         << QByteArray("{\"tag\":\"#FIO\",\"name\":\"\",\"type\":0}");
    // The empty tag warns, and after the mend it becomes "#" + "", so "#" is saved with the chosen
    // type 2.
    QTest::newRow("empty tag warns") << QByteArray() << "" << 2 << QString() << QString() << true
                                     << QByteArray("{\"tag\":\"#\",\"name\":\"\",\"type\":2}");
    // A tag copied from a spreadsheet cell brings a tab and a line break.
    QTest::newRow("tag with line breaks") << QByteArray() << "\t#fio\r\n" << -2 << QString() << QString() << false
                                          << QByteArray("{\"tag\":\"#FIO\",\"name\":\"\",\"type\":0}");
    QTest::newRow("Cyrillic tag upper-cased") << QByteArray() << "#фио" << -2 << QString() << QString() << false
                                              << QByteArray("{\"tag\":\"#ФИО\",\"name\":\"\",\"type\":0}");
    // Choosing type 3 (Date) on a new field shows the default format "dd.MM.yyyy", and that format
    // is saved.
    QTest::newRow("new Date field") << QByteArray() << "#D" << 3 << "dd.MM.yyyy" << QString() << false
                                    << QByteArray("{\"tag\":\"#D\",\"name\":\"\",\"type\":3,\"format\":\"dd.MM.yyyy\"}");
    QTest::newRow("stored Date without format gets the default")
            << QByteArray("{\"tag\":\"#D\",\"name\":\"d\",\"type\":3}") << QString() << -2 << "dd.MM.yyyy" << QString() << false
            << QByteArray("{\"tag\":\"#D\",\"name\":\"d\",\"type\":3,\"format\":\"dd.MM.yyyy\"}");
    QTest::newRow("stored Date format kept")
            << QByteArray("{\"tag\":\"#D\",\"name\":\"d\",\"type\":3,\"format\":\"dd-MM-yyyy\"}") << QString() << -2
            << "dd-MM-yyyy" << QString() << false
            << QByteArray("{\"tag\":\"#D\",\"name\":\"d\",\"type\":3,\"format\":\"dd-MM-yyyy\"}");
    // The stored format "yyyy" is shown, then cleared by the test. An empty format is saved as the
    // default.
    QTest::newRow("format cleared gets the default")
            << QByteArray("{\"tag\":\"#D\",\"name\":\"d\",\"type\":3,\"format\":\"yyyy\"}") << QString() << -2
            << "yyyy" << "" << false << QByteArray("{\"tag\":\"#D\",\"name\":\"d\",\"type\":3,\"format\":\"dd.MM.yyyy\"}");
    // Type code 9 is not among the six offered. Left untouched, the definition comes back exactly
    // as loaded, including the extra key "own".
    QTest::newRow("unknown type code kept")
            << QByteArray("{\"tag\":\"#Q\",\"name\":\"q\",\"type\":9,\"own\":1}") << QString() << -2 << QString() << QString() << false
            << QByteArray("{\"tag\":\"#Q\",\"name\":\"q\",\"type\":9,\"own\":1}");
    QTest::newRow("unknown type code replaced when chosen")
            << QByteArray("{\"tag\":\"#Q\",\"name\":\"q\",\"type\":9}") << QString() << 5 << QString() << QString() << false
            << QByteArray("{\"tag\":\"#Q\",\"name\":\"q\",\"type\":5}");
    // Switching from List (1) to Date (3) keeps the "list" key and adds the default format.
    QTest::newRow("List to Date keeps list")
            << QByteArray("{\"tag\":\"#L\",\"name\":\"l\",\"type\":1,\"list\":2}") << QString() << 3 << "dd.MM.yyyy"
            << QString() << false << QByteArray("{\"tag\":\"#L\",\"name\":\"l\",\"type\":3,\"list\":2,\"format\":\"dd.MM.yyyy\"}");
    QTest::newRow("List keeps its list") << QByteArray("{\"tag\":\"#L\",\"name\":\"l\",\"type\":1,\"list\":2}") << QString()
                                         << -2 << QString() << QString() << false
                                         << QByteArray("{\"tag\":\"#L\",\"name\":\"l\",\"type\":1,\"list\":2}");
    // List id 99 matches neither inserted list, so it is saved as 0.
    QTest::newRow("deleted list saved as 0")
            << QByteArray("{\"tag\":\"#L\",\"name\":\"l\",\"type\":1,\"list\":99}") << QString() << -2 << QString()
            << QString() << false << QByteArray("{\"tag\":\"#L\",\"name\":\"l\",\"type\":1,\"list\":0}");
    // A column typeID of "4" is not offered inside a table and becomes "0", while its other keys
    // stay. The numeric typeID 3 also becomes "0", and every saved typeID is a string.
    QTest::newRow("columns: unknown typeID becomes String, other keys kept")
            << QByteArray("{\"tag\":\"#T\",\"name\":\"t\",\"type\":4,\"content\":["
                          "{\"name\":\"a\",\"typeID\":\"4\",\"edtColumnW\":\"30\",\"listID\":\"1\"},"
                          "{\"name\":\"b\",\"typeID\":\"1\"},{\"name\":\"c\",\"typeID\":3}]}")
            << QString() << -2 << QString() << QString() << false
            << QByteArray("{\"tag\":\"#T\",\"name\":\"t\",\"type\":4,\"content\":["
                          "{\"name\":\"a\",\"typeID\":\"0\",\"edtColumnW\":\"30\",\"listID\":\"1\"},"
                          "{\"name\":\"b\",\"typeID\":\"1\"},{\"name\":\"c\",\"typeID\":\"0\"}]}");
}

void TestFieldEditDlg::savedDefinition()
{
    QFETCH(QByteArray, def);
    QFETCH(QString, tag);
    QFETCH(int, chooseType);
    QFETCH(QString, shownFormat);
    QFETCH(QString, setFormat);
    QFETCH(bool, warning);
    QFETCH(QByteArray, expected);

    ModalDriver driver;
    FieldEditDlg dlg;
    // An empty def means a new field, so setField is skipped and the dialog's defaults are used.
    if (!def.isEmpty())
        dlg.setField(QJsonDocument::fromJson(def).object());
    auto *typeCombo = dlg.findChild<QComboBox *>("typeCombo");
    QVERIFY(typeCombo);
    // Six types are offered. The index chosen below is the type code saved, as the expected JSON
    // shows.
    QCOMPARE(typeCombo->count(), 6);
    if (!tag.isNull())
        dlg.findChild<QLineEdit *>("tagEdit")->setText(tag);
    if (chooseType != -2)
        typeCombo->setCurrentIndex(chooseType);
    auto *formatEdit = dlg.findChild<QLineEdit *>("formatEdit");
    if (!shownFormat.isNull())
        QCOMPARE(formatEdit->text(), shownFormat);
    if (!setFormat.isNull())
        formatEdit->setText(setFormat);

    bool openAfterWarning = false;
    QString fieldAfterWarning;
    // The first ОК click inside act opens the warning, which the press queued below answers. The
    // dialog must still be open with the tag unchanged. The test then prefixes "#" and clicks ОК
    // again, which accepts the dialog.
    if (warning) {
        driver.act([&](QWidget *w) {
            auto *tagEdit = w->findChild<QLineEdit *>("tagEdit");
            ModalDriver::clickButton(w, "ОК"); // the warning is answered inside
            openAfterWarning = w->isVisible();
            fieldAfterWarning = tagEdit->text();
            tagEdit->setText("#" + tagEdit->text());
            ModalDriver::clickButton(w, "ОК");
        });
        driver.pressButton("OK");
    } else {
        driver.pressButton("ОК");
    }
    QCOMPARE(dlg.exec(), int(QDialog::Accepted));
    QVERIFY(driver.waitDone());
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join("; ")));
    // One window is seen for the dialog itself, plus one for the warning when the tag is wrong.
    QCOMPARE(driver.seen().size(), warning ? 2 : 1);
    if (warning) {
        QCOMPARE(driver.last().title, QString("Предупреждение"));
        QCOMPARE(driver.last().text, QString("Не правильно указана метка поля"));
        QVERIFY(openAfterWarning);
        QCOMPARE(fieldAfterWarning, tag);
    }
    QCOMPARE(dlg.field(), QJsonDocument::fromJson(expected).object());
}

// A Table field keeps its type and columns while the wheel turns over "Тип".
void TestFieldEditDlg::typeTakesWheelOnlyWithFocus()
{
    FieldEditDlg dlg;
    dlg.setField(QJsonDocument::fromJson(
        R"({"tag":"#T","name":"Оценки","type":4,"content":[{"name":"Предмет","typeID":"0"}]})").object());
    // The dialog must be shown and active before focus can move between its widgets.
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QApplication::setActiveWindow(&dlg);
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    auto *typeCombo = dlg.findChild<QComboBox *>("typeCombo");
    auto *stack = dlg.findChild<QStackedWidget *>("typeStack");
    QCOMPARE(typeCombo->currentText(), QString("Таблица"));
    dlg.findChild<QLineEdit *>("nameEdit")->setFocus();
    QTRY_VERIFY(!typeCombo->hasFocus());
    // The turns net to one notch, which would change an unfocused combo if any of them were taken.
    // A Table field must keep its type, so the stack stays visible.
    for (int notches : {1, -1, -1})
        turnWheel(typeCombo, typeCombo->rect().center(), notches);
    QCOMPARE(typeCombo->currentText(), QString("Таблица"));
    QVERIFY(stack->isVisible());
    QVERIFY(!typeCombo->hasFocus());

    // Once the clerk moved into it, the wheel chooses.
    typeCombo->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(typeCombo->hasFocus());
    // With focus, a single turn moves one item, from Таблица (index 4) to Дата (index 3).
    turnWheel(typeCombo, typeCombo->rect().center(), 1);
    QCOMPARE(typeCombo->currentText(), QString("Дата"));
}

void TestFieldEditDlg::typePages()
{
    FieldEditDlg dlg;
    auto *typeCombo = dlg.findChild<QComboBox *>("typeCombo");
    auto *stack = dlg.findChild<QStackedWidget *>("typeStack");
    QCOMPARE(typeCombo->currentText(), QString("Строка"));
    QVERIFY(!stack->isVisibleTo(&dlg));
    QCOMPARE(dlg.findChild<QComboBox *>("listCombo")->count(), 2);

    // Each pair is a type index and the stack page it shows, with -1 meaning the stack is hidden:
    // List shows 0, Date 1, Table 2, and indexes 2, 5 and 0 hide it. The last pair returns to List
    // after the stack was hidden.
    const struct { int type; int page; } cases[] = {{1, 0}, {2, -1}, {3, 1}, {4, 2}, {5, -1}, {0, -1}, {1, 0}};
    for (const auto &c : cases) {
        typeCombo->setCurrentIndex(c.type);
        QCOMPARE(stack->isVisibleTo(&dlg), c.page >= 0);
        if (c.page >= 0)
            QCOMPARE(stack->currentIndex(), c.page);
    }

    // An unknown type code 9 leaves the combo with no current item and the stack hidden.
    dlg.setField(QJsonDocument::fromJson("{\"type\":9}").object());
    QCOMPARE(typeCombo->currentIndex(), -1);
    QVERIFY(!stack->isVisibleTo(&dlg));
}

void TestFieldEditDlg::columnRows()
{
    FieldEditDlg dlg;
    // Index 4 is Table, which shows the column editor.
    dlg.findChild<QComboBox *>("typeCombo")->setCurrentIndex(4);
    auto *table = dlg.findChild<QTableWidget *>("tableFieldsWidget");
    auto *add = dlg.findChild<QPushButton *>("buttonAddTableRow");
    auto *remove = dlg.findChild<QPushButton *>("buttonRemoveTableRow");
    remove->click(); // nothing to remove
    QCOMPARE(table->rowCount(), 0);

    add->click();
    add->click();
    table->item(0, 0)->setText("first");
    table->item(1, 0)->setText("last");
    // Column 1 of each row holds a type combo marked with the inTable property. It offers only
    // these four types, each carrying its type code as item data.
    auto *type = qobject_cast<QComboBox *>(table->cellWidget(0, 1));
    QVERIFY(type);
    QCOMPARE(type->property("inTable").toBool(), true);
    QStringList offered;
    for (int i = 0; i < type->count(); ++i)
        offered << type->itemText(i) + "=" + type->itemData(i).toString();
    QCOMPARE(offered, QStringList({"Строка=0", "Дата=3", "Счетчик=2", "Список=1"}));
    auto *options = qobject_cast<QPushButton *>(table->cellWidget(0, 2));
    QCOMPARE(options->text(), QString("..."));
    QCOMPARE(options->toolTip(), QString("Доп.настройки"));

    // With a row selected the new row goes directly below it.
    table->selectRow(0);
    add->click();
    QCOMPARE(table->rowCount(), 3);
    QCOMPARE(table->item(1, 0)->text(), QString("column_name"));
    QCOMPARE(table->item(2, 0)->text(), QString("last"));

    // With nothing selected, remove deletes the last row. With a row selected, it deletes that
    // row.
    table->clearSelection();
    remove->click(); // the last row
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->item(1, 0)->text(), QString("column_name"));
    table->selectRow(0);
    remove->click();
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(table->item(0, 0)->text(), QString("column_name"));
}

// ОК stands left of Отмена, as in the other dialogs.
void TestFieldEditDlg::okBeforeCancel()
{
    FieldEditDlg dlg;
    dlg.show();
    auto *ok = dlg.findChild<QPushButton *>("buttonAccept");
    auto *cancel = dlg.findChild<QPushButton *>("buttonReject");
    QVERIFY(ok && cancel);
    QCOMPARE(ok->text(), QString("ОК"));
    QCOMPARE(cancel->text(), QString("Отмена"));
    // Compares the right edge of ОК with the left edge of Отмена. The x positions are printed if
    // the check fails.
    QVERIFY2(ok->geometry().right() < cancel->geometry().left(),
             qPrintable(QString("ОК at %1, Отмена at %2").arg(ok->x()).arg(cancel->x())));
}

QTEST_MAIN(TestFieldEditDlg)
#include "tst_fieldeditdlg.moc"
