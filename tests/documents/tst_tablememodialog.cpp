/*
 * Tests the table value dialog, which shows a JSON table whose columns are typed String 0, List 1,
 * Counter 2 and Date 3. Column 0 holds plain item text, while List, Counter and Date cells hold a
 * combo box, spin box or date edit, and tableValue() reads every cell back as a string. Helpers
 * build column definitions and rows, seed one value list and fetch a cell's editor by row and
 * column. The tests cover stored values surviving a round trip, kept cells giving way to edits,
 * column widths, adding and removing rows, wheel and keyboard handling, read-only mode, the
 * question asked on close, and error cases. Modal runs queue their ModalDriver actions before
 * exec, because exec blocks.
 */
#include "gui/widgets/wheelguard.h"
#include "gui/documents/tablememodialog.h"
#include "closeandanswer.h"
#include "modaldriver.h"
#include "testprogramfolder.h"
#include "wheel.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFontMetrics>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTableWidget>
#include <QtTest>

namespace {

// typeID is stored as text. listID and edtColumnW are added only when non-empty, so leaving them
// out tests the dialog's defaults.
QJsonObject column(const QString &name, int type, const QString &listId = QString(),
                   const QString &width = QString())
{
    QJsonObject def{{"name", name}, {"typeID", QString::number(type)}};
    if (!listId.isEmpty())
        def.insert("listID", listId);
    if (!width.isEmpty())
        def.insert("edtColumnW", width);
    return def;
}

QJsonArray row(const QStringList &cells)
{
    // Cells are JSON strings, the same form tableValue returns, so whole rows can be compared
    // directly.
    return QJsonArray::fromStringList(cells);
}

// A value list "Оценки" with three items; returns its ID as text.
QString addMarksList()
{
    // If the insert fails, an empty ID comes back. The List column built from it then has no
    // listID at all.
    QSqlQuery query;
    query.prepare("INSERT INTO lists (LIST_NAME, LIST_ITEMS) VALUES (?, ?);");
    query.addBindValue("Оценки");
    query.addBindValue(QByteArray("{\n    \"items\": [\"Отлично\", \"Хорошо\", \"Удовлетворительно\"]\n}\n"));
    if (!query.exec())
        return QString();
    return query.lastInsertId().toString();
}

// String, List, Counter and Date columns.
QJsonArray fourColumns(const QString &listId)
{
    // The tests rely on this order: column 1 holds a combo box, 2 a spin box and 3 a date edit,
    // while column 0 has no cell widget.
    return {column("Предмет", 0), column("Оценка", 1, listId), column("Часы", 2), column("Дата", 3)};
}

QTableWidget *tableOf(TableMemoDialog &dialog)
{
    return dialog.findChild<QTableWidget *>("tableWidget");
}

template <class W>
W *cell(TableMemoDialog &dialog, int r, int c)
{
    // Gives null when the cell has no widget or one of another type, so a wrong column shows up as
    // a null pointer.
    return qobject_cast<W *>(tableOf(dialog)->cellWidget(r, c));
}

} // namespace

class TestTableMemoDialog : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before any dialog is created; wheelScrollsTable depends on it.
    void initTestCase() { WheelGuard::install(); }
    void storedCells_data();
    void storedCells();
    void editorsShowStoredCells();
    void keptCellsGiveWayToEdits();
    void columnWidths();
    void addAndRemoveRows();
    void wheelScrollsTable();
    void keyboardEditorSelectsValue();
    void readOnly();
    void closeAsks_data();
    void closeAsks();
    void noColumns();
    void listColumnWithoutList();
};

void TestTableMemoDialog::storedCells_data()
{
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("returned");
    QTest::newRow("plain") << QStringList{"a", "x", "12", "05.03.2024"} << QStringList{"a", "x", "12", "05.03.2024"};
    QTest::newRow("list item") << QStringList{"b", "Хорошо", "-99999", "29.02.2024"}
                               << QStringList{"b", "Хорошо", "-99999", "29.02.2024"};
    // Counters outside the editor's ±99999 range come back exactly as stored while unedited. Only
    // non-numeric text such as "abc" turns into "0".
    QTest::newRow("counter beyond range kept") << QStringList{"", "", "123456", ""}
                                               << QStringList{"", "", "123456", ""};
    QTest::newRow("negative beyond range kept") << QStringList{"", "", "-100000", ""}
                                                << QStringList{"", "", "-100000", ""};
    QTest::newRow("huge counter kept") << QStringList{"", "", "99999999999999999999999", ""}
                                       << QStringList{"", "", "99999999999999999999999", ""};
    QTest::newRow("counter not a number") << QStringList{"", "", "abc", ""} << QStringList{"", "", "0", ""};
    QTest::newRow("iso and unreadable dates kept") << QStringList{"c", "Отлично", "1", "2024-03-05"}
                                                   << QStringList{"c", "Отлично", "1", "2024-03-05"};
    QTest::newRow("unreadable date kept") << QStringList{"d", "", "0", "скоро"} << QStringList{"d", "", "0", "скоро"};
    // Rows shorter than the four columns are padded with "", "0" and "", and longer ones are cut
    // to four cells.
    QTest::newRow("short row") << QStringList{"e"} << QStringList{"e", "", "0", ""};
    QTest::newRow("long row") << QStringList{"f", "Хорошо", "3", "01.09.2023", "лишнее"}
                              << QStringList{"f", "Хорошо", "3", "01.09.2023"};
    QTest::newRow("empty row") << QStringList{} << QStringList{"", "", "0", ""};
}

