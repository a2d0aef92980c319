/*
 * GUI tests of FormsDlg, which edits value lists and document types (forms) with their fields.
 * Each test runs against a database that TestProgramFolder sets up. Helpers insert rows directly
 * and read back both the raw stored value and its SQLite storage class, so tests can tell text
 * from blob for the same JSON. ModalDriver is armed before the click that opens a modal. act()
 * scripts a dialog and pressButton or pressKey answers a message box. The test then reads
 * waitDone, errors, seen and last. DatabaseLock plays another program holding or changing docs.db.
 */
#include "core/base/globals.h"
#include "gui/documents/fieldeditdlg.h"
#include "core/documents/fieldtypes.h"
#include "core/documents/formfields.h"
#include "gui/documents/formsdlg.h"
#include "core/documents/listitems.h"
#include "core/base/lockwait.h"
#include "child.h"
#include "databaselock.h"
#include "modaldriver.h"
#include "testprogramfolder.h"

#include <QMessageBox>
#include <QComboBox>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>

namespace {

// Pairs a column's value with typeof(), so a test can see that untouched rows stay "text" and
// rewritten ones become "blob".
struct Stored
{
    QVariant value;
    QString type;
};

// Table and column go into the SQL through arg() because identifiers cannot be bound; only the id
// is bound. With no row or a failed query the result is a default Stored with an invalid value,
// which typeWithEveryFieldKind uses to prove a row was deleted.
Stored stored(const QString &table, const QString &column, const QVariant &id)
{
    QSqlQuery q;
    // %1 appears twice, once for the value and once inside typeof, so both come from the same
    // column.
    q.prepare(QStringLiteral("SELECT %1, typeof(%1) FROM %2 WHERE ID = :id").arg(column, table));
    q.bindValue(":id", id);
    if (!q.exec() || !q.next())
        return {};
    return {q.value(0), q.value(1).toString()};
}

// Text that does not parse as a JSON object gives an empty object, so a comparison fails rather
// than crashes.
QJsonObject json(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).object();
}

// A cell without an item adds an empty string, so each row has one entry per column; for example a
// field of unknown type reads as "#Q", "Чужое", "".
QStringList rowTexts(QTableWidget *table, int row)
{
    QStringList texts;
    for (int c = 0; c < table->columnCount(); ++c)
        texts << (table->item(row, c) ? table->item(row, c)->text() : QString());
    return texts;
}

// Clicks once so the cell becomes current, then double-clicks at the item's centre; the tests rely
// on this to reopen the field or type editor for that row.
void doubleClickCell(QTableWidget *table, int row, int column)
{
    const QRect rect = table->visualItemRect(table->item(row, column));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, rect.center());
}

// Fills the open field editor and presses ОК.
void fillField(QWidget *dlg, const QString &tag, const QString &name, int type,
               const std::function<void(QWidget *)> &extra = {})
{
    child<QLineEdit>(dlg, "tagEdit")->setText(tag);
    child<QLineEdit>(dlg, "nameEdit")->setText(name);
    // The combo index is used as the type code here, 0 for String up to 5 for Text.
    child<QComboBox>(dlg, "typeCombo")->setCurrentIndex(type);
    // Runs after the type is chosen, so type-specific widgets such as the list combo or the column
    // table are already in place.
    if (extra)
        extra(dlg);
    ModalDriver::clickButton(dlg, QStringLiteral("ОК"));
}

// Returns the new row id or -1. A QString bound here is stored as text and a QByteArray as blob,
// which is how tests lay down either storage class.
int insertList(const QString &name, const QVariant &items)
{
    QSqlQuery q;
    q.prepare("INSERT INTO lists (LIST_NAME, LIST_ITEMS) VALUES (:n, :i)");
    q.bindValue(":n", name);
    q.bindValue(":i", items);
    return q.exec() ? q.lastInsertId().toInt() : -1;
}

int insertForm(const QString &name, const QVariant &fields)
{
    QSqlQuery q;
    q.prepare("INSERT INTO forms (FORM_NAME, FORM_FULLNAME, FIELDS) VALUES (:n, :f, :x)");
    q.bindValue(":n", name);
    // The full name is always the short name plus " полное", which renameAfterFieldsFailedToRead
    // checks for the untouched type "A".
    q.bindValue(":f", name + " полное");
    q.bindValue(":x", fields);
    return q.exec() ? q.lastInsertId().toInt() : -1;
}

// Fields "#TAG:name,#TAG:name" (type 0), as the program stores them.
QByteArray storedFields(const QString &list)
{
    FormFields fields;
    // Empty pieces are skipped, and section(':', 1) keeps everything after the first colon:
    // "#TAG_A:поле A" gives tag "#TAG_A" and name "поле A".
    for (const QString &pair : list.split(',', Qt::SkipEmptyParts)) {
        FieldDef def;
        def.setTag(pair.section(':', 0, 0));
        def.setName(pair.section(':', 1));
        def.setType(0);
        fields.append(def);
    }
    // Written through FormFields, so the bytes match what the program itself stores.
    return fields.toStored();
}

// The stored fields of the type in the same form.
QString fieldList(const QVariant &id)
{
    // The inverse of storedFields, so its result compares directly with the expected strings in
    // fieldsChangedByOtherCopy_data, such as "#A:a,#B:b".
    QStringList pairs;
    // Reads the column through stored(), so a missing row gives no pairs and an empty string.
    for (const FieldDef &def : FormFields::fromStored(stored("forms", "FIELDS", id).value).fields())
        pairs << def.tag() + ':' + def.name();
    return pairs.join(',');
}

} // namespace

class TestFormsDlg : public QObject
{
    Q_OBJECT

private slots:
    void typeWithEveryFieldKind();
    void storedFormsShowSameRows_data();
    void storedFormsShowSameRows();
    void addNeedsCurrentAndLastDeleteClears();
    void inPlaceEditAfterCurrentRowMoved();
    void renameAfterFieldsFailedToRead();
    void lockedDatabaseShown_data();
    void lockedDatabaseShown();
    void fillingNeverWrites();
    void duplicateTagRefused();
    void typeDeletedWhileFieldEdited_data();
    void typeDeletedWhileFieldEdited();
    void failureLoggedOnce_data();
    void failureLoggedOnce();
    void fieldsChangedByOtherCopy_data();
    void fieldsChangedByOtherCopy();
    void lockedAtOpeningReadAgain();
};

