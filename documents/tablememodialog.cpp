/*
 * Edits a table field's rows in a QTableWidget: List, Counter and Date columns get a combo, spin
 * or date editor, and other columns get plain items. setTable reads the column definitions, sizes
 * the headers and fills the stored rows through insertRow. tableValue reads every cell back as
 * text through cellText, so the result is a JSON array of string arrays. The first non-spontaneous
 * show records the shown rows, and reject compares against them before discarding. Editors that
 * could not show a stored value keep its text, so an unchanged cell comes back as it was stored.
 */
#include "documents/tablememodialog.h"
#include "app/dateformat.h"
#include "ui_tablememodialog.h"

#include "app/dialoghelpers.h"
#include "app/editorguard.h"
#include "app/fieldtype.h"
#include "documents/doccontent.h"
#include "documents/listitems.h"
#include "documents/liststore.h"
#include "documents/storedvalue.h"
#include "app/logging.h"

#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QDebug>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMessageBox>
#include <QRegularExpression>
#include <QShowEvent>
#include <QSpinBox>
#include <QSqlError>

namespace {

// Dates always leave cellText in this format, whatever format the stored text had.
const QString cellDateFormat = QStringLiteral("dd.MM.yyyy");
// Counter cells show values from -99999 to 99999; a stored number outside that range is kept as
// text.
constexpr int counterLimit = 99999;

// Cells are written "dd.MM.yyyy"; imported ones may hold "yyyy-MM-dd".
QDate readCellDate(const QString &text)
{
    const QDate date = QDate::fromString(text, cellDateFormat);
    return date.isValid() ? date : QDate::fromString(text, docsDateFormat);
}

} // namespace

// Shared by all instances: it starts true and turns false after the first list error message, so
// later list failures in any dialog of the process stay silent.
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

// Must run before any row is inserted: insertRow picks each cell's editor from columnTypes and
// listValues, which are filled here. An empty column array shows a message and returns false with
// no columns or rows set. Each List column's values are loaded once and reused by every row's
// combo.
bool TableMemoDialog::setTable(const QJsonArray &columns, const QJsonArray &rows)
{
    columnDefs = columns;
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
        if (type == List)
            listValues.insert(i, loadListValues(column.listId()));
        names << column.name();
        columnTypes << type;
    }
    table->setHorizontalHeaderLabels(names);
    const QFontMetrics metrics(table->font());
    // The last column is skipped because it stretches to fill the header; an automatic width is
    // the title's text width plus 10 pixels.
    for (int i = 0; i < columns.size() - 1; ++i) {
        const int width = ColumnDef::isAutomaticWidth(widths.at(i))
            ? metrics.boundingRect(names.at(i)).width() + 10
            : widths.at(i);
        table->setColumnWidth(i, width);
    }
    table->horizontalHeader()->setStretchLastSection(true);

    // Stored rows go in with newRow false, so their text, even empty or unknown, is what the
    // editors show or keep.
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

// Produces one JSON array per table row, each holding one string per column in column order.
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
    // Checks run in order: a read-only table closes at once, an unchanged one closes without
    // asking, and otherwise askDiscardChanges decides.
    if (readOnlyTable || tableValue() == shownRows || askDiscardChanges(this))
        QDialog::reject();
}

void TableMemoDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // New rows start with values of their own: what is shown is the mark of "unchanged".
    if (!event->spontaneous())
        shownRows = tableValue();
}

// A kept stored text wins over what the editor shows. A typed column whose cell holds no matching
// editor, and a text column with no item, both give an empty string.
QString TableMemoDialog::cellText(int row, int column) const
{
    QWidget *editor = ui->tableWidget->cellWidget(row, column);
    if (editor && keepsStoredText(editor))
        return storedText(editor);
    switch (columnTypes.at(column)) {
    case List:
        if (auto *combo = qobject_cast<QComboBox *>(editor))
            return combo->currentText();
        break;
    case Counter:
        if (auto *spin = qobject_cast<QSpinBox *>(editor))
            return QString::number(spin->value());
        break;
    case Date:
        if (auto *dateEdit = qobject_cast<QDateEdit *>(editor))
            return dateEdit->date().toString(cellDateFormat);
        break;
    default:
        if (QTableWidgetItem *item = ui->tableWidget->item(row, column))
            return item->text();
        break;
    }
    return QString();
}

