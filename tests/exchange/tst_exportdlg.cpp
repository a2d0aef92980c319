/*
 * Tests the export dialog over a fresh program folder. Templates are added through a fixture, the
 * dialog's widgets are driven with simulated mouse and key events, and the export table is read
 * back with SQL to see what was stored. The helpers open and commit cell editors, type into line
 * edits, map table rows to the stored item index kept in each first-column item's UserRole, and
 * pick a template row. Message boxes are answered ahead of time through a ModalDriver, the file
 * dialog from fileDialog() is told which file or cancel to give next, and LogCapture counts the
 * log lines a failure leaves.
 */
#include "gui/widgets/filedialog.h"
#include "core/base/lockwait.h"
#include "child.h"
#include "databaselock.h"
#include "gui/exchange/exportdlg.h"
#include "exportfixture.h"
#include "modaldriver.h"
#include "screenshots.h"
#include "testprogramfolder.h"

#include <QMessageBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>

namespace {

// The messages logged while it lives, passed on as well.
class LogCapture
{
public:
    // The member `previous` is a reference to the static slot, so this assignment saves the old
    // handler where the static `keep` can reach it. The kept lines are cleared so `count` sees
    // only messages logged since this object was made.
    LogCapture() { previous = qInstallMessageHandler(&LogCapture::keep); lines().clear(); }
    // Puts the saved handler back, so messages after the capture's scope are no longer kept.
    ~LogCapture() { qInstallMessageHandler(previous); }
    // The kept messages that hold the text.
    static int count(const QString &text) { return lines().filter(text).size(); }

private:
    // A function-local static, because the handler is a plain function with no object, and every
    // capture shares the same list.
    static QStringList &lines()
    {
        static QStringList kept;
        return kept;
    }
    // Keeps the text and then forwards the message, so the test output still shows it.
    static void keep(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        lines() << message;
        previousHandler()(type, context, message);
    }
    // The saved handler lives in a static for the same reason as `lines`: `keep` has no object to
    // read it from.
    static QtMessageHandler &previousHandler()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
    QtMessageHandler &previous = previousHandler();
};

// Reads one export row by id. The typeof columns give SQLite's storage class, so a test can tell a
// value stored as text from one stored as a blob or an integer. When the statement fails or no row
// matches, the map is empty and every `value()` is an invalid QVariant.
QVariantMap exportRow(int id)
{
    QSqlQuery query;
    query.prepare("SELECT NAME, FIELDS, typeof(FIELDS), TYPE, TEMPLATE, FROM_ROW, typeof(FROM_ROW), TO_ROW, "
                  "typeof(TO_ROW), DATE_FORMAT FROM export WHERE ID = ?");
    query.addBindValue(id);
    QVariantMap row;
    if (!query.exec() || !query.next())
        return row;
    // These keys are in the SELECT's order. Each *_TYPE key holds the typeof result for the column
    // before it.
    const QStringList names = {"NAME", "FIELDS", "FIELDS_TYPE", "TYPE", "TEMPLATE", "FROM_ROW", "FROM_ROW_TYPE",
                               "TO_ROW", "TO_ROW_TYPE", "DATE_FORMAT"};
    for (int i = 0; i < names.size(); ++i)
        row.insert(names.at(i), query.value(i));
    return row;
}

// FIELDS is stored as text for a new template but as a blob after item edits (see
// itemsAddedEditedDeleted). A blob is therefore decoded as UTF-8 so both cases compare as strings.
QString storedFields(int id)
{
    const QVariant value = exportRow(id).value("FIELDS");
    return value.userType() == QMetaType::QByteArray ? QString::fromUtf8(value.toByteArray()) : value.toString();
}

// Edits a cell as a user does: double-click, type, Return.
void editCell(QTableWidget *table, int row, int column, const QString &text)
{
    QTableWidgetItem *item = table->item(row, column);
    table->scrollToItem(item);
    const QRect rect = table->visualItemRect(item);
    // The single click makes the cell current before the double click opens its editor.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, rect.center());
    // The editor is the viewport's line edit (it has the focus only in an active window).
    QLineEdit *editor = nullptr;
    for (QLineEdit *edit : table->viewport()->findChildren<QLineEdit *>()) {
        if (edit->isVisible())
            editor = edit;
    }
    // A failed QVERIFY2 here marks the test failed and returns from this helper only.
    QVERIFY2(editor, "no cell editor");
    editor->selectAll();
    editor->insert(text); // keyClicks knows Latin-1 only
    // QPointer turns null if the delegate deletes the editor, so the wait below ends whether the
    // editor is destroyed or only hidden.
    QPointer<QLineEdit> open(editor);
    QTest::keyClick(editor, Qt::Key_Return);
    // The delegate commits and closes the editor from the event loop.
    QTRY_VERIFY_WITH_TIMEOUT(!open || !open->isVisible(), 30000);
}

// Types into a line edit and finishes the edit with Return.
void typeLine(QLineEdit *edit, const QString &text)
{
    // Focus, select all and Delete clear the old text. The final Return finishes the edit, and
    // that is what the dialog stores on.
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
}

// The fields table sorts by column, so the row showing an item is not its stored index; the index
// is in column 0's UserRole. The result is -1 when no row holds the index. For items C, B, A at
// indices 0, 1, 2, rows show A, B, C, so index 2 is at row 0.
int rowOfIndex(QTableWidget *table, int index)
{
    for (int row = 0; row < table->rowCount(); ++row) {
        if (table->item(row, 0)->data(Qt::UserRole).toInt() == index)
            return row;
    }
    return -1;
}

// Each row becomes "column|tag|index", for example "A|#LNAME|0", so one comparison checks display
// order, text and stored index together.
QStringList shownItems(QTableWidget *table)
{
    QStringList rows;
    for (int row = 0; row < table->rowCount(); ++row)
        rows << table->item(row, 0)->text() + "|" + table->item(row, 1)->text() + "|"
                    + table->item(row, 0)->data(Qt::UserRole).toString();
    return rows;
}

// Changing the current cell is how the dialog learns of a choice. The returned value is the
// template's id from the first column's UserRole.
int selectTemplate(QWidget *dialog, int row)
{
    auto *table = child<QTableWidget>(dialog, "templatesWidget");
    table->setCurrentCell(row, 0);
    return table->item(row, 0)->data(Qt::UserRole).toInt();
}

} // namespace