void TestFormsDlg::typeWithEveryFieldKind()
{
    // Each test needs its own database; nothing runs unless the folder was set up.
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    ModalDriver driver;
    FormsDlg dlg;
    dlg.show();
    auto *lists = child<QTableWidget>(&dlg, "listsWidget");
    auto *items = child<QTableWidget>(&dlg, "itemsWidget");
    auto *forms = child<QTableWidget>(&dlg, "formsWidget");
    auto *fields = child<QTableWidget>(&dlg, "fieldsWidget");

    // A value list: fixed text first, then the indented blob.
    child<QToolButton>(&dlg, "addListBtn")->click();
    QCOMPARE(lists->rowCount(), 1);
    // The list's database id rides in the UserRole of column 0; later checks and the expected
    // field JSON use it.
    const QVariant listId = lists->item(0, 0)->data(Qt::UserRole);
    Stored s = stored("lists", "LIST_ITEMS", listId);
    QCOMPARE(s.type, QString("text"));
    // A new list is written as tab-indented text, in these exact bytes.
    QCOMPARE(s.value.toString(), QString("{\n\t\"items\":\n\t\t[\n\t\t]\n}"));
    QCOMPARE(stored("lists", "LIST_NAME", listId).value.toString(), QString("Новый список"));
    // Setting the item text renames the list in the database at once, with no separate save.
    lists->item(0, 0)->setText("Оценки");
    QCOMPARE(stored("lists", "LIST_NAME", listId).value.toString(), QString("Оценки"));

    lists->setCurrentCell(0, 0);
    child<QToolButton>(&dlg, "listItemAddBtn")->click();
    child<QToolButton>(&dlg, "listItemAddBtn")->click();
    QCOMPARE(items->rowCount(), 2);
    // Editing an item rewrites the whole list. It is now stored as a blob with four-space
    // indentation, so the first write changes the storage class from text to blob.
    items->item(0, 0)->setText("отлично");
    s = stored("lists", "LIST_ITEMS", listId);
    QCOMPARE(s.type, QString("blob"));
    QCOMPARE(s.value.toByteArray(),
             QByteArray("{\n    \"items\": [\n        \"отлично\",\n        \"Новый элемент\"\n    ]\n}\n"));
    QCOMPARE(rowTexts(items, 0), QStringList({"отлично"}));

    // A new type.
    driver.act([](QWidget *w) {
        QCOMPARE(w->windowTitle(), QString("Форма"));
        child<QLineEdit>(w, "typeEdit")->setText("Диплом");
        child<QLineEdit>(w, "nameEdit")->setText("Диплом о СПО");
        ModalDriver::clickButton(w, "ОК");
    });
    child<QToolButton>(&dlg, "addFrmBtn")->click();
    QVERIFY(driver.waitDone());
    QCOMPARE(forms->rowCount(), 1);
    // The new type is added but not made current, so the field buttons depend on the
    // setCurrentCell call below.
    QVERIFY(forms->selectedItems().isEmpty());
    QCOMPARE(rowTexts(forms, 0), QStringList({"Диплом", "Диплом о СПО"}));
    const QVariant formId = forms->item(0, 0)->data(Qt::UserRole);
    s = stored("forms", "FIELDS", formId);
    QCOMPARE(s.type, QString("text"));
    QCOMPARE(s.value.toString(), QString("{\n\t\"fields\":\n\t\t[\n\t\t]\n}"));

    forms->setCurrentCell(0, 0);
    QVERIFY(child<QToolButton>(&dlg, "fldAddBtn")->isEnabled());

    // One field of each kind.
    driver.act([](QWidget *w) { fillField(w, "#fio", "ФИО", 0); });
    child<QToolButton>(&dlg, "fldAddBtn")->click();
    QVERIFY(driver.waitDone());
    s = stored("forms", "FIELDS", formId);
    QCOMPARE(s.type, QString("blob"));
    // The keys appear as name, tag, type, which is the sorted key order of QJsonObject written
    // with QJsonDocument::Indented.
    QCOMPARE(s.value.toByteArray(), QByteArray("{\n    \"fields\": [\n        {\n            \"name\": \"ФИО\",\n"
                                               "            \"tag\": \"#FIO\",\n            \"type\": 0\n        }\n"
                                               "    ]\n}\n"));

    driver.act([](QWidget *w) {
        // The list is picked by display name; its id is stored as the number "list".
        fillField(w, "#GRADE", "Оценка", 1, [](QWidget *d) {
            auto *list = child<QComboBox>(d, "listCombo");
            list->setCurrentIndex(list->findText("Оценки"));
        });
    });
    child<QToolButton>(&dlg, "fldAddBtn")->click();
    QVERIFY(driver.waitDone());
    driver.act([](QWidget *w) { fillField(w, "#NUM", "Номер", 2); });
    child<QToolButton>(&dlg, "fldAddBtn")->click();
    QVERIFY(driver.waitDone());
    driver.act([](QWidget *w) {
        // A new Date field starts with the format "dd.MM.yyyy" already filled in.
        QCOMPARE(child<QLineEdit>(w, "formatEdit")->text(), QString("dd.MM.yyyy"));
        fillField(w, "#DATE", "Дата", 3);
    });
    child<QToolButton>(&dlg, "fldAddBtn")->click();
    QVERIFY(driver.waitDone());

    // A table with a plain and a list column; the nested column dialog is the next modal.
    driver.act([](QWidget *w) {
        fillField(w, "#MARKS", "Оценки", 4, [](QWidget *d) {
            auto *table = child<QTableWidget>(d, "tableFieldsWidget");
            child<QPushButton>(d, "buttonAddTableRow")->click();
            child<QPushButton>(d, "buttonAddTableRow")->click();
            QCOMPARE(table->rowCount(), 2);
            // A new column row starts with the name "column_name".
            QCOMPARE(table->item(1, 0)->text(), QString("column_name"));
            table->item(0, 0)->setText("Предмет");
            table->item(1, 0)->setText("Оценка");
            auto *type = qobject_cast<QComboBox *>(table->cellWidget(1, 1));
            // The type combo carries the type code as item data, so findData(1) selects the List
            // type for the second column.
            type->setCurrentIndex(type->findData(1));
            qobject_cast<QPushButton *>(table->cellWidget(1, 2))->click();
        });
    });
    driver.act([](QWidget *w) {
        QCOMPARE(w->windowTitle(), QString("Доп.параметры"));
        // The width and list id come back as the strings "120" and the list id in the column JSON,
        // unlike the numeric "list" of a top-level field.
        child<QSpinBox>(w, "spinBoxWidthInEditor")->setValue(120);
        auto *list = child<QComboBox>(w, "comboBoxList");
        list->setCurrentIndex(list->findText("Оценки"));
        ModalDriver::clickButton(w, "ОК");
    });
    child<QToolButton>(&dlg, "fldAddBtn")->click();
    QVERIFY(driver.waitDone());
    driver.act([](QWidget *w) { fillField(w, "#NOTE", "Примечание", 5); });
    child<QToolButton>(&dlg, "fldAddBtn")->click();
    QVERIFY(driver.waitDone());
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join("; ")));

    const QString id = listId.toString();
    // The list id is spliced in twice, once as a number for "list" and once as a quoted string for
    // "listID".
    QJsonObject expected = json("{\"fields\":["
                                "{\"tag\":\"#FIO\",\"name\":\"ФИО\",\"type\":0},"
                                "{\"tag\":\"#GRADE\",\"name\":\"Оценка\",\"type\":1,\"list\":" + id.toUtf8() + "},"
                                "{\"tag\":\"#NUM\",\"name\":\"Номер\",\"type\":2},"
                                "{\"tag\":\"#DATE\",\"name\":\"Дата\",\"type\":3,\"format\":\"dd.MM.yyyy\"},"
                                "{\"tag\":\"#MARKS\",\"name\":\"Оценки\",\"type\":4,\"content\":["
                                "{\"name\":\"Предмет\",\"typeID\":\"0\"},"
                                "{\"name\":\"Оценка\",\"typeID\":\"1\",\"edtColumnW\":\"120\",\"listID\":\"" + id.toUtf8() + "\"}]},"
                                "{\"tag\":\"#NOTE\",\"name\":\"Примечание\",\"type\":5}]}");
    s = stored("forms", "FIELDS", formId);
    QCOMPARE(s.type, QString("blob"));
    // Compared once as JSON values and once as exact bytes, so both content and formatting are
    // fixed.
    QCOMPARE(json(s.value.toByteArray()), expected);
    QCOMPARE(s.value.toByteArray(), QJsonDocument(expected).toJson(QJsonDocument::Indented));
    QCOMPARE(fields->rowCount(), 6);
    // The third column shows the type name for code 4, "Таблица".
    QCOMPARE(rowTexts(fields, 4), QStringList({"#MARKS", "Оценки", "Таблица"}));

    // Change: the List field becomes a Date field and keeps its "list".
    driver.act([](QWidget *w) {
        QCOMPARE(child<QComboBox>(w, "listCombo")->currentText(), QString("Оценки"));
        fillField(w, "#GRADE", "Оценка", 3);
    });
    doubleClickCell(fields, 1, 0);
    QVERIFY(driver.waitDone());
    QCOMPARE(FormFields::fromStored(stored("forms", "FIELDS", formId).value).at(1).json(),
             json("{\"tag\":\"#GRADE\",\"name\":\"Оценка\",\"type\":3,\"list\":" + id.toUtf8()
                  + ",\"format\":\"dd.MM.yyyy\"}"));
    QCOMPARE(rowTexts(fields, 1), QStringList({"#GRADE", "Оценка", "Дата"}));

    // The table field reopens with its columns and is saved unchanged.
    driver.act([](QWidget *w) {
        auto *table = child<QTableWidget>(w, "tableFieldsWidget");
        QCOMPARE(table->rowCount(), 2);
        // Reopening restores each column's type; the second column still shows "Список".
        QCOMPARE(qobject_cast<QComboBox *>(table->cellWidget(1, 1))->currentText(), QString("Список"));
        ModalDriver::clickButton(w, "ОК");
    });
    doubleClickCell(fields, 4, 0);
    QVERIFY(driver.waitDone());
    // Pressing ОК without changes stores the field exactly as first saved.
    QCOMPARE(FormFields::fromStored(stored("forms", "FIELDS", formId).value).at(4).json(),
             expected.value("fields").toArray().at(4).toObject());

    // Rename the type.
    driver.act([](QWidget *w) {
        QCOMPARE(child<QLineEdit>(w, "typeEdit")->text(), QString("Диплом"));
        QCOMPARE(child<QLineEdit>(w, "nameEdit")->text(), QString("Диплом о СПО"));
        // A name pasted from a spreadsheet cell: one line all the same.
        child<QLineEdit>(w, "typeEdit")->setText("Диплом\t2\r\n");
        ModalDriver::clickButton(w, "ОК");
    });
    doubleClickCell(forms, 0, 0);
    QVERIFY(driver.waitDone());
    QCOMPARE(stored("forms", "FORM_NAME", formId).value.toString(), QString("Диплом 2"));
    QCOMPARE(rowTexts(forms, 0), QStringList({"Диплом 2", "Диплом о СПО"}));

    // Delete a field (no question), then the type.
    fields->setCurrentCell(2, 0);
    child<QToolButton>(&dlg, "fldDelBtn")->click();
    QCOMPARE(FormFields::fromStored(stored("forms", "FIELDS", formId).value).count(), 5);
    // Name and type are both "Дата" for this field, hence the repeated text.
    QCOMPARE(rowTexts(fields, 2), QStringList({"#DATE", "Дата", "Дата"}));

    // Deleting a type asks first; "Да" is armed before the click.
    driver.pressButton("Да");
    child<QToolButton>(&dlg, "delFrmBtn")->click();
    QVERIFY(driver.waitDone());
    QCOMPARE(driver.last().title, QString("Velorix СПО"));
    QCOMPARE(driver.last().text, QString("Удалить форму?"));
    QCOMPARE(forms->rowCount(), 0);
    // An invalid value means stored() found no row, so the type is gone from the database.
    QVERIFY(!stored("forms", "ID", formId).value.isValid());
    QCOMPARE(fields->rowCount(), 0);
    // With no type left current, adding fields is switched off.
    QVERIFY(!child<QToolButton>(&dlg, "fldAddBtn")->isEnabled());
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join("; ")));
}

