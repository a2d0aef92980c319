/*
 * Manages document types with their field definitions, and value lists with their items, in four
 * tables backed by FormStore and ListStore. Selecting a type or list reads that row's JSON column
 * and shows its fields or items. Only after that read does it set currentFormId or currentListId,
 * which every field or item operation acts on. Field changes go through storeFields, which rereads
 * the stored fields inside a write transaction and lets a change function decide to write, keep,
 * refuse or ask. Item changes read, modify and write the list's column, then redraw from what was
 * written.
 */
#include "gui/documents/formsdlg.h"
#include "ui_formsdlg.h"

#include "gui/widgets/dialoghelpers.h"
#include "core/base/globals.h"
#include "core/base/writetransaction.h"
#include "gui/documents/fieldeditdlg.h"
#include "core/documents/fieldtypes.h"
#include "gui/documents/formeditdlg.h"
#include "core/documents/formfields.h"
#include "core/documents/formstore.h"
#include "core/documents/listitems.h"
#include "core/documents/liststore.h"

#include <QHeaderView>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSqlError>

namespace {

// What the error box says could not be done with a JSON column.
struct ColumnTexts
{
    const char *notRead;
    const char *notStored;
};

// Each text opens an error box and is followed by the database error or a reason, hence the
// trailing ": ".
const ColumnTexts kFieldsTexts = {"Не удалось прочитать поля типа документа: ",
                                  "Не удалось сохранить поля типа документа: "};
const ColumnTexts kItemsTexts = {"Не удалось прочитать элементы списка: ", "Не удалось сохранить элементы списка: "};

// The reason shown when a read or update finds no row with the id.
const QString kRowGone = QStringLiteral("запись не найдена в базе данных. Возможно, её удалили.");

// The JSON column of a type (its fields) or of a list (its items), through its store.
const ColumnTexts &textsOf(const FormFields *) { return kFieldsTexts; }
// Chosen by the pointer's static type and never dereferenced, so the templates below get the right
// texts even before a record is read.
const ColumnTexts &textsOf(const ListItems *) { return kItemsTexts; }

// The result is what readShown treats as the select succeeding; found and isObject come back
// separately through their pointers.
bool readColumn(const QVariant &id, FormFields *fields, bool *found, bool *isObject, QSqlError *error)
{
    return FormStore().fields(id, fields, found, isObject, error);
}

bool readColumn(const QVariant &id, ListItems *items, bool *found, bool *isObject, QSqlError *error)
{
    return ListStore().items(id, items, found, isObject, error);
}

// Stores the record's toStored() form; found tells whether the update met a row.
bool writeColumn(const QVariant &id, const FormFields &fields, bool *found, QSqlError *error)
{
    return FormStore().setFields(id, fields.toStored(), found, error);
}

bool writeColumn(const QVariant &id, const ListItems &items, bool *found, QSqlError *error)
{
    return ListStore().setItems(id, items.toStored(), found, error);
}

// Reads the JSON column of the row with id as it is shown: false (after a
// box) only when the select fails.
template <class Record>
bool readShown(QWidget *parent, const QVariant &id, Record *record, bool *found = nullptr, bool *isObject = nullptr,
               const char *what = nullptr)
{
    QSqlError error;
    // The id is handed to the store as a string QVariant, whatever type it arrived as.
    if (readColumn(id.toString(), record, found, isObject, &error))
        return true;
    // A caller's what replaces the default "not read" prefix, so storeFields can report a failed
    // read as a failed store.
    showDatabaseError(parent, QString::fromUtf8(what ? what : textsOf(record).notRead), error);
    return false;
}

// Reads the JSON column of the row with id for a change; false (after a box
// that begins with what, by default the "not read" text) when the select
// fails, the row is gone or the value is not a JSON object.
template <class Record>
bool readRecord(QWidget *parent, const QVariant &id, Record *record, const char *what = nullptr)
{
    bool found = false;
    bool isObject = false;
    if (!readShown(parent, id, record, &found, &isObject, what))
        return false;
    // found decides the reason: a row that exists has a value in another shape, a missing row gets
    // kRowGone.
    if (!isObject) {
        showError(parent, QString::fromUtf8(what ? what : textsOf(record).notRead),
                  found ? QStringLiteral("они записаны в базе данных не в том виде, в каком их записывает программа.")
                        : kRowGone);
    }
    // A missing or malformed row thus ends a change before anything is written.
    return isObject;
}

// Stores the record as the JSON column of the row with id; false (after a
// box) when the update fails or the row is gone.
template <class Record>
bool writeRecord(QWidget *parent, const QVariant &id, const Record &record)
{
    bool found = false;
    QSqlError error;
    // Built once so both failure boxes share one prefix.
    const QString what = QString::fromUtf8(textsOf(&record).notStored);
    if (!writeColumn(id.toString(), record, &found, &error)) {
        showDatabaseError(parent, what, error);
        return false;
    }
    // An update that met no row is no database error, so it gets its own box; the result is still
    // false.
    if (!found)
        showError(parent, what, kRowGone);
    return found;
}

// The Qt::UserRole data is what the handlers read back. It is an id in the type and list tables, a
// position in the field and item tables, and a type code in a field's third column.
QTableWidgetItem *itemWithData(const QString &text, const QVariant &data)
{
    auto *item = new QTableWidgetItem(text);
    item->setData(Qt::UserRole, data);
    return item;
}

// Single row selection makes currentRow the one row each handler acts on.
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
    // Tag, name and type; the first two columns are narrow and the type column stretches.
    setUpTable(ui->fieldsWidget, 3);
    ui->fieldsWidget->setHorizontalHeaderLabels(
            {QStringLiteral("Метка"), QStringLiteral("Поле"), QStringLiteral("Тип")});
    ui->fieldsWidget->setColumnWidth(0, 64);
    ui->fieldsWidget->setColumnWidth(1, 64);
    setUpTable(ui->formsWidget, 2);
    ui->formsWidget->setHorizontalHeaderLabels({QStringLiteral("Тип документа"), QStringLiteral("Полное название")});
    ui->formsWidget->setColumnWidth(0, 128);

