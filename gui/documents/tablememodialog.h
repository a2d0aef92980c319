#pragma once

#include <QDialog>
#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QStringList>

namespace Ui {
class TableMemoDialog;
}

// Edits, or shows read-only, the rows of one Table field against its column
// definitions, with an editor per cell that suits the column's type.
class TableMemoDialog : public QDialog
{
    Q_OBJECT

public:
    explicit TableMemoDialog(QWidget *parent = nullptr);
    ~TableMemoDialog() override;

    // Lays out the columns and the stored rows; false (after a message) when
    // there are no columns. Call once per dialog.
    bool setTable(const QJsonArray &columns, const QJsonArray &rows);
    void setReadOnly(bool readOnly);
    // The table as rows of cell texts, one per column.
    QJsonArray tableValue() const;

    // Отмена, Escape and the title-bar close: asks first when the table was edited.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void on_buttonAddRow_clicked();
    void on_buttonRemoveRow_clicked();

private:
    // A stored row shows its values as they are; a new row starts with today's
    // date, 0 and the first list item.
    void insertRow(int row, const QStringList &values, bool newRow = false);
    QStringList loadListValues(const QString &listID);
    QString cellText(int row, int column) const;

    // True until a value-list error was shown; shared by all instances, so
    // such an error appears at most once in a program run.
    static bool noListErrorShown;

    Ui::TableMemoDialog *ui;
    QJsonArray columnDefs;
    QList<int> columnTypes;
    QHash<int, QStringList> listValues;
    bool readOnlyTable = false;
    QJsonArray shownRows; // the table as it was shown
};
