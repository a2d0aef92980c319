/*
 * Builds, reads back and opens the value editors of a two-column QTableWidget holding a document's
 * content entries. setupContentTable shapes the table. fillContentTable gives each tag a row: a
 * name item carrying the tag, and an editor chosen by the entry's type. collectContent later finds
 * each row's entry by that tag and lets collectRow copy the editor's value into it. Text and table
 * values stay on their buttons, where openTextValue and openTableValue change them, until they are
 * collected. appendContentDetails adds view-only rows to a table without clearing it.
 */
#include "documents/contenttable.h"

#include "app/dialoghelpers.h"
#include "app/editorguard.h"
#include "app/fieldtype.h"
#include "documents/formfields.h"
#include "documents/listitems.h"
#include "documents/liststore.h"
#include "documents/storedvalue.h"
#include "documents/tablememodialog.h"
#include "documents/textmemodialog.h"
#include "app/logging.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDebug>
#include <QHeaderView>
#include <QSpinBox>
#include <QSqlError>
#include <QTableWidget>

#include <limits>

namespace {

// Marks a table button whose rows came from its editor, not from the store.
const char *const tableEditedProperty = "tableEdited";

// The tag in Qt::UserRole is how collectContent finds the entry, so row order does not matter.
QTableWidgetItem *nameItem(const QString &tag, const ContentEntry &entry)
{
    auto *item = new QTableWidgetItem(entry.name());
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    item->setData(Qt::UserRole, tag);
    return item;
}

// The text lives on the button: openTextValue and collectRow read and write it through the "text"
// property.
VelorixTextButton *textButton(QTableWidget *table, const ContentEntry &entry, const QString &caption,
                              const ValueButtonSlots &buttonSlots)
{
    auto *button = new VelorixTextButton(table);
    button->setValue(entry.text());
    button->setText(caption);
    buttonSlots.connectText(button);
    return button;
}

// Columns and rows are held in the button's own fields, which openTableValue edits and collectRow
// reads.
VelorixTableButton *tableButton(QTableWidget *table, const ContentEntry &entry, const QString &caption,
                                const ValueButtonSlots &buttonSlots)
{
    auto *button = new VelorixTableButton(table);
    button->columns = entry.columns();
    button->rows = entry.table().json();
    button->setText(caption);
    buttonSlots.connectTable(button);
    return button;
}

// The value list's combo, or no editor when the list cannot be queried.
void setListEditor(QTableWidget *table, int row, const ContentEntry &entry)
{
    const int listId = entry.list();
    ListStore store;
    ListItems items;
    QSqlError error;
    // On failure the row gets no widget and no item in column 1, so collectRow leaves the entry as
    // it was.
    if (!store.items(listId, &items, nullptr, nullptr, &error)) {
        qCDebug(velorixLog) << "Unable to select from lists query" << error.text();
        qCDebug(velorixLog) << store.lastQuery();
        return;
    }
    auto *combo = new QComboBox(table);
    combo->addItems(items.items());
    const QString value = entry.text();
    // findText gives -1 for a missing value, leaving no current index.
    combo->setCurrentIndex(combo->findText(value, Qt::MatchFixedString | Qt::MatchCaseSensitive));
    combo->setStyleSheet(QStringLiteral("border: none"));
    combo->setEditable(true);
    EditorGuard::protect(combo);
    // A value that is not (or no longer) in the list stays as the edit text.
    if (combo->currentIndex() < 0)
        combo->setEditText(value);
    // The item carries the list id, which collectRow reads back.
    auto *item = new QTableWidgetItem;
    item->setData(Qt::UserRole, listId);
    table->setItem(row, 1, item);
    table->setCellWidget(row, 1, combo);
}

QDateEdit *dateEditor(QTableWidget *table, const ContentEntry &entry)
{
    auto *edit = new QDateEdit(table);
    edit->setStyleSheet(QStringLiteral("border: none"));
    edit->setButtonSymbols(QAbstractSpinBox::NoButtons);
    edit->setCalendarPopup(true);
    // An entry without "format" (an imported one) as a new document's.
    const QString format = FieldDef::dateFormatOrDefault(entry.format());
    edit->setDisplayFormat(format);
    // Both the stored date and the text are handed over; collectRow later asks keepsStoredText
    // whether to leave the entry's date alone.
    setStoredDate(edit, entry.date(), entry.text(), format);
    styleCalendarWidget(edit->calendarWidget());
    EditorGuard::protect(edit);
    return edit;
}

void collectRow(ContentEntry &entry, const QTableWidget *table, int row)
{
    // May be null, so each case checks the editor's type by qobject_cast.
    QWidget *editor = table->cellWidget(row, 1);
    switch (entry.type()) {
    case List:
        // A row whose list could not be read has no editor: the entry stays.
        if (auto *combo = qobject_cast<QComboBox *>(editor)) {
            // Without the item holding the id, the entry keeps its own list.
            entry.setList(table->item(row, 1) ? table->item(row, 1)->data(Qt::UserRole).toInt() : entry.list());
            entry.setText(combo->currentText());
        }
        break;
    case Counter:
        if (auto *spin = qobject_cast<QSpinBox *>(editor))
            entry.setCounter(spin->value());
        break;
    case Date:
        // setDate() writes a "dd-MM-yyyy" date as "yyyy-MM-dd"; the editor keeps
        // its own format, since a template is collected from a dialog that stays open.
        if (auto *edit = qobject_cast<const QDateEdit *>(editor)) {
            if (!keepsStoredText(edit))
                entry.setDate(edit->date(), edit->displayFormat());
        }
        break;
    case Table:
        if (auto *button = qobject_cast<VelorixTableButton *>(editor)) {
            // Imported text in place of rows stays until the table is edited.
            const bool edited = button->property(tableEditedProperty).toBool() || !button->rows.isEmpty();
            if (entry.hasTable() || entry.value().isUndefined() || edited)
                entry.setTable(TableValue(button->rows));
        }
        break;
    case Text:
        if (auto *button = qobject_cast<VelorixTextButton *>(editor))
            entry.setText(button->property("text").toString());
        break;
    default:
        // Rows without a widget are read from the plain item's text.
        if (const QTableWidgetItem *item = table->item(row, 1))
            entry.setText(item->text());
        break;
    }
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
    // The name column is fixed at 224 pixels and the value column takes the rest.
    table->setColumnWidth(0, 224);
    table->horizontalHeader()->setStretchLastSection(true);
}

void fillContentTable(QTableWidget *table, const DocContent &content, const ValueButtonSlots &buttonSlots)
{
    // Clears earlier rows so that refilling does not duplicate them.
    table->setRowCount(0);
    for (const QString &tag : content.tags()) {
        const ContentEntry entry = content.entry(tag);
        const int row = table->rowCount();
        table->insertRow(row);
        table->setItem(row, 0, nameItem(tag, entry));
        switch (entry.type()) {
        case List:
            setListEditor(table, row, entry);
            break;
        case Counter: {
            auto *spin = new QSpinBox(table);
            // The full int range, so that any stored counter is shown without being clamped to the
            // spin box's default range.
            spin->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
            spin->setValue(entry.counter());
            spin->setStyleSheet(QStringLiteral("border: none"));
            EditorGuard::protect(spin);
            table->setCellWidget(row, 1, spin);
            break;
        }
        case Date:
            table->setCellWidget(row, 1, dateEditor(table, entry));
            break;
        case Table:
            table->setCellWidget(row, 1, tableButton(table, entry, QStringLiteral("Изменить"), buttonSlots));
            break;
        case Text:
            table->setCellWidget(row, 1, textButton(table, entry, QStringLiteral("Изменить"), buttonSlots));
            break;
        default:
            table->setItem(row, 1, new QTableWidgetItem(entry.text()));
            break;
        }
    }
}

void collectContent(DocContent &content, const QTableWidget *table)
{
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem *item = table->item(row, 0);
        // A row without a name item has no tag and is skipped.
        if (!item)
            continue;
        const QString tag = item->data(Qt::UserRole).toString();
        // A member that is no entry object is kept as stored.
        if (!content.json().value(tag).isObject())
            continue;
        ContentEntry entry = content.entry(tag);
        collectRow(entry, table, row);
        // Only entries shown in the table are rewritten; other members of the content stay as they
        // were.
        content.setEntry(tag, entry);
    }
}