    connect(ui->addFrmBtn, &QAbstractButton::clicked, this, &FormsDlg::addForm);
    connect(ui->delFrmBtn, &QAbstractButton::clicked, this, &FormsDlg::deleteForm);
    connect(ui->fldAddBtn, &QAbstractButton::clicked, this, &FormsDlg::addField);
    connect(ui->fldDelBtn, &QAbstractButton::clicked, this, &FormsDlg::deleteField);
    connect(ui->formsWidget, &QTableWidget::itemSelectionChanged, this, &FormsDlg::selChange);
    connect(ui->formsWidget, &QTableWidget::doubleClicked, this, &FormsDlg::editForm);
    connect(ui->fieldsWidget, &QTableWidget::doubleClicked, this, &FormsDlg::editField);
    connect(ui->addListBtn, &QAbstractButton::clicked, this, &FormsDlg::addList);
    connect(ui->delListBtn, &QAbstractButton::clicked, this, &FormsDlg::deleteList);
    connect(ui->listItemAddBtn, &QAbstractButton::clicked, this, &FormsDlg::addItem);
    connect(ui->listItemDelBtn, &QAbstractButton::clicked, this, &FormsDlg::deleteItem);
    connect(ui->listsWidget, &QTableWidget::itemSelectionChanged, this, &FormsDlg::listSelChange);
    // itemChanged makes list names and items editable in place; the loaders and redraws block
    // signals so their own filling never reaches these slots.
    connect(ui->listsWidget, &QTableWidget::itemChanged, this, &FormsDlg::editList);
    connect(ui->itemsWidget, &QTableWidget::itemChanged, this, &FormsDlg::editItem);

