#pragma once

#include "core/documents/formfields.h"

#include <QDialog>
#include <QJsonObject>
#include <QVariant>

#include <functional>

class QPushButton;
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
    // Reads the types again; while they cannot be read, adding and deleting
    // are off and "Прочитать снова" is shown.
    void loadForms();
    void showFields(const QJsonObject &formFields);
    // The same for the lists.
    void loadLists();
    static void setReadable(QWidget *add, QWidget *remove, QWidget *reread, bool readable);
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

    // What a change of the fields asks for, made on the fields stored now.
    enum class FieldsStep { Write, Keep, Ask, Refuse };
    enum class FieldsOutcome { Stored, NotStored, Refused };
    // Changes *now, the current type's fields as stored, and returns Write;
    // or leaves it and returns Keep (nothing to write), Ask (the question in
    // *text) or Refuse (the reason in *text). expected is the fields the
    // clerk last saw, to tell what another copy changed since.
    using FieldsChange = std::function<FieldsStep(const FormFields &expected, FormFields *now, QString *text)>;
    // Applies change to the fields stored now and writes them, re-read and
    // written in one write transaction; after "Да" to a question, again with
    // the fields asked about as expected. *stored is what the table shows
    // afterwards. NotStored after a box or "Нет"; Refused after the box.
    FieldsOutcome storeFields(FormFields expected, const FieldsChange &change, FormFields *stored);
    // Runs the field editor on entered (empty: a new field) and stores the
    // field as the one with tag (empty: a new one) over the fields read;
    // a tag another copy took meanwhile brings the editor back with what was
    // typed. False when the editor was closed without ОК.
    bool editFieldUntilStored(FormFields read, const QString &tag, QJsonObject entered);

    void setCurrentForm(const QVariant &id);
    void setCurrentList(const QVariant &id);

    Ui::FormsDlg *ui;
    QVariant currentFormId;
    QVariant currentListId;
    QPushButton *formsReread = nullptr;
    QPushButton *listsReread = nullptr;
};
