/*
 * Edits two database tables from one dialog: document types in forms, whose field definitions are
 * stored as JSON in FIELDS, and value lists in lists, whose items are stored as JSON in
 * LIST_ITEMS. Selecting a type or list reads that row's JSON, fills the fields or items table and
 * records the row's ID in currentFormId or currentListId. The field and item slots use that ID to
 * re-read the column, change one element through FormFields or ListItems, write the whole column
 * back and redraw from the object they stored. Each table's first cell keeps the row's database
 * ID, or the element's array position, under Qt::UserRole. Tables are filled under QSignalBlocker,
 * so filling them does not trigger the edit and selection slots.
 */
#include "documents/formsdlg.h"
#include "ui_formsdlg.h"

#include "app/dialoghelpers.h"
#include "app/globals.h"
#include "app/logging.h"
#include "documents/fieldeditdlg.h"
#include "documents/formeditdlg.h"
#include "documents/formfields.h"
#include "documents/listitems.h"

#include <QHeaderView>
#include <QSignalBlocker>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// Debug texts of one read-modify-write of a JSON column, and what the error
// box says could not be done.
struct RewriteLog
{
    // selectFailed, notObject and updateFailed go only to the debug log; notRead and notStored are
    // the message prefixes shown to the clerk.
    const char *selectFailed;
    const char *notObject;
    const char *updateFailed;
    const char *notRead;
    const char *notStored;
};

// Each macro expands to two string literals, which fill the notRead and notStored members in that
// order.
#define FIELDS_TEXTS "Не удалось прочитать поля типа документа: ", "Не удалось сохранить поля типа документа: "
#define ITEMS_TEXTS "Не удалось прочитать элементы списка: ", "Не удалось сохранить элементы списка: "
// There is one set per slot that rewrites a column; the sets differ in their debug lines, and
// their two messages come from the fields pair or the items pair.
const RewriteLog kAddField = {"Unable to execute select fields query", "Not an object!", "error update forms fields",
                              FIELDS_TEXTS};
const RewriteLog kDeleteField = {"Unable to execute select fields query", "not an object!", "error update forms fields",
                                 FIELDS_TEXTS};
const RewriteLog kAddItem = {"Unable to execute select items query", "Not an object!", "error update lists fields",
                             ITEMS_TEXTS};
const RewriteLog kEditItem = {"Unable to execute select lists query", "Not an object!", "error update forms lists",
                              ITEMS_TEXTS};
const RewriteLog kDeleteItem = {"Unable to execute select fields query", "not an object!", "error update list items",
                                ITEMS_TEXTS};
#undef FIELDS_TEXTS
#undef ITEMS_TEXTS

// Each statement binds :Id, and each update also binds the column parameter that is passed to
// writeRecord.
const QString kSelectFields = QStringLiteral("SELECT FIELDS FROM forms WHERE ID = :Id");
const QString kUpdateFields = QStringLiteral("UPDATE forms SET FIELDS = :Fields WHERE ID = :Id");
const QString kSelectItems = QStringLiteral("SELECT LIST_ITEMS FROM lists WHERE ID = :Id");
const QString kUpdateItems = QStringLiteral("UPDATE lists SET LIST_ITEMS = :Items WHERE ID = :Id");

// Logs a failed statement and tells the clerk what could not be done.
void logFailure(QWidget *parent, const char *what, const char *text, const QSqlQuery &query)
{
    qCDebug(velorixLog) << text;
    qCDebug(velorixLog) << query.lastError().text();
    showDatabaseError(parent, QString::fromUtf8(what), query.lastError());
}

// Reads the JSON column of the row with id; false (logged) when the select
// fails or the value is not a JSON object.
template <class Record>
bool readRecord(QWidget *parent, const QString &sql, const QVariant &id, const RewriteLog &log, Record *record)
{
    QSqlQuery query;
    query.prepare(sql);
    // The id is bound as text, as every :Id binding here is except the one in deleteCurrentRow.
    query.bindValue(QStringLiteral(":Id"), id.toString());
    if (!query.exec()) {
        logFailure(parent, log.notRead, log.selectFailed, query);
        return false;
    }
    bool isObject = false;
    // When no row comes back, an invalid variant is parsed instead, and a failure then gets the
    // message for a vanished record rather than the one for a malformed record.
    const bool found = query.next();
    *record = Record::fromStored(found ? query.value(0) : QVariant(), &isObject);
    if (!isObject) {
        qCDebug(velorixLog) << log.notObject;
        showError(parent, QString::fromUtf8(log.notRead),
                  found ? QStringLiteral("они записаны в базе данных не в том виде, в каком их записывает программа.")
                        : QStringLiteral("запись не найдена в базе данных. Возможно, её удалили."));
    }
    // Callers must not write when this is false; record then holds whatever fromStored made of the
    // value.
    return isObject;
}