    // Shown while a table could not be read: nothing of it is offered for
    // editing until it is read again.
    const auto addReread = [this](QBoxLayout *buttons, const char *name, void (FormsDlg::*load)()) {
        auto *reread = new QPushButton(QStringLiteral("Прочитать снова"), this);
        reread->setObjectName(QLatin1String(name));
        reread->setAutoDefault(false);
        reread->hide();
        // count() - 1 places the button just before the last widget of the pane's button row.
        buttons->insertWidget(buttons->count() - 1, reread);
        connect(reread, &QAbstractButton::clicked, this, load);
        return reread;
    };
    // Each button reloads its own table, and setReadable shows it only while that table's last
    // read failed.
    formsReread = addReread(ui->formsPaneButtons, "formsRereadBtn", &FormsDlg::loadForms);
    listsReread = addReread(ui->listsPaneButtons, "listsRereadBtn", &FormsDlg::loadLists);

    // Adding needs a type or list to add to.
    setCurrentForm(-1);
    setCurrentList(-1);
    // Each table is read on its own, so one failing still leaves the other usable.
    loadForms();
    loadLists();
}

FormsDlg::~FormsDlg()
{
    delete ui;
}

// Null when no row is current; the first cell is the one carrying the row's UserRole data.
QTableWidgetItem *FormsDlg::currentFirstCell(QTableWidget *table)
{
    const int row = table->currentRow();
    return row < 0 ? nullptr : table->item(row, 0);
}

void FormsDlg::setCurrentForm(const QVariant &id)
{
    currentFormId = id;
    // -1 means no type: adding fields stays disabled until a type's fields have been read and
    // shown.
    ui->fldAddBtn->setEnabled(id.toInt() != -1);
}

void FormsDlg::setCurrentList(const QVariant &id)
{
    currentListId = id;
    ui->listItemAddBtn->setEnabled(id.toInt() != -1);
}

// Loading and selection

bool FormsDlg::currentId(QTableWidget *table, QVariant *id)
{
    // Returns false and leaves id untouched when no row is current.
    const QTableWidgetItem *cell = currentFirstCell(table);
    if (!cell)
        return false;
    *id = cell->data(Qt::UserRole);
    return true;
}

// A failed read disables adding and removing and shows the reread button; a good read does the
// reverse.
void FormsDlg::setReadable(QWidget *add, QWidget *remove, QWidget *reread, bool readable)
{
    add->setEnabled(readable);
    remove->setEnabled(readable);
    reread->setVisible(!readable);
}

void FormsDlg::loadForms()
{
    // Emptied before the read, so a failed read leaves an empty table rather than stale rows.
    ui->formsWidget->setRowCount(0);
    QVector<FormStore::Type> types;
    QSqlError error;
    const bool read = FormStore().typesWithFullNames(&types, &error);
    setReadable(ui->addFrmBtn, ui->delFrmBtn, formsReread, read);
    if (!read) {
        showDatabaseError(this, QStringLiteral("Не удалось прочитать типы документов: "), error);
        return;
    }
    // Blocked while rows are added, so no selection slot runs on a half-filled table.
    const QSignalBlocker blocker(ui->formsWidget);
    for (const FormStore::Type &type : qAsConst(types)) {
        const int row = ui->formsWidget->rowCount();
        ui->formsWidget->insertRow(row);
        // Column 0 keeps the type's id for selection, rename and removal.
        ui->formsWidget->setItem(row, 0, itemWithData(type.name, type.id));
        ui->formsWidget->setItem(row, 1, new QTableWidgetItem(type.fullName));
    }
}

void FormsDlg::loadLists()
{
    ui->listsWidget->setRowCount(0);
    QVector<ListStore::Name> lists;
    QSqlError error;
    const bool read = ListStore().names(&lists, &error);
    // Same pattern as loadForms, with the list pane's buttons.
    setReadable(ui->addListBtn, ui->delListBtn, listsReread, read);
    if (!read) {
        showDatabaseError(this, QStringLiteral("Не удалось прочитать списки: "), error);
        return;
    }
    const QSignalBlocker blocker(ui->listsWidget);
    for (const ListStore::Name &list : qAsConst(lists)) {
        const int row = ui->listsWidget->rowCount();
        ui->listsWidget->insertRow(row);
        ui->listsWidget->setItem(row, 0, itemWithData(list.name, list.id));
    }
}

