#pragma once

#include <QDialog>
#include <QStringList>

namespace Ui {
class ChangeOrgDataDlg;
}

// Edits the organisation's details; "СОХРАНИТЬ" stores them in orgData and
// in the organisation details file.
class ChangeOrgDataDlg : public QDialog
{
    Q_OBJECT

public:
    explicit ChangeOrgDataDlg(QWidget *parent = nullptr);
    ~ChangeOrgDataDlg() override;

    // ЗАКРЫТЬ, Escape and the title-bar close: asks first when a detail was edited.
    void reject() override;

private:
    void onSave();
    // The five texts as the dialog shows them.
    QStringList shownTexts() const;

    Ui::ChangeOrgDataDlg *ui;
    QStringList loadedTexts;
};
