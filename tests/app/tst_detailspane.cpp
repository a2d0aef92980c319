/*
 * Drives a real MainWindow over a throwaway program folder to check the details pane, the
 * "contentWidget" table that lists the fields of the register's current document. init seeds one
 * value list, one form and two documents before every slot, and cleanup deletes the folder
 * afterwards, so each slot starts from the same rows. rowsOf flattens the pane into "label |
 * value" strings and names the widget class when a cell holds a button; buttonIn finds the button
 * in the row with a given label. The slots move the register's current row, click the viewer
 * buttons while a ModalDriver handles the dialogs they open, and compare what the pane and the
 * database hold.
 */
#include "gui/app/mainwindow.h"
#include "gui/documents/velorixtablebutton.h"
#include "gui/documents/velorixtextbutton.h"
#include "modaldriver.h"
#include "screenshots.h"
#include "testprogramfolder.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTextEdit>
#include <QtTest>

namespace {

// %1 is the value list's ID. The table field sorts before the fields after it.
const char *content = R"({
    "#ATTEST": {"name": "Оценки", "type": 4,
                "columns": [{"name": "Предмет", "typeID": "0"}, {"name": "Часы", "typeID": "2"},
                            {"name": "Оценка", "typeID": "1", "listID": "%1"}],
                "value": [["Математика", "72", "Отлично"], ["Физика", "36", "Хорошо"]]},
    "#HOURS": {"name": "Всего часов", "type": 2, "value": 108},
    "#HOURS_NEW": {"name": "Новый счётчик", "type": 2, "value": ""},
    "#ISSUED": {"name": "Дата протокола", "type": 3, "format": "dd.MM.yyyy", "value": "28.06.2024"},
    "#MARK": {"name": "Итог", "type": 1, "list": %1, "value": "Хорошо"},
    "#NOTE": {"name": "Примечание", "type": 5, "value": "Окончил с отличием\nпо специальности"},
    "#SPEC": {"name": "Специальность", "type": 0, "value": "09.02.07 Информационные системы"}
})";

// Thin wrapper over TestProgramFolder::exec, so the helpers and slots can pass the values for the
// statement's ? placeholders as a list and check the returned success flag with QVERIFY.
bool exec(const QString &sql, const QVariantList &values = {})
{
    return TestProgramFolder::exec(sql, values);
}

// Only the surname, blank series, blank number and content vary; type, group, names, birth date
// 2004-05-17 and edit date 2024-07-01 are the same for every document. The pane shows the edit and
// birth dates in its standard rows. contentText is a QVariant so that oddDocuments can store a
// NULL content by passing an empty QVariant.
bool addDocument(const QString &lname, const QString &ser, const QString &no, const QVariant &contentText)
{
    return exec("INSERT INTO docs (BLANK_SER, BLANK_NO, FNAME, LNAME, MNAME, BIRTH_DATE, DOC_TYPE, DOC_GROUP, "
                "ISSUE_DATE, EDIT_DATE, DUPLICATE, TEMPLATE, CONTENT) VALUES (?, ?, ?, ?, ?, ?, 1, 'ИС-41', "
                "'2024-06-30', '2024-07-01', 0, 0, ?);",
                {ser, no, "Иван", lname, "Петрович", "2004-05-17", contentText});
}

// The label comes from column 0, or "-" when that cell has no item. The value comes from column 1:
// a QPushButton cell widget becomes "[ClassName text]", so the expected lists tell a
// VelorixTableButton from a VelorixTextButton. Otherwise the value is the item's text, or empty
// when the cell has neither. Example: the Оценки row of the first document gives "Оценки |
// [VelorixTableButton Просмотр]".
QStringList rowsOf(QTableWidget *table)
{
    QStringList rows;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QString label = table->item(row, 0) ? table->item(row, 0)->text() : QString("-");
        QString value;
        if (auto *button = qobject_cast<QPushButton *>(table->cellWidget(row, 1)))
            value = QString("[%1 %2]").arg(button->metaObject()->className(), button->text());
        else if (table->item(row, 1))
            value = table->item(row, 1)->text();
        rows << label + " | " + value;
    }
    return rows;
}