void FormsDlg::selChange()
{
    QVariant id;
    FormFields fields;
    // A failed read shows a box and keeps the previous type's fields and currentFormId.
    if (!currentId(ui->formsWidget, &id) || !readShown(this, id, &fields))
        return;
    // Only now: the field operations act on the type whose fields are shown.
    setCurrentForm(id);
    showFields(fields.json());
}

void FormsDlg::showFields(const QJsonObject &formFields)
{
    QTableWidget *table = ui->fieldsWidget;
    const QSignalBlocker blocker(table);
    table->setRowCount(0);
    // Rows follow the stored order, so a row's position matches the field's index in this read
    // only.
    const QList<FieldDef> fields = FormFields(formFields).fields();
    for (int i = 0; i < fields.size(); ++i) {
        const FieldDef &field = fields[i];
        table->insertRow(i);
        table->setItem(i, 0, itemWithData(field.tag(), i));
        table->setItem(i, 1, new QTableWidgetItem(field.name()));
        // The code is kept beside its name; a code with no entry in fieldTypeNames shows an empty
        // name.
        table->setItem(i, 2, itemWithData(fieldTypeNames.value(field.type()), field.type()));
    }
}

void FormsDlg::listSelChange()
{
    QVariant id;
    ListItems items;
    if (!currentId(ui->listsWidget, &id) || !readShown(this, id, &items))
        return;
    // Set only after the items were read, as with types.
    setCurrentList(id);
    showListItems(items.json());
}

void FormsDlg::showListItems(const QJsonObject &listItems)
{
    QTableWidget *table = ui->itemsWidget;
    const QSignalBlocker blocker(table);
    table->setRowCount(0);
    const QStringList items = ListItems(listItems).items();
    for (int i = 0; i < items.size(); ++i) {
        table->insertRow(i);
        // The position lets editItem and deleteItem find the item again in a fresh read.
        table->setItem(i, 0, itemWithData(items[i], i));
    }
}

void FormsDlg::deleteCurrentRow(QTableWidget *table, const QString &question, const Remove &remove,
                                const QString &what, const std::function<void()> &nothingCurrent)
{
    const QTableWidgetItem *cell = currentFirstCell(table);
    if (!cell)
        return;
    if (!askWarningYesNo(question, this))
        return;
    QSqlError error;
    // The callback gets the row's UserRole id; on failure the row stays in place.
    if (!remove(cell->data(Qt::UserRole), &error)) {
        showDatabaseError(this, what, error);
        return;
    }
    // Taken before removal, when the same index still names this row; afterwards it names the next
    // row.
    const int row = cell->row();
    {
        // The view would otherwise make a neighbour current on its own.
        const QSignalBlocker blocker(table);
        table->removeRow(row);
        table->clearSelection();
    }
    // Example: removing row 2 of 4 makes the old row 3 current at index 2, while removing the last
    // row leaves nothing current and nothingCurrent clears the dependent pane.
    if (row < table->rowCount()) {
        // Outside the blocker, so the selection slot runs and shows the new row's fields or items.
        table->setCurrentCell(row, 0);
    } else {
        table->setCurrentItem(nullptr);
        nothingCurrent();
    }
}

// Document types

void FormsDlg::addForm()
{
    FormEditDlg dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    QVariant id;
    QSqlError error;
    // The store returns the new id; the row is appended without rereading the table.
    if (!FormStore().insert(dialog.type(), dialog.fullName(), &id, &error)) {
        showDatabaseError(this, QStringLiteral("Не удалось добавить тип документа: "), error);
        return;
    }
    const QSignalBlocker blocker(ui->formsWidget);
    const int row = ui->formsWidget->rowCount();
    ui->formsWidget->insertRow(row);
    ui->formsWidget->setItem(row, 0, itemWithData(dialog.type(), id.toInt()));
    ui->formsWidget->setItem(row, 1, new QTableWidgetItem(dialog.fullName()));
}

