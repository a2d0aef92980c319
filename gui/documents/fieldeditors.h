#pragma once

// The editors of the field types: one row per FieldType, in the order of
// fieldTypes() (core/documents/fieldtypes.h). The document dialogs' content table,
// the Table editor and "Поле" ask the row of a type for its editor.
//
//   fieldEditor(entry.type()).fill(table, row, entry, buttonSlots);  // content table, column 1
//   fieldEditor(entry.type()).collect(entry, table, row);            // read back
//   fieldEditor(column.typeId()).fillCell(table, row, c, start);      // a Table's cell
//
// An unknown code gets String's editors, as fieldTypeInfo() gives String's row.

#include "core/documents/fieldtype.h"
#include "gui/documents/contenttable.h"

#include <QString>
#include <QStringList>
#include <QVector>

class QTableWidget;

// Marks a table button whose rows came from its editor, not from the store.
inline constexpr char tableEditedProperty[] = "tableEdited";

// The page of a field's own settings in "Поле" (FieldEditDlg's typeStack).
enum class DefinitionPage { None, List, Date, Table };

// What a Table's cell editor starts from.
struct CellStart
{
    QString text; // the stored cell; "" in a new row
    bool newRow = false; // a new row starts with values of its own
    QStringList listValues; // a List column's items
};

struct FieldEditor
{
    FieldType type;
    // The content table's value cell (column 1) of row for the entry; the
    // entry read back from it (a row without its editor leaves the entry as
    // stored); the details pane's read-only cell.
    void (*fill)(QTableWidget *table, int row, const ContentEntry &entry, const ValueButtonSlots &buttonSlots);
    void (*collect)(ContentEntry &entry, const QTableWidget *table, int row);
    void (*show)(QTableWidget *table, int row, const ContentEntry &entry, const ValueButtonSlots &buttonSlots);
    // A Table's cell of a column of this type (TableMemoDialog), and its text.
    void (*fillCell)(QTableWidget *table, int row, int column, const CellStart &start);
    QString (*cellText)(const QTableWidget *table, int row, int column);
    DefinitionPage page;
};

// Every type's editors, row i for code i.
const QVector<FieldEditor> &fieldEditors();
const FieldEditor &fieldEditor(int code);