void TestFormsDlg::storedFormsShowSameRows_data()
{
    QTest::addColumn<QVariant>("fields");
    QTest::addColumn<QString>("storage");
    // #A has no "type" key and #Q has code 9, outside the table; every row below stores these same
    // three fields in a different encoding.
    const QByteArray compact = "{\"fields\":[{\"tag\":\"#B\",\"name\":\"Второе\",\"type\":3,\"format\":\"dd.MM.yyyy\"},"
                               "{\"tag\":\"#A\",\"name\":\"Первое\"},{\"tag\":\"#Q\",\"name\":\"Чужое\",\"type\":9}]}";
    QTest::newRow("tab-indented text")
            << QVariant(QString::fromUtf8("{\n\t\"fields\":\n\t\t[\n\t\t{\"tag\": \"#B\", \"name\": \"Второе\", "
                                          "\"type\": 3, \"format\": \"dd.MM.yyyy\"},\n\t\t{\"tag\": \"#A\", \"name\": "
                                          "\"Первое\"},\n\t\t{\"tag\": \"#Q\", \"name\": \"Чужое\", \"type\": 9}\n\t\t]\n}"))
            << "text";
    // A QByteArray is bound, so this row is stored as a blob; the others bind QString and stay
    // text.
    QTest::newRow("indented blob") << QVariant(QJsonDocument(json(compact)).toJson(QJsonDocument::Indented)) << "blob";
    QTest::newRow("compact text") << QVariant(QString::fromUtf8(compact)) << "text";
}