class TestExportDlg : public QObject
{
    Q_OBJECT

private slots:
    // Clears the file dialog's queued answer and last request so nothing carries over from the
    // previous test.
    void init() { fileDialog()->clear(); }
    void construction();
    void newTemplate();
    void itemsAddedEditedDeleted();
    void deletedItemCurrentByStoredIndex();
    void templateEditsStored();
    void rejectedRowNumberKeepsStored_data();
    void rejectedRowNumberKeepsStored();
    void pendingEditsStoredBeforeAdd();
    void pendingEditsStoredBeforeChoosing();
    void deleteTemplate();
    void failuresShown_data();
    void failuresShown();
    void screenshot();
};

void TestExportDlg::construction()
{
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    // The types fill formCombo, which is checked below for two entries and no current one.
    QVERIFY(ExportFixture::addTypes());
    ExportFixture::addTemplate("Первый", {{"A", "#LNAME"}}, "", 2);
    ExportFixture::addTemplate("Второй", {}, "", 3);
    ExportDlg dialog;
    QCOMPARE(dialog.windowTitle(), QString("Velorix СПО - Экспорт и импорт"));
    auto *templates = child<QTableWidget>(&dialog, "templatesWidget");
    QCOMPARE(templates->rowCount(), 2);
    QCOMPARE(templates->item(1, 0)->text(), QString("Второй"));
    // No template is current at first, which is why the fields table starts empty.
    QCOMPARE(templates->currentRow(), -1);
    QCOMPARE(templates->horizontalHeaderItem(0)->text(), QString("Шаблон"));
    auto *fields = child<QTableWidget>(&dialog, "fieldsWidget");
    QCOMPARE(fields->rowCount(), 0);
    QCOMPARE(fields->horizontalHeaderItem(1)->text(), QString("Метка"));
    QVERIFY(fields->isSortingEnabled());
    for (const char *edit : {"tmpPathEdit", "fromRow", "toRow", "dateFormat"})
        QVERIFY(child<QLineEdit>(&dialog, edit)->text().isEmpty());
    auto *forms = child<QComboBox>(&dialog, "formCombo");
    QCOMPARE(forms->count(), 2);
    QCOMPARE(forms->currentIndex(), -1);
    QCOMPARE(forms->itemData(0).toInt(), 12);
    QCOMPARE(forms->itemText(1), QString("Диплом СПО"));
    QCOMPARE(child<QPushButton>(&dialog, "importButton")->text(), QString("Импорт"));
    QCOMPARE(child<QPushButton>(&dialog, "exportButton")->focusPolicy(), Qt::ClickFocus);
    // Return in an edit only finishes the edit.
    for (QPushButton *button : dialog.findChildren<QPushButton *>())
        QVERIFY(!button->autoDefault());
    QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));

    // Choosing a row loads that template's items and edit values into the other widgets.
    selectTemplate(&dialog, 0);
    QCOMPARE(shownItems(fields), QStringList{"A|#LNAME|0"});
    QCOMPARE(child<QLineEdit>(&dialog, "dateFormat")->text(), QString("dd.MM.yyyy"));
    // The second template has no items, so the table empties, and its own from row, 3, replaces
    // the first's.
    selectTemplate(&dialog, 1);
    QCOMPARE(fields->rowCount(), 0);
    QCOMPARE(child<QLineEdit>(&dialog, "fromRow")->text(), QString("3"));
}

