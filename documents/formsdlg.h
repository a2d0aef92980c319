#pragma once

#include <QDialog>
#include <QJsonObject>
#include <QVariant>

#include <functional>

class QTableWidget;
class QTableWidgetItem;

namespace Ui {
class FormsDlg;
}

// "Формы и списки": the document types with their fields and the value lists
// with their items. Every change is stored at once; ОК and Отмена only close.
class FormsDlg : public QDialog
{
    Q_OBJECT

public:
    explicit FormsDlg(QWidget *parent = nullptr);
    ~FormsDlg() override;

private slots:
    void addForm();
    void deleteForm();
    void editForm();
    void addField();
    void deleteField();
    void editField();
    void selChange();
    void addList();
    void deleteList();
    // The item that itemChanged passes: the current row may already have moved on.
    void editList(QTableWidgetItem *item);
    void addItem();
    void deleteItem();
    void editItem(QTableWidgetItem *item);
    void listSelChange();

private:
    void loadForms();
    void showFields(const QJsonObject &formFields);
    void loadLists();
    void showListItems(const QJsonObject &listItems);

    // The current row's first cell, or null.
    static QTableWidgetItem *currentFirstCell(QTableWidget *table);
    // The JSON column (selected with sql) of the row that table's current row
    // names; false when no row is current or the select failed (after a box).
    bool selectCurrent(QTableWidget *table, const QString &sql, QVariant *id, QVariant *column);
    // Removes the current row after askYesNo and the DELETE; makes the row now
    // at its index current, or, when there is none, calls nothingCurrent.
    // A failed DELETE is logged as failure and shown as what could not be done.
    void deleteCurrentRow(QTableWidget *table, const QString &question, const QString &sql,
                          const char *failure, const char *what, const std::function<void()> &nothingCurrent);

    void setCurrentForm(const QVariant &id);
    void setCurrentList(const QVariant &id);

    Ui::FormsDlg *ui;
    QVariant currentFormId;
    QVariant currentListId;
};
