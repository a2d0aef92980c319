#pragma once

#include <QDialog>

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

private:
    void onSave();

    Ui::ChangeOrgDataDlg *ui;
};