// Binds the serialized column under param (:Fields or :Items) and the id as text; true only means
// the UPDATE ran, not that a row matched.
bool writeRecord(QWidget *parent, const QString &sql, const QString &param, const QByteArray &stored,
                 const QVariant &id, const RewriteLog &log)
{
    QSqlQuery query;
    query.prepare(sql);
    query.bindValue(param, stored);
    query.bindValue(QStringLiteral(":Id"), id.toString());
    if (!query.exec()) {
        logFailure(parent, log.notStored, log.updateFailed, query);
        return false;
    }
    return true;
}

// The text is what the table shows; data goes under Qt::UserRole, where the slots read back a
// database ID or an array position.
QTableWidgetItem *itemWithData(const QString &text, const QVariant &data)
{
    auto *item = new QTableWidgetItem(text);
    item->setData(Qt::UserRole, data);
    return item;
}

// Single, whole-row selection makes currentRow name exactly the selected record.
void setUpTable(QTableWidget *table, int columns)
{
    table->setColumnCount(columns);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->horizontalHeader()->setStretchLastSection(true);
}

} // namespace

FormsDlg::FormsDlg(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::FormsDlg)
    , currentFormId(-1)
    , currentListId(-1)
{
    ui->setupUi(this);
    applyDialogStyle(this);

    setUpTable(ui->listsWidget, 1);
    setUpTable(ui->itemsWidget, 1);
    setUpTable(ui->fieldsWidget, 3);
    ui->fieldsWidget->setHorizontalHeaderLabels(
            {QStringLiteral("Метка"), QStringLiteral("Поле"), QStringLiteral("Тип")});
    // Tag and name get fixed widths, and the type column takes the rest through
    // stretchLastSection.
    ui->fieldsWidget->setColumnWidth(0, 64);
    ui->fieldsWidget->setColumnWidth(1, 64);
    setUpTable(ui->formsWidget, 2);
    ui->formsWidget->setHorizontalHeaderLabels({QStringLiteral("Тип документа"), QStringLiteral("Полное название")});
    ui->formsWidget->setColumnWidth(0, 128);

    connect(ui->addFrmBtn, &QAbstractButton::clicked, this, &FormsDlg::addForm);
    connect(ui->delFrmBtn, &QAbstractButton::clicked, this, &FormsDlg::deleteForm);
    connect(ui->fldAddBtn, &QAbstractButton::clicked, this, &FormsDlg::addField);
    connect(ui->fldDelBtn, &QAbstractButton::clicked, this, &FormsDlg::deleteField);
    // Changing the selection, not double-clicking, is what reads a type's fields.
    connect(ui->formsWidget, &QTableWidget::itemSelectionChanged, this, &FormsDlg::selChange);
    connect(ui->formsWidget, &QTableWidget::doubleClicked, this, &FormsDlg::editForm);
    connect(ui->fieldsWidget, &QTableWidget::doubleClicked, this, &FormsDlg::editField);
    connect(ui->addListBtn, &QAbstractButton::clicked, this, &FormsDlg::addList);
    connect(ui->delListBtn, &QAbstractButton::clicked, this, &FormsDlg::deleteList);
    connect(ui->listItemAddBtn, &QAbstractButton::clicked, this, &FormsDlg::addItem);
    connect(ui->listItemDelBtn, &QAbstractButton::clicked, this, &FormsDlg::deleteItem);
    connect(ui->listsWidget, &QTableWidget::itemSelectionChanged, this, &FormsDlg::listSelChange);
    // Renames and item edits are saved from itemChanged, so every programmatic fill of these
    // tables blocks their signals.
    connect(ui->listsWidget, &QTableWidget::itemChanged, this, &FormsDlg::editList);
    connect(ui->itemsWidget, &QTableWidget::itemChanged, this, &FormsDlg::editItem);

    // Adding needs a type or list to add to.
    setCurrentForm(-1);
    setCurrentList(-1);
    // The loaders block the tables' signals, so no fields or items are read until the user selects
    // a row.
    loadForms();
    loadLists();
}