void FormsDlg::editForm()
{
    QTableWidgetItem *cell = currentFirstCell(ui->formsWidget);
    if (!cell)
        return;
    const int row = cell->row();
    QTableWidgetItem *fullNameCell = ui->formsWidget->item(row, 1);
    FormEditDlg dialog(this);
    dialog.setType(cell->text());
    // A row without a second cell opens with an empty full name.
    dialog.setFullName(fullNameCell ? fullNameCell->text() : QString());
    if (dialog.exec() != QDialog::Accepted)
        return;
    QSqlError error;
    // The row's own type: currentFormId stays behind when its fields could not be read.
    if (!FormStore().rename(cell->data(Qt::UserRole).toString(), dialog.type(), dialog.fullName(), &error)) {
        showDatabaseError(this, QStringLiteral("Не удалось изменить тип документа: "), error);
        return;
    }
    // The cells change only after the store accepted the rename; a missing full-name cell is
    // created here.
    cell->setText(dialog.type());
    if (!fullNameCell) {
        fullNameCell = new QTableWidgetItem;
        ui->formsWidget->setItem(row, 1, fullNameCell);
    }
    fullNameCell->setText(dialog.fullName());
}

void FormsDlg::deleteForm()
{
    const auto remove = [](const QVariant &id, QSqlError *error) { return FormStore().remove(id, error); };
    deleteCurrentRow(ui->formsWidget, QStringLiteral("Удалить форму?"), remove,
                     QStringLiteral("Не удалось удалить тип документа: "), [this]() {
                         // The last row was removed, so no type is current: adding fields is
                         // disabled and the fields table emptied.
                         setCurrentForm(-1);
                         showFields(QJsonObject());
                     });
}

// Field definitions

