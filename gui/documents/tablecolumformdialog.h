#pragma once

#include <QDialog>
#include <QJsonObject>

namespace Ui {
class TableColumFormDialog;
}

// "Доп.параметры": the editor width and the value list of one table column.
// column() is the ColumnDef passed in with these two keys changed on ОК.
class TableColumFormDialog : public QDialog
{
    Q_OBJECT

public:
    TableColumFormDialog(const QJsonObject &column, QWidget *parent = nullptr);
    ~TableColumFormDialog() override;

    const QJsonObject &column() const { return columnData; }

public slots:
    void accept() override;

private:
    bool loadLists();

    Ui::TableColumFormDialog *ui;
    QJsonObject columnData;
    bool listsLoaded = false;
};
