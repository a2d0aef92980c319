/*
 * Edits three parallel JSON arrays of table columns as rows of a table widget, each with a width
 * text cell and two combo boxes. setColumns builds one row per width element and tags each width
 * cell with the index of its stored element; addColumn appends untagged rows and deleteColumn
 * removes the current row. On accept, onDone rebuilds all three arrays from the rows in their
 * current order. For each cell of a tagged row it gives back the stored element while the cell
 * still shows what that element was shown as, so values a cell cannot represent survive. The
 * arrays change only there, so rejecting keeps what setColumns stored.
 */
#include "gui/blanks/tablelayoutdialog.h"
#include "ui_tablelayoutdialog.h"

#include "gui/widgets/dialoghelpers.h"
#include "core/base/globals.h"

#include <QComboBox>
#include <QHeaderView>
#include <QTableWidgetItem>

namespace {

enum Column { WidthColumn = 0, AlignColumn = 1, VAlignColumn = 2 };

// The width cell keeps the index of the stored column the row shows; rows
// added in the dialog have none.
constexpr int SourceRole = Qt::UserRole;

int intAt(const QJsonArray &array, int i)
{
    // An index past the end, a text, or a fraction (such as 12.5) reads as 0.
    return array.at(i).toInt(0);
}

QString widthText(const QJsonArray &widths, int i)
{
    return QString::number(intAt(widths, i));
}

// The current index that a combo box of three items shows for a stored code.
int shownIndex(const QJsonArray &codes, int i)
{
    const int code = intAt(codes, i);
    // A code outside 0 to 2, e.g. 5, gives -1, so the combo box shows no item.
    return code >= 0 && code < 3 ? code : -1;
}

// The stored element when the editor still shows it, else what it shows now.
QJsonValue keptOr(const QJsonArray &stored, int source, bool unchanged, const QJsonValue &shown)
{
    // Example: a stored width of 12.5 is shown as "0"; if the cell still reads "0" at accept, 12.5
    // goes back. A row with source -1 always gives what it shows.
    return unchanged && source >= 0 && source < stored.size() ? stored.at(source) : shown;
}

} // namespace

TableLayoutDialog::TableLayoutDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::TableLayoutDialog)
{
    ui->setupUi(this);
    applyDialogStyle(this);
    ui->columnsTable->horizontalHeader()->resizeSection(WidthColumn, 140);
    ui->columnsTable->horizontalHeader()->resizeSection(AlignColumn, 250);

    // The arrays are rebuilt only once the dialog is accepted.
    connect(this, &QDialog::accepted, this, &TableLayoutDialog::onDone);
    connect(ui->buttonAddCol, &QPushButton::clicked, this, &TableLayoutDialog::addColumn);
    connect(ui->buttonRemoveCol, &QPushButton::clicked, this, &TableLayoutDialog::deleteColumn);
}

TableLayoutDialog::~TableLayoutDialog()
{
    delete ui;
}

void TableLayoutDialog::setColumns(const QJsonArray &widths, const QJsonArray &aligns,
                                   const QJsonArray &verticalAligns)
{
    ui->columnsTable->setRowCount(0);
    for (int i = 0; i < widths.size(); ++i)
        appendRow(widthText(widths, i), shownIndex(aligns, i), shownIndex(verticalAligns, i), i);
    // Rows follow the widths alone: a shorter aligns array shows its missing elements as code 0,
    // and elements past the widths' count are not kept by onDone.
    this->widths = widths;
    this->aligns = aligns;
    vAligns = verticalAligns;
}

void TableLayoutDialog::addColumn()
{
    // A new row has an empty width, the first item of both combo boxes, and no source.
    appendRow(QString(), 0, 0, -1);
}

void TableLayoutDialog::deleteColumn()
{
    const int row = ui->columnsTable->currentRow();
    // Without a current row, or with a row that has no width item, nothing is removed.
    if (row < 0 || !ui->columnsTable->item(row, WidthColumn))
        return;
    ui->columnsTable->removeRow(row);
    // The row that moved up takes its place; past the end there is no current cell.
    ui->columnsTable->setCurrentCell(row, WidthColumn);
}

void TableLayoutDialog::onDone()
{
    QJsonArray newWidths;
    QJsonArray newAligns;
    QJsonArray newVAligns;
    for (int row = 0; row < ui->columnsTable->rowCount(); ++row) {
        const QTableWidgetItem *widthItem = ui->columnsTable->item(row, WidthColumn);
        const QString text = widthItem ? widthItem->text() : QString();
        const QVariant sourceData = widthItem ? widthItem->data(SourceRole) : QVariant();
        // An untagged row gives -1, so keptOr takes what the row shows.
        const int source = sourceData.isValid() ? sourceData.toInt() : -1;

        bool ok = false;
        const int width = text.toInt(&ok, 10);
        // A width text that is not a decimal integer, e.g. "abc" or "", is stored as 0.
        newWidths.append(keptOr(widths, source, text == widthText(widths, source), ok ? width : 0));

        // The combo box index is stored as the alignment code, so the item order in appendRow is
        // the code order.
        const int align = comboIndex(row, AlignColumn);
        newAligns.append(keptOr(aligns, source, align == shownIndex(aligns, source), align));

        const int vAlign = comboIndex(row, VAlignColumn);
        newVAligns.append(keptOr(vAligns, source, vAlign == shownIndex(vAligns, source), vAlign));
    }
    widths = newWidths;
    aligns = newAligns;
    vAligns = newVAligns;
}

void TableLayoutDialog::appendRow(const QString &width, int align, int verticalAlign, int source)
{
    QTableWidget *table = ui->columnsTable;
    const int row = table->rowCount();
    table->insertRow(row);

    auto *widthItem = new QTableWidgetItem(width);
    if (source >= 0)
        widthItem->setData(SourceRole, source);
    table->setItem(row, WidthColumn, widthItem);

    // The lambda uses row and table by reference within this call; the table owns each combo box
    // once it is set as a cell widget.
    auto addCombo = [&](int column, const QStringList &texts, int current) {
        auto *combo = new QComboBox;
        combo->addItems(texts);
        combo->setCurrentIndex(current);
        combo->setStyleSheet(QStringLiteral("border: none"));
        table->setCellWidget(row, column, combo);
    };
    addCombo(AlignColumn, {QStringLiteral("Слева"), QStringLiteral("Справа"), QStringLiteral("По центру")},
             align);
    addCombo(VAlignColumn, {QStringLiteral("Сверху"), QStringLiteral("Снизу"), QStringLiteral("По центру")},
             verticalAlign);
}

int TableLayoutDialog::comboIndex(int row, int column) const
{
    const auto *combo = qobject_cast<QComboBox *>(ui->columnsTable->cellWidget(row, column));
    // A cell without a combo box reads as code 0.
    return combo ? combo->currentIndex() : 0;
}
