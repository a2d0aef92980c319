/*
 * Shows a document type's short and full name for editing. Only acceptance copies the edited
 * texts, passed through oneLineText, into what type() and fullName() return.
 */
#include "gui/documents/formeditdlg.h"
#include "ui_formeditdlg.h"

#include "gui/widgets/dialoghelpers.h"
#include "core/base/onelinetext.h"

FormEditDlg::FormEditDlg(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::FormEditDlg)
{
    ui->setupUi(this);
    applyDialogStyle(this);
    // Without this, accepting would leave the values given to the setters.
    connect(this, &QDialog::accepted, this, &FormEditDlg::onDone);
}

FormEditDlg::~FormEditDlg()
{
    delete ui;
}

void FormEditDlg::setType(const QString &type)
{
    typeName = type;
    ui->typeEdit->setText(type);
}

void FormEditDlg::setFullName(const QString &fullName)
{
    fullNameText = fullName;
    ui->nameEdit->setText(fullName);
}

void FormEditDlg::onDone()
{
    typeName = oneLineText(ui->typeEdit->text());
    fullNameText = oneLineText(ui->nameEdit->text());
}
