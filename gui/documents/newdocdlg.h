#pragma once

#include "gui/documents/docvalues.h"

#include <QDialog>

QT_BEGIN_NAMESPACE
class Ui_NewDocDlg;
QT_END_NAMESPACE

// Starts a new document: the chosen type proposes the dates and builds the
// field values; once accepted, the creator reads the values and stores the
// document. The second tab keeps the document templates (docs rows with
// TEMPLATE 1), which this dialog saves and deletes itself.
class NewDocDlg : public QDialog, public DocValues
{
    Q_OBJECT

public:
    explicit NewDocDlg(QWidget *parent = nullptr);
    ~NewDocDlg() override;

    // Refills the template list from the database.
    void loadTemplates();

public slots:
    // Escape, ЗАКРЫТЬ and the title-bar close: asks first when something was filled in.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void onDone();
    void onDocTypeCgange(int index);
    void addTemplate();
    void deleteTemplate();
    void createFromTemplate();
    void onTextEdit();
    void onTableEdit();

private:
    void fillContentTable();

    Ui_NewDocDlg *form;
    // False while a template fills the dialog: its values replace the shown ones.
    bool askOnTypeChange = true;
};
