/*
 * Tests the content table, which lists a document's entries one per row, the entry name in column
 * 0 and a type-dependent editor or plain item in column 1, and collectContent, which reads the
 * table back into a DocContent. Owner stands in for the dialog around the table: setupContentTable
 * prepares it once, and fill calls fillContentTable with slots that open the text or table value
 * editor for the clicked button. Each test gets a new test program folder with one three-item list
 * inserted in init(), whose ID replaces %1 in the test JSON. The tests check that stored forms
 * survive a fill and collect unchanged, that edits are written back, and that the details view
 * shows texts and view buttons.
 */
#include "contentrows.h"
#include "gui/documents/contenttable.h"
#include "core/documents/formfields.h"
#include "gui/documents/velorixtablebutton.h"
#include "gui/documents/velorixtextbutton.h"
#include "modaldriver.h"
#include "screenshots.h"
#include "testprogramfolder.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QScopeGuard>
#include <QHeaderView>
#include <QJsonDocument>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTextEdit>
#include <QtTest>

namespace {

// On a parse error this only warns and returns the empty object of the null document, so a typo in
// test JSON shows up as a failed comparison.
QJsonObject json(const QString &text)
{
    QJsonParseError error;
    const QJsonObject object = QJsonDocument::fromJson(text.toUtf8(), &error).object();
    if (error.error != QJsonParseError::NoError)
        qWarning() << "bad test JSON:" << error.errorString() << text;
    return object;
}

// Stores the items as a JSON object under "items" and returns the new row's ID, or -1 when the
// insert fails; init() rejects anything not above 0.
int addMarksList()
{
    QSqlQuery query;
    query.prepare("INSERT INTO lists (LIST_NAME, LIST_ITEMS) VALUES (?, ?);");
    query.addBindValue("Оценки");
    // Item order matters: the second item is the stored value of #B_LIST, so its combo is expected
    // at index 1.
    query.addBindValue(QByteArray("{\"items\": [\"Отлично\", \"Хорошо\", \"Удовлетворительно\"]}"));
    return query.exec() ? query.lastInsertId().toInt() : -1;
}

// A dialog with a content table whose buttons open the value editors.
class Owner : public QWidget
{
    Q_OBJECT

public:
    // The table is a child widget, so it is deleted with its Owner.
    Owner()
        : table(new QTableWidget(this))
    {
        setupContentTable(table);
    }

    // Each call refills the same table; editsAreCollected refills it with a one-entry content and
    // expects one row.
    void fill(const DocContent &content)
    {
        // The slots are bound to this Owner, so a click reaches onTextEdit or onTableEdit with the
        // clicked button as sender().
        fillContentTable(table, content, valueButtonSlots(this, &Owner::onTextEdit, &Owner::onTableEdit));
    }

    // Null when the row's value cell has no widget or one of another type, as for an unknown field
    // type that gets a plain item.
    template <class W>
    W *editor(int row) const
    {
        return qobject_cast<W *>(table->cellWidget(row, 1));
    }

    int rowOf(const QString &tag) const { return rowOfTag(table, tag); }