void TestFormsDlg::storedFormsShowSameRows()
{
    QFETCH(QVariant, fields);
    QFETCH(QString, storage);
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    // A first type is inserted so the one under test sits in row 1.
    insertForm("Первый", FormFields::newTypeText());
    const int id = insertForm("Второй", fields);
    QCOMPARE(stored("forms", "FIELDS", id).type, storage);

    FormsDlg dlg;
    dlg.show();
    auto *forms = child<QTableWidget>(&dlg, "formsWidget");
    auto *table = child<QTableWidget>(&dlg, "fieldsWidget");
    QCOMPARE(forms->rowCount(), 2);
    // No fields are shown until a type is current.
    QCOMPARE(table->rowCount(), 0);
    forms->setCurrentCell(1, 0);
    QCOMPARE(table->rowCount(), 3);
    QCOMPARE(rowTexts(table, 0), QStringList({"#B", "Второе", "Дата"}));
    // A field without "type" is shown as the String type.
    QCOMPARE(rowTexts(table, 1), QStringList({"#A", "Первое", "Строка"}));
    QCOMPARE(rowTexts(table, 2), QStringList({"#Q", "Чужое", ""}));
    // The unknown code 9 is kept in the type cell's UserRole even though no name is shown. The tag
    // cell of this third field carries 2.
    QCOMPARE(table->item(2, 2)->data(Qt::UserRole).toInt(), 9);
    QCOMPARE(table->item(2, 0)->data(Qt::UserRole).toInt(), 2);
    // An unknown stored code must not add an entry to the type names.
    QCOMPARE(fieldTypeNames.size(), 6);
    // Showing is not writing.
    QCOMPARE(stored("forms", "FIELDS", id).type, storage);
}

void TestFormsDlg::addNeedsCurrentAndLastDeleteClears()
{
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    // The first two types share one field, so after the first is deleted the next shows exactly
    // one field.
    const QByteArray one = "{\"fields\":[{\"tag\":\"#A\",\"name\":\"a\",\"type\":0}]}";
    insertForm("Первый", QString::fromUtf8(one));
    insertForm("Второй", QString::fromUtf8(one));
    insertForm("Третий", FormFields::newTypeText());
    insertList("Список", QString::fromUtf8("{\"items\":[\"x\"]}"));

    ModalDriver driver;
    FormsDlg dlg;
    dlg.show();
    auto *forms = child<QTableWidget>(&dlg, "formsWidget");
    auto *fields = child<QTableWidget>(&dlg, "fieldsWidget");
    auto *lists = child<QTableWidget>(&dlg, "listsWidget");
    auto *items = child<QTableWidget>(&dlg, "itemsWidget");
    auto *fldAdd = child<QToolButton>(&dlg, "fldAddBtn");
    auto *itemAdd = child<QToolButton>(&dlg, "listItemAddBtn");
    // Both add buttons stay off until a type and a list are current.
    QVERIFY(!fldAdd->isEnabled());
    QVERIFY(!itemAdd->isEnabled());

    forms->setCurrentCell(0, 0);
    lists->setCurrentCell(0, 0);
    QVERIFY(fldAdd->isEnabled());
    QVERIFY(itemAdd->isEnabled());
    QCOMPARE(items->rowCount(), 1);

    // Arms the answer, clicks the delete button, and returns whether the driver finished.
    auto confirmDelete = [&](const char *button, const char *answer) {
        driver.pressButton(answer);
        child<QToolButton>(&dlg, button)->click();
        return driver.waitDone();
    };

    // Deleting the first type makes the one that followed current.
    QVERIFY(confirmDelete("delFrmBtn", "Да"));
    QCOMPARE(forms->rowCount(), 2);
    QCOMPARE(forms->currentRow(), 0);
    QCOMPARE(forms->item(0, 0)->text(), QString("Второй"));
    QCOMPARE(fields->rowCount(), 1);
    QVERIFY(fldAdd->isEnabled());

    // "Нет" deletes nothing; nor does Enter, which answers the default "Нет".
    QVERIFY(confirmDelete("delFrmBtn", "Нет"));
    QCOMPARE(forms->rowCount(), 2);
    // Return answers the box's default button, which must be "Нет" with a warning icon.
    driver.pressKey(Qt::Key_Return);
    child<QToolButton>(&dlg, "delFrmBtn")->click();
    QVERIFY(driver.waitDone());
    QCOMPARE(forms->rowCount(), 2);
    QCOMPARE(driver.last().icon, int(QMessageBox::Warning));
    QCOMPARE(driver.last().defaultButton, QString("Нет"));

    // The type in the last row: nothing current, its fields are gone, adding is off.
    forms->setCurrentCell(1, 0);
    QCOMPARE(fields->rowCount(), 0);
    QVERIFY(confirmDelete("delFrmBtn", "Да"));
    QCOMPARE(forms->rowCount(), 1);
    // After deleting the last row nothing is current; the selection does not move to the previous
    // row.
    QCOMPARE(forms->currentRow(), -1);
    QVERIFY(forms->selectedItems().isEmpty());
    QCOMPARE(fields->rowCount(), 0);
    QVERIFY(!fldAdd->isEnabled());

    // Deleting the only list empties the items table, turns off adding items, and removes the row
    // from the database.
    QVERIFY(confirmDelete("delListBtn", "Да"));
    QCOMPARE(driver.last().text, QString("Удалить список?"));
    QCOMPARE(driver.last().icon, int(QMessageBox::Warning));
    QCOMPARE(lists->rowCount(), 0);
    QCOMPARE(items->rowCount(), 0);
    QVERIFY(!itemAdd->isEnabled());
    QSqlQuery q("SELECT COUNT(*) FROM lists");
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 0);
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join("; ")));
}

