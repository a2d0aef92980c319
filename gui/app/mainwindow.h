#pragma once

#include <QMainWindow>
#include <QString>
#include <QVariantList>

QT_BEGIN_NAMESPACE
class QSqlError;
class QSqlRecord;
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
    // filter. Makes the first row current. When the documents cannot be
    // read, the register keeps its rows and an error box says why (false).
    bool loadDocs(const QString &query, const QVariantList &values);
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
    // loadDocs() without the error box: false with the error, the register
    // and the stored filter unchanged.
    bool refillRegister(const QString &query, const QVariantList &values, QSqlError *error);
    // loadDocTypes(): false with the error, names and type filter unchanged.
    bool readDocTypes(QSqlError *error);
    // The column-0 cell of the current row; null without one.
    QTableWidgetItem *currentDocItem() const;
    // Fills the dialog with the stored document (empty values when there is
    // none); false after an error box when it cannot be read. stored, when
    // given, receives the row read (an empty record when there is none).
    bool readDocument(const QVariant &id, DocDialog &dialog, QSqlRecord *stored = nullptr);
    // Writes an edit over the document as read, in one write transaction
    // with the check that it is still stored as read; when another window or
    // copy changed it since, the clerk is asked first (read then holds the
    // row now stored) and the check is made again. False after a box.
    bool storeEdit(int id, const DocValues &values, QSqlRecord *read);
    // Inserts a document (TEMPLATE 0); false after an error box.
    bool insertDocument(const DocValues &values, int *id);
    // Before a deletion: the selected documents whose stored name, group or
    // issue date differ from their register line are named, and
    // unless the clerk agrees to delete them too they leave ids. False when
    // nothing is left to delete or the documents cannot be read (after a box).
    bool keepUnchangedSinceListed(QVariantList *ids);

    Ui_MainWindow *ui;
    QString currentFilterQuery;
    QVariantList currentFilterValues;
};