// Returns the column-1 widget of the first row whose label matches. The result is nullptr when no
// row matches, or when qobject_cast finds that the widget is not a B, so callers QVERIFY it before
// use.
template <class B>
B *buttonIn(QTableWidget *table, const QString &label)
{
    for (int row = 0; row < table->rowCount(); ++row) {
        if (table->item(row, 0) && table->item(row, 0)->text() == label)
            return qobject_cast<B *>(table->cellWidget(row, 1));
    }
    return nullptr;
}

} // namespace

// QtTest runs each private slot in turn, calling init before it and cleanup after it. listId is
// the ID text of the value list that init inserts; it replaces %1 in content.
class TestDetailsPane : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void showsCurrentDocument();
    void viewersAreReadOnly();
    void followsCurrentRow();
    void oddDocuments();
    void wrongSenderIgnored();

private:
    TestProgramFolder *folder = nullptr;
    QString listId;
};

// The list's ID is read back with max(ID), the largest ID being the row just inserted. It is put
// into content so that the Оценки column and #MARK both point at this list. The two documents are
// the ones the slots expect in register rows 0 and 1: Смирнов with every field type, Кузнецов with
// only #NOTE.
void TestDetailsPane::init()
{
    folder = new TestProgramFolder;
    QVERIFY(folder->isValid());
    QVERIFY(exec("INSERT INTO lists (LIST_NAME, LIST_ITEMS) VALUES ('Оценки', ?);",
                 {QByteArray(R"({"items": ["Отлично", "Хорошо", "Удовлетворительно"]})")}));
    QSqlQuery id("SELECT max(ID) FROM lists;");
    QVERIFY(id.next());
    listId = id.value(0).toString();
    QVERIFY(exec("INSERT INTO forms (FORM_NAME, FORM_FULLNAME, FIELDS) VALUES ('Диплом', 'Диплом СПО', '{}');"));
    QVERIFY(addDocument("Смирнов", "11 СПО", "0012345", QString::fromUtf8(content).arg(listId)));
    QVERIFY(addDocument("Кузнецов", "11 СПО", "0012346",
                        QString(R"({"#NOTE": {"name": "Примечание", "type": 5, "value": "второй"}})")));
}

// Deleting the folder after each slot drops whatever the slot wrote, so slots that delete or
// rename tables affect no other slot.
void TestDetailsPane::cleanup()
{
    delete folder;
    folder = nullptr;
}

// The window gets a set size and is waited on until exposed, so the screenshot taken below has the
// same geometry every run.
void TestDetailsPane::showsCurrentDocument()
{
    MainWindow window;
    window.resize(1400, 746);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, 30000));
    auto *docs = window.findChild<QTableWidget *>("docsWidget");
    auto *details = window.findChild<QTableWidget *>("contentWidget");
    QVERIFY(docs && details);
    QCOMPARE(docs->currentRow(), 0);
    // Four standard rows (series, number, edit date, birth date) come first, then one row per
    // content field in tag order. The empty #HOURS_NEW counter reads 0. The table and text fields
    // get viewer buttons instead of text.
    const QStringList expected{
        "Серия | 11 СПО",
        "Номер | 0012345",
        "Дата изменения | 2024-07-01",
        "Дата рождения | 2004-05-17",
        "Оценки | [VelorixTableButton Просмотр]",
        "Всего часов | 108",
        "Новый счётчик | 0",
        "Дата протокола | 28.06.2024",
        "Итог | Хорошо",
        "Примечание | [VelorixTextButton Просмотр]",
        "Специальность | 09.02.07 Информационные системы",
    };
    QCOMPARE(rowsOf(details), expected);
    // A cell widget sits in the table's viewport, whose parent is the table. This check therefore
    // holds only if the button itself is the cell widget and not wrapped in a container.
    QCOMPARE(buttonIn<VelorixTableButton>(details, "Оценки")->parentWidget()->parentWidget(), details);

    QVERIFY(keepScreenshot(window.grab().toImage(), "details_pane"));

    // Кузнецов's content has only #NOTE, so the refilled pane has the four standard rows plus one:
    // 5.
    docs->selectRow(1);
    QCOMPARE(rowsOf(details).mid(0, 2), (QStringList{"Серия | 11 СПО", "Номер | 0012346"}));
    QCOMPARE(rowsOf(details).last(), QString("Примечание | [VelorixTextButton Просмотр]"));
    QCOMPARE(details->rowCount(), 5);
}

// Each driver.act callback runs on the next modal dialog, the one opened by the following click.
// In the text viewer it types "xyz" and presses ОК; the checks then show that the editor was
// read-only and the note kept its text.
void TestDetailsPane::viewersAreReadOnly()
{
    MainWindow window;
    window.show();
    auto *details = window.findChild<QTableWidget *>("contentWidget");
    ModalDriver driver;

    auto *note = buttonIn<VelorixTextButton>(details, "Примечание");
    QVERIFY(note);
    bool readOnly = false;
    QString shown;
    driver.act([&](QWidget *w) {
        auto *edit = w->findChild<QTextEdit *>("textEdit");
        readOnly = edit->isReadOnly();
        shown = edit->toPlainText();
        QTest::keyClicks(edit, "xyz");
        ModalDriver::clickButton(w, "ОК");
    });
    note->click();
    QVERIFY(driver.errors().isEmpty());
    QVERIFY(readOnly);
    QCOMPARE(shown, QString("Окончил с отличием\nпо специальности"));
    // The button carries two texts: the "text" property read through the meta-object returns the
    // stored note, while text() stays the caption "Просмотр". Both must be unchanged after the
    // keystrokes.
    QCOMPARE(note->property("text").toString(), shown);
    QCOMPARE(note->text(), QString("Просмотр"));

    auto *table = buttonIn<VelorixTableButton>(details, "Оценки");
    QVERIFY(table);
    QStringList visible;
    QStringList cells;
    QString label;
    // Only the Закрыть button is visible in the table viewer, and the label reads as a view. Row 1
    // of the grid is Физика, with 2 rows in all, matching the two value rows of #ATTEST.
    driver.act([&](QWidget *w) {
        for (QPushButton *button : w->findChildren<QPushButton *>()) {
            if (button->isVisible())
                visible << button->text();
        }
        label = w->findChild<QLabel *>("label")->text();
        auto *grid = w->findChild<QTableWidget *>("tableWidget");
        cells << grid->item(1, 0)->text() << QString::number(grid->rowCount());
        keepScreenshot(w->grab().toImage(), "table_viewer");
        ModalDriver::clickButton(w, "Закрыть");
    });
    table->click();
    QVERIFY(driver.errors().isEmpty());
    QCOMPARE(driver.last().title, QString("Velorix СПО - Таблица"));
    QCOMPARE(visible, QStringList{"Закрыть"});
    QCOMPARE(label, QString("Просмотр таблицы:"));
    QCOMPARE(cells, (QStringList{"Физика", "2"}));
    QCOMPARE(table->rows.size(), 2);

    // Nothing was written back to the database.
    QSqlQuery stored("SELECT CONTENT FROM docs ORDER BY ID LIMIT 1;");
    QVERIFY(stored.next());
    // The raw CONTENT must equal the inserted string character for character, so neither viewer
    // wrote back, not even by re-serialising the JSON.
    QCOMPARE(stored.value(0).toString(), QString::fromUtf8(content).arg(listId));
}

// setCurrentCell with NoUpdate moves the current index without touching the selection. The spy
// shows no selection signal, yet the pane switches to row 1's blank number, so the pane follows
// the current row and not the selection.
void TestDetailsPane::followsCurrentRow()
{
    MainWindow window;
    window.show();
    auto *docs = window.findChild<QTableWidget *>("docsWidget");
    auto *details = window.findChild<QTableWidget *>("contentWidget");
    QCOMPARE(details->item(1, 1)->text(), QString("0012345"));

    // The current row moves while the selection stays as it was.
    QSignalSpy selection(docs, &QTableWidget::itemSelectionChanged);
    docs->setCurrentCell(1, 0, QItemSelectionModel::NoUpdate);
    QCOMPARE(selection.count(), 0);
    QCOMPARE(details->item(1, 1)->text(), QString("0012346"));

    // A refill with no rows leaves no current row and an empty pane.
    docs->clearSelection();
    docs->setCurrentCell(1, 0, QItemSelectionModel::NoUpdate);
    QVERIFY(exec("DELETE FROM docs;"));
    window.loadDocs(QString(), {});
    QCOMPARE(docs->rowCount(), 0);
    QCOMPARE(details->rowCount(), 0);
}

// Broken JSON, a NULL content and a JSON array each still give the four standard rows with that
// document's blank number in row 1, and no field rows. The register lists them in the order the
// loop expects, numbers 1, 2, 3.
void TestDetailsPane::oddDocuments()
{
    QVERIFY(exec("DELETE FROM docs;"));
    QVERIFY(addDocument("Битый", "12", "1", QString("{не JSON")));
    QVERIFY(addDocument("Пустой", "12", "2", QVariant()));
    QVERIFY(addDocument("Массив", "12", "3", QString("[1, 2]")));
    MainWindow window;
    window.show();
    auto *docs = window.findChild<QTableWidget *>("docsWidget");
    auto *details = window.findChild<QTableWidget *>("contentWidget");
    for (int row = 0; row < 3; ++row) {
        docs->selectRow(row);
        QCOMPARE(details->rowCount(), 4);
        QCOMPARE(details->item(0, 0)->text(), QString("Серия"));
        QCOMPARE(details->item(1, 1)->text(), QString::number(row + 1));
    }

    // The document was deleted behind the register's back: empty fixed rows.
    QVERIFY(exec("DELETE FROM docs WHERE BLANK_NO = '1';"));
    // Row 2 was current after the loop; selecting row 0 makes the pane re-read a document that no
    // longer exists, and it shows the labels with empty values.
    docs->selectRow(0);
    QCOMPARE(rowsOf(details), (QStringList{"Серия | ", "Номер | ", "Дата изменения | ", "Дата рождения | "}));

    // A failing select leaves the pane empty.
    QVERIFY(exec("ALTER TABLE docs RENAME TO docs_away;"));
    // ignoreMessage also makes the slot fail if these two debug lines are not printed. The
    // current-row change must therefore reach the failing select and report it.
    QTest::ignoreMessage(QtDebugMsg, "Unable to execute select query");
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("no such table"));
    docs->setCurrentCell(1, 0, QItemSelectionModel::NoUpdate);
    QCOMPARE(details->rowCount(), 0);
    QVERIFY(exec("ALTER TABLE docs_away RENAME TO docs;"));
}

// Calling both viewer slots directly, with no button as sender, must open nothing, which the
// invokeMethod calls and the final empty driver.seen() show.
void TestDetailsPane::wrongSenderIgnored()
{
    MainWindow window;
    ModalDriver driver;
    QVERIFY(QMetaObject::invokeMethod(&window, "onTextView"));
    QVERIFY(QMetaObject::invokeMethod(&window, "onTalbeView"));
    // Buttons of the other kind connected to the viewers.
    VelorixTableButton table;
    VelorixTextButton text;
    // Each viewer is wired to a button of the other kind. The 60 ms wait gives any dialog time to
    // appear, and none does, so each slot acts only for a sender of its own button class.
    QVERIFY(connect(&table, SIGNAL(clicked()), &window, SLOT(onTextView())));
    QVERIFY(connect(&text, SIGNAL(clicked()), &window, SLOT(onTalbeView())));
    table.click();
    text.click();
    QTest::qWait(60);
    QVERIFY(driver.seen().isEmpty());
}

QTEST_MAIN(TestDetailsPane)
#include "tst_detailspane.moc"