void TestFormsDlg::inPlaceEditAfterCurrentRowMoved()
{
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    const int a = insertList("Первый", QString::fromUtf8("{\"items\":[\"x\",\"y\"]}"));
    const int b = insertList("Второй", QString::fromUtf8("{\"items\":[]}"));

    FormsDlg dlg;
    dlg.show();
    // Switches to the lists tab and waits until the window is exposed, so the in-place editor has
    // a real viewport.
    child<QTabWidget>(&dlg, "mainTab")->setCurrentIndex(1);
    QVERIFY(QTest::qWaitForWindowExposed(&dlg, 30000));
    auto *lists = child<QTableWidget>(&dlg, "listsWidget");
    auto *items = child<QTableWidget>(&dlg, "itemsWidget");

    // Rename list A in place and click list B: Qt commits after B became current.
    lists->setCurrentCell(0, 0);
    // editItem opens the delegate's QLineEdit inside the viewport, where findChild locates it.
    lists->editItem(lists->item(0, 0));
    auto *editor = lists->viewport()->findChild<QLineEdit *>();
    QVERIFY(editor);
    editor->setText("Оценки");
    // Moving the current row commits the open editor after list B is current. The rename must
    // still reach list A, by its id, and leave B untouched.
    lists->setCurrentCell(1, 0);
    QCOMPARE(stored("lists", "LIST_NAME", a).value.toString(), QString("Оценки"));
    QCOMPARE(stored("lists", "LIST_NAME", b).value.toString(), QString("Второй"));

    // The same for an item of list A.
    lists->setCurrentCell(0, 0);
    QCOMPARE(items->rowCount(), 2);
    items->setCurrentCell(0, 0);
    items->editItem(items->item(0, 0));
    editor = items->viewport()->findChild<QLineEdit *>();
    QVERIFY(editor);
    editor->setText("z");
    // The same ordering for items: the edit lands in list A's first item and the order z, y is
    // kept.
    items->setCurrentCell(1, 0);
    QCOMPARE(ListItems::fromStored(stored("lists", "LIST_ITEMS", a).value).items(), QStringList({"z", "y"}));
    QCOMPARE(rowTexts(items, 0), QStringList({"z"}));
    QCOMPARE(rowTexts(items, 1), QStringList({"y"}));
}

// While the fields of B could not be read, the fields of A stay shown and A
// stays the type the field operations act on; renaming B still renames B.
void TestFormsDlg::renameAfterFieldsFailedToRead()
{
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    const int a = insertForm("A", FormFields::newTypeText());
    const int b = insertForm("B", FormFields::newTypeText());

    FormsDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg, 30000));
    auto *forms = child<QTableWidget>(&dlg, "formsWidget");
    forms->setCurrentCell(0, 0);
    // Hiding the column makes reading B's fields fail, so selecting B shows an error box, answered
    // "OK".
    QVERIFY(TestProgramFolder::execScript("ALTER TABLE forms RENAME COLUMN FIELDS TO HIDDEN"));
    ModalDriver driver;
    driver.pressButton("OK");
    forms->setCurrentCell(1, 0);
    QVERIFY(driver.waitDone());
    QCOMPARE(driver.last().title, QString("Ошибка"));
    QVERIFY2(driver.last().text.startsWith("Не удалось прочитать поля типа документа: "),
             qPrintable(driver.last().text));
    // The column is restored so the rename below can be saved.
    QVERIFY(TestProgramFolder::execScript("ALTER TABLE forms RENAME COLUMN HIDDEN TO FIELDS"));

    driver.act([](QWidget *w) {
        // The dialog opens with B's own name, not A's, even though A's fields are still shown.
        QCOMPARE(child<QLineEdit>(w, "typeEdit")->text(), QString("B"));
        child<QLineEdit>(w, "typeEdit")->setText("B2");
        child<QLineEdit>(w, "nameEdit")->setText("B2 полное");
        ModalDriver::clickButton(w, "ОК");
    });
    doubleClickCell(forms, 1, 0);
    QVERIFY(driver.waitDone());
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join("; ")));
    QCOMPARE(stored("forms", "FORM_NAME", b).value.toString(), QString("B2"));
    QCOMPARE(stored("forms", "FORM_FULLNAME", b).value.toString(), QString("B2 полное"));
    // A keeps both names, so the rename went only to B.
    QCOMPARE(stored("forms", "FORM_NAME", a).value.toString(), QString("A"));
    QCOMPARE(stored("forms", "FORM_FULLNAME", a).value.toString(), QString("A полное"));
    QCOMPARE(rowTexts(forms, 0), QStringList({"A", "A полное"}));
    QCOMPARE(rowTexts(forms, 1), QStringList({"B2", "B2 полное"}));
}

void TestFormsDlg::lockedDatabaseShown_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("text"); // how the box begins
    QTest::newRow("add a list") << "addListBtn" << "Не удалось добавить список: ";
    QTest::newRow("delete a list") << "delListBtn" << "Не удалось удалить список: ";
    // Adding an item or a field first reads what is stored, so under the lock these fail at
    // reading, with the read messages.
    QTest::newRow("add a list item") << "listItemAddBtn" << "Не удалось прочитать элементы списка: ";
    QTest::newRow("add a type") << "addFrmBtn" << "Не удалось добавить тип документа: ";
    QTest::newRow("add a field") << "fldAddBtn" << "Не удалось прочитать поля типа документа: ";
}