// Appends without clearing and stores no tag, so these rows are for viewing only. Lists and dates
// appear as their text.
void appendContentDetails(QTableWidget *table, const DocContent &content, const ValueButtonSlots &buttonSlots)
{
    const QString caption = QStringLiteral("Просмотр");
    for (const QString &tag : content.tags()) {
        const ContentEntry entry = content.entry(tag);
        const int row = table->rowCount();
        table->insertRow(row);
        table->setItem(row, 0, new QTableWidgetItem(entry.name()));
        switch (entry.type()) {
        case Counter:
            table->setItem(row, 1, new QTableWidgetItem(QString::number(entry.counter())));
            break;
        case Text:
            table->setCellWidget(row, 1, textButton(table, entry, caption, buttonSlots));
            break;
        case Table:
            table->setCellWidget(row, 1, tableButton(table, entry, caption, buttonSlots));
            break;
        default:
            table->setItem(row, 1, new QTableWidgetItem(entry.text()));
            break;
        }
    }
}

void openTextValue(QObject *sender, QWidget *parent, ValueAccess access)
{
    auto *button = qobject_cast<VelorixTextButton *>(sender);
    // sender is the button that was clicked; any other sender does nothing.
    if (!button)
        return;
    TextMemoDialog dialog(parent);
    dialog.setText(button->property("text").toString());
    dialog.setReadOnly(access == ValueAccess::View);
    // The button's text changes only when the dialog is accepted.
    if (dialog.exec() == QDialog::Accepted)
        button->setProperty("text", dialog.text());
}

void openTableValue(QObject *sender, QWidget *parent, ValueAccess access)
{
    auto *button = qobject_cast<VelorixTableButton *>(sender);
    if (!button)
        return;
    TableMemoDialog dialog(parent);
    // Tells whether there are columns to edit.
    const bool hasColumns = dialog.setTable(button->columns, button->rows);
    if (access == ValueAccess::View) {
        dialog.setReadOnly(true);
        dialog.exec();
        return;
    }
    // Without columns the editor shows no cells: accepting it edits nothing.
    if (dialog.exec() == QDialog::Accepted && hasColumns) {
        button->rows = dialog.tableValue();
        // The flag makes collectRow write the rows even when editing has left them empty.
        button->setProperty(tableEditedProperty, true);
    }
}