    // Public so tests can reach items and cell widgets directly.
    QTableWidget *table;

public slots:
    // sender() is the clicked button; these slots open the editors for editing, whereas the
    // details test passes its own counting slots.
    void onTextEdit() { openTextValue(sender(), this, ValueAccess::Edit); }
    void onTableEdit() { openTableValue(sender(), this, ValueAccess::Edit); }
};

// Every field type with the stored forms a document may hold; %1 is the list ID.
const char *storedContent = R"({
    "#A_STRING": {"name": "Строка", "type": 0, "value": "Иванов И. И."},
    "#B_LIST": {"name": "Оценка", "type": 1, "list": %1, "value": "Хорошо"},
    "#B_LIST_GONE": {"name": "Старая оценка", "type": 1, "list": %1, "value": "Неуд"},
    "#B_LIST_EMPTY": {"name": "Без оценки", "type": 1, "list": %1, "value": ""},
    "#B_LIST_DELETED": {"name": "Удалённый список", "type": 1, "list": 999, "value": "Зачтено"},
    "#C_COUNTER": {"name": "Часы", "type": 2, "value": 144},
    "#C_COUNTER_MIN": {"name": "Минимум", "type": 2, "value": -2147483648},
    "#D_DATE": {"name": "Дата", "type": 3, "format": "dd.MM.yyyy", "value": "05.03.2024"},
    "#D_DATE_ISO": {"name": "Дата импорта", "type": 3, "format": "dd.MM.yyyy", "value": "2024-03-05"},
    "#D_DATE_EMPTY": {"name": "Пустая дата", "type": 3, "format": "dd.MM.yyyy", "value": ""},
    "#D_DATE_BAD": {"name": "Нечитаемая дата", "type": 3, "format": "dd.MM.yyyy", "value": "весна 2024"},
    "#D_DATE_LONG": {"name": "Длинная дата", "type": 3, "format": "d MMMM yyyy", "value": "5 марта 2024"},
    "#E_TABLE": {"name": "Оценки", "type": 4,
                 "columns": [{"name": "Предмет", "typeID": "0"}, {"name": "Часы", "typeID": "2"}],
                 "value": [["Математика", "72"], ["Физика", "36"]]},
    "#E_TABLE_TEXT": {"name": "Импорт", "type": 4,
                      "columns": [{"name": "Предмет", "typeID": "0"}], "value": "Математика; Физика"},
    "#F_TEXT": {"name": "Примечание", "type": 5, "value": "строка 1\nстрока 2"},
    "#G_OTHER": {"name": "Неизвестный тип", "type": 9, "value": "как есть"},
    "#H_EXTRA": {"name": "Лишние ключи", "type": 0, "value": "x", "comment": "сохраняется"}
})";

} // namespace

class TestContentTable : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void storedFormsRoundTrip();
    void skeletonRowsAndStoredForms();
    void editsAreCollected();
    void dateWithoutFormat_data();
    void dateWithoutFormat();
    void valueDialogs();
    void failedListQuery();
    void wrongSenderIgnored();
    void details();

private:
    // Owned by the test: created in init(), deleted and cleared in cleanup().
    TestProgramFolder *folder = nullptr;
    // ID of this test's list; stays -1 when the insert fails.
    int listId = -1;
};

void TestContentTable::init()
{
    folder = new TestProgramFolder;
    QVERIFY(folder->isValid());
    // Added after the validity check, in each new folder, because storedContent and the skeleton
    // fields refer to this ID.
    listId = addMarksList();
    QVERIFY(listId > 0);
}

void TestContentTable::cleanup()
{
    delete folder;
    folder = nullptr;
}