// Another program holds docs.db locked: each change fails with a box that
// names it and the reason, and the tables keep their rows.
void TestFormsDlg::lockedDatabaseShown()
{
    QFETCH(QString, button);
    QFETCH(QString, text);
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    insertForm("Диплом", FormFields::newTypeText());
    insertList("Квалификации", QString::fromUtf8("{\"items\":[\"x\"]}"));
    QVERIFY(installLockWait(QSqlDatabase::database(), 200));
    FormsDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg, 30000));
    // Rows are made current before the lock is taken, so loading succeeds and only the change
    // fails.
    child<QTableWidget>(&dlg, "formsWidget")->setCurrentCell(0, 0);
    child<QTableWidget>(&dlg, "listsWidget")->setCurrentCell(0, 0);
    DatabaseLock lock(folder.filePath("docs.db"));
    QVERIFY(lock.lock());

    ModalDriver driver;
    // Deleting a list asks first and adding a type opens its dialog first; each failing change
    // then ends in one error box answered "OK".
    if (button == "delListBtn")
        driver.pressButton("Да");
    if (button == "addFrmBtn") {
        driver.act([](QWidget *w) {
            child<QLineEdit>(w, "typeEdit")->setText("Справка");
            ModalDriver::clickButton(w, "ОК");
        });
    }
    driver.pressButton("OK");
    QTest::mouseClick(child<QToolButton>(&dlg, qPrintable(button)), Qt::LeftButton);
    QVERIFY(driver.waitDone());
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join("; ")));
    QCOMPARE(driver.last().title, QString("Ошибка"));
    // The box begins with the operation's prefix and "База данных занята", and carries SQLite's
    // "database is locked" on its own line.
    QVERIFY2(driver.last().text.startsWith(text + "База данных занята"), qPrintable(driver.last().text));
    QVERIFY2(driver.last().text.contains("\ndatabase is locked"), qPrintable(driver.last().text));
    // Each table keeps its one row after the failure.
    QCOMPARE(child<QTableWidget>(&dlg, "formsWidget")->rowCount(), 1);
    QCOMPARE(child<QTableWidget>(&dlg, "listsWidget")->rowCount(), 1);
    QCOMPARE(child<QTableWidget>(&dlg, "itemsWidget")->rowCount(), 1);
}

void TestFormsDlg::fillingNeverWrites()
{
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    const int a = insertList("Первый", QString::fromUtf8("{\"items\":[\"x\",\"y\"]}"));
    QSqlQuery trigger;
    // The trigger adds a row to writes on every UPDATE of lists, so a count of zero proves nothing
    // rewrote a list.
    QVERIFY(trigger.exec("CREATE TABLE writes (n INTEGER)"));
    QVERIFY(trigger.exec("CREATE TRIGGER lw AFTER UPDATE ON lists BEGIN INSERT INTO writes VALUES (1); END"));
    {
        FormsDlg dlg;
        dlg.show();
        auto *lists = child<QTableWidget>(&dlg, "listsWidget");
        lists->setCurrentCell(0, 0);
        QCOMPARE(child<QTableWidget>(&dlg, "itemsWidget")->rowCount(), 2);
        // Adding a list is an INSERT, which the trigger does not count; the later moves between
        // lists must cause no UPDATE.
        child<QToolButton>(&dlg, "addListBtn")->click();
        lists->setCurrentCell(1, 0);
        lists->setCurrentCell(0, 0);
    }
    QSqlQuery q("SELECT COUNT(*) FROM writes");
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 0);
    // Any rewrite of the items would have made them a blob, as in typeWithEveryFieldKind.
    QCOMPARE(stored("lists", "LIST_ITEMS", a).type, QString("text"));
}

void TestFormsDlg::duplicateTagRefused()
{
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    const int id = insertForm("Тип", QString::fromUtf8("{\"fields\":[{\"tag\":\"#A\",\"name\":\"a\",\"type\":0},"
                                                       "{\"tag\":\"#B\",\"name\":\"b\",\"type\":0}]}"));
    ModalDriver driver;
    FormsDlg dlg;
    dlg.show();
    child<QTableWidget>(&dlg, "formsWidget")->setCurrentCell(0, 0);

    // A new field with an existing tag (any case) is refused and the editor stays open.
    driver.act([&driver](QWidget *w) {
        // "#a" clashes with "#A", since tags are compared without regard to case.
        child<QLineEdit>(w, "tagEdit")->setText("#a");
        ModalDriver::clickButton(w, "ОК");
        // After refusing, the editor stays open for a corrected tag.
        QVERIFY(w->isVisible());
        child<QLineEdit>(w, "tagEdit")->setText("#C");
        ModalDriver::clickButton(w, "ОК");
    });
    driver.pressButton("OK");
    child<QToolButton>(&dlg, "fldAddBtn")->click();
    QVERIFY(driver.waitDone());
    // seen() also records the editor, so index 1 is the refusal box that followed it.
    QCOMPARE(driver.seen().at(1).text, QString("Метка уже используется в этой форме"));

    // Editing a field may keep its own tag but not take another's.
    driver.act([](QWidget *w) {
        // Editing #B keeps its tag, which must not count as a clash with itself.
        QCOMPARE(child<QLineEdit>(w, "tagEdit")->text(), QString("#B"));
        child<QLineEdit>(w, "nameEdit")->setText("bb");
        ModalDriver::clickButton(w, "ОК");
    });
    doubleClickCell(child<QTableWidget>(&dlg, "fieldsWidget"), 1, 0);
    QVERIFY(driver.waitDone());
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join("; ")));

    const FormFields ff = FormFields::fromStored(stored("forms", "FIELDS", id).value);
    // Three fields: a, the renamed bb, and the added #C at the end.
    QCOMPARE(ff.count(), 3);
    QCOMPARE(ff.at(1).name(), QString("bb"));
    QCOMPARE(ff.at(2).tag(), QString("#C"));
}

void TestFormsDlg::typeDeletedWhileFieldEdited_data()
{
    QTest::addColumn<bool>("edit"); // edit the first field, else add one
    QTest::newRow("add") << false;
    QTest::newRow("edit") << true;
}

