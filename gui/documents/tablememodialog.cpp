/*
 * Edits a Table field's rows with one editor per cell, chosen by fieldEditor from the column's
 * type; fillCell builds a cell and cellText reads it back. setTable records the column types and
 * the list values of list columns before inserting rows, since insertRow needs both. The first
 * program-caused show takes tableValue() as the unchanged state, and reject compares against it; a
 * cell whose editor still keeps a stored text returns that text, so an opened and saved table does
 * not change.
 */
#include "gui/documents/tablememodialog.h"
#include "ui_tablememodialog.h"

#include "gui/widgets/dialoghelpers.h"
#include "core/documents/doccontent.h"
#include "gui/documents/fieldeditors.h"
#include "core/documents/fieldtypes.h"
#include "core/documents/listitems.h"
#include "core/documents/liststore.h"
#include "gui/documents/storedvalue.h"
#include "core/base/logging.h"

#include <QDebug>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMessageBox>
#include <QShowEvent>
#include <QSqlError>

bool TableMemoDialog::noListErrorShown = true;

TableMemoDialog::TableMemoDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::TableMemoDialog)
{
    ui->setupUi(this);
    applyDialogStyle(this);
}

TableMemoDialog::~TableMemoDialog()
{
    delete ui;
}

bool TableMemoDialog::setTable(const QJsonArray &columns, const QJsonArray &rows)
{
    columnDefs = columns;
    // columnDefs is kept even when empty, but no table is laid out.
    if (columns.isEmpty()) {
        QMessageBox::about(this, QStringLiteral("Ошибка"), QStringLiteral("В таблице нет полей"));
        return false;
    }
    QTableWidget *table = ui->tableWidget;
    table->setColumnCount(columns.size());
    QStringList names;
    QList<int> widths;
    for (int i = 0; i < columns.size(); ++i) {
        const ColumnDef column(columns.at(i).toObject());
        const int type = column.typeId();
        widths << column.editorWidth(0);
        // Each list column's items are read once here, keyed by column index, and handed to every
        // new cell through CellStart.
        if (fieldTypeInfo(type).usesList)
            listValues.insert(i, loadListValues(column.listId()));
        names << column.name();
        columnTypes << type;
    }
    table->setHorizontalHeaderLabels(names);
    const QFontMetrics metrics(table->font());
    // The last column stretches, so the loop stops one short of it; an automatic width is the
    // header's text width plus 10, for example 60 pixels giving 70.
    for (int i = 0; i < columns.size() - 1; ++i) {
        const int width = ColumnDef::isAutomaticWidth(widths.at(i))
            ? metrics.boundingRect(names.at(i)).width() + 10
            : widths.at(i);
        table->setColumnWidth(i, width);
    }
    table->horizontalHeader()->setStretchLastSection(true);

    const TableValue stored(rows);
    for (int r = 0; r < stored.rowCount(); ++r)
        insertRow(r, stored.row(r));
    return true;
}

void TableMemoDialog::setReadOnly(bool readOnly)
{
    readOnlyTable = readOnly;
    ui->buttonAccept->setVisible(!readOnly);
    ui->buttonAddRow->setVisible(!readOnly);
    ui->buttonRemoveRow->setVisible(!readOnly);
    if (readOnly) {
        ui->buttonReject->setText(QStringLiteral("Закрыть"));
        ui->label->setText(QStringLiteral("Просмотр таблицы:"));
    }
}

QJsonArray TableMemoDialog::tableValue() const
{
    QJsonArray rows;
    for (int r = 0; r < ui->tableWidget->rowCount(); ++r) {
        QJsonArray row;
        for (int c = 0; c < columnTypes.size(); ++c)
            row.append(cellText(r, c));
        rows.append(row);
    }
    return rows;
}

void TableMemoDialog::reject()
{
    // A read-only table closes at once; an edited one asks through askDiscardChanges first.
    if (readOnlyTable || tableValue() == shownRows || askDiscardChanges(this))
        QDialog::reject();
}

void TableMemoDialog::showEvent(QShowEvent *event)
{
    // Rows added later hold values of their own, so the unchanged state is taken from the editors
    // once shown.
    QDialog::showEvent(event);
    // New rows start with values of their own: what is shown is the mark of "unchanged".
    if (!event->spontaneous())
        shownRows = tableValue();
}

QString TableMemoDialog::cellText(int row, int column) const
{
    QWidget *editor = ui->tableWidget->cellWidget(row, column);
    // A marked editor could not show the stored value, so that value is returned rather than what
    // the editor displays.
    if (editor && keepsStoredText(editor))
        return storedText(editor);
    return fieldEditor(columnTypes.at(column)).cellText(ui->tableWidget, row, column);
}

void TableMemoDialog::insertRow(int row, const QStringList &values, bool newRow)
{
    QTableWidget *table = ui->tableWidget;
    table->insertRow(row);
    for (int c = 0; c < columnTypes.size(); ++c) {
        // A stored row shorter than the columns gets empty texts for the rest; a column without a
        // list gets an empty item list.
        const CellStart start{c < values.size() ? values.at(c) : QString(), newRow, listValues.value(c)};
        fieldEditor(columnTypes.at(c)).fillCell(table, row, c, start);
    }
}

QStringList TableMemoDialog::loadListValues(const QString &listID)
{
    // An empty list ID is logged only, without a message, and gives no items.
    if (listID.isEmpty()) {
        qCDebug(velorixLog) << "loadListValues Error: listID is empty";
        return {};
    }
    ListItems items;
    bool found = false;
    QSqlError error;
    // A failed read and a missing list each give an empty item list; the message appears only
    // while noListErrorShown is still true.
    if (!ListStore().items(listID, &items, &found, nullptr, &error)) {
        if (noListErrorShown) {
            QMessageBox::about(this, QStringLiteral("Ошибка получения списка"),
                               QStringLiteral("SqlError: ") + error.text());
            noListErrorShown = false;
        }
        return {};
    }
    if (!found) {
        if (noListErrorShown) {
            QMessageBox::about(this, QStringLiteral("Ошибка получения списка"),
                               QStringLiteral("Список не найден, возможно он удалён"));
            noListErrorShown = false;
        }
        return {};
    }
    return items.items();
}

void TableMemoDialog::on_buttonAddRow_clicked()
{
    QTableWidget *table = ui->tableWidget;
    // Without a selection the new row goes to the end; otherwise it goes below the first selected
    // item's row.
    int position = table->rowCount();
    const QList<QTableWidgetItem *> selected = table->selectedItems();
    if (!selected.isEmpty())
        position = selected.first()->row() + 1;
    insertRow(position, {}, true);
}

void TableMemoDialog::on_buttonRemoveRow_clicked()
{
    QTableWidget *table = ui->tableWidget;
    if (table->rowCount() == 0)
        return;
    const QList<QTableWidgetItem *> selected = table->selectedItems();
    // Removes the first selected item's row, or the last row when nothing is selected.
    table->removeRow(selected.isEmpty() ? table->rowCount() - 1 : selected.first()->row());
}