void TestContentTable::storedFormsRoundTrip()
{
    // %1 becomes this test's list ID, so #B_LIST and its neighbours refer to a real list while
    // #B_LIST_DELETED refers to ID 999.
    QJsonObject object = json(QString::fromUtf8(storedContent).arg(listId));
    // Members that are no entries get a row but stay as stored.
    object.insert("#I_NOT_ENTRY", "текст вместо записи");
    object.insert("#I_NULL", QJsonValue::Null);
    const DocContent stored(object);
    // The 17 entries of storedContent plus the two inserted members make 19, and each gets a row.
    QCOMPARE(stored.count(), 19);
    Owner owner;
    owner.fill(stored);
    QCOMPARE(owner.table->rowCount(), 19);
    QCOMPARE(owner.table->columnCount(), 2);
    QCOMPARE(owner.table->horizontalHeader()->isHidden(), true);

    // What the editors show.
    auto *list = owner.editor<QComboBox>(owner.rowOf("#B_LIST"));
    QCOMPARE(list->count(), 3);
    QCOMPARE(list->currentIndex(), 1);
    auto *gone = owner.editor<QComboBox>(owner.rowOf("#B_LIST_GONE"));
    // A stored value that is not among the list items leaves no item selected, yet the combo is
    // editable and shows it.
    QCOMPARE(gone->currentIndex(), -1);
    QCOMPARE(gone->currentText(), QString("Неуд"));
    QVERIFY(gone->isEditable());
    auto *deleted = owner.editor<QComboBox>(owner.rowOf("#B_LIST_DELETED"));
    // No list has ID 999, so the combo has no items but still shows the stored text.
    QCOMPARE(deleted->count(), 0);
    QCOMPARE(deleted->currentText(), QString("Зачтено"));
    // -2147483647 - 1 yields the minimum int without writing the literal 2147483648, which does
    // not fit in int.
    QCOMPARE(owner.editor<QSpinBox>(owner.rowOf("#C_COUNTER_MIN"))->value(), -2147483647 - 1);
    QCOMPARE(owner.editor<QDateEdit>(owner.rowOf("#D_DATE"))->date(), QDate(2024, 3, 5));
    QCOMPARE(owner.editor<QDateEdit>(owner.rowOf("#D_DATE_ISO"))->date(), QDate(2024, 3, 5));
    // An empty stored date shows a fixed default date rather than the current one.
    QCOMPARE(owner.editor<QDateEdit>(owner.rowOf("#D_DATE_EMPTY"))->date(), QDate(2000, 1, 1));
    QCOMPARE(owner.editor<QDateEdit>(owner.rowOf("#D_DATE_LONG"))->displayFormat(), QString("d MMMM yyyy"));
    QCOMPARE(owner.editor<VelorixTableButton>(owner.rowOf("#E_TABLE"))->rows.size(), 2);
    // A table value stored as text gives the button no rows.
    QCOMPARE(owner.editor<VelorixTableButton>(owner.rowOf("#E_TABLE_TEXT"))->rows, QJsonArray());
    QCOMPARE(owner.editor<VelorixTextButton>(owner.rowOf("#F_TEXT"))->property("text").toString(),
             QString("строка 1\nстрока 2"));
    // Type 9 is unknown, so its value cell is an item holding the stored text.
    QCOMPARE(owner.table->item(owner.rowOf("#G_OTHER"), 1)->text(), QString("как есть"));

    // The window is sized and shown so the grab draws a real, exposed window.
    owner.resize(640, 560);
    owner.table->resize(owner.size());
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner, 30000));
    QVERIFY(keepScreenshot(owner.grab().toImage(), "content_table"));

    // Collecting from the untouched table must reproduce every member, including extra keys, the
    // non-entry string and the null.
    DocContent collected = stored;
    collectContent(collected, owner.table);
    QCOMPARE(collected.json(), stored.json());
}