// Another copy of the program deletes the type while the field editor is
// open: nothing can be stored, and the clerk is told so instead of seeing the
// field as if it were stored.
void TestFormsDlg::typeDeletedWhileFieldEdited()
{
    QFETCH(bool, edit);
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    const int id = insertForm("Тип", QString::fromUtf8("{\"fields\":[{\"tag\":\"#A\",\"name\":\"a\",\"type\":0}]}"));
    FormsDlg dlg;
    dlg.show();
    child<QTableWidget>(&dlg, "formsWidget")->setCurrentCell(0, 0);
    auto *fields = child<QTableWidget>(&dlg, "fieldsWidget");
    QCOMPARE(fields->rowCount(), 1);

    ModalDriver driver;
    driver.act([id](QWidget *w) {
        // The delete runs inside the editor callback, after the dialog read the type and before it
        // stores anything.
        QVERIFY(TestProgramFolder::exec("DELETE FROM forms WHERE ID = ?", {id}));
        fillField(w, "#B", "b", 0);
    });
    driver.pressButton("OK");
    if (edit)
        doubleClickCell(fields, 0, 0);
    else
        child<QToolButton>(&dlg, "fldAddBtn")->click();
    QVERIFY(driver.waitDone());
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join("; ")));
    QCOMPARE(driver.last().title, QString("Ошибка"));
    QCOMPARE(driver.last().text, QString("Не удалось сохранить поля типа документа: запись не найдена в базе данных. "
                                         "Возможно, её удалили."));
    // The table keeps only the field it showed before, without the one that could not be stored.
    QCOMPARE(fields->rowCount(), 1);
    QCOMPARE(fields->item(0, 0)->text(), QString("#A"));
}

void TestFormsDlg::failureLoggedOnce_data()
{
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QString>("button"); // empty: the failure is in loading
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("boxes");

    // With both tables missing, loading shows two boxes, one for types and one for lists, each
    // with "no such table".
    QTest::newRow("loading") << QStringList{"ALTER TABLE forms RENAME TO f", "ALTER TABLE lists RENAME TO l"} << ""
                             << "no such table" << 2;
    // These triggers abort the one statement that stores the change, with a message the test looks
    // for in both box and log.
    QTest::newRow("storing an item")
        << QStringList{"CREATE TRIGGER held BEFORE UPDATE ON lists BEGIN SELECT RAISE(ABORT, 'lists held'); END"}
        << "listItemAddBtn" << "lists held" << 1;
    QTest::newRow("adding a type")
        << QStringList{"CREATE TRIGGER held BEFORE INSERT ON forms BEGIN SELECT RAISE(ABORT, 'forms held'); END"}
        << "addFrmBtn" << "forms held" << 1;
}

// Each failure the clerk is shown leaves one line in the log, not one more
// per layer it passed through.
void TestFormsDlg::failureLoggedOnce()
{
    QFETCH(QStringList, setup);
    QFETCH(QString, button);
    QFETCH(QString, reason);
    QFETCH(int, boxes);
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    insertList("Квалификации", QString::fromUtf8("{\"items\":[\"x\"]}"));
    for (const QString &statement : setup)
        QVERIFY(TestProgramFolder::exec(statement));

    // Static because the handler below is a lambda without captures, the only kind that converts
    // to QtMessageHandler; cleared so each data row starts empty.
    static QStringList logged;
    logged.clear();
    // The old handler is kept and restored once the dialog is gone.
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &message) { logged << message; });
    ModalDriver driver;
    if (button == "addFrmBtn") {
        driver.act([](QWidget *w) {
            child<QLineEdit>(w, "typeEdit")->setText("Справка");
            ModalDriver::clickButton(w, "ОК");
        });
    }
    // One "OK" is armed for each expected error box.
    for (int i = 0; i < boxes; ++i)
        driver.pressButton("OK");
    {
        FormsDlg dlg;
        dlg.show();
        if (!button.isEmpty()) {
            child<QTableWidget>(&dlg, "listsWidget")->setCurrentCell(0, 0);
            QTest::mouseClick(child<QToolButton>(&dlg, qPrintable(button)), Qt::LeftButton);
        }
        driver.waitDone();
    }
    qInstallMessageHandler(previous);
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join("; ")));
    // The type dialog opened for "addFrmBtn" counts as one more seen modal.
    QCOMPARE(driver.seen().size(), boxes + (button == "addFrmBtn" ? 1 : 0));
    QCOMPARE(driver.last().title, QString("Ошибка"));
    QVERIFY2(driver.last().text.contains(reason), qPrintable(driver.last().text));
    // Each box's reason must appear in exactly as many log messages as there were boxes, so no
    // layer logs the failure a second time.
    QCOMPARE(logged.filter(reason).size(), boxes);
}

void TestFormsDlg::fieldsChangedByOtherCopy_data()
{
    QTest::addColumn<QString>("operation"); // on the type's fields "#A:a,#B:b"
    QTest::addColumn<QString>("other");     // what the other copy stores meanwhile
    QTest::addColumn<QStringList>("boxes"); // the answers, "editor" for the editor shown again
    QTest::addColumn<QString>("fields");    // stored at the end
    QTest::addColumn<QString>("told");      // a part of the first box after the editor, if any

    // The clerk adds #TAG_A "поле A", or renames #A to "своё", or deletes #A.
    QTest::newRow("add, a field added there")
        << "add" << "#A:a,#B:b,#TAG_B:b2" << QStringList() << "#A:a,#B:b,#TAG_B:b2,#TAG_A:поле A" << "";
    // The tag is taken by the other copy: the error box is answered "OK", the editor opens again
    // with what was typed, and the clerk picks #TAG_C.
    QTest::newRow("add, the tag taken there")
        << "add" << "#A:a,#B:b,#TAG_A:чужое" << QStringList({"OK", "editor"})
        << "#A:a,#B:b,#TAG_A:чужое,#TAG_C:поле A"
        << "Не удалось сохранить поля типа документа: метка #TAG_A уже используется в этой форме";
    QTest::newRow("edit, a field added there")
        << "edit" << "#A:a,#B:b,#TAG_B:b2" << QStringList() << "#A:своё,#B:b,#TAG_B:b2" << "";
    // The field changed there. The clerk is asked: "Нет" keeps the other copy's version and "Да"
    // overwrites it.
    QTest::newRow("edit, the field changed there, Нет")
        << "edit" << "#A:чужое,#B:b" << QStringList({"Нет"}) << "#A:чужое,#B:b" << "его изменили в другом окне";
    QTest::newRow("edit, the field changed there, Да")
        << "edit" << "#A:чужое,#B:b" << QStringList({"Да"}) << "#A:своё,#B:b" << "его изменили в другом окне";
    // After the field was deleted there, "Да" adds it back at the end of the list, and "Нет"
    // leaves it deleted.
    QTest::newRow("edit, the field deleted there, Да")
        << "edit" << "#B:b" << QStringList({"Да"}) << "#B:b,#A:своё" << "его удалили в другом окне";
    QTest::newRow("edit, the field deleted there, Нет")
        << "edit" << "#B:b" << QStringList({"Нет"}) << "#B:b" << "его удалили в другом окне";
    // A delete asks nothing. It removes only #A and keeps whatever the other copy added, or does
    // nothing if #A is already gone.
    QTest::newRow("delete, the field deleted there first")
        << "delete" << "#B:b" << QStringList() << "#B:b" << "";
    QTest::newRow("delete, a field added there")
        << "delete" << "#A:a,#B:b,#C:c" << QStringList() << "#B:b,#C:c" << "";
}

