#pragma once

#include <QDialog>
#include <QJsonObject>
#include <QVariant>

#include <functional>

class QSqlError;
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
    // The ID that table's current row names; false when no row is current.
    static bool currentId(QTableWidget *table, QVariant *id);
    // Deletes the row of an ID in its store.
    using Remove = std::function<bool(const QVariant &id, QSqlError *error)>;
    // Removes the current row after askYesNo and remove; makes the row now at
    // its index current, or, when there is none, calls nothingCurrent. A
    // failed remove is shown as what could not be done.
    void deleteCurrentRow(QTableWidget *table, const QString &question, const Remove &remove, const QString &what,
                          const std::function<void()> &nothingCurrent);

    void setCurrentForm(const QVariant &id);
    void setCurrentList(const QVariant &id);

    Ui::FormsDlg *ui;
    QVariant currentFormId;
    QVariant currentListId;
};