FormsDlg::~FormsDlg()
{
    delete ui;
}

QTableWidgetItem *FormsDlg::currentFirstCell(QTableWidget *table)
{
    // A row can be current while its first cell is unset, so item() may also give null.
    const int row = table->currentRow();
    return row < 0 ? nullptr : table->item(row, 0);
}

void FormsDlg::setCurrentForm(const QVariant &id)
{
    currentFormId = id;
    // -1 means nothing is selected; the add-field button is enabled only for any other id.
    ui->fldAddBtn->setEnabled(id.toInt() != -1);
}

void FormsDlg::setCurrentList(const QVariant &id)
{
    currentListId = id;
    ui->listItemAddBtn->setEnabled(id.toInt() != -1);
}

// Loading and selection

bool FormsDlg::selectCurrent(QTableWidget *table, const QString &sql, QVariant *id, QVariant *column)
{
    // Only the first cell carries the ID; without it the caller keeps the current type or list
    // unchanged.
    const QTableWidgetItem *cell = currentFirstCell(table);
    if (!cell)
        return false;
    *id = cell->data(Qt::UserRole);
    QSqlQuery query;
    query.prepare(sql);
    query.bindValue(QStringLiteral(":Id"), id->toString());
    if (!query.exec()) {
        // Picks the fields or items wording by comparing the statement text with kSelectFields.
        logFailure(this, sql == kSelectFields ? kAddField.notRead : kAddItem.notRead, "Unable to execute select query",
                   query);
        return false;
    }
    *column = query.next() ? query.value(0) : QVariant();
    return true;
}

void FormsDlg::loadForms()
{
    // Cleared before the query runs, so a failed select leaves an empty table rather than stale
    // rows.
    ui->formsWidget->setRowCount(0);
    QSqlQuery query;
    // SELECT * is read by position: column 0 as the ID, 1 as the type name and 2 as the full name.
    if (!query.exec(QStringLiteral("SELECT * FROM forms;"))) {
        logFailure(this, "Не удалось прочитать типы документов: ", "Unable to execute select query", query);
        return;
    }
    // Keeps the selection slot quiet while the rows are rebuilt.
    const QSignalBlocker blocker(ui->formsWidget);
    while (query.next()) {
        const int row = ui->formsWidget->rowCount();
        ui->formsWidget->insertRow(row);
        ui->formsWidget->setItem(row, 0, itemWithData(query.value(1).toString(), query.value(0)));
        ui->formsWidget->setItem(row, 1, new QTableWidgetItem(query.value(2).toString()));
    }
}

void FormsDlg::loadLists()
{
    ui->listsWidget->setRowCount(0);
    QSqlQuery query;
    if (!query.exec(QStringLiteral("SELECT * FROM lists;"))) {
        logFailure(this, "Не удалось прочитать списки: ", "Unable to execute select query", query);
        return;
    }
    const QSignalBlocker blocker(ui->listsWidget);
    while (query.next()) {
        const int row = ui->listsWidget->rowCount();
        ui->listsWidget->insertRow(row);
        // Unlike loadForms, this reads the columns by name.
        ui->listsWidget->setItem(row, 0, itemWithData(query.value(QStringLiteral("LIST_NAME")).toString(),
                                                      query.value(QStringLiteral("ID"))));
    }
}

void FormsDlg::selChange()
{
    QVariant id;
    QVariant column;
    if (!selectCurrent(ui->formsWidget, kSelectFields, &id, &column))
        return;
    // Only now: the field operations act on the type whose fields are shown.
    setCurrentForm(id);
    showFields(FormFields::fromStored(column).json());
}