// Two copies of the program, one type: while this copy's field editor is open
// (or its table shows what it read), the other copy stores the type's fields.
// Nothing the other copy stored is lost without a question.
void TestFormsDlg::fieldsChangedByOtherCopy()
{
    QFETCH(QString, operation);
    QFETCH(QString, other);
    QFETCH(QStringList, boxes);
    QFETCH(QString, fields);
    QFETCH(QString, told);
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    const int id = insertForm("Тип", storedFields("#A:a,#B:b"));
    FormsDlg dlg;
    dlg.show();
    child<QTableWidget>(&dlg, "formsWidget")->setCurrentCell(0, 0);
    auto *table = child<QTableWidget>(&dlg, "fieldsWidget");
    QCOMPARE(table->rowCount(), 2);
    // A second connection, named "other copy", plays the other program writing to the same
    // docs.db.
    DatabaseLock otherCopy(folder.filePath("docs.db"), "other copy");
    const auto otherStores = [&] {
        QVERIFY(otherCopy.exec("UPDATE forms SET FIELDS = ? WHERE ID = ?", {storedFields(other), id}));
    };

    ModalDriver driver;
    // For add and edit the other copy writes inside the editor callback, after this copy read the
    // fields. For delete it writes before the click, while the table still shows the old rows.
    if (operation == "add") {
        driver.act([&](QWidget *w) {
            otherStores();
            fillField(w, "#TAG_A", "поле A", 0);
        });
    } else if (operation == "edit") {
        driver.act([&](QWidget *w) {
            otherStores();
            child<QLineEdit>(w, "nameEdit")->setText("своё");
            ModalDriver::clickButton(w, "ОК");
        });
    } else {
        otherStores();
    }
    for (const QString &box : boxes) {
        if (box != "editor") {
            driver.pressButton(box);
            continue;
        }
        driver.act([](QWidget *w) {
            // What the clerk typed is there again.
            QCOMPARE(child<QLineEdit>(w, "tagEdit")->text(), QString("#TAG_A"));
            QCOMPARE(child<QLineEdit>(w, "nameEdit")->text(), QString("поле A"));
            child<QLineEdit>(w, "tagEdit")->setText("#TAG_C");
            ModalDriver::clickButton(w, "ОК");
        });
    }
    if (operation == "add") {
        child<QToolButton>(&dlg, "fldAddBtn")->click();
    } else if (operation == "edit") {
        doubleClickCell(table, 0, 0);
    } else {
        table->setCurrentCell(0, 0);
        child<QToolButton>(&dlg, "fldDelBtn")->click();
    }
    QVERIFY(driver.waitDone());
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join("; ")));
    QCOMPARE(fieldList(id), fields);
    // Add and edit open the editor first, so the boxes start at index 1; delete opens no editor.
    const int first = operation == "delete" ? 0 : 1;
    QCOMPARE(driver.seen().size(), first + boxes.size());
    if (!told.isEmpty())
        QVERIFY2(driver.seen().at(first).text.contains(told), qPrintable(driver.seen().at(first).text));
    // The table shows what is stored.
    QCOMPARE(table->rowCount(), fields.count(',') + 1);
    QCOMPARE(table->item(table->rowCount() - 1, 0)->text(), fields.section(',', -1).section(':', 0, 0));
}

// The manager opened while another copy holds docs.db: nothing it could not
// read is offered for editing, and once the lock is gone the clerk reads the
// tables again without closing the manager.
void TestFormsDlg::lockedAtOpeningReadAgain()
{
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    insertForm("Диплом", FormFields::newTypeText());
    insertList("Квалификации", QString::fromUtf8("{\"items\":[\"x\"]}"));
    // The wait is installed on the default connection before the dialog opens, so its loading
    // queries run with it.
    QVERIFY(installLockWait(QSqlDatabase::database(), 50));
    DatabaseLock lock(folder.filePath("docs.db"));
    // The lock is taken before the dialog is built, so both table loads fail, one box each.
    QVERIFY(lock.lock());
    ModalDriver driver;
    driver.pressButton("OK");
    driver.pressButton("OK");
    FormsDlg dlg;
    dlg.show();
    QVERIFY(driver.waitDone());
    QVERIFY2(driver.seen().at(0).text.startsWith("Не удалось прочитать типы документов: База данных занята"),
             qPrintable(driver.seen().at(0).text));
    const QStringList tables = {"formsWidget", "listsWidget"};
    const QStringList edits = {"addFrmBtn", "delFrmBtn", "addListBtn", "delListBtn"};
    // While nothing could be read, every add and delete button stays off and both tables are
    // empty.
    for (const QString &name : edits)
        QVERIFY2(!child<QToolButton>(&dlg, name)->isEnabled(), qPrintable(name));
    for (const QString &name : tables)
        QCOMPARE(child<QTableWidget>(&dlg, name)->rowCount(), 0);

    // After the lock is released, each tab's reread button reloads its table and hides itself.
    lock.unlock();
    for (const char *name : {"formsRereadBtn", "listsRereadBtn"}) {
        auto *reread = child<QPushButton>(&dlg, name);
        // Shown on its tab.
        QVERIFY(reread && !reread->isHidden());
        reread->click();
        QVERIFY(reread->isHidden());
    }
    for (const QString &name : tables)
        QCOMPARE(child<QTableWidget>(&dlg, name)->rowCount(), 1);
    for (const QString &name : edits)
        QVERIFY2(child<QToolButton>(&dlg, name)->isEnabled(), qPrintable(name));
    // Rereading shows no further boxes; the two seen are the ones from opening.
    QCOMPARE(driver.seen().size(), 2);
}

QTEST_MAIN(TestFormsDlg)
#include "tst_formsdlg.moc"