// Opened and accepted unchanged, a table gives back what it was given.
void TestTableMemoDialog::storedCells()
{
    QFETCH(QStringList, stored);
    QFETCH(QStringList, returned);
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    TableMemoDialog dialog;
    // Every data row follows the row "первая", which shows that a one-cell row is padded to
    // "первая", "", "0", "".
    QVERIFY(dialog.setTable(fourColumns(addMarksList()), QJsonArray{row({"первая"}), row(stored)}));
    ModalDriver driver;
    driver.pressButton("ОК");
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QVERIFY(driver.errors().isEmpty());
    const QJsonArray expected{row({"первая", "", "0", ""}), row(returned)};
    QCOMPARE(dialog.tableValue(), expected);
}

void TestTableMemoDialog::editorsShowStoredCells()
{
    TestProgramFolder folder;
    TableMemoDialog dialog;
    QVERIFY(dialog.setTable(fourColumns(addMarksList()),
                            {row({"a", "x", "12", "05.03.2024"}), row({"b", "Хорошо", "123456", "2024-03-05"}),
                             row({"c", "", "abc", ""})}));
    QCOMPARE(dialog.windowTitle(), QString("Velorix СПО - Таблица"));
    QTableWidget *table = tableOf(dialog);
    QCOMPARE(table->rowCount(), 3);
    QCOMPARE(table->item(0, 0)->text(), QString("a"));

    auto *combo = cell<QComboBox>(dialog, 0, 1);
    QVERIFY(combo && combo->isEditable());
    // The combo carries the property "inTable" set to true.
    QCOMPARE(combo->property("inTable").toBool(), true);
    QCOMPARE(combo->count(), 3);
    QCOMPARE(combo->currentText(), QString("x"));
    QCOMPARE(cell<QComboBox>(dialog, 1, 1)->currentText(), QString("Хорошо"));
    QCOMPARE(cell<QComboBox>(dialog, 2, 1)->currentText(), QString());

    QCOMPARE(cell<QSpinBox>(dialog, 0, 2)->value(), 12);
    // The editor shows 123456 at its limit of 99999. storedCells proves that the kept text, not
    // this shown value, is returned while the cell is unedited.
    QCOMPARE(cell<QSpinBox>(dialog, 1, 2)->value(), 99999);
    QCOMPARE(cell<QSpinBox>(dialog, 1, 2)->minimum(), -99999);
    QCOMPARE(cell<QSpinBox>(dialog, 2, 2)->value(), 0);

    auto *date = cell<QDateEdit>(dialog, 0, 3);
    QCOMPARE(date->date(), QDate(2024, 3, 5));
    QVERIFY(date->calendarPopup());
    QCOMPARE(date->buttonSymbols(), QAbstractSpinBox::NoButtons);
    // An ISO date is shown as 5 March 2024. An empty date shows 2000-01-01 in the editor, yet
    // storedCells shows it is returned as "".
    QCOMPARE(cell<QDateEdit>(dialog, 1, 3)->date(), QDate(2024, 3, 5));
    QCOMPARE(cell<QDateEdit>(dialog, 2, 3)->date(), QDate(2000, 1, 1));
}