void TestContentTable::skeletonRowsAndStoredForms()
{
    // Definition order differs from tag order; #A is defined twice.
    const FormFields fields(json(QString(R"({"fields": [
        {"tag": "#B", "name": "Примечание", "type": 5},
        {"tag": "#A", "name": "Первое", "type": 0},
        {"tag": "#C", "name": "Оценка", "type": 1, "list": %1},
        {"tag": "#D", "name": "Часы", "type": 2},
        {"tag": "#E", "name": "Выдан", "type": 3, "format": "dd-MM-yyyy"},
        {"tag": "#F", "name": "Рождён", "type": 3, "format": "dd.MM.yyyy"},
        {"tag": "#G", "name": "Предметы", "type": 4, "content": [{"name": "Предмет", "typeID": "0"}]},
        {"tag": "#H", "name": "Девятый", "type": 9},
        {"tag": "#A", "name": "Повтор", "type": 2},
        {"tag": "#I", "name": "Без типа"}
    ]})").arg(listId)));
    // skeleton makes one entry per distinct tag from the field definitions.
    const DocContent skeleton = DocContent::skeleton(fields);
    Owner owner;
    owner.fill(skeleton);

    // Rows come in tag order, not definition order, and #A takes its name and type from its later
    // definition.
    const QStringList tags{"#A", "#B", "#C", "#D", "#E", "#F", "#G", "#H", "#I"};
    const QStringList names{"Повтор", "Примечание", "Оценка", "Часы", "Выдан", "Рождён", "Предметы", "Девятый",
                            "Без типа"};
    // Type 9 and a field without a type get no widget; the loop checks that their value items are
    // editable instead.
    const QStringList editors{"QSpinBox", "VelorixTextButton", "QComboBox", "QSpinBox", "QDateEdit",
                              "QDateEdit", "VelorixTableButton", "", ""};
    QCOMPARE(owner.table->rowCount(), tags.size());
    for (int row = 0; row < tags.size(); ++row) {
        const QTableWidgetItem *name = owner.table->item(row, 0);
        QCOMPARE(name->data(Qt::UserRole).toString(), tags.at(row));
        QCOMPARE(name->text(), names.at(row));
        QVERIFY(!(name->flags() & Qt::ItemIsEditable));
        QWidget *editor = owner.table->cellWidget(row, 1);
        QCOMPARE(editor ? QString(editor->metaObject()->className()) : QString(), editors.at(row));
        if (!editor)
            QVERIFY(owner.table->item(row, 1)->flags() & Qt::ItemIsEditable);
    }
    // A new counter starts at 0 and a new list entry has no text.
    QCOMPARE(owner.editor<QSpinBox>(0)->value(), 0);
    QCOMPARE(owner.editor<QComboBox>(2)->currentText(), QString());
    QCOMPARE(owner.editor<VelorixTableButton>(6)->text(), QString("Изменить"));
    QCOMPARE(owner.editor<VelorixTextButton>(1)->text(), QString("Изменить"));

    DocContent collected = skeleton;
    collectContent(collected, owner.table);
    // Dates in a new document default to the current date, so the expected values are built from
    // it in both formats.
    const QString today = QDate::currentDate().toString("dd.MM.yyyy");
    const QString todayIso = QDate::currentDate().toString("yyyy-MM-dd");
    const QJsonObject expected = json(QString(R"({
        "#A": {"name": "Повтор", "type": 2, "value": 0},
        "#B": {"name": "Примечание", "type": 5, "value": ""},
        "#C": {"name": "Оценка", "type": 1, "list": %1, "value": ""},
        "#D": {"name": "Часы", "type": 2, "value": 0},
        "#E": {"name": "Выдан", "type": 3, "format": "yyyy-MM-dd", "value": "%2"},
        "#F": {"name": "Рождён", "type": 3, "format": "dd.MM.yyyy", "value": "%3"},
        "#G": {"name": "Предметы", "type": 4, "columns": [{"name": "Предмет", "typeID": "0"}], "value": []},
        "#H": {"name": "Девятый", "type": 9, "value": ""},
        "#I": {"name": "Без типа", "type": 0, "value": ""}
    })").arg(listId).arg(todayIso, today));
    QCOMPARE(collected.json(), expected);
    // The list ID has to be stored as a JSON number, not as a string.
    QVERIFY(collected.json().value("#C").toObject().value("list").isDouble());
}

