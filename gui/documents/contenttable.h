#pragma once

// The content table of the document dialogs: one row per field of a document,
// the field's name in column 0 (its tag in Qt::UserRole) and the editor of its
// type in column 1; and the details pane that shows the same values read-only.
//
//   setupContentTable(ui->contentTable);
//   fillContentTable(ui->contentTable, content,
//                    valueButtonSlots(this, &Dlg::onTextEdit, &Dlg::onTableEdit));
//   ...
//   collectContent(content, ui->contentTable);   // on accept
//
// In the slots: openTextValue(sender(), this, ValueAccess::Edit) and
// openTableValue(sender(), this, ValueAccess::Edit).

#include "core/documents/doccontent.h"
#include "gui/documents/velorixtablebutton.h"
#include "gui/documents/velorixtextbutton.h"

#include <functional>

class QTableWidget;
class QWidget;

// Connects the value buttons that a fill creates to their owner's slots.
struct ValueButtonSlots
{
    std::function<void(VelorixTextButton *)> connectText;
    std::function<void(VelorixTableButton *)> connectTable;
};

template <class Owner>
ValueButtonSlots valueButtonSlots(Owner *owner, void (Owner::*textSlot)(), void (Owner::*tableSlot)())
{
    return {[owner, textSlot](VelorixTextButton *button) {
                QObject::connect(button, &QPushButton::clicked, owner, textSlot);
            },
            [owner, tableSlot](VelorixTableButton *button) {
                QObject::connect(button, &QPushButton::clicked, owner, tableSlot);
            }};
}

// Two columns without headers, a grid, single selection of whole rows; the
// name column 224 pixels wide, the value column stretched.
void setupContentTable(QTableWidget *table);

// Removes every row (with its editors) and builds one row per entry, in tag order.
void fillContentTable(QTableWidget *table, const DocContent &content, const ValueButtonSlots &buttonSlots);

// Reads every row back into the entry of its tag. A value that an editor
// could not show stays as stored until the user changes it, and so does a
// member that is no entry object.
void collectContent(DocContent &content, const QTableWidget *table);

// Appends one read-only row per entry: counters as numbers, Text and Table
// values behind "Просмотр" buttons, every other value as its text.
void appendContentDetails(QTableWidget *table, const DocContent &content, const ValueButtonSlots &buttonSlots);

enum class ValueAccess { Edit, View };

// Opens the value dialog of the clicked button; a sender that is not such a
// button is ignored. Editing writes the accepted value back into the button,
// unless the field has no columns to edit.
void openTextValue(QObject *sender, QWidget *parent, ValueAccess access);
void openTableValue(QObject *sender, QWidget *parent, ValueAccess access);
