/*
 * Builds and reads back the two-column content table of the document dialogs and opens the value
 * dialogs behind its buttons. fillContentTable gives each row a read-only name item with the
 * entry's tag in Qt::UserRole and lets the field editor of the entry's type fill column 1;
 * collectContent finds each entry again by that tag and lets the same editor read the row back.
 * appendContentDetails adds the same rows through the editor's show instead, with no tag.
 * openTextValue and openTableValue keep the edited value in the clicked button itself.
 */
#include "gui/documents/contenttable.h"

#include "gui/documents/fieldeditors.h"
#include "gui/documents/tablememodialog.h"
#include "gui/documents/textmemodialog.h"

#include <QHeaderView>
#include <QTableWidget>

namespace {

QTableWidgetItem *nameItem(const QString &tag, const ContentEntry &entry)
{
    auto *item = new QTableWidgetItem(entry.name());
    // The name cell cannot be edited; only the value column takes input.
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    item->setData(Qt::UserRole, tag);
    return item;
}

} // namespace

void setupContentTable(QTableWidget *table)
{
    table->setColumnCount(2);
    table->verticalHeader()->hide();
    table->horizontalHeader()->hide();
    table->setShowGrid(true);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setColumnWidth(0, 224);
    table->horizontalHeader()->setStretchLastSection(true);
}

void fillContentTable(QTableWidget *table, const DocContent &content, const ValueButtonSlots &buttonSlots)
{
    // Clearing the rows also drops the previous editors and buttons.
    table->setRowCount(0);
    for (const QString &tag : content.tags()) {
        const ContentEntry entry = content.entry(tag);
        const int row = table->rowCount();
        table->insertRow(row);
        table->setItem(row, 0, nameItem(tag, entry));
        fieldEditor(entry.type()).fill(table, row, entry, buttonSlots);
    }
}

void collectContent(DocContent &content, const QTableWidget *table)
{
    for (int row = 0; row < table->rowCount(); ++row) {
        // A row without a name item is skipped.
        const QTableWidgetItem *item = table->item(row, 0);
        if (!item)
            continue;
        const QString tag = item->data(Qt::UserRole).toString();
        // A member that is no entry object is kept as stored.
        if (!content.json().value(tag).isObject())
            continue;
        // The editor reads the row into a copy of the entry, which then replaces the stored one
        // under the same tag.
        ContentEntry entry = content.entry(tag);
        fieldEditor(entry.type()).collect(entry, table, row);
        content.setEntry(tag, entry);
    }
}

void appendContentDetails(QTableWidget *table, const DocContent &content, const ValueButtonSlots &buttonSlots)
{
    for (const QString &tag : content.tags()) {
        const ContentEntry entry = content.entry(tag);
        const int row = table->rowCount();
        table->insertRow(row);
        // These name items carry no tag and keep the default item flags.
        table->setItem(row, 0, new QTableWidgetItem(entry.name()));
        fieldEditor(entry.type()).show(table, row, entry, buttonSlots);
    }
}

void openTextValue(QObject *sender, QWidget *parent, ValueAccess access)
{
    auto *button = qobject_cast<VelorixTextButton *>(sender);
    if (!button)
        return;
    TextMemoDialog dialog(parent);
    // The button holds the text in its "text" property, which the dialog shows and, when accepted,
    // replaces.
    dialog.setText(button->property("text").toString());
    dialog.setReadOnly(access == ValueAccess::View);
    if (dialog.exec() == QDialog::Accepted)
        button->setProperty("text", dialog.text());
}

void openTableValue(QObject *sender, QWidget *parent, ValueAccess access)
{
    auto *button = qobject_cast<VelorixTableButton *>(sender);
    if (!button)
        return;
    TableMemoDialog dialog(parent);
    // Returns whether the field has columns; in view mode the dialog opens anyway.
    const bool hasColumns = dialog.setTable(button->columns, button->rows);
    if (access == ValueAccess::View) {
        dialog.setReadOnly(true);
        dialog.exec();
        return;
    }
    // Without columns the editor shows no cells: accepting it edits nothing.
    if (dialog.exec() == QDialog::Accepted && hasColumns) {
        button->rows = dialog.tableValue();
        // Marks the button as edited besides storing the new rows.
        button->setProperty(tableEditedProperty, true);
    }
}