void FormsDlg::showFields(const QJsonObject &formFields)
{
    QTableWidget *table = ui->fieldsWidget;
    const QSignalBlocker blocker(table);
    table->setRowCount(0);
    const QList<FieldDef> fields = FormFields(formFields).fields();
    for (int i = 0; i < fields.size(); ++i) {
        const FieldDef &field = fields[i];
        table->insertRow(i);
        // The tag cell stores the field's array position, which editField and deleteField use
        // after re-reading the column; the type cell stores the raw type code next to its display
        // name.
        table->setItem(i, 0, itemWithData(field.tag(), i));
        table->setItem(i, 1, new QTableWidgetItem(field.name()));
        table->setItem(i, 2, itemWithData(fieldTypeNames.value(field.type()), field.type()));
    }
}

void FormsDlg::listSelChange()
{
    QVariant id;
    QVariant column;
    if (!selectCurrent(ui->listsWidget, kSelectItems, &id, &column))
        return;
    setCurrentList(id);
    showListItems(ListItems::fromStored(column).json());
}

void FormsDlg::showListItems(const QJsonObject &listItems)
{
    QTableWidget *table = ui->itemsWidget;
    const QSignalBlocker blocker(table);
    table->setRowCount(0);
    const QStringList items = ListItems(listItems).items();
    for (int i = 0; i < items.size(); ++i) {
        table->insertRow(i);
        // Each item's position is stored in its cell; every rewrite redraws the whole table, so
        // these positions stay in step with the stored array.
        table->setItem(i, 0, itemWithData(items[i], i));
    }
}

void FormsDlg::deleteCurrentRow(QTableWidget *table, const QString &question, const QString &sql,
                                const char *failure, const char *what, const std::function<void()> &nothingCurrent)
{
    const QTableWidgetItem *cell = currentFirstCell(table);
    if (!cell)
        return;
    // Nothing is touched if the user declines.
    if (!askWarningYesNo(question, this))
        return;
    QSqlQuery query;
    query.prepare(sql);
    // This binding passes the stored ID variant as it is, not as text.
    query.bindValue(QStringLiteral(":Id"), cell->data(Qt::UserRole));
    if (!query.exec()) {
        logFailure(this, what, failure, query);
        return;
    }
    // The row is taken before removal, because removeRow deletes the cell.
    const int row = cell->row();
    {
        // The view would otherwise make a neighbour current on its own.
        const QSignalBlocker blocker(table);
        table->removeRow(row);
        table->clearSelection();
    }
    // Example: with three rows, deleting row 1 makes the old row 2 current at index 1; deleting
    // row 2 leaves index 2 equal to rowCount, so the else branch runs. setCurrentCell runs after
    // the blocker ends, so the selection slot loads the new row.
    if (row < table->rowCount()) {
        table->setCurrentCell(row, 0);
    } else {
        // With nothing selected, no slot reloads anything, so nothingCurrent must clear the
        // dependent table and its state itself.
        table->setCurrentItem(nullptr);
        nothingCurrent();
    }
}

// Document types

void FormsDlg::addForm()
{
    // The modal dialog is on the stack; cancelling adds nothing.
    FormEditDlg dialog;
    if (dialog.exec() != QDialog::Accepted)
        return;
    QSqlQuery query;
    query.prepare(QStringLiteral("INSERT INTO forms (FORM_NAME, FORM_FULLNAME, FIELDS) VALUES (:Type, :Name, :Fields)"));
    query.bindValue(QStringLiteral(":Type"), dialog.type());
    query.bindValue(QStringLiteral(":Name"), dialog.fullName());
    // A new type starts from the column text that FormFields gives for a type with no fields yet.
    query.bindValue(QStringLiteral(":Fields"), FormFields::newTypeText());
    if (!query.exec()) {
        logFailure(this, "Не удалось добавить тип документа: ", "error insert into forms ", query);
        return;
    }
    const QSignalBlocker blocker(ui->formsWidget);
    const int row = ui->formsWidget->rowCount();
    ui->formsWidget->insertRow(row);
    // The driver's last insert ID becomes the row's UserRole ID; the new row is not selected, so
    // its fields appear only once it is clicked.
    ui->formsWidget->setItem(row, 0, itemWithData(dialog.type(), query.lastInsertId().toInt()));
    ui->formsWidget->setItem(row, 1, new QTableWidgetItem(dialog.fullName()));
}

