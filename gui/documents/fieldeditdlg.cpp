/*
 * Edits one field definition of a document type: its tag, name and type, plus a value list, a date
 * format or a table field's columns, depending on the type. setField spreads a JSON definition
 * over the widgets and keeps it in fieldData. accept checks the tag, and the accepted signal then
 * runs onDone, which writes the widgets back over the kept definition. The type combo's index is
 * the type code, and fieldEditor(type).page picks which typeStack page is shown. Each table column
 * is a row holding a name item, a type combo and a "..." button that carries the column's
 * remaining JSON.
 */
#include "gui/documents/fieldeditdlg.h"
#include "ui_fieldeditdlg.h"

#include "gui/widgets/dialoghelpers.h"
#include "gui/widgets/editorguard.h"
#include "core/base/onelinetext.h"
#include "gui/documents/fieldeditors.h"
#include "core/documents/fieldtypes.h"
#include "core/documents/formfields.h"
#include "core/documents/liststore.h"
#include "gui/documents/tablecolumformdialog.h"
#include "core/base/logging.h"

#include <QComboBox>
#include <QDebug>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QSqlError>

namespace {
// Property on each "..." button that holds that column's JSON between setField,
// TableColumFormDialog and tableColumns.
const char *const kColumnData = "columnDataJs";

// typeStack page indices; onChange maps DefinitionPage values onto them.
enum TypePage { ListPage = 0, DatePage = 1, TablePage = 2 };
}

FieldEditDlg::FieldEditDlg(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::FieldEditDlg)
{
    ui->setupUi(this);
    applyDialogStyle(this);

    // Index equals the type code.
    for (int type = 0; type < fieldTypeNames.size(); ++type)
        ui->typeCombo->addItem(fieldTypeNames.value(type), type);

    // onDone runs only after accept() lets QDialog::accept through, so field() holds the edits
    // once exec() returns accepted.
    connect(this, &QDialog::accepted, this, &FieldEditDlg::onDone);
    connect(ui->typeCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &FieldEditDlg::onChange);

    // Hidden until a type with its own page is chosen.
    ui->typeStack->hide();
    ui->tableFieldsWidget->setColumnWidth(0, 270);
    ui->tableFieldsWidget->horizontalHeader()->setStretchLastSection(true);

    // A failed list query leaves listCombo empty; a List field then saves list 0, from the invalid
    // data returned when nothing is selected.
    loadLists();
}

FieldEditDlg::~FieldEditDlg()
{
    delete ui;
}

void FieldEditDlg::loadLists()
{
    QVector<ListStore::Name> lists;
    QSqlError error;
    if (!ListStore().names(&lists, &error)) {
        qCDebug(velorixLog) << "Unable to execute select query";
        qCDebug(velorixLog) << error.text();
        return;
    }
    for (const ListStore::Name &list : qAsConst(lists))
        ui->listCombo->addItem(list.name, list.id);
}

void FieldEditDlg::onChange(int type)
{
    switch (fieldEditor(type).page) {
    case DefinitionPage::List:
        ui->typeStack->setCurrentIndex(ListPage);
        break;
    case DefinitionPage::Date:
        ui->typeStack->setCurrentIndex(DatePage);
        break;
    case DefinitionPage::Table:
        ui->typeStack->setCurrentIndex(TablePage);
        // The table's sizes are set each time the table page is shown.
        ui->tableFieldsWidget->setMinimumHeight(150);
        ui->tableFieldsWidget->setColumnWidth(1, 140);
        ui->tableFieldsWidget->setColumnWidth(2, 35);
        break;
    case DefinitionPage::None:
        ui->typeStack->hide();
        // Returns early so the stack stays hidden.
        return;
    }
    ui->typeStack->show();
}

void FieldEditDlg::setField(const QJsonObject &def)
{
    // onDone starts from this definition and overwrites only what the dialog edits.
    fieldData = def;
    const FieldDef field(def);
    ui->tagEdit->setText(field.tag());
    ui->nameEdit->setText(field.name());

    const int type = field.type();
    // The index equals the code; a code past the list selects nothing.
    ui->typeCombo->setCurrentIndex(type);

    switch (fieldEditor(type).page) {
    case DefinitionPage::List:
        // A list that no longer exists selects nothing.
        ui->listCombo->setCurrentIndex(ui->listCombo->findData(field.list()));
        break;
    case DefinitionPage::Date:
        // A Date field without a format would lose the date of every document.
        ui->formatEdit->setText(FieldDef::dateFormatOrDefault(field.format()));
        break;
    case DefinitionPage::Table: {
        // Cleared first so that repeated setField calls do not stack rows.
        ui->tableFieldsWidget->setRowCount(0);
        const QList<ColumnDef> columns = field.columns();
        for (int i = 0; i < columns.size(); ++i)
            addTableRow(i, columns[i].name(), columns[i].typeId(), columns[i].json());
        break;
    }
    case DefinitionPage::None:
        break;
    }
    // Called directly because setCurrentIndex emits nothing when the index is already current, for
    // example type 0 right after construction.
    onChange(ui->typeCombo->currentIndex());
}

