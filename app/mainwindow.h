#pragma once

#include <QMainWindow>
#include <QString>
#include <QVariantList>

QT_BEGIN_NAMESPACE
class QTableWidgetItem;
class Ui_MainWindow;
QT_END_NAMESPACE

class DocDialog;
class DocValues;

// The program's only top-level window: the register of documents (docs rows
// with TEMPLATE 0), its filter bar, the details pane and the command toolbars.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Refills the register from query with values bound in order, or with
    // every document when query is empty, which also clears the stored
    // filter. Makes the first row current.
    void loadDocs(const QString &query, const QVariantList &values);
    // Rebuilds docTypeNames and the type filter from table forms.
    void loadDocTypes();

    // The last applied filter: a statement selecting whole docs rows with one
    // positional placeholder per value; both empty until a filter is applied
    // and again once the register lists every document.
    const QString &filterQuery() const { return currentFilterQuery; }
    const QVariantList &filterValues() const { return currentFilterValues; }

private slots:
    void showForms();
    void showBlanks();
    void showExport();
    void loadData();
    void saveData();
    void onNewDoc();
    void onEditDoc();
    void onDeleteDoc();
    void onPrintDoc();
    void onCopyDoc();
    void selChange();
    void applyFilters();
    void resetFilters();
    void onTextView();
    void onTalbeView();
    void on_menuAction_LocalChangeOrgData_triggered();

private:
    void buildToolBars();
    // The column-0 cell of the current row; null without one.
    QTableWidgetItem *currentDocItem() const;
    // Fills the dialog with the stored document (empty values when there is
    // none); false after an error box when it cannot be read.
    bool readDocument(const QVariant &id, DocDialog &dialog);
    // Inserts a document (TEMPLATE 0); false after an error box.
    bool insertDocument(const DocValues &values, int *id);
    // Deletes the documents in one transaction; returns how many failed.
    int deleteDocuments(const QVariantList &ids, QString *lastError);

    Ui_MainWindow *ui;
    QString currentFilterQuery;
    QVariantList currentFilterValues;
};
