/*
 * Gives each field type its editors. For a document's content table, fill puts the value into
 * column 1, collect reads it back into the ContentEntry and show displays it read-only. Further
 * functions fill and read a cell of a Table field's grid, and each type names the definition page
 * the field dialog opens. fieldEditor looks rows up by type code. Each collect function reads only
 * when the widget it expects is in the cell, so a row whose editor could not be built leaves its
 * entry unchanged.
 */
#include "gui/documents/fieldeditors.h"

#include "core/base/dateformat.h"
#include "gui/widgets/dialoghelpers.h"
#include "gui/widgets/editorguard.h"
#include "core/base/logging.h"
#include "core/documents/listitems.h"
#include "core/documents/liststore.h"
#include "gui/documents/storedvalue.h"

#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QDebug>
#include <QRegularExpression>
#include <QSpinBox>
#include <QSqlError>
#include <QTableWidget>

#include <limits>

namespace {

// Table-field cells write dates in this form; counterLimit bounds the cell spin boxes, while
// content rows use the whole int range.
const QString cellDateFormat = QStringLiteral("dd.MM.yyyy");
constexpr int counterLimit = 99999;

// Cells are written "dd.MM.yyyy"; imported ones may hold "yyyy-MM-dd".
QDate readCellDate(const QString &text)
{
    // "05.03.2021" reads with the cell format; "2021-03-05" fails it and reads with
    // docsDateFormat; text that reads with neither gives an invalid date.
    const QDate date = QDate::fromString(text, cellDateFormat);
    return date.isValid() ? date : QDate::fromString(text, docsDateFormat);
}

// The content table.

VelorixTextButton *textButton(QTableWidget *table, const ContentEntry &entry, const QString &caption,
                              const ValueButtonSlots &buttonSlots)
{
    // The caption is editCaption or viewCaption; the entry's text goes in as the button's value.
    auto *button = new VelorixTextButton(table);
    button->setValue(entry.text());
    button->setText(caption);
    buttonSlots.connectText(button);
    return button;
}

VelorixTableButton *tableButton(QTableWidget *table, const ContentEntry &entry, const QString &caption,
                                const ValueButtonSlots &buttonSlots)
{
    auto *button = new VelorixTableButton(table);
    // Carries the entry's columns and rows; collectTable reads the rows back from it.
    button->columns = entry.columns();
    button->rows = entry.table().json();
    button->setText(caption);
    buttonSlots.connectTable(button);
    return button;
}

const QString editCaption = QStringLiteral("Изменить");
const QString viewCaption = QStringLiteral("Просмотр");

void fillText(QTableWidget *table, int row, const ContentEntry &entry, const ValueButtonSlots &)
{
    table->setItem(row, 1, new QTableWidgetItem(entry.text()));
}

void collectText(ContentEntry &entry, const QTableWidget *table, int row)
{
    // With no item in column 1, the entry's text stays as it was.
    if (const QTableWidgetItem *item = table->item(row, 1))
        entry.setText(item->text());
}

// The value list's combo, or no editor when the list cannot be queried.
void fillList(QTableWidget *table, int row, const ContentEntry &entry, const ValueButtonSlots &)
{
    const int listId = entry.list();
    ListStore store;
    ListItems items;
    QSqlError error;
    // Queried each time a row is filled; on failure the row gets neither item nor combo, which
    // collectList treats as nothing to read.
    if (!store.items(listId, &items, nullptr, nullptr, &error)) {
        qCDebug(velorixLog) << "Unable to select from lists query" << error.text();
        qCDebug(velorixLog) << store.lastQuery();
        return;
    }
    auto *combo = new QComboBox(table);
    combo->addItems(items.items());
    const QString value = entry.text();
    // An exact, case-sensitive match, so "Ok" does not pick "OK"; no match gives index -1.
    combo->setCurrentIndex(combo->findText(value, Qt::MatchFixedString | Qt::MatchCaseSensitive));
    combo->setStyleSheet(QStringLiteral("border: none"));
    // Made editable before setEditText, which needs the combo's line edit.
    combo->setEditable(true);
    EditorGuard::protect(combo);
    // A value that is not (or no longer) in the list stays as the edit text.
    if (combo->currentIndex() < 0)
        combo->setEditText(value);
    auto *item = new QTableWidgetItem;
    // The list ID rides on the item so that collectList can write it back.
    item->setData(Qt::UserRole, listId);
    table->setItem(row, 1, item);
    table->setCellWidget(row, 1, combo);
}

void collectList(ContentEntry &entry, const QTableWidget *table, int row)
{
    // A row whose list could not be read has no editor: the entry stays.
    if (auto *combo = qobject_cast<QComboBox *>(table->cellWidget(row, 1))) {
        // Takes the list ID from the item when there is one; otherwise the entry keeps its own.
        entry.setList(table->item(row, 1) ? table->item(row, 1)->data(Qt::UserRole).toInt() : entry.list());
        entry.setText(combo->currentText());
    }
}

void fillCounter(QTableWidget *table, int row, const ContentEntry &entry, const ValueButtonSlots &)
{
    auto *spin = new QSpinBox(table);
    // The whole int range, so any stored counter shows without being clamped.
    spin->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    spin->setValue(entry.counter());
    spin->setStyleSheet(QStringLiteral("border: none"));
    EditorGuard::protect(spin);
    table->setCellWidget(row, 1, spin);
}

void collectCounter(ContentEntry &entry, const QTableWidget *table, int row)
{
    if (auto *spin = qobject_cast<QSpinBox *>(table->cellWidget(row, 1)))
        entry.setCounter(spin->value());
}

void showCounter(QTableWidget *table, int row, const ContentEntry &entry, const ValueButtonSlots &)
{
    // Read-only display: a plain item holding the number.
    table->setItem(row, 1, new QTableWidgetItem(QString::number(entry.counter())));
}

void fillDate(QTableWidget *table, int row, const ContentEntry &entry, const ValueButtonSlots &)
{
    auto *edit = new QDateEdit(table);
    edit->setStyleSheet(QStringLiteral("border: none"));
    edit->setButtonSymbols(QAbstractSpinBox::NoButtons);
    edit->setCalendarPopup(true);
    // An entry without "format" (an imported one) as a new document's.
    const QString format = FieldDef::dateFormatOrDefault(entry.format());
    edit->setDisplayFormat(format);
    // Passes both the parsed date and the raw text, so a value that does not read can be kept as
    // text.
    setStoredDate(edit, entry.date(), entry.text(), format);
    styleCalendarWidget(edit->calendarWidget());
    EditorGuard::protect(edit);
    table->setCellWidget(row, 1, edit);
}

void collectDate(ContentEntry &entry, const QTableWidget *table, int row)
{
    // setDate() writes a "dd-MM-yyyy" date as "yyyy-MM-dd"; the editor keeps
    // its own format, since a template is collected from a dialog that stays open.
    if (auto *edit = qobject_cast<const QDateEdit *>(table->cellWidget(row, 1))) {
        // While the editor still holds unreadable stored text, the entry keeps that text.
        if (!keepsStoredText(edit))
            entry.setDate(edit->date(), edit->displayFormat());
    }
}

void fillTable(QTableWidget *table, int row, const ContentEntry &entry, const ValueButtonSlots &buttonSlots)
{
    table->setCellWidget(row, 1, tableButton(table, entry, editCaption, buttonSlots));
}

void collectTable(ContentEntry &entry, const QTableWidget *table, int row)
{
    if (auto *button = qobject_cast<VelorixTableButton *>(table->cellWidget(row, 1))) {
        // Imported text in place of rows stays until the table is edited.
        const bool edited = button->property(tableEditedProperty).toBool() || !button->rows.isEmpty();
        if (entry.hasTable() || entry.value().isUndefined() || edited)
            entry.setTable(TableValue(button->rows));
    }
}

void showTable(QTableWidget *table, int row, const ContentEntry &entry, const ValueButtonSlots &buttonSlots)
{
    table->setCellWidget(row, 1, tableButton(table, entry, viewCaption, buttonSlots));
}

void fillLongText(QTableWidget *table, int row, const ContentEntry &entry, const ValueButtonSlots &buttonSlots)
{
    table->setCellWidget(row, 1, textButton(table, entry, editCaption, buttonSlots));
}

void collectLongText(ContentEntry &entry, const QTableWidget *table, int row)
{
    if (auto *button = qobject_cast<VelorixTextButton *>(table->cellWidget(row, 1)))
        entry.setText(button->property("text").toString());
}

void showLongText(QTableWidget *table, int row, const ContentEntry &entry, const ValueButtonSlots &buttonSlots)
{
    table->setCellWidget(row, 1, textButton(table, entry, viewCaption, buttonSlots));
}

// A Table's cells.

void fillTextCell(QTableWidget *table, int row, int column, const CellStart &start)
{
    // String, Table and Text columns all use this plain item.
    table->setItem(row, column, new QTableWidgetItem(start.text));
}

QString textCell(const QTableWidget *table, int row, int column)
{
    const QTableWidgetItem *item = table->item(row, column);
    return item ? item->text() : QString();
}

void fillListCell(QTableWidget *table, int row, int column, const CellStart &start)
{
    auto *combo = new QComboBox(table);
    combo->setEditable(true);
    combo->setProperty("inTable", true);
    combo->addItems(start.listValues);
    // A stored cell shows its own text, also an empty one or one that is no
    // longer in the list; a new row starts empty, so a forgotten value is
    // never printed as the list's first item.
    const int match = start.newRow ? -1 : combo->findText(start.text, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    combo->setCurrentIndex(match);
    if (match < 0)
        combo->setEditText(start.newRow ? QString() : start.text);
    EditorGuard::protect(combo);
    table->setCellWidget(row, column, combo);
}

QString listCell(const QTableWidget *table, int row, int column)
{
    const auto *combo = qobject_cast<const QComboBox *>(table->cellWidget(row, column));
    return combo ? combo->currentText() : QString();
}

void fillCounterCell(QTableWidget *table, int row, int column, const CellStart &start)
{
    auto *spin = new QSpinBox(table);
    spin->setProperty("inTable", true);
    spin->setRange(-counterLimit, counterLimit);
    static const QRegularExpression integer(QStringLiteral("^[+-]?\\d+$"));
    const QString number = start.text.trimmed();
    // New rows, and text that is not an integer, leave the box at 0.
    if (!start.newRow && integer.match(number).hasMatch()) {
        bool fits = false;
        // toLongLong guards against numbers beyond 64 bits. "150000" fits but exceeds 99999, so
        // the box shows 99999 and the text "150000" is recorded through keepStoredText.
        const qlonglong value = number.toLongLong(&fits);
        if (fits && value >= -counterLimit && value <= counterLimit) {
            spin->setValue(static_cast<int>(value));
        } else {
            // Beyond the box's range: show the nearest limit, keep the number.
            spin->setValue(number.startsWith(QLatin1Char('-')) ? -counterLimit : counterLimit);
            keepStoredText(spin, start.text);
        }
    }
    EditorGuard::protect(spin);
    table->setCellWidget(row, column, spin);
}

QString counterCell(const QTableWidget *table, int row, int column)
{
    const auto *spin = qobject_cast<const QSpinBox *>(table->cellWidget(row, column));
    return spin ? QString::number(spin->value()) : QString();
}

void fillDateCell(QTableWidget *table, int row, int column, const CellStart &start)
{
    auto *dateEdit = new QDateEdit(table);
    dateEdit->setProperty("inTable", true);
    dateEdit->setButtonSymbols(QAbstractSpinBox::NoButtons);
    dateEdit->setCalendarPopup(true);
    styleCalendarWidget(dateEdit->calendarWidget());
    // New rows start at today; stored cells go through readCellDate, and the raw text is kept when
    // it does not read.
    if (start.newRow)
        dateEdit->setDate(QDate::currentDate());
    else
        setStoredDate(dateEdit, readCellDate(start.text), start.text, cellDateFormat);
    EditorGuard::protect(dateEdit);
    table->setCellWidget(row, column, dateEdit);
}

QString dateCell(const QTableWidget *table, int row, int column)
{
    const auto *dateEdit = qobject_cast<const QDateEdit *>(table->cellWidget(row, column));
    // Always written as dd.MM.yyyy, so a readable imported "2021-03-05" comes back as
    // "05.03.2021".
    return dateEdit ? dateEdit->date().toString(cellDateFormat) : QString();
}

} // namespace

const QVector<FieldEditor> &fieldEditors()
{
    // Row order must follow the type codes, since fieldEditor indexes this vector by code. Table
    // and Text cells use plain text cells, and the List and Date rows show their read-only values
    // as text.
    static const QVector<FieldEditor> rows = {
        {FieldType::String, fillText, collectText, fillText, fillTextCell, textCell, DefinitionPage::None},
        {FieldType::List, fillList, collectList, fillText, fillListCell, listCell, DefinitionPage::List},
        {FieldType::Counter, fillCounter, collectCounter, showCounter, fillCounterCell, counterCell,
         DefinitionPage::None},
        {FieldType::Date, fillDate, collectDate, fillText, fillDateCell, dateCell, DefinitionPage::Date},
        {FieldType::Table, fillTable, collectTable, showTable, fillTextCell, textCell, DefinitionPage::Table},
        {FieldType::Text, fillLongText, collectLongText, showLongText, fillTextCell, textCell,
         DefinitionPage::None},
    };
    return rows;
}

const FieldEditor &fieldEditor(int code)
{
    const QVector<FieldEditor> &rows = fieldEditors();
    // Negative or out-of-range codes, such as -1 from a combo with nothing chosen, get the String
    // row.
    return rows.at(code >= 0 && code < rows.size() ? code : fieldTypeCode(FieldType::String));
}
