#pragma once

#include <QDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

namespace Ui {
class FieldEditDlg;
}

// "Поле": edits one FieldDef. field() is the definition given to setField (or
// an empty one) with the dialog's changes, valid after exec() returned accepted.
class FieldEditDlg : public QDialog
{
    Q_OBJECT

public:
    explicit FieldEditDlg(QWidget *parent = nullptr);
    ~FieldEditDlg() override;

    void setField(const QJsonObject &def);
    const QJsonObject &field() const { return fieldData; }

    // Tags of the type's other fields; ОК refuses a tag among them, since two
    // fields with one tag would share one document value.
    void setOtherTags(const QStringList &tags) { otherTags = tags; }

public slots:
    void accept() override;

private slots:
    void onDone();
    void onChange(int type);
    void on_buttonAddTableRow_clicked();
    void on_buttonRemoveTableRow_clicked();
    void onTableAdOptionsClicked();

private:
    void addTableRow(int row, const QString &name, int typeId, const QJsonObject &columnData);
    QJsonArray tableColumns() const;
    void loadLists();

    Ui::FieldEditDlg *ui;
    QJsonObject fieldData;
    QStringList otherTags;
};
