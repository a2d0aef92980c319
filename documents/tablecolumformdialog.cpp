/*
 * Edits one table column's definition: its width in the editor and the list whose values its cells
 * offer. The constructor fills the list combo from the lists table and selects the column's stored
 * list id. accept writes the width back into columnData, and writes the chosen list only when the
 * lists loaded.
 */
#include "documents/tablecolumformdialog.h"
#include "ui_tablecolumformdialog.h"

#include "app/dialoghelpers.h"
#include "app/globals.h"
#include "documents/formfields.h"

#include <QMessageBox>
#include <QSqlError>
#include <QSqlQuery>

TableColumFormDialog::TableColumFormDialog(const QJsonObject &column, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::TableColumFormDialog)
    , columnData(column)
{
    ui->setupUi(this);
    applyDialogStyle(this);

    // The lists load before the stored id is looked up; with no match, or after a failed load, the
    // combo stays on its first entry, "Нет".
    listsLoaded = loadLists();

    const ColumnDef def(columnData);
    ui->spinBoxWidthInEditor->setValue(def.editorWidth(-1));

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
        // Null item data marks the "Нет" entry, so choosing it removes the column's list id.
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

    QSqlQuery query;
    // On failure a message shows the driver's text and only "Нет" remains; every other item
    // carries LIST_NAME as text and ID as data.
    if (!query.prepare(QStringLiteral("SELECT ID, LIST_NAME FROM lists")) || !query.exec()) {
        QMessageBox::about(this, QStringLiteral("Ошибка"),
                           QStringLiteral("Ошибка SQL (lists): ") + query.lastError().text());
        return false;
    }
    while (query.next())
        ui->comboBoxList->addItem(query.value(1).toString(), query.value(0));
    return true;
}