void TestTableMemoDialog::keptCellsGiveWayToEdits()
{
    TestProgramFolder folder;
    TableMemoDialog dialog;
    QVERIFY(dialog.setTable(fourColumns(addMarksList()), {row({"a", "", "123456", "2024-03-05"}),
                                                         row({"b", "Старое", "7", ""})}));
    // Editing replaces kept text. 123456 becomes "500", and the ISO date becomes "06.03.2024" in
    // dd.MM.yyyy. "Старое", which is not in the list, gives way to index 1, "Хорошо".
    cell<QSpinBox>(dialog, 0, 2)->setValue(500);
    cell<QDateEdit>(dialog, 0, 3)->setDate(QDate(2024, 3, 6));
    cell<QComboBox>(dialog, 1, 1)->setCurrentIndex(1);
    cell<QDateEdit>(dialog, 1, 3)->setDate(QDate(2023, 12, 31));
    const QJsonArray expected{row({"a", "", "500", "06.03.2024"}), row({"b", "Хорошо", "7", "31.12.2023"})};
    QCOMPARE(dialog.tableValue(), expected);
}

void TestTableMemoDialog::columnWidths()
{
    TestProgramFolder folder;
    TableMemoDialog dialog;
    // The size is set before setTable so the computed widths can be checked against a fixed
    // window.
    dialog.resize(900, 500);
    QVERIFY(dialog.setTable({column("Минус один", 0, {}, "-1"), column("Девять", 0, {}, "9"),
                             column("Полторы сотни", 0, {}, "150"), column("Без ширины", 0),
                             column("Последняя", 0, {}, "120")},
                            {}));
    QTableWidget *table = tableOf(dialog);
    const QFontMetrics metrics(table->font());
    // Widths -1 and 9 and a missing width all give the header text width plus 10, while 150 is
    // used as is. The last column's width is not checked because it stretches.
    QCOMPARE(table->columnWidth(0), metrics.boundingRect("Минус один").width() + 10);
    QCOMPARE(table->columnWidth(1), metrics.boundingRect("Девять").width() + 10);
    QCOMPARE(table->columnWidth(2), 150);
    QCOMPARE(table->columnWidth(3), metrics.boundingRect("Без ширины").width() + 10);
    QVERIFY(table->horizontalHeader()->stretchLastSection());
    QCOMPARE(table->horizontalHeaderItem(4)->text(), QString("Последняя"));
}

void TestTableMemoDialog::addAndRemoveRows()
{
    TestProgramFolder folder;
    TableMemoDialog dialog;
    QVERIFY(dialog.setTable(fourColumns(addMarksList()), {row({"a", "", "1", ""}), row({"b", "", "2", ""})}));
    QTableWidget *table = tableOf(dialog);
    auto *add = dialog.findChild<QPushButton *>("buttonAddRow");
    auto *remove = dialog.findChild<QPushButton *>("buttonRemoveRow");

    add->click(); // no selection: appended
    QCOMPARE(table->rowCount(), 3);
    QCOMPARE(table->item(2, 0)->text(), QString());
    // A new row's list cell starts empty, the list still offered.
    QCOMPARE(cell<QComboBox>(dialog, 2, 1)->currentText(), QString());
    QVERIFY(cell<QComboBox>(dialog, 2, 1)->count() > 0);
    QCOMPARE(cell<QSpinBox>(dialog, 2, 2)->value(), 0);
    // A new row's date starts at today and, unlike a loaded empty date, is returned as today's
    // text.
    QCOMPARE(cell<QDateEdit>(dialog, 2, 3)->date(), QDate::currentDate());

    table->selectRow(0); // a row with a text cell: inserted below it
    add->click();
    QCOMPARE(table->rowCount(), 4);
    const QString today = QDate::currentDate().toString("dd.MM.yyyy");
    // Inserting below row 0 puts the new row at index 1 and pushes "b" to index 2.
    QCOMPARE(dialog.tableValue().at(1).toArray(), row({"", "", "0", today}));
    QCOMPARE(dialog.tableValue().at(2).toArray(), row({"b", "", "2", ""}));

    table->clearSelection();
    remove->click(); // no selection: the last row goes
    QCOMPARE(table->rowCount(), 3);
    // With row 0 selected, that row is removed rather than the last one.
    table->selectRow(0);
    remove->click();
    QCOMPARE(dialog.tableValue(), (QJsonArray{row({"", "", "0", today}), row({"b", "", "2", ""})}));
    remove->click();
    remove->click();
    QCOMPARE(table->rowCount(), 0);
    remove->click(); // empty table: nothing happens
    QCOMPARE(table->rowCount(), 0);
    QCOMPARE(dialog.tableValue(), QJsonArray());
}