void FormsDlg::editForm()
{
    QTableWidgetItem *cell = currentFirstCell(ui->formsWidget);
    if (!cell)
        return;
    const int row = cell->row();
    QTableWidgetItem *fullNameCell = ui->formsWidget->item(row, 1);
    FormEditDlg dialog;
    dialog.setType(cell->text());
    // The full-name cell may be missing, and then an empty name is offered.
    dialog.setFullName(fullNameCell ? fullNameCell->text() : QString());
    if (dialog.exec() != QDialog::Accepted)
        return;
    QSqlQuery query;
    query.prepare(QStringLiteral("UPDATE forms SET FORM_NAME = :Type , FORM_FULLNAME = :Name WHERE ID = :Id"));
    query.bindValue(QStringLiteral(":Type"), dialog.type());
    query.bindValue(QStringLiteral(":Name"), dialog.fullName());
    // The row's own type: currentFormId stays behind when its fields could not be read.
    query.bindValue(QStringLiteral(":Id"), cell->data(Qt::UserRole).toString());
    if (!query.exec()) {
        logFailure(this, "Не удалось изменить тип документа: ", "error update into forms ", query);
        return;
    }
    // The table changes only after the database has accepted the update.
    cell->setText(dialog.type());
    // A missing second cell is created so that the row shows the new full name.
    if (!fullNameCell) {
        fullNameCell = new QTableWidgetItem;
        ui->formsWidget->setItem(row, 1, fullNameCell);
    }
    fullNameCell->setText(dialog.fullName());
}

void FormsDlg::deleteForm()
{
    // After the last row is deleted, the lambda clears the fields table, and setCurrentForm(-1)
    // disables field adding.
    deleteCurrentRow(ui->formsWidget, QStringLiteral("Удалить форму?"), QStringLiteral("DELETE FROM forms WHERE ID = :Id"),
                     "error delete from forms ", "Не удалось удалить тип документа: ", [this]() {
                         setCurrentForm(-1);
                         showFields(QJsonObject());
                     });
}

// Field definitions

namespace {

// Tags of every field but the one at position skip.
QStringList otherTags(const FormFields &fields, int skip)
{
    // A skip of -1 matches no position, so every tag is returned; for tags a, b, c with skip 1 the
    // result is a, c.
    QStringList tags;
    const QList<FieldDef> defs = fields.fields();
    for (int i = 0; i < defs.size(); ++i) {
        if (i != skip)
            tags << defs[i].tag();
    }
    return tags;
}

} // namespace

void FormsDlg::addField()
{
    FormFields fields;
    // The stored column, not the table, is the base, so the new field is appended to what the
    // database holds.
    if (!readRecord(this, kSelectFields, currentFormId, kAddField, &fields))
        return;
    FieldEditDlg dialog;
    // -1 hands the dialog every existing tag.
    dialog.setOtherTags(otherTags(fields, -1));
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The field goes at the end, so it takes the next position.
    fields.append(FieldDef(dialog.field()));
    // The table is redrawn only after a successful write, from the same object that was stored.
    if (writeRecord(this, kUpdateFields, QStringLiteral(":Fields"), fields.toStored(), currentFormId, kAddField))
        showFields(fields.json());
}

void FormsDlg::editField()
{
    const QTableWidgetItem *cell = currentFirstCell(ui->fieldsWidget);
    if (!cell)
        return;
    // The position was saved when the table was drawn; the column is re-read, so the stored array
    // may now be shorter.
    const int position = cell->data(Qt::UserRole).toInt();
    FormFields fields;
    if (!readRecord(this, kSelectFields, currentFormId, kAddField, &fields))
        return;
    // An out-of-range position does nothing.
    if (position < 0 || position >= fields.count())
        return;
    FieldEditDlg dialog;
    dialog.setField(fields.at(position).json());
    // The field's own position is skipped, so it may keep its current tag.
    dialog.setOtherTags(otherTags(fields, position));
    if (dialog.exec() != QDialog::Accepted)
        return;
    fields.replace(position, FieldDef(dialog.field()));
    if (writeRecord(this, kUpdateFields, QStringLiteral(":Fields"), fields.toStored(), currentFormId, kAddField))
        showFields(fields.json());
}