void TestContentTable::editsAreCollected()
{
    const DocContent stored(json(QString::fromUtf8(storedContent).arg(listId)));
    Owner owner;
    owner.fill(stored);
    owner.table->item(owner.rowOf("#A_STRING"), 1)->setText("Петров П. П.");
    // Index 0 replaces the value missing from the list with the list's first item.
    owner.editor<QComboBox>(owner.rowOf("#B_LIST_GONE"))->setCurrentIndex(0);
    // The combo is editable, so setEditText can store a value that is not a list item.
    owner.editor<QComboBox>(owner.rowOf("#B_LIST"))->setEditText("Своя оценка");
    owner.editor<QSpinBox>(owner.rowOf("#C_COUNTER"))->setValue(-5);
    owner.editor<QDateEdit>(owner.rowOf("#D_DATE_EMPTY"))->setDate(QDate(2023, 6, 30));
    // An ISO-stored date, once edited, is written back in the entry's dd.MM.yyyy format.
    owner.editor<QDateEdit>(owner.rowOf("#D_DATE_ISO"))->setDate(QDate(2024, 3, 6));
    owner.editor<QDateEdit>(owner.rowOf("#D_DATE_LONG"))->setDate(QDate(2024, 3, 6));
    owner.table->item(owner.rowOf("#G_OTHER"), 1)->setText("другое");

    DocContent collected = stored;
    collectContent(collected, owner.table);
    QCOMPARE(collected.entry("#A_STRING").text(), QString("Петров П. П."));
    QCOMPARE(collected.entry("#B_LIST_GONE").text(), QString("Отлично"));
    QCOMPARE(collected.entry("#B_LIST").text(), QString("Своя оценка"));
    QCOMPARE(collected.entry("#C_COUNTER").value(), QJsonValue(-5));
    QCOMPARE(collected.entry("#D_DATE_EMPTY").text(), QString("30.06.2023"));
    QCOMPARE(collected.entry("#D_DATE_ISO").text(), QString("06.03.2024"));
    // The expected text comes from QDate::toString with the same pattern instead of a literal.
    QCOMPARE(collected.entry("#D_DATE_LONG").text(), QDate(2024, 3, 6).toString("d MMMM yyyy"));
    QCOMPARE(collected.entry("#G_OTHER").text(), QString("другое"));
    // Untouched entries are as stored.
    QCOMPARE(collected.json().value("#D_DATE_BAD"), stored.json().value("#D_DATE_BAD"));
    QCOMPARE(collected.json().value("#E_TABLE_TEXT"), stored.json().value("#E_TABLE_TEXT"));

    // A stored dd-MM-yyyy date is saved as yyyy-MM-dd.
    const DocContent dashed(json(R"({"#D": {"name": "Д", "type": 3, "format": "dd-MM-yyyy", "value": "05-03-2024"}})"));
    owner.fill(dashed);
    QCOMPARE(owner.table->rowCount(), 1);
    DocContent converted = dashed;
    collectContent(converted, owner.table);
    QCOMPARE(converted.entry("#D").format(), QString("yyyy-MM-dd"));
    QCOMPARE(converted.entry("#D").text(), QString("2024-03-05"));
    // Collecting leaves the editor as it was: the dialog may stay open.
    QCOMPARE(owner.editor<QDateEdit>(0)->displayFormat(), QString("dd-MM-yyyy"));
    QCOMPARE(owner.editor<QDateEdit>(0)->text(), QString("05-03-2024"));
}

void TestContentTable::dateWithoutFormat_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("entry");
    // Two stored forms, "format" missing and "format" empty, each with an ISO value; both are
    // tried under several default locales.
    const QString missing = R"({"#D": {"name": "Дата", "type": 3, "value": "1987-06-15"}})";
    const QString empty = R"({"#D": {"name": "Дата", "type": 3, "format": "", "value": "1987-06-15"}})";
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    QTest::newRow("C, no format") << QLocale::c() << missing;
    QTest::newRow("C, empty format") << QLocale::c() << empty;
    QTest::newRow("Russian, no format") << russian << missing;
    QTest::newRow("Russian, empty format") << russian << empty;
    QTest::newRow("English, no format") << QLocale(QLocale::English, QLocale::UnitedStates) << missing;
}

// An imported Date entry has no "format": it is shown and, once edited, stored
// as a new document's, whatever the locale.
void TestContentTable::dateWithoutFormat()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, entry);
    // A default-constructed QLocale copies the current default; the scope guard restores it even
    // when a check returns early.
    const QLocale before;
    QLocale::setDefault(locale);
    const auto restore = qScopeGuard([before] { QLocale::setDefault(before); });

    const DocContent stored(json(entry));
    Owner owner;
    owner.fill(stored);
    auto *edit = owner.editor<QDateEdit>(0);
    QVERIFY(edit);
    // Shown as dd.MM.yyyy whatever default locale the data row set.
    QCOMPARE(edit->displayFormat(), QString("dd.MM.yyyy"));
    QCOMPARE(edit->text(), QString("15.06.1987"));

    // Unchanged, the entry stays as stored.
    DocContent collected = stored;
    collectContent(collected, owner.table);
    // Without an edit the ISO value stays and no "format" key is added.
    QCOMPARE(collected.json(), stored.json());

    edit->setDate(QDate(1987, 6, 16));
    collected = stored;
    collectContent(collected, owner.table);
    // Once edited, the entry gains the dd.MM.yyyy format and its value is written in that format.
    QCOMPARE(collected.entry("#D").format(), QString("dd.MM.yyyy"));
    QCOMPARE(collected.entry("#D").text(), QString("16.06.1987"));
    QCOMPARE(collected.entry("#D").date(), QDate(1987, 6, 16));
}

