#pragma once

#include <QDialog>
#include <QJsonArray>

namespace Ui {
class TableLayoutDialog;
}

// "Колонки таблицы": width, horizontal and vertical alignment of each column of
// a table item. The caller passes the item's three parallel arrays to
// setColumns(), runs exec() and reads them back; they change only on "ОК".
// A stored element that a row cannot show (a fraction or text for a width, an
// alignment code other than 0 to 2) is given back as stored unless its cell is
// changed.
class TableLayoutDialog : public QDialog
{
    Q_OBJECT

public:
    explicit TableLayoutDialog(QWidget *parent = nullptr);
    ~TableLayoutDialog() override;

    void setColumns(const QJsonArray &widths, const QJsonArray &aligns, const QJsonArray &verticalAligns);

    const QJsonArray &columnWidths() const { return widths; }
    const QJsonArray &columnAligns() const { return aligns; }
    const QJsonArray &columnVAligns() const { return vAligns; }

private slots:
    void onDone();
    void addColumn();
    void deleteColumn();

private:
    void appendRow(const QString &width, int align, int verticalAlign, int source);
    int comboIndex(int row, int column) const;

    Ui::TableLayoutDialog *ui;
    QJsonArray widths;
    QJsonArray aligns;
    QJsonArray vAligns;
};