void TestExportDlg::newTemplate()
{
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    ExportFixture::addTemplate("Старый", {{"B", "#FNAME"}}, "/srv/a.xlsx", 4, "dd/MM/yy");
    ExportDlg dialog;
    dialog.show();
    selectTemplate(&dialog, 0);
    // The add button appends a row, makes it current and stores a new export row at once.
    QTest::mouseClick(child<QToolButton>(&dialog, "addTmpBtn"), Qt::LeftButton);

    auto *templates = child<QTableWidget>(&dialog, "templatesWidget");
    QCOMPARE(templates->rowCount(), 2);
    QCOMPARE(templates->currentRow(), 1);
    QCOMPARE(templates->item(1, 0)->text(), QString("Новый шаблон"));
    const int id = templates->item(1, 0)->data(Qt::UserRole).toInt();
    const QVariantMap row = exportRow(id);
    QCOMPARE(row.value("NAME").toString(), QString("Новый шаблон"));
    // A new template's FIELDS is stored as text in this layout; later item edits store it as a
    // blob.
    QCOMPARE(row.value("FIELDS_TYPE").toString(), QString("text"));
    QCOMPARE(row.value("FIELDS").toString(), QString("{\n\t\"items\":\n\t\t[\n\t\t]\n}"));
    QCOMPARE(row.value("TYPE").toInt(), 0);
    QCOMPARE(row.value("TEMPLATE").toString(), QString(""));
    // TEMPLATE holds an empty string, not SQL NULL, although both read as empty through toString.
    QVERIFY(!row.value("TEMPLATE").isNull());
    QCOMPARE(row.value("FROM_ROW").toInt(), 2);
    QCOMPARE(row.value("TO_ROW").toInt(), 99);
    QCOMPARE(row.value("DATE_FORMAT").toString(), QString("dd.MM.yyyy"));
    QCOMPARE(child<QTableWidget>(&dialog, "fieldsWidget")->rowCount(), 0);
    QCOMPARE(child<QLineEdit>(&dialog, "tmpPathEdit")->text(), QString());
    QCOMPARE(child<QLineEdit>(&dialog, "fromRow")->text(), QString("2"));
    QCOMPARE(child<QLineEdit>(&dialog, "toRow")->text(), QString("99"));
    QCOMPARE(child<QLineEdit>(&dialog, "dateFormat")->text(), QString("dd.MM.yyyy"));
    // The template that was current keeps what it had.
    const QVariantMap old = exportRow(templates->item(0, 0)->data(Qt::UserRole).toInt());
    QCOMPARE(old.value("TEMPLATE").toString(), QString("/srv/a.xlsx"));
    QCOMPARE(old.value("FROM_ROW").toInt(), 4);
    QCOMPARE(old.value("DATE_FORMAT").toString(), QString("dd/MM/yy"));
}