void TestContentTable::valueDialogs()
{
    const DocContent stored(json(QString::fromUtf8(storedContent).arg(listId)));
    Owner owner;
    owner.fill(stored);
    auto *text = owner.editor<VelorixTextButton>(owner.rowOf("#F_TEXT"));
    auto *imported = owner.editor<VelorixTableButton>(owner.rowOf("#E_TABLE_TEXT"));
    auto *table = owner.editor<VelorixTableButton>(owner.rowOf("#E_TABLE"));
    // All actions are queued before the click that opens their windows; the "Да" answers the
    // question that cancelling with typed text brings up.
    ModalDriver driver;

    // Cancelled editors change nothing.
    driver.act([](QWidget *w) {
        w->findChild<QTextEdit *>("textEdit")->setPlainText("отменено");
        ModalDriver::clickButton(w, "Отмена");
    });
    driver.pressButton("Да"); // drop the typed text
    text->click();
    // The imported table is cancelled at once, so its text value stays.
    driver.pressButton("Отмена");
    imported->click();
    QVERIFY(driver.errors().isEmpty());
    DocContent collected = stored;
    collectContent(collected, owner.table);
    QCOMPARE(collected.json(), stored.json());

    // Accepted editors write their values back; the captions stay.
    driver.act([](QWidget *w) {
        w->findChild<QTextEdit *>("textEdit")->setPlainText("новая\nзаметка");
        ModalDriver::clickButton(w, "ОК");
    });
    text->click();
    driver.act([](QWidget *w) {
        ModalDriver::clickButton(w, "ОК"); // an empty table replaces the imported text
    });
    imported->click();
    // Row 1, column 0 of the editor grid is the second subject, so "Физика" becomes "Химия" while
    // "36" stays.
    driver.act([](QWidget *w) {
        auto *grid = w->findChild<QTableWidget *>("tableWidget");
        grid->item(1, 0)->setText("Химия");
        ModalDriver::clickButton(w, "ОК");
    });
    table->click();
    QVERIFY(driver.errors().isEmpty());
    // Six windows so far: the text editor and its question, the cancelled imported table, then the
    // three accepted editors.
    QCOMPARE(driver.seen().size(), 6);
    QCOMPARE(driver.last().title, QString("Velorix СПО - Таблица"));
    QCOMPARE(text->text(), QString("Изменить"));
    collectContent(collected, owner.table);
    QCOMPARE(collected.entry("#F_TEXT").text(), QString("новая\nзаметка"));
    QCOMPARE(collected.entry("#E_TABLE_TEXT").value(), QJsonValue(QJsonArray()));
    QCOMPARE(collected.entry("#E_TABLE").value().toArray(),
             (QJsonArray{QJsonArray{"Математика", "72"}, QJsonArray{"Химия", "36"}}));

    // A table without columns: the message, then the empty editor. It shows
    // no cells, so accepting it keeps a stored value.
    const char *withoutColumns = R"({"#T": {"name": "Т", "type": 4, "value": [["a"]]},
                                     "#U": {"name": "У", "type": 4, "value": "импорт"},
                                     "#V": {"name": "В", "type": 4}})";
    owner.fill(DocContent(json(withoutColumns)));
    // Each column-less table first shows a message and then the empty editor, so each row queues
    // two button presses.
    for (int row = 0; row < 3; ++row) {
        driver.pressButton("OK");
        driver.pressButton("ОК");
        owner.editor<VelorixTableButton>(row)->click();
    }
    QVERIFY(driver.errors().isEmpty());
    // The 6 earlier windows plus two for each of the three rows make 12; index 6 is the first
    // message.
    QCOMPARE(driver.seen().size(), 12);
    QCOMPARE(driver.seen().at(6).text, QString("В таблице нет полей"));
    DocContent noColumns(json(withoutColumns));
    collectContent(noColumns, owner.table);
    // Accepting the empty editor keeps #T's array and #U's text, while #V, which had no value, is
    // collected as an empty array.
    QCOMPARE(noColumns.entry("#T").value(), QJsonValue(QJsonArray{QJsonArray{"a"}}));
    QCOMPARE(noColumns.entry("#U").value(), QJsonValue("импорт"));
    QCOMPARE(noColumns.entry("#V").value(), QJsonValue(QJsonArray()));
}