namespace {

// Tags of every field but the one at position skip.
QStringList otherTags(const FormFields &fields, int skip)
{
    QStringList tags;
    const QList<FieldDef> defs = fields.fields();
    for (int i = 0; i < defs.size(); ++i) {
        // skip -1 keeps every tag, as for a new field.
        if (i != skip)
            tags << defs[i].tag();
    }
    return tags;
}

// The position of the field with this tag (in any case), -1 when none has it.
int indexOfTag(const FormFields &fields, const QString &tag)
{
    const QList<FieldDef> defs = fields.fields();
    for (int i = 0; i < defs.size(); ++i) {
        // The first case-insensitive match wins, so "Abc" and "abc" count as the same tag.
        if (defs[i].tag().compare(tag, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Whether a field other than the one at skip has the tag of def.
bool tagTaken(const FormFields &fields, const QJsonObject &def, int skip)
{
    // skip is where the edited field sits in the fields read; with -1, for a new field, any match
    // counts.
    const int at = indexOfTag(fields, FieldDef(def).tag());
    return at >= 0 && at != skip;
}

const QString kElsewhere = QStringLiteral(" в другом окне или в другой копии программы");

QString tagTakenText(const QJsonObject &def)
{
    return QStringLiteral("метка ") + FieldDef(def).tag() + QStringLiteral(" уже используется в этой форме: поле с ней записали")
        + kElsewhere + QStringLiteral(". Измените метку.");
}

} // namespace

FormsDlg::FieldsOutcome FormsDlg::storeFields(FormFields expected, const FieldsChange &change, FormFields *stored)
{
    // One prefix for every failure box of this call.
    const QString failed = QString::fromUtf8(kFieldsTexts.notStored);
    // Each pass reads afresh; every pass ends in a return except one where the clerk answered yes
    // to a question.
    for (;;) {
        FormFields now;
        QString text;
        FieldsStep step = FieldsStep::Keep;
        {
            // Read and written in one write transaction: what another copy
            // stored is changed, not written over. Questions are asked
            // outside it, and the fields read again after them.
            WriteTransaction write;
            QSqlError error;
            if (!write.begin(&error)) {
                showDatabaseError(this, failed, error);
                return FieldsOutcome::NotStored;
            }
            if (!readRecord(this, currentFormId, &now, kFieldsTexts.notStored))
                return FieldsOutcome::NotStored;
            // change works on a copy, so now stays as read and is what gets shown when nothing is
            // written.
            FormFields changed = now;
            // expected is what the caller last saw; change compares it with now to spot edits made
            // meanwhile, edits changed, and decides the step.
            step = change(expected, &changed, &text);
            if (step == FieldsStep::Write) {
                // Every failure returns from inside the block, before the commit.
                if (!writeRecord(this, currentFormId, changed))
                    return FieldsOutcome::NotStored;
                if (!write.commit(&error)) {
                    showDatabaseError(this, failed, error);
                    return FieldsOutcome::NotStored;
                }
                // The table and the caller get exactly what was committed.
                showFields(changed.json());
                *stored = changed;
                return FieldsOutcome::Stored;
            }
        }
        // The clerk sees what is stored now before any question.
        showFields(now.json());
        *stored = now;
        switch (step) {
        case FieldsStep::Keep:
            // Nothing needed writing, which still counts as stored.
            return FieldsOutcome::Stored;
        case FieldsStep::Refuse:
            showError(this, failed, text);
            // Refused is the only outcome that lets a caller try again with other input.
            return FieldsOutcome::Refused;
        case FieldsStep::Ask:
        case FieldsStep::Write:
            break;
        }
        // A yes makes the stored state the expected one, so the next pass applies the change over
        // it. Example: a field edited elsewhere is asked about once, and the rerun finds it equal
        // in expected and now and writes.
        if (!askWarningYesNo(text, this))
            return FieldsOutcome::NotStored;
        expected = now;
    }
}

bool FormsDlg::editFieldUntilStored(FormFields read, const QString &tag, QJsonObject entered)
{
    for (;;) {
        FieldEditDlg dialog(this);
        // A new field opens empty; after a refusal the editor gets back what was typed.
        if (!entered.isEmpty())
            dialog.setField(entered);
        // The field's own tag, found by its tag before editing, is left out so keeping it is no
        // clash; a new field's empty tag leaves all tags in.
        dialog.setOtherTags(otherTags(read, tag.isEmpty() ? -1 : indexOfTag(read, tag)));
        if (dialog.exec() != QDialog::Accepted)
            return false;
        entered = dialog.field();
        // Captured by reference, so every pass of storeFields sees the original tag and the values
        // typed last.
        const auto change = [&tag, &entered](const FormFields &expected, FormFields *now, QString *text) {
            // The field is found in now by its tag from before editing, which entered may have
            // changed.
            const int at = tag.isEmpty() ? -1 : indexOfTag(*now, tag);
            if (!tag.isEmpty()) {
                const int was = indexOfTag(expected, tag);
                // A tag missing from expected skips both questions. Example: deleted elsewhere and
                // answered yes, the rerun's expected lacks the tag, at is -1 and the field is
                // appended.
                if (was >= 0 && at < 0) {
                    *text = QStringLiteral("Пока поле было открыто, его удалили") + kElsewhere
                        + QStringLiteral(".\n\nДобавить его снова со значениями из этого окна?");
                    return FieldsStep::Ask;
                }
                // Compared as JSON with the version the editor opened from, so any change made
                // elsewhere is asked about before being overwritten.
                if (was >= 0 && expected.at(was).json() != now->at(at).json()) {
                    *text = QStringLiteral("Пока поле было открыто, его изменили") + kElsewhere
                        + QStringLiteral(".\n\nЗаписать вместо этих изменений значения из этого окна?");
                    return FieldsStep::Ask;
                }
            }
            // Checked against now, not read: a tag that another copy took since the editor opened
            // is refused here.
            if (tagTaken(*now, entered, at)) {
                *text = tagTakenText(entered);
                return FieldsStep::Refuse;
            }
            if (at >= 0)
                now->replace(at, FieldDef(entered));
            else
                now->append(FieldDef(entered));
            return FieldsStep::Write;
        };
        // A tag taken meanwhile: the editor again, with what was typed.
        if (storeFields(read, change, &read) != FieldsOutcome::Refused)
            return true;
    }
}

void FormsDlg::addField()
{
    FormFields fields;
    // The fresh read gives the tags a new field must not reuse and the state later compared with
    // what is stored.
    if (readRecord(this, currentFormId, &fields))
        editFieldUntilStored(fields, QString(), QJsonObject());
}

void FormsDlg::editField()
{
    const QTableWidgetItem *cell = currentFirstCell(ui->fieldsWidget);
    if (!cell)
        return;
    // The field by its tag: another copy may have moved it since it was shown.
    const QString tag = cell->text();
    FormFields fields;
    if (!readRecord(this, currentFormId, &fields))
        return;
    const int position = indexOfTag(fields, tag);
    if (position < 0) {
        // Redrawn so the clerk sees the field is gone.
        showFields(fields.json());
        showError(this, QStringLiteral("Поле ") + tag + QStringLiteral(" не открыто: "),
                  QStringLiteral("его удалили") + kElsewhere + QLatin1Char('.'));
        return;
    }
    // The stored field opens the editor, so editing starts from what is stored now rather than
    // from what was shown.
    editFieldUntilStored(fields, tag, fields.at(position).json());
}

void FormsDlg::deleteField()
{
    const QTableWidgetItem *cell = currentFirstCell(ui->fieldsWidget);
    if (!cell)
        return;
    const QString tag = cell->text();
    FormFields stored;
    // The change ignores expected, so a field edited elsewhere is deleted without a question; an
    // empty FormFields stands in as expected.
    storeFields(FormFields(), [&tag](const FormFields &, FormFields *now, QString *) {
        // Gone already: nothing to write.
        return now->removeAt(indexOfTag(*now, tag)) ? FieldsStep::Write : FieldsStep::Keep;
    }, &stored);
}

// Value lists

void FormsDlg::addList()
{
    const QString name = QStringLiteral("Новый список");
    QVariant id;
    QSqlError error;
    // Stored under a fixed name and appended at the end; the clerk renames it in place through
    // editList.
    if (!ListStore().insert(name, &id, &error)) {
        showDatabaseError(this, QStringLiteral("Не удалось добавить список: "), error);
        return;
    }
    const QSignalBlocker blocker(ui->listsWidget);
    const int row = ui->listsWidget->rowCount();
    ui->listsWidget->insertRow(row);
    ui->listsWidget->setItem(row, 0, itemWithData(name, id.toInt()));
}

void FormsDlg::editList(QTableWidgetItem *item)
{
    // Only the name column; the row's UserRole id names the list and the typed text becomes its
    // name.
    if (!item || item->column() != 0)
        return;
    QSqlError error;
    if (!ListStore().rename(item->data(Qt::UserRole).toString(), item->text(), &error))
        showDatabaseError(this, QStringLiteral("Не удалось переименовать список: "), error);
}

void FormsDlg::deleteList()
{
    const auto remove = [](const QVariant &id, QSqlError *error) { return ListStore().remove(id, error); };
    deleteCurrentRow(ui->listsWidget, QStringLiteral("Удалить список?"), remove,
                     QStringLiteral("Не удалось удалить список: "), [this]() {
                         setCurrentList(-1);
                         showListItems(QJsonObject());
                     });
}

// List items

void FormsDlg::addItem()
{
    ListItems items;
    // Read fresh, so the item is appended to what is stored now, not to the shown table.
    if (!readRecord(this, currentListId, &items))
        return;
    items.append(QStringLiteral("Новый элемент"));
    // The table is redrawn from what was written only when the write met the row.
    if (writeRecord(this, currentListId, items))
        showListItems(items.json());
}

void FormsDlg::editItem(QTableWidgetItem *item)
{
    if (!item)
        return;
    // The position stored by showListItems; a false replace in the fresh read ends without
    // writing.
    const int position = item->data(Qt::UserRole).toInt();
    const QString text = item->text();
    ListItems items;
    if (!readRecord(this, currentListId, &items) || !items.replace(position, text))
        return;
    // showListItems blocks signals, so the redraw does not call editItem again.
    if (writeRecord(this, currentListId, items))
        showListItems(items.json());
}

void FormsDlg::deleteItem()
{
    const QTableWidgetItem *cell = currentFirstCell(ui->itemsWidget);
    if (!cell)
        return;
    // The item is removed by position in a fresh read; a false removeAt ends without writing.
    const int position = cell->data(Qt::UserRole).toInt();
    ListItems items;
    if (!readRecord(this, currentListId, &items) || !items.removeAt(position))
        return;
    if (writeRecord(this, currentListId, items))
        showListItems(items.json());
}