void TestTableMemoDialog::wheelScrollsTable()
{
    TestProgramFolder folder;
    TableMemoDialog dialog;
    QJsonArray rows;
    // Forty rows make the table taller than the window, so the scroll bar has a range.
    for (int i = 0; i < 40; ++i)
        rows.append(row({QString("Предмет %1").arg(i), "Хорошо", "72", "05.03.2024"}));
    QVERIFY(dialog.setTable(fourColumns(addMarksList()), rows));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.activateWindow();
    QTableWidget *table = tableOf(dialog);
    QScrollBar *bar = table->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    // Clicking a text cell gives the table focus without giving it to any editor.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                      table->visualItemRect(table->item(0, 0)).center());
    QTRY_VERIFY(table->hasFocus());

    // Over each editor column in turn, down and back up.
    for (int column = 1; column <= 3; ++column) {
        // The pointer sits 10 px inside each editor column at mid height. childAt confirms an
        // editor lies under it, so the wheel reaches an editor and not the bare viewport.
        const QPoint pointer(table->columnViewportPosition(column) + 10, table->viewport()->height() / 2);
        QVERIFY(table->viewport()->childAt(pointer));
        const int before = bar->value();
        for (int i = 0; i < 4; ++i)
            turnWheel(table->viewport(), pointer, column == 2 ? 1 : -1);
        QVERIFY2(column == 2 ? bar->value() < before : bar->value() > before, qPrintable(QString::number(column)));
    }
    // No editor may change its value from the wheel, so the rows must be exactly as loaded.
    QCOMPARE(dialog.tableValue(), rows);
}

// Tab from the list cell into "Часы" selects the hours, so typing replaces them.
void TestTableMemoDialog::keyboardEditorSelectsValue()
{
    TestProgramFolder folder;
    TableMemoDialog dialog;
    QJsonArray rows;
    rows.append(row({"a", "Хорошо", "0", "05.03.2024"}));
    QVERIFY(dialog.setTable(fourColumns(addMarksList()), rows));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.activateWindow();
    QTableWidget *table = tableOf(dialog);
    auto *mark = cell<QComboBox>(dialog, 0, 1);
    table->setFocus();
    // Tab from the text cell moves focus into the list editor with its whole text selected.
    table->setCurrentCell(0, 0);
    QTest::keyClick(table, Qt::Key_Tab);
    QTRY_VERIFY(mark->hasFocus());
    QCOMPARE(mark->lineEdit()->selectedText(), QString("Хорошо"));
    table->setCurrentCell(0, 1);
    auto *hours = cell<QSpinBox>(dialog, 0, 2);
    table->setFocus();
    QTest::keyClick(table, Qt::Key_Tab);
    QTRY_VERIFY(hours->hasFocus());
    // The keys go to whatever widget holds focus, which the check above confirmed is the hours
    // editor. The result must read "36".
    QTest::keyClicks(QApplication::focusWidget(), "36");
    QCOMPARE(dialog.tableValue().at(0).toArray(), row({"a", "Хорошо", "36", "05.03.2024"}));
}

void TestTableMemoDialog::readOnly()
{
    TestProgramFolder folder;
    TableMemoDialog dialog;
    QVERIFY(dialog.setTable({column("Предмет", 0)}, QJsonArray{QJsonValue(row({"Математика"}))}));
    QCOMPARE(tableOf(dialog)->item(0, 0)->text(), QString("Математика"));
    // Read-only mode leaves only buttonReject visible, relabels it "Закрыть" and changes the label
    // to "Просмотр таблицы:".
    dialog.setReadOnly(true);
    ModalDriver driver;
    QStringList visible;
    QString label;
    driver.act([&](QWidget *w) {
        for (QPushButton *button : w->findChildren<QPushButton *>()) {
            if (button->isVisible())
                visible << button->objectName() + "=" + button->text();
        }
        label = w->findChild<QLabel *>("label")->text();
        ModalDriver::clickButton(w, "Закрыть");
    });
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QVERIFY(driver.errors().isEmpty());
    QCOMPARE(visible, QStringList{"buttonReject=Закрыть"});
    QCOMPARE(label, QString("Просмотр таблицы:"));
}

void TestTableMemoDialog::closeAsks_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("change"); // empty: none
    QTest::addColumn<QString>("answer"); // empty: no question
    QTest::addColumn<bool>("closed");
    for (const char *how : {"Escape", "Отмена"}) {
        // With no change, or a row added and then removed, the dialog closes without asking. Typed
        // hours or an added row raise a question: Да closes the dialog and Нет keeps it open.
        QTest::addRow("%s unchanged", how) << how << "" << "" << true;
        QTest::addRow("%s row added and removed", how) << how << "add remove" << "" << true;
        QTest::addRow("%s hours typed, Да", how) << how << "hours" << "Да" << true;
        QTest::addRow("%s hours typed, Нет", how) << how << "hours" << "Нет" << false;
        QTest::addRow("%s row added, Нет", how) << how << "add" << "Нет" << false;
    }
    // Closing from the title bar and answering the question with Enter leaves the dialog open. In
    // read-only mode it closes with no question, even after typing.
    QTest::newRow("title bar, hours typed, Enter") << "title bar" << "hours" << "Enter" << false;
    QTest::newRow("read-only, hours typed") << "Закрыть" << "hours" << "" << true;
}