void FieldEditDlg::addTableRow(int row, const QString &name, int typeId, const QJsonObject &columnData)
{
    QTableWidget *table = ui->tableFieldsWidget;
    table->insertRow(row);
    table->setItem(row, 0, new QTableWidgetItem(name));

    auto *typeBox = new QComboBox;
    typeBox->setProperty("inTable", true);
    for (const FieldTypeInfo *type : tableColumnTypes())
        typeBox->addItem(type->name, fieldTypeCode(type->type));
    // A column type not offered for tables falls back to the first entry, which is then what
    // onDone saves.
    typeBox->setCurrentIndex(qMax(0, typeBox->findData(typeId)));
    EditorGuard::protect(typeBox);
    table->setCellWidget(row, 1, typeBox);

    auto *options = new QPushButton(QStringLiteral("..."));
    options->setFixedWidth(35);
    options->setToolTip(QStringLiteral("Доп.настройки"));
    options->setProperty(kColumnData, columnData);
    connect(options, &QPushButton::clicked, this, &FieldEditDlg::onTableAdOptionsClicked);
    table->setCellWidget(row, 2, options);
}

void FieldEditDlg::on_buttonAddTableRow_clicked()
{
    const QList<QTableWidgetItem *> selected = ui->tableFieldsWidget->selectedItems();
    // Inserts below the first selected cell, otherwise appends: with row 2 selected, the new row
    // becomes row 3.
    const int row = selected.isEmpty() ? ui->tableFieldsWidget->rowCount() : selected.first()->row() + 1;
    addTableRow(row, QStringLiteral("column_name"), fieldTypeCode(FieldType::String), QJsonObject());
}

void FieldEditDlg::on_buttonRemoveTableRow_clicked()
{
    QTableWidget *table = ui->tableFieldsWidget;
    if (table->rowCount() == 0)
        return;
    const QList<QTableWidgetItem *> selected = table->selectedItems();
    // Removes the first selected row, or the last row when nothing is selected.
    table->removeRow(selected.isEmpty() ? table->rowCount() - 1 : selected.first()->row());
}

void FieldEditDlg::onTableAdOptionsClicked()
{
    // sender() identifies which row's button was pressed; a cancelled dialog leaves that button's
    // JSON as it was.
    auto *button = qobject_cast<QPushButton *>(sender());
    if (!button)
        return;
    TableColumFormDialog dialog(button->property(kColumnData).toJsonObject(), this);
    if (dialog.exec() == QDialog::Accepted)
        button->setProperty(kColumnData, dialog.column());
}

QJsonArray FieldEditDlg::tableColumns() const
{
    QJsonArray columns;
    const QTableWidget *table = ui->tableFieldsWidget;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QWidget *options = table->cellWidget(row, 2);
        // Starts from the button's JSON so the extra settings survive, then takes the name and
        // type from the row's widgets; missing widgets give an empty name and String.
        ColumnDef column(options ? options->property(kColumnData).toJsonObject() : QJsonObject());
        const QTableWidgetItem *nameItem = table->item(row, 0);
        column.setName(nameItem ? nameItem->text() : QString());
        const auto *typeBox = qobject_cast<const QComboBox *>(table->cellWidget(row, 1));
        column.setTypeId(typeBox ? typeBox->currentData().toInt() : fieldTypeCode(FieldType::String));
        columns.append(column.json());
    }
    return columns;
}

void FieldEditDlg::accept()
{
    // A tag that does not begin with "#" never prints: the editor stays open.
    const QString tag = oneLineText(ui->tagEdit->text());
    if (!tag.startsWith(QLatin1Char('#'))) {
        QMessageBox::warning(this, QStringLiteral("Предупреждение"), QStringLiteral("Не правильно указана метка поля"));
        ui->tagEdit->setFocus();
        return;
    }
    // Only the new tag is upper-cased before this case-sensitive lookup, so setOtherTags must be
    // given upper-case tags.
    if (otherTags.contains(tag.toUpper())) {
        QMessageBox::warning(this, QStringLiteral("Предупреждение"),
                             QStringLiteral("Метка уже используется в этой форме"));
        return;
    }
    // Emits accepted, which runs onDone.
    QDialog::accept();
}

void FieldEditDlg::onDone()
{
    const QString tag = oneLineText(ui->tagEdit->text());
    FieldDef field(fieldData);
    const int type = ui->typeCombo->currentIndex();
    // No type chosen for a stored code this editor does not know: keep the code.
    if (type >= 0 || !fieldData.contains(QStringLiteral("type")))
        field.setType(type);
    field.setName(oneLineText(ui->nameEdit->text()));
    // Tags are stored upper-case, matching the check in accept().
    field.setTag(tag.toUpper());

    // With no type chosen, fieldEditor falls back to String, whose page is None, so nothing more
    // is written.
    switch (fieldEditor(type).page) {
    case DefinitionPage::List:
        field.setList(ui->listCombo->currentData().toInt());
        break;
    case DefinitionPage::Date: {
        const QString format = ui->formatEdit->text();
        // A blank format becomes the default, which is also how setField shows it.
        field.setFormat(format.trimmed().isEmpty() ? FieldDef::defaultDateFormat() : format);
        break;
    }
    case DefinitionPage::Table:
        field.setContent(tableColumns());
        break;
    case DefinitionPage::None:
        break;
    }
    fieldData = field.json();
}
