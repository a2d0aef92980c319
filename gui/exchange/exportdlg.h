#pragma once

#include <QDialog>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariant>

class ExportFields;

QT_BEGIN_NAMESPACE
class Ui_ExportDlg;
QT_END_NAMESPACE

// The window of the spreadsheet exchange: manages the export templates (rows
// of table export, every change stored at once) and exports the register's
// documents into a copy of the current template's workbook.
class ExportDlg : public QDialog
{
    Q_OBJECT

public:
    explicit ExportDlg(QWidget *parent = nullptr);
    ~ExportDlg() override;

    // The statement selecting the documents to export, with its values in
    // placeholder order; an empty statement exports every document.
    void setDocsQuery(const QString &query, const QList<QVariant> &values);

private slots:
    void addTemplate();
    void deleteTemplate();
    void editTemplate();
    void addField();
    void deleteField();
    void editField();
    void selChange();
    void tmpFileClicked();
    void exportClicked();
    void importClicked();

private:
    void loadTemplates();
    void loadForms();
    void fillFieldsTable(const QJsonObject &fields);
    // Stores what the four template edits show for the template last made
    // current, before they are filled with another one's.
    void storeTemplateEdits();
    // Writes the edits (and the name, when given) into the row of id. A row
    // number the validator does not accept keeps the stored value, which the
    // edit then shows again.
    bool writeTemplateRow(const QVariant &id, const QString *name);
    // The stored FIELDS of the current template; false (after the error box)
    // when it cannot be read or is no object.
    bool readFields(ExportFields *fields);
    bool writeFields(const QByteArray &fields);
    // Refuses (with an error box) a save target that is a stored template's
    // workbook or one of the program's databases.
    bool isSafeSaveTarget(const QString &path);
    // The read-error box of the import, naming the cells.
    void showUnreadableCells(const QStringList &addresses);

    Ui_ExportDlg *ui;
    bool fieldsLoading = false;
    bool templatesLoading = false;
    bool showingSaveError = false; // its box ends editing again: one box a failure
    QVariant currentTemplateId = -1;
    QString docsQuery;
    QList<QVariant> docsQueryValues;
};
