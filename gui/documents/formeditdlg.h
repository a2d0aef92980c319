#pragma once

#include <QDialog>
#include <QString>

namespace Ui {
class FormEditDlg;
}

// "Форма": the short and full name of a document type; read type() and
// fullName() after exec() returned accepted.
class FormEditDlg : public QDialog
{
    Q_OBJECT

public:
    explicit FormEditDlg(QWidget *parent = nullptr);
    ~FormEditDlg() override;

    void setType(const QString &type);
    void setFullName(const QString &fullName);
    const QString &type() const { return typeName; }
    const QString &fullName() const { return fullNameText; }

private slots:
    void onDone();

private:
    Ui::FormEditDlg *ui;
    QString typeName;
    QString fullNameText;
};
