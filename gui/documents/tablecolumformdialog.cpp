/*
 * Edits one column's editor width and value list through ColumnDef. The constructor loads the
 * lists into the combo, with "Нет" and a null ID first, before choosing the stored list, and
 * accept writes the width and, only when the lists were read, the list ID back into the column's
 * JSON.
 */
#include "gui/documents/tablecolumformdialog.h"
#include "ui_tablecolumformdialog.h"

#include "gui/widgets/dialoghelpers.h"
#include "core/documents/formfields.h"
#include "core/documents/liststore.h"

#include <QMessageBox>
#include <QSqlError>

TableColumFormDialog::TableColumFormDialog(const QJsonObject &column, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::TableColumFormDialog)
    , columnData(column)
{
    ui->setupUi(this);
    applyDialogStyle(this);

    // The lists must be in the combo before the loop below can look for the stored list ID.
    listsLoaded = loadLists();

    const ColumnDef def(columnData);
    ui->spinBoxWidthInEditor->setValue(def.editorWidth(-1));

    // With no match the combo stays on "Нет", the first item added by loadLists.
    const QVariant listId = def.listIdValue();
    for (int i = 0; i < ui->comboBoxList->count(); ++i) {
        if (ui->comboBoxList->itemData(i) == listId) {
            ui->comboBoxList->setCurrentIndex(i);
            break;
        }
    }
}

TableColumFormDialog::~TableColumFormDialog()
{
    delete ui;
}

void TableColumFormDialog::accept()
{
    ColumnDef def(columnData);
    def.setEditorWidth(ui->spinBoxWidthInEditor->value());
    // Without the lists the combo cannot show the stored choice; keep it.
    if (listsLoaded) {
        const QVariant listId = ui->comboBoxList->currentData();
        // Only "Нет" carries a null ID; choosing it removes the key rather than storing an empty
        // ID.
        if (listId.isNull())
            def.removeListId();
        else
            def.setListId(listId.toString());
    }
    columnData = def.json();
    QDialog::accept();
}

bool TableColumFormDialog::loadLists()
{
    ui->comboBoxList->clear();
    ui->comboBoxList->addItem(QStringLiteral("Нет"), QVariant());

    QVector<ListStore::Name> lists;
    QSqlError error;
    // On failure the combo holds only "Нет" and the false result makes accept keep the stored list
    // ID.
    if (!ListStore().names(&lists, &error)) {
        QMessageBox::about(this, QStringLiteral("Ошибка"), QStringLiteral("Ошибка SQL (lists): ") + error.text());
        return false;
    }
    for (const ListStore::Name &list : qAsConst(lists))
        ui->comboBoxList->addItem(list.name, list.id);
    return true;
}
