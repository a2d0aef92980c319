/*
 * Asks for one line of text. value is filled from the edit when the dialog is accepted, and reject
 * asks before closing only when something was typed.
 */
#include "gui/documents/textvaldialog.h"
#include "ui_textvaldialog.h"

#include "gui/widgets/dialoghelpers.h"

TextValDialog::TextValDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::TextValDialog)
{
    ui->setupUi(this);
    applyDialogStyle(this);
    // Connected to accepted, so value holds the text by the time exec() returns.
    connect(this, &QDialog::accepted, this, &TextValDialog::onDone);
}

TextValDialog::~TextValDialog()
{
    delete ui;
}

void TextValDialog::onDone()
{
    value = ui->valueEdit->text();
}

void TextValDialog::reject()
{
    if (ui->valueEdit->text().isEmpty() || askDiscardChanges(this))
        QDialog::reject();
}