// Builds one cell per column from values[c], and missing trailing values read as empty. newRow
// marks a row the user added: its combo starts empty, its counter at 0 and its date at today, and
// no text is parsed.
void TableMemoDialog::insertRow(int row, const QStringList &values, bool newRow)
{
    QTableWidget *table = ui->tableWidget;
    table->insertRow(row);
    for (int c = 0; c < columnTypes.size(); ++c) {
        const QString text = c < values.size() ? values.at(c) : QString();
        switch (columnTypes.at(c)) {
        case List: {
            auto *combo = new QComboBox(table);
            combo->setEditable(true);
            combo->setProperty("inTable", true);
            combo->addItems(listValues.value(c));
            // A stored cell shows its own text, also an empty one or one that
            // is no longer in the list; a new row starts empty, so a forgotten
            // value is never printed as the list's first item.
            const int match = newRow ? -1 : combo->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive);
            // With -1 no item is selected, so setEditText places the stored text in the combo's
            // edit field.
            combo->setCurrentIndex(match);
            if (match < 0)
                combo->setEditText(newRow ? QString() : text);
            EditorGuard::protect(combo);
            table->setCellWidget(row, c, combo);
            break;
        }
        case Counter: {
            auto *spin = new QSpinBox(table);
            spin->setProperty("inTable", true);
            spin->setRange(-counterLimit, counterLimit);
            // Only an optional sign followed by digits counts as a number; other text, such as
            // "1.5" or an empty cell, leaves the box at 0 and keeps nothing.
            static const QRegularExpression integer(QStringLiteral("^[+-]?\\d+$"));
            const QString number = text.trimmed();
            if (!newRow && integer.match(number).hasMatch()) {
                bool fits = false;
                // Example: "100000" passes the pattern but exceeds 99999, so the box shows 99999
                // and keeps "100000". Digits too long for a 64-bit value set fits to false and
                // take the same branch, by sign.
                const qlonglong value = number.toLongLong(&fits);
                if (fits && value >= -counterLimit && value <= counterLimit) {
                    spin->setValue(static_cast<int>(value));
                } else {
                    // Beyond the box's range: show the nearest limit, keep the number.
                    spin->setValue(number.startsWith(QLatin1Char('-')) ? -counterLimit : counterLimit);
                    keepStoredText(spin, text);
                }
            }
            EditorGuard::protect(spin);
            table->setCellWidget(row, c, spin);
            break;
        }
        case Date: {
            auto *dateEdit = new QDateEdit(table);
            dateEdit->setProperty("inTable", true);
            dateEdit->setButtonSymbols(QAbstractSpinBox::NoButtons);
            dateEdit->setCalendarPopup(true);
            styleCalendarWidget(dateEdit->calendarWidget());
            if (newRow)
                dateEdit->setDate(QDate::currentDate());
            else
                setStoredDate(dateEdit, readCellDate(text), text, cellDateFormat);
            EditorGuard::protect(dateEdit);
            table->setCellWidget(row, c, dateEdit);
            break;
        }
        default:
            table->setItem(row, c, new QTableWidgetItem(text));
            break;
        }
    }
}

// An empty id returns an empty list after a debug message. A failed read or a missing list also
// yields an empty list, with at most one message per process, so the combo offers no items but
// still takes typed text.
QStringList TableMemoDialog::loadListValues(const QString &listID)
{
    if (listID.isEmpty()) {
        qCDebug(velorixLog) << "loadListValues Error: listID is empty";
        return {};
    }
    ListItems items;
    bool found = false;
    QSqlError error;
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

// A new row goes below the first selected item, or at the end. Only text-column cells hold items,
// so a selection made only of editor cells appends.
void TableMemoDialog::on_buttonAddRow_clicked()
{
    QTableWidget *table = ui->tableWidget;
    int position = table->rowCount();
    const QList<QTableWidgetItem *> selected = table->selectedItems();
    if (!selected.isEmpty())
        position = selected.first()->row() + 1;
    insertRow(position, {}, true);
}

void TableMemoDialog::on_buttonRemoveRow_clicked()
{
    QTableWidget *table = ui->tableWidget;
    // Removes the row of the first selected item, or the last row when no item is selected.
    if (table->rowCount() == 0)
        return;
    const QList<QTableWidgetItem *> selected = table->selectedItems();
    table->removeRow(selected.isEmpty() ? table->rowCount() - 1 : selected.first()->row());
}
