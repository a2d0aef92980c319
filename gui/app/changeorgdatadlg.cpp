#include "gui/app/changeorgdatadlg.h"
#include "ui_changeorgdatadlg.h"

#include "gui/widgets/dialoghelpers.h"
#include "core/base/logging.h"
#include "core/base/onelinetext.h"
#include "core/base/orgdata.h"

#include <QDebug>
#include <QDir>
#include <QMessageBox>

ChangeOrgDataDlg::ChangeOrgDataDlg(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::ChangeOrgDataDlg)
{
    ui->setupUi(this);
    applyDialogStyle(this);

    // Show what the file holds now, even if another program changed it.
    loadOrgData();
    ui->textEditOrgName1->setPlainText(orgData.nameFormat1);
    ui->textEditOrgName2->setPlainText(orgData.nameFormat2);
    ui->lineEditOrgRegion->setText(orgData.region);
    ui->lineEditOrgLocality->setText(orgData.locality);
    ui->lineEditOrgDirector->setText(orgData.director);
    loadedTexts = shownTexts();

    // A name is one line of text: Tab moves on to the next field.
    ui->textEditOrgName1->setTabChangesFocus(true);
    ui->textEditOrgName2->setTabChangesFocus(true);

    // The form already accepts the dialog on this click; saving follows.
    connect(ui->saveButton, &QPushButton::clicked, this, &ChangeOrgDataDlg::onSave);
}

ChangeOrgDataDlg::~ChangeOrgDataDlg()
{
    delete ui;
}

QStringList ChangeOrgDataDlg::shownTexts() const
{
    return {ui->textEditOrgName1->toPlainText(), ui->textEditOrgName2->toPlainText(), ui->lineEditOrgRegion->text(),
            ui->lineEditOrgLocality->text(), ui->lineEditOrgDirector->text()};
}

void ChangeOrgDataDlg::reject()
{
    if (shownTexts() == loadedTexts || askDiscardChanges(this))
        QDialog::reject();
}

void ChangeOrgDataDlg::onSave()
{
    orgData.nameFormat1 = ui->textEditOrgName1->toPlainText().simplified();
    orgData.nameFormat2 = ui->textEditOrgName2->toPlainText().simplified();
    // Pasted line breaks and tabs would reach the printed blanks.
    orgData.region = oneLineText(ui->lineEditOrgRegion->text());
    orgData.locality = oneLineText(ui->lineEditOrgLocality->text());
    orgData.director = oneLineText(ui->lineEditOrgDirector->text());

    QString error;
    if (!saveOrgData(&error)) {
        const QString text = QStringLiteral("Не удалось сохранить данные организации в файл ")
            + QDir::toNativeSeparators(orgDataPath) + QStringLiteral(": ") + error;
        qCDebug(velorixLog).noquote() << text;
        QMessageBox::critical(this, QStringLiteral("Ошибка"), text
            + QStringLiteral("\nДанные организации действуют до закрытия программы."));
    }
}