void TestExportDlg::itemsAddedEditedDeleted()
{
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    ExportDlg dialog;
    dialog.show();
    // Waiting for the window to be exposed lets editCell's mouse events reach a shown viewport.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, 30000));
    // Without a current template nothing is stored.
    QTest::mouseClick(child<QToolButton>(&dialog, "fldAddBtn"), Qt::LeftButton);
    QCOMPARE(child<QTableWidget>(&dialog, "fieldsWidget")->rowCount(), 0);

    // The template just added is the only one, so it is at row 0.
    QTest::mouseClick(child<QToolButton>(&dialog, "addTmpBtn"), Qt::LeftButton);
    const int id = child<QTableWidget>(&dialog, "templatesWidget")->item(0, 0)->data(Qt::UserRole).toInt();
    auto *fields = child<QTableWidget>(&dialog, "fieldsWidget");
    QTest::mouseClick(child<QToolButton>(&dialog, "fldAddBtn"), Qt::LeftButton);
    QTest::mouseClick(child<QToolButton>(&dialog, "fldAddBtn"), Qt::LeftButton);
    // Each add appends the same default item, and the stored indices are 0 and 1 in order.
    QCOMPARE(shownItems(fields), (QStringList{"колонка excel|#TAG|0", "колонка excel|#TAG|1"}));
    QCOMPARE(exportRow(id).value("FIELDS_TYPE").toString(), QString("blob"));
    QCOMPARE(storedFields(id), QString("{\"items\":[{\"col\":\"колонка excel\",\"tag\":\"#TAG\"},"
                                       "{\"col\":\"колонка excel\",\"tag\":\"#TAG\"}]}"));

    // Item 1 gets column "A" and sorts first; its tag is then changed in
    // the row that shows it.
    editCell(fields, rowOfIndex(fields, 1), 0, "A");
    // "A" sorts before "колонка excel", so item 1 moves to row 0. The next edit must therefore
    // look its row up again.
    QCOMPARE(rowOfIndex(fields, 1), 0);
    editCell(fields, rowOfIndex(fields, 1), 1, "#LNAME #FNAME");
    editCell(fields, rowOfIndex(fields, 0), 0, "C");
    // The stored order follows the item indices, not the sorted display: item 0 is C and item 1 is
    // A.
    QCOMPARE(storedFields(id), QString("{\"items\":[{\"col\":\"C\",\"tag\":\"#TAG\"},"
                                       "{\"col\":\"A\",\"tag\":\"#LNAME #FNAME\"}]}"));
    QTest::mouseClick(child<QToolButton>(&dialog, "fldAddBtn"), Qt::LeftButton);
    QCOMPARE(fields->rowCount(), 3);

    // Deleting item 0 leaves the former items 1 and 2 at 0 and 1, stored indented.
    fields->setCurrentCell(rowOfIndex(fields, 0), 0);
    QTest::mouseClick(child<QToolButton>(&dialog, "fldDelBtn"), Qt::LeftButton);
    const ExportFields stored = ExportFields::fromStored(storedFields(id));
    QCOMPARE(stored.count(), 2);
    QCOMPARE(stored.at(0).col, QString("A"));
    QCOMPARE(stored.at(0).tag, QString("#LNAME #FNAME"));
    QCOMPARE(stored.at(1).col, QString("колонка excel"));
    // After a delete FIELDS is stored indented, unlike the compact form written by add and edit,
    // so it is parsed with fromStored rather than compared as text.
    QVERIFY(storedFields(id).contains("\n    \"items\": ["));
    QCOMPARE(shownItems(fields), (QStringList{"A|#LNAME #FNAME|0", "колонка excel|#TAG|1"}));
}