void FormsDlg::deleteField()
{
    const QTableWidgetItem *cell = currentFirstCell(ui->fieldsWidget);
    if (!cell)
        return;
    const int position = cell->data(Qt::UserRole).toInt();
    FormFields fields;
    // removeAt returns false for an out-of-range position, and then nothing is written.
    if (!readRecord(this, kSelectFields, currentFormId, kDeleteField, &fields) || !fields.removeAt(position))
        return;
    if (writeRecord(this, kUpdateFields, QStringLiteral(":Fields"), fields.toStored(), currentFormId, kDeleteField))
        showFields(fields.json());
}

// Value lists

void FormsDlg::addList()
{
    // A list is added at once under a fixed name, with no dialog; the user renames it in the
    // table, which goes through editList.
    const QString name = QStringLiteral("Новый список");
    QSqlQuery query;
    query.prepare(QStringLiteral("INSERT INTO lists (LIST_NAME, LIST_ITEMS) VALUES (:Name, :Items)"));
    query.bindValue(QStringLiteral(":Name"), name);
    query.bindValue(QStringLiteral(":Items"), ListItems::newListText());
    if (!query.exec()) {
        logFailure(this, "Не удалось добавить список: ", "error insert into lists", query);
        return;
    }
    // The blocker stops setItem from firing itemChanged, which would store the name again through
    // editList.
    const QSignalBlocker blocker(ui->listsWidget);
    const int row = ui->listsWidget->rowCount();
    ui->listsWidget->insertRow(row);
    ui->listsWidget->setItem(row, 0, itemWithData(name, query.lastInsertId().toInt()));
}

void FormsDlg::editList(QTableWidgetItem *item)
{
    // Only the name column is saved; itemChanged for any other column is ignored.
    if (!item || item->column() != 0)
        return;
    QSqlQuery query;
    query.prepare(QStringLiteral("UPDATE lists SET LIST_NAME = :Name WHERE ID = :Id"));
    query.bindValue(QStringLiteral(":Name"), item->text());
    query.bindValue(QStringLiteral(":Id"), item->data(Qt::UserRole).toString());
    // A failed rename is only reported; the cell keeps the new text, so the table then differs
    // from the database.
    if (!query.exec())
        logFailure(this, "Не удалось переименовать список: ", "error update into forms ", query);
}

void FormsDlg::deleteList()
{
    deleteCurrentRow(ui->listsWidget, QStringLiteral("Удалить список?"), QStringLiteral("DELETE FROM lists WHERE ID = :Id"),
                     "error delete from lists ", "Не удалось удалить список: ", [this]() {
                         // When no list is current, item adding is disabled and the items table is
                         // cleared.
                         setCurrentList(-1);
                         showListItems(QJsonObject());
                     });
}

// List items

void FormsDlg::addItem()
{
    ListItems items;
    if (!readRecord(this, kSelectItems, currentListId, kAddItem, &items))
        return;
    // Each new item starts with the same default text; editing it in the table goes through
    // editItem.
    items.append(QStringLiteral("Новый элемент"));
    if (writeRecord(this, kUpdateItems, QStringLiteral(":Items"), items.toStored(), currentListId, kAddItem))
        showListItems(items.json());
}

void FormsDlg::editItem(QTableWidgetItem *item)
{
    if (!item)
        return;
    // The position comes from the changed cell itself, not from the current row.
    const int position = item->data(Qt::UserRole).toInt();
    const QString text = item->text();
    ListItems items;
    // replace returns false for a position beyond the stored array, and then nothing is written.
    if (!readRecord(this, kSelectItems, currentListId, kEditItem, &items) || !items.replace(position, text))
        return;
    // showListItems blocks signals, so setting the cells again does not re-enter editItem.
    if (writeRecord(this, kUpdateItems, QStringLiteral(":Items"), items.toStored(), currentListId, kEditItem))
        showListItems(items.json());
}

void FormsDlg::deleteItem()
{
    const QTableWidgetItem *cell = currentFirstCell(ui->itemsWidget);
    if (!cell)
        return;
    const int position = cell->data(Qt::UserRole).toInt();
    ListItems items;
    // Same read, change, write and redraw sequence as editItem, removing the element at the stored
    // position.
    if (!readRecord(this, kSelectItems, currentListId, kDeleteItem, &items) || !items.removeAt(position))
        return;
    if (writeRecord(this, kUpdateItems, QStringLiteral(":Items"), items.toStored(), currentListId, kDeleteItem))
        showListItems(items.json());
}
