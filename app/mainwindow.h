#pragma once

#include <QMainWindow>
#include <QString>
#include <QVariantList>

QT_BEGIN_NAMESPACE
class Ui_MainWindow;
QT_END_NAMESPACE

// The program's only top-level window: the register of documents (docs rows
// with TEMPLATE 0), its filter bar, the details pane and the command toolbars.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Refills the register from query with values bound in order, or with
    // every document when query is empty. Makes the first row current.
    void loadDocs(const QString &query, const QVariantList &values);
    // Rebuilds docTypeNames and the type filter from table forms.
    void loadDocTypes();

    // The last applied filter: a statement selecting whole docs rows with one
    // positional placeholder per value; both empty until a filter was applied.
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

    Ui_MainWindow *ui;
    QString currentFilterQuery;
    QVariantList currentFilterValues;
};