void TestExportDlg::deletedItemCurrentByStoredIndex()
{
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    // Items are stored as C, B, A, so sorting reverses them on screen.
    const int id = ExportFixture::addTemplate("Т", {{"C", "#C"}, {"B", "#B"}, {"A", "#A"}}, "", 2);
    ExportDlg dialog;
    dialog.show();
    selectTemplate(&dialog, 0);
    auto *fields = child<QTableWidget>(&dialog, "fieldsWidget");
    QCOMPARE(shownItems(fields), (QStringList{"A|#A|2", "B|#B|1", "C|#C|0"}));
    fields->setCurrentCell(rowOfIndex(fields, 1), 0);
    // This deletes index 1, which is "B".
    QTest::mouseClick(child<QToolButton>(&dialog, "fldDelBtn"), Qt::LeftButton);
    QCOMPARE(ExportFields::fromStored(storedFields(id)).count(), 2);
    // Index 1 now holds "A", shown in row 0; row 1 shows index 0 ("C").
    QCOMPARE(shownItems(fields), (QStringList{"A|#A|1", "C|#C|0"}));
    // The current row is the one that now holds the deleted item's stored index, 1, and that index
    // is at row 0.
    QCOMPARE(fields->currentRow(), 0);
}

void TestExportDlg::templateEditsStored()
{
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    const int id = ExportFixture::addTemplate("Шаблон", {}, "", 2);
    ExportDlg dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, 30000));
    selectTemplate(&dialog, 0);

    typeLine(child<QLineEdit>(&dialog, "dateFormat"), "yyyy-MM-dd");
    QCOMPARE(exportRow(id).value("DATE_FORMAT").toString(), QString("yyyy-MM-dd"));
    typeLine(child<QLineEdit>(&dialog, "fromRow"), "5");
    QCOMPARE(exportRow(id).value("FROM_ROW").toInt(), 5);
    // The row number is stored as an integer, not as the typed text.
    QCOMPARE(exportRow(id).value("FROM_ROW_TYPE").toString(), QString("integer"));
    typeLine(child<QLineEdit>(&dialog, "toRow"), "120");
    QCOMPARE(exportRow(id).value("TO_ROW").toInt(), 120);
    // The validator keeps the edits to 1..999.
    typeLine(child<QLineEdit>(&dialog, "toRow"), "12345x");
    QCOMPARE(child<QLineEdit>(&dialog, "toRow")->text(), QString("123"));
    QCOMPARE(exportRow(id).value("TO_ROW").toInt(), 123);

    const QString chosen = folder.filePath("templates/Выпуск.xlsx");
    // The file dialog returns this path on its next request. The request's caption, directory and
    // filter are then checked.
    fileDialog()->setNextFileName(chosen);
    QTest::mouseClick(child<QPushButton>(&dialog, "tmpFileBtn"), Qt::LeftButton);
    QCOMPARE(fileDialog()->lastRequest().caption, QString("Таблица-шаблон(для экспорта)"));
    QCOMPARE(fileDialog()->lastRequest().directory, folder.path() + "/templates");
    QCOMPARE(fileDialog()->lastRequest().filter, QString("Книги Excel (*.xlsx)"));
    QCOMPARE(exportRow(id).value("TEMPLATE").toString(), chosen);
    // Cancelling leaves both the shown path and the stored TEMPLATE as they were.
    fileDialog()->setNextCancelled();
    QTest::mouseClick(child<QPushButton>(&dialog, "tmpFileBtn"), Qt::LeftButton);
    QCOMPARE(child<QLineEdit>(&dialog, "tmpPathEdit")->text(), chosen);
    QCOMPARE(exportRow(id).value("TEMPLATE").toString(), chosen);

    // Renaming in the templates table stores the name and leaves the other columns as stored.
    editCell(child<QTableWidget>(&dialog, "templatesWidget"), 0, 0, "Выпуск 2024");
    const QVariantMap row = exportRow(id);
    QCOMPARE(row.value("NAME").toString(), QString("Выпуск 2024"));
    QCOMPARE(row.value("TEMPLATE").toString(), chosen);
    QCOMPARE(row.value("FROM_ROW").toInt(), 5);
    QCOMPARE(row.value("DATE_FORMAT").toString(), QString("yyyy-MM-dd"));
}

void TestExportDlg::rejectedRowNumberKeepsStored_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("column");
    QTest::newRow("from emptied") << "fromRow" << "FROM_ROW";
    QTest::newRow("to emptied") << "toRow" << "TO_ROW";
}