void TestContentTable::failedListQuery()
{
    const DocContent stored(json(QString::fromUtf8(storedContent).arg(listId)));
    // Dropping the lists table makes every list lookup fail.
    QVERIFY(QSqlQuery().exec("DROP TABLE lists;"));
    Owner owner;
    // Each failed lookup logs two debug messages; one pair plus three more pairs cover the four
    // entries that refer to a list.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Unable to select from lists query"));
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("SELECT LIST_ITEMS FROM lists"));
    for (int i = 0; i < 3; ++i) {
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Unable to select from lists query"));
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("SELECT LIST_ITEMS FROM lists"));
    }
    owner.fill(stored);
    const int row = owner.rowOf("#B_LIST");
    // The failed row keeps its name but gets neither widget nor item in the value cell, and all 17
    // rows remain.
    QVERIFY(!owner.table->cellWidget(row, 1));
    QVERIFY(!owner.table->item(row, 1));
    QCOMPARE(owner.table->rowCount(), 17);
    DocContent collected = stored;
    collectContent(collected, owner.table);
    // Collecting passes over the empty value cells, so the stored list values come back unchanged.
    QCOMPARE(collected.json(), stored.json());
}

void TestContentTable::wrongSenderIgnored()
{
    ModalDriver driver;
    QObject stranger;
    VelorixTableButton tableButton;
    VelorixTextButton textButton;
    textButton.setValue("текст");
    // Each call pairs an opener with a sender of the wrong kind or a null one, so no window may
    // open and the text button's value must stay.
    openTextValue(&stranger, nullptr, ValueAccess::Edit);
    openTextValue(&tableButton, nullptr, ValueAccess::View);
    openTableValue(&textButton, nullptr, ValueAccess::Edit);
    openTableValue(nullptr, nullptr, ValueAccess::View);
    // The short wait gives any window time to appear before checking that the driver saw none.
    QTest::qWait(60);
    QVERIFY(driver.seen().isEmpty());
    QCOMPARE(textButton.value(), QString("текст"));
}

void TestContentTable::details()
{
    const DocContent stored(json(QString::fromUtf8(storedContent).arg(listId)));
    QTableWidget table;
    int texts = 0;
    int tables = 0;
    // The slots only count the buttons they receive; storedContent has one text entry and two
    // table entries.
    const ValueButtonSlots buttonSlots{
        [&texts](VelorixTextButton *) { ++texts; }, [&tables](VelorixTableButton *) { ++tables; }};
    table.setColumnCount(2);
    // The pre-existing row shows that details are appended after it: 1 + 17 = 18 rows.
    table.insertRow(0);
    appendContentDetails(&table, stored, buttonSlots);
    QCOMPARE(table.rowCount(), 18);
    QCOMPARE(texts, 1);
    QCOMPARE(tables, 2);
    // Returns the item text of the row with that name, the widget class and caption for a button,
    // or "?" when no row has the name.
    const auto valueAt = [&table](const QString &name) {
        for (int row = 0; row < table.rowCount(); ++row) {
            if (table.item(row, 0) && table.item(row, 0)->text() == name)
                return table.item(row, 1) ? table.item(row, 1)->text()
                                          : QString(table.cellWidget(row, 1)->metaObject()->className())
                                                + ":" + qobject_cast<QPushButton *>(table.cellWidget(row, 1))->text();
        }
        return QString("?");
    };
    QCOMPARE(valueAt("Часы"), QString("144"));
    QCOMPARE(valueAt("Оценка"), QString("Хорошо"));
    // Values appear as stored text, so the ISO date is not reformatted.
    QCOMPARE(valueAt("Дата импорта"), QString("2024-03-05"));
    QCOMPARE(valueAt("Импорт"), QString("VelorixTableButton:Просмотр"));
    QCOMPARE(valueAt("Примечание"), QString("VelorixTextButton:Просмотр"));
    QCOMPARE(valueAt("Неизвестный тип"), QString("как есть"));
    QCOMPARE(valueAt("Лишние ключи"), QString("x"));

    QTableWidget counters;
    counters.setColumnCount(2);
    // A counter stored as an empty string, a numeric string or a fraction shows 0 in every case.
    appendContentDetails(&counters, DocContent(json(R"({"#C": {"name": "C", "type": 2, "value": ""},
                                                       "#D": {"name": "D", "type": 2, "value": "15"},
                                                       "#E": {"name": "E", "type": 2, "value": 2.5}})")),
                         buttonSlots);
    QCOMPARE(counters.item(0, 1)->text(), QString("0"));
    QCOMPARE(counters.item(1, 1)->text(), QString("0"));
    QCOMPARE(counters.item(2, 1)->text(), QString("0"));
}

QTEST_MAIN(TestContentTable)
#include "tst_contenttable.moc"