void TestTableMemoDialog::closeAsks()
{
    QFETCH(QString, how);
    QFETCH(QString, change);
    QFETCH(QString, answer);
    QFETCH(bool, closed);
    TestProgramFolder folder;
    TableMemoDialog dialog;
    const QJsonArray rows{row({"Математика", "Хорошо", "72", "05.03.2024"})};
    QVERIFY(dialog.setTable(fourColumns(addMarksList()), rows));
    // Only the "Закрыть" rows run read-only.
    dialog.setReadOnly(how == "Закрыть");

    // "add remove" starts with "add" and ends with "remove", so it clicks both buttons.
    const auto edit = [&](QWidget *w) {
        if (change.startsWith("add"))
            QTest::mouseClick(w->findChild<QPushButton *>("buttonAddRow"), Qt::LeftButton);
        if (change.endsWith("remove"))
            QTest::mouseClick(w->findChild<QPushButton *>("buttonRemoveRow"), Qt::LeftButton);
        if (change == "hours") {
            auto *hours = cell<QSpinBox>(dialog, 0, 2);
            // After clicking into the spin box's line edit, End plus "0" turns 72 into 720.
            QTest::mouseClick(hours->findChild<QLineEdit *>(), Qt::LeftButton);
            QTRY_VERIFY(hours->hasFocus());
            QTest::keyClick(hours, Qt::Key_End);
            QTest::keyClicks(hours, "0");
        }
    };
    const auto close = [&](QWidget *w) {
        if (how == "Escape")
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : w, Qt::Key_Escape);
        else if (how == "title bar")
            w->close();
        else
            QTest::mouseClick(w->findChild<QPushButton *>("buttonReject"), Qt::LeftButton);
    };
    // The helper receives the edit and close steps, the answer and the expected outcome. A failure
    // inside it, or a closed dialog, ends the test here.
    closeAndAnswer(dialog, edit, close, answer, closed);
    if (QTest::currentTestFailed() || closed)
        return;
    // Нет keeps what was typed.
    QCOMPARE(dialog.tableValue().size(), change == "add" ? 2 : 1);
    if (change == "hours")
        QCOMPARE(dialog.tableValue().at(0).toArray().at(2).toString(), QString("720"));
}

void TestTableMemoDialog::noColumns()
{
    TestProgramFolder folder;
    TableMemoDialog dialog;
    ModalDriver driver;
    driver.pressButton("OK");
    // Without columns, setTable returns false and reports "В таблице нет полей". The row is
    // dropped and the table stays 0 by 0, yet ОК still accepts with an empty value.
    QVERIFY(!dialog.setTable({}, {row({"a"})}));
    QCOMPARE(driver.seen().size(), 1);
    QCOMPARE(driver.last().title, QString("Ошибка"));
    QCOMPARE(driver.last().text, QString("В таблице нет полей"));
    QCOMPARE(tableOf(dialog)->columnCount(), 0);
    QCOMPARE(tableOf(dialog)->rowCount(), 0);
    driver.pressButton("ОК");
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QVERIFY(driver.errors().isEmpty());
    QCOMPARE(dialog.tableValue(), QJsonArray());
}

void TestTableMemoDialog::listColumnWithoutList()
{
    TestProgramFolder folder;
    TableMemoDialog dialog;
    // Marking this debug message as expected keeps it from counting as unexpected output for a
    // List column without a listID.
    QTest::ignoreMessage(QtDebugMsg, "loadListValues Error: listID is empty");
    QVERIFY(dialog.setTable({column("Оценка", 1)}, {row({"Зачтено"}), row({})}));
    auto *combo = cell<QComboBox>(dialog, 0, 0);
    QCOMPARE(combo->count(), 0);
    QVERIFY(combo->isEditable());
    // The text "Зачтено" is kept although no list is loaded, and the empty row is padded to one ""
    // cell.
    QCOMPARE(dialog.tableValue(), (QJsonArray{row({"Зачтено"}), row({""})}));
}

QTEST_MAIN(TestTableMemoDialog)
#include "tst_tablememodialog.moc"