void TestExportDlg::rejectedRowNumberKeepsStored()
{
    QFETCH(QString, edit);
    QFETCH(QString, column);
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    const int id = ExportFixture::addTemplate("Шаблон", {}, "", 7);
    // Both row numbers start at 7, so whichever edit is emptied has a stored value to fall back
    // to.
    QVERIFY(TestProgramFolder::execScript("UPDATE export SET TO_ROW = 7"));
    ExportDlg dialog;
    dialog.show();
    selectTemplate(&dialog, 0);
    auto *line = child<QLineEdit>(&dialog, qPrintable(edit));
    line->setFocus();
    line->selectAll();
    // The edit is left empty and not finished, so nothing is stored from it yet.
    QTest::keyClick(line, Qt::Key_Delete);
    QCOMPARE(line->text(), QString());
    // Another widget stores the template: the rejected text is not stored as 0.
    typeLine(child<QLineEdit>(&dialog, "dateFormat"), "dd.MM.yy");
    QCOMPARE(exportRow(id).value("DATE_FORMAT").toString(), QString("dd.MM.yy"));
    QCOMPARE(exportRow(id).value(column).toInt(), 7);
    // The stored value is shown again in place of the empty text.
    QCOMPARE(line->text(), QString("7"));
}

void TestExportDlg::pendingEditsStoredBeforeAdd()
{
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    const int id = ExportFixture::addTemplate("Шаблон", {}, "", 2);
    ExportDlg dialog;
    dialog.show();
    selectTemplate(&dialog, 0);
    // Typed but not finished: the tool button takes no focus, so no
    // editingFinished comes before the click.
    auto *format = child<QLineEdit>(&dialog, "dateFormat");
    format->setFocus();
    format->selectAll();
    QTest::keyClicks(format, "dd MMMM yyyy");
    // This text is also only typed, not finished, so it too is pending when the button is clicked.
    QTest::keyClicks(child<QLineEdit>(&dialog, "tmpPathEdit"), "/srv/t.xlsx");
    QTest::mouseClick(child<QToolButton>(&dialog, "addTmpBtn"), Qt::LeftButton);
    QCOMPARE(exportRow(id).value("DATE_FORMAT").toString(), QString("dd MMMM yyyy"));
    QCOMPARE(exportRow(id).value("TEMPLATE").toString(), QString("/srv/t.xlsx"));
    // The new template got its own values, not the pending ones.
    const int added = child<QTableWidget>(&dialog, "templatesWidget")->item(1, 0)->data(Qt::UserRole).toInt();
    QCOMPARE(exportRow(added).value("DATE_FORMAT").toString(), QString("dd.MM.yyyy"));
    QCOMPARE(exportRow(added).value("TEMPLATE").toString(), QString(""));
}

void TestExportDlg::pendingEditsStoredBeforeChoosing()
{
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    const int first = ExportFixture::addTemplate("Первый", {}, "", 2);
    const int second = ExportFixture::addTemplate("Второй", {}, "/srv/b.xlsx", 9, "yy");
    ExportDlg dialog;
    dialog.show();
    selectTemplate(&dialog, 0);
    // setText emits no editingFinished, so these values are only pending when another template is
    // chosen.
    child<QLineEdit>(&dialog, "fromRow")->setText("4");
    child<QLineEdit>(&dialog, "dateFormat")->setText("MM.yyyy");
    // Choosing another template first stores the pending values under the first id, then loads the
    // second template's values into the edits.
    selectTemplate(&dialog, 1);
    QCOMPARE(exportRow(first).value("FROM_ROW").toInt(), 4);
    QCOMPARE(exportRow(first).value("DATE_FORMAT").toString(), QString("MM.yyyy"));
    const QVariantMap row = exportRow(second);
    QCOMPARE(row.value("FROM_ROW").toInt(), 9);
    QCOMPARE(row.value("DATE_FORMAT").toString(), QString("yy"));
    QCOMPARE(child<QLineEdit>(&dialog, "fromRow")->text(), QString("9"));
    QCOMPARE(child<QLineEdit>(&dialog, "tmpPathEdit")->text(), QString("/srv/b.xlsx"));
}

void TestExportDlg::deleteTemplate()
{
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    for (const char *name : {"Первый", "Второй", "Третий"})
        ExportFixture::addTemplate(name, {}, "", 2);
    ExportDlg dialog;
    dialog.show();
    auto *templates = child<QTableWidget>(&dialog, "templatesWidget");
    selectTemplate(&dialog, 1);
    // Each pressButton or pressKey queues the answer for the next message box, and waitDone waits
    // until that box has been answered.
    ModalDriver driver;
    driver.pressButton("Нет");
    QTest::mouseClick(child<QToolButton>(&dialog, "delTmpBtn"), Qt::LeftButton);
    QVERIFY(driver.waitDone());
    // Escape declines like "Нет".
    driver.pressKey(Qt::Key_Escape);
    QTest::mouseClick(child<QToolButton>(&dialog, "delTmpBtn"), Qt::LeftButton);
    QVERIFY(driver.waitDone());
    // Enter answers the default, "Нет".
    driver.pressKey(Qt::Key_Return);
    QTest::mouseClick(child<QToolButton>(&dialog, "delTmpBtn"), Qt::LeftButton);
    QVERIFY(driver.waitDone());
    QCOMPARE(driver.last().title, QString("Velorix СПО"));
    QCOMPARE(driver.last().text, QString("Удалить шаблон?"));
    QCOMPARE(driver.last().icon, int(QMessageBox::Warning));
    QCOMPARE(driver.last().defaultButton, QString("Нет"));
    QSqlQuery count("SELECT COUNT(*) FROM export");
    QVERIFY(count.next());
    // None of the three declined questions removed a row.
    QCOMPARE(count.value(0).toInt(), 3);

    driver.pressButton("Да");
    QTest::mouseClick(child<QToolButton>(&dialog, "delTmpBtn"), Qt::LeftButton);
    QVERIFY(driver.waitDone());
    QCOMPARE(templates->rowCount(), 2);
    // After row 1 is deleted, the row that followed it becomes current at the same position.
    QCOMPARE(templates->currentRow(), 1);
    QCOMPARE(templates->item(1, 0)->text(), QString("Третий"));
    QSqlQuery names("SELECT NAME FROM export ORDER BY ID");
    QStringList left;
    while (names.next())
        left << names.value(0).toString();
    QCOMPARE(left, (QStringList{"Первый", "Третий"}));

    driver.pressButton("Да");
    // Now the last row is current; deleting it leaves two rows without a current one, so only
    // "Первый" stays.
    QTest::mouseClick(child<QToolButton>(&dialog, "delTmpBtn"), Qt::LeftButton);
    QVERIFY(driver.waitDone());
    QCOMPARE(templates->rowCount(), 1);
    // No row is current once the deleted row was the last.
    QCOMPARE(templates->currentRow(), -1);
    QVERIFY(driver.errors().isEmpty());
}

void TestExportDlg::failuresShown_data()
{
    QTest::addColumn<QString>("button");
    // A locked row fails on the database; an unlocked row fails on a missing choice.
    QTest::addColumn<bool>("locked");     // docs.db locked by another program
    QTest::addColumn<bool>("chosen");     // a template chosen
    QTest::addColumn<QString>("answer");  // the button of a question before the failure
    QTest::addColumn<QString>("text");    // how the box begins
    // No answer is needed here because adding a template asks nothing before it fails.
    QTest::newRow("add a template") << "addTmpBtn" << true << false << ""
                                    << "Не удалось добавить шаблон экспорта: База данных занята";
    QTest::newRow("delete a template") << "delTmpBtn" << true << true << "Да"
                                       << "Не удалось удалить шаблон экспорта: База данных занята";
    QTest::newRow("add an item") << "fldAddBtn" << true << true << ""
                                 << "Не удалось прочитать поля шаблона экспорта: База данных занята";
    QTest::newRow("export") << "exportButton" << true << true << ""
                            << "Документы не экспортированы: не удалось прочитать шаблон экспорта.\nБаза данных занята";
    QTest::newRow("import") << "importButton" << true << true << ""
                            << "Документы не импортированы: не удалось прочитать тип документа.\nБаза данных занята";
    // Without a lock or a chosen template the reason comes from the dialog, not from the database.
    QTest::newRow("export without a template") << "exportButton" << false << false << ""
                                               << "Документы не экспортированы: не выбран шаблон.";
    QTest::newRow("import without a template") << "importButton" << false << false << ""
                                               << "Документы не импортированы: не выбран шаблон.";
}

// Every action that fails says so in a box, the reason last, and logs it once.
void TestExportDlg::failuresShown()
{
    QFETCH(QString, button);
    QFETCH(bool, locked);
    QFETCH(bool, chosen);
    QFETCH(QString, answer);
    QFETCH(QString, text);
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    QVERIFY(ExportFixture::addTypes());
    ExportFixture::addTemplate("Выпуск", {{"A", "#LNAME"}}, "", 2);
    QVERIFY(installLockWait(QSqlDatabase::database(), 200));
    ExportDlg dialog;
    dialog.show();
    auto *templates = child<QTableWidget>(&dialog, "templatesWidget");
    if (chosen)
        selectTemplate(&dialog, 0);
    // A form is chosen in every row, so the failures checked come from the template choice and the
    // lock.
    child<QComboBox>(&dialog, "formCombo")->setCurrentIndex(0);
    // The lock is taken after the dialog has loaded its templates, so only the clicked action
    // meets it.
    DatabaseLock lock(folder.filePath("docs.db"));
    if (locked)
        QVERIFY(lock.lock());

    ModalDriver driver;
    // A question answered with "Да" comes before the error box, which "OK" then closes.
    if (!answer.isEmpty())
        driver.pressButton(answer);
    driver.pressButton("OK");
    QWidget *pressed = dialog.findChild<QWidget *>(button);
    QVERIFY(pressed);
    {
        // Messages are counted only while the click runs, and the handler is restored before the
        // remaining checks.
        LogCapture log;
        QTest::mouseClick(pressed, Qt::LeftButton);
        QVERIFY(driver.waitDone());
        // For a lock the logged reason is SQLite's "database is locked". Otherwise it is the text
        // after ": ", so "Документы не экспортированы: не выбран шаблон." gives "не выбран
        // шаблон.".
        const QString cause = locked ? QString("database is locked") : text.mid(text.indexOf(':') + 2);
        QCOMPARE(LogCapture::count(cause), 1);
    }
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join('\n')));
    QCOMPARE(driver.last().title, QString("Ошибка"));
    QCOMPARE(driver.last().icon, int(QMessageBox::Critical));
    QVERIFY2(driver.last().text.startsWith(text), qPrintable(driver.last().text));
    if (locked)
        QVERIFY2(driver.last().text.contains("\ndatabase is locked"), qPrintable(driver.last().text));
    QVERIFY(dialog.isVisible());
    QCOMPARE(templates->rowCount(), 1);
    // The lock is released before counting, so the count query can read docs.db.
    lock.unlock();
    QSqlQuery count("SELECT COUNT(*) FROM export");
    QVERIFY(count.next());
    // The failed action neither added nor removed an export row.
    QCOMPARE(count.value(0).toInt(), 1);
}

// The dialog with the shipped template, kept as a picture to look at.
void TestExportDlg::screenshot()
{
    TestProgramFolder folder(TestProgramFolder::WithShippedRecords);
    QVERIFY(folder.isValid());
    ExportDlg dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, 30000));
    selectTemplate(&dialog, 0);
    auto *fields = child<QTableWidget>(&dialog, "fieldsWidget");
    // The template from the shipped records holds 31 items.
    QCOMPARE(fields->rowCount(), 31);
    // Columns in the spreadsheet's order.
    QCOMPARE(fields->item(1, 0)->text(), QString("B"));
    QCOMPARE(fields->item(25, 0)->text(), QString("Z"));
    QCOMPARE(fields->item(30, 0)->text(), QString("AE"));
    // The short wait gives the event loop time to paint before the picture is taken.
    QTest::qWait(50);
    QVERIFY(keepScreenshot(&dialog, "export-dialog"));
}

QTEST_MAIN(TestExportDlg)
#include "tst_exportdlg.moc"
