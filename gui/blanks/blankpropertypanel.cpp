#include "gui/blanks/blankpropertypanel.h"

#include "gui/blanks/blankitembuilder.h"
#include "gui/blanks/propertycelldelegate.h"
#include "core/blanks/resizelimits.h"
#include "gui/blanks/tablelayoutdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontComboBox>
#include <QHeaderView>
#include <QJsonArray>
#include <QPushButton>
#include <QSpinBox>

#include <cmath>

namespace {

const QStringList hAlignNames = {QStringLiteral("Слева"), QStringLiteral("Справа"), QStringLiteral("По центру")};
const QStringList vAlignNames = {QStringLiteral("Сверху"), QStringLiteral("Снизу"), QStringLiteral("По центру")};
const QStringList lineSpacings = {QStringLiteral("1,0"), QStringLiteral("1,15"), QStringLiteral("1,5"),
                                  QStringLiteral("2,0")};

// A property editor showing a stored value it cannot represent (an unknown
// alignment code, a line spacing it does not offer...): the record keeps
// that value until this editor itself is changed.
const char *const keepsStoredProperty = "keepsStored";

// A typed coordinate or size: a whole number, or a decimal one (either
// separator) rounded to whole units, within the range every reader of a
// layout takes. False for anything else.
bool readWholeNumber(const QString &text, int *value)
{
    const QString trimmed = text.trimmed();
    bool ok = false;
    *value = trimmed.toInt(&ok);
    if (ok)
        return qAbs(*value) <= BlankField::geometryLimit;
    const double number = QString(trimmed).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    // toDouble takes "nan" and "inf" too.
    if (!ok || !std::isfinite(number) || qAbs(number) > BlankField::geometryLimit)
        return false;
    *value = qRound(number);
    return true;
}

int propertyRowId(const QTableWidget *table, int row)
{
    const QTableWidgetItem *label = table->item(row, 0);
    return label ? label->data(Qt::UserRole).toInt() : -1;
}

} // namespace

BlankPropertyPanel::BlankPropertyPanel(QWidget *parent)
    : QTableWidget(0, 2, parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    horizontalHeader()->setStretchLastSection(true);
    // Labels at their width, the editors in the rest of the pane (a hidden
    // header does not stretch its sections itself).
    horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setItemDelegateForColumn(1, new PropertyCellDelegate(this));
    connect(this, &QTableWidget::cellChanged, this, &BlankPropertyPanel::itemValueChanged);
}

void BlankPropertyPanel::setItemBuilder(const BlankItemBuilder *itemBuilder)
{
    builder = itemBuilder;
}

void BlankPropertyPanel::setSizeLimits(const ResizeLimits *sizeLimits)
{
    limits = sizeLimits;
}

// Rows

int BlankPropertyPanel::rowOf(PropertyRowId id) const
{
    for (int row = 0; row < rowCount(); ++row) {
        if (propertyRowId(this, row) == id)
            return row;
    }
    return -1;
}

QTableWidgetItem *BlankPropertyPanel::valueCell(PropertyRowId id) const
{
    const int row = rowOf(id);
    return row < 0 ? nullptr : item(row, 1);
}

QWidget *BlankPropertyPanel::valueWidget(PropertyRowId id) const
{
    const int row = rowOf(id);
    return row < 0 ? nullptr : cellWidget(row, 1);
}

void BlankPropertyPanel::addPropertyRow(PropertyRowId id, const QString &label, const QString &text)
{
    const int row = rowCount();
    insertRow(row);
    auto *labelCell = new QTableWidgetItem(label);
    labelCell->setFlags(labelCell->flags() & ~Qt::ItemIsEditable);
    labelCell->setData(Qt::UserRole, int(id));
    setItem(row, 0, labelCell);
    setItem(row, 1, new QTableWidgetItem(text));
}

void BlankPropertyPanel::addPropertyWidget(PropertyRowId id, const QString &label, QWidget *widget)
{
    addPropertyRow(id, label);
    setCellWidget(rowCount() - 1, 1, widget);
}

void BlankPropertyPanel::fitPropertyColumns()
{
    resizeColumnToContents(0);
    setColumnWidth(1, qMax(60, viewport()->width() - columnWidth(0)));
}

void BlankPropertyPanel::resizeEvent(QResizeEvent *event)
{
    // Called for the viewport's new size.
    fitPropertyColumns();
    QTableWidget::resizeEvent(event);
}

// Showing a record

void BlankPropertyPanel::clearField()
{
    setRowCount(0);
    shown = BlankField();
}

void BlankPropertyPanel::showField(const BlankField &field, const QRectF &geometry)
{
    clearField();
    shown = field;
    cellSyncEnabled = false;
    addPropertyRow(RowText, QStringLiteral("Текст"), field.value());
    addPropertyRow(RowX, QStringLiteral("X"));
    addPropertyRow(RowY, QStringLiteral("Y"));
    addPropertyRow(RowWidth, QStringLiteral("Ширина"));
    addPropertyRow(RowHeight, QStringLiteral("Высота"));
    showGeometry(geometry);

    addStyleEditors();
    if (field.type() == int(BlankItemType::Table)) {
        auto *columnsButton = new QPushButton(QStringLiteral("Изменить"));
        connect(columnsButton, &QPushButton::clicked, this, &BlankPropertyPanel::tableEdit);
        addPropertyWidget(RowColumns, QStringLiteral("Столбцы"), columnsButton);
    }
    fitPropertyColumns();
    cellSyncEnabled = true;
}

void BlankPropertyPanel::addStyleEditors()
{
    const BlankField &field = shown;
    const QString blankFont = builder ? builder->blankFont() : QString();
    const int blankFontSize = builder ? builder->blankFontSize() : 0;
    const QString borderless = QStringLiteral("border: none");
    auto alignBox = [&](const QStringList &names, int code) {
        auto *box = new QComboBox;
        box->addItems(names);
        const bool shownCode = code >= 0 && code < names.size();
        box->setCurrentIndex(shownCode ? code : -1);
        box->setProperty(keepsStoredProperty, !shownCode);
        box->setStyleSheet(borderless);
        connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                &BlankPropertyPanel::itemPropertyChanged);
        return box;
    };
    addPropertyWidget(RowAlignX, QStringLiteral("Выравнивание X"), alignBox(hAlignNames, field.shownHAlign()));
    addPropertyWidget(RowAlignY, QStringLiteral("Выравнивание Y"), alignBox(vAlignNames, field.shownVAlign()));

    // The family as the record names it, even where this machine lacks it.
    auto *fontBox = new QFontComboBox;
    fontBox->setEditable(true);
    fontBox->setCurrentText(field.font().isEmpty() ? blankFont : field.font());
    // An empty family stands for the blank's font and stays so.
    fontBox->setProperty(keepsStoredProperty, field.font().isEmpty());
    fontBox->setStyleSheet(borderless);
    connect(fontBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &BlankPropertyPanel::itemPropertyChanged);
    // Only the text is set, so the hidden current entry may be any family,
    // and choosing that one changes no index: every choice counts.
    connect(fontBox, QOverload<int>::of(&QComboBox::activated), this, &BlankPropertyPanel::itemPropertyChanged);
    addPropertyWidget(RowFont, QStringLiteral("Шрифт"), fontBox);

    // The sizes the record holds; a stored size that is no whole number
    // prints in the blank's size, so it shows that size and stays stored.
    auto *sizeBox = new QSpinBox;
    sizeBox->setRange(0, BlankField::maxFontSize);
    const bool stored = field.has(BlankField::KeyFontSize);
    const int size = stored ? field.fontSize(-1) : blankFontSize;
    sizeBox->setValue(size < 0 ? blankFontSize : size);
    sizeBox->setProperty(keepsStoredProperty, stored && sizeBox->value() != size);
    sizeBox->setStyleSheet(borderless);
    connect(sizeBox, QOverload<int>::of(&QSpinBox::valueChanged), this, &BlankPropertyPanel::itemPropertyChanged);
    addPropertyWidget(RowFontSize, QStringLiteral("Размер шрифта"), sizeBox);

    auto *spacingBox = new QComboBox;
    spacingBox->addItems(lineSpacings);
    const QString spacing = field.has(BlankField::KeyLineSpacing) ? field.lineSpacing() : lineSpacings.first();
    spacingBox->setCurrentIndex(qMax(0, lineSpacings.indexOf(spacing)));
    spacingBox->setProperty(keepsStoredProperty, !lineSpacings.contains(spacing));
    spacingBox->setStyleSheet(borderless);
    connect(spacingBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &BlankPropertyPanel::itemPropertyChanged);
    addPropertyWidget(RowLineSpacing, QStringLiteral("Межстрочный интервал"), spacingBox);

    // Printed with the strike mark only for 1.
    auto *cutBox = new QCheckBox;
    cutBox->setChecked(field.fCut() == 1);
    cutBox->setProperty(keepsStoredProperty, field.fCut() != 0 && field.fCut() != 1);
    cutBox->setStyleSheet(borderless);
    connect(cutBox, &QCheckBox::stateChanged, this, &BlankPropertyPanel::itemPropertyChanged);
    addPropertyWidget(RowCut, QStringLiteral("Росчерк"), cutBox);
}

void BlankPropertyPanel::showGeometry(const QRectF &geometry)
{
    shownGeometry = geometry;
    const bool syncing = cellSyncEnabled;
    cellSyncEnabled = false;
    const int values[] = {int(geometry.x()), int(geometry.y()), int(geometry.width()), int(geometry.height())};
    const PropertyRowId rows[] = {RowX, RowY, RowWidth, RowHeight};
    for (int i = 0; i < 4; ++i) {
        if (QTableWidgetItem *cell = valueCell(rows[i]))
            cell->setText(QString::number(values[i]));
    }
    cellSyncEnabled = syncing;
}

// Edits

void BlankPropertyPanel::commitTypedValue()
{
    for (PropertyRowId id : {RowText, RowX, RowY, RowWidth, RowHeight}) {
        const QModelIndex index = model()->index(rowOf(id), 1);
        // These rows have no cell widgets: an index widget is an open editor.
        if (QWidget *editor = index.isValid() ? indexWidget(index) : nullptr)
            itemDelegate(index)->setModelData(editor, model(), index);
    }
}

void BlankPropertyPanel::itemValueChanged(int row, int column)
{
    // Rows exist only while a record is shown.
    const int id = propertyRowId(this, row);
    if (column != 1 || !cellSyncEnabled || id > RowHeight || id < 0)
        return;

    // Geometry as typed; a cell that holds no number is refused.
    int values[] = {int(shownGeometry.x()), int(shownGeometry.y()), int(shownGeometry.width()),
                    int(shownGeometry.height())};
    const PropertyRowId rows[] = {RowX, RowY, RowWidth, RowHeight};
    for (int i = 0; i < 4; ++i) {
        const QTableWidgetItem *cell = valueCell(rows[i]);
        if (cell && !readWholeNumber(cell->text(), &values[i])) {
            showGeometry(shownGeometry);
            return;
        }
    }
    if (limits) {
        const QSizeF size = limits->clampedSize(QSizeF(values[2], values[3]));
        values[2] = int(size.width());
        values[3] = int(size.height());
    }

    if (const QTableWidgetItem *text = valueCell(RowText))
        shown.set(BlankField::KeyValue, text->text());
    const QRectF typed(values[0], values[1], values[2], values[3]);
    shown.setGeometry(typed);
    showGeometry(typed);
    sendChange();
}

void BlankPropertyPanel::sendChange()
{
    // Copies: a receiver may show another record before it is done.
    const BlankField field = shown;
    const QRectF geometry = shownGeometry;
    emit fieldChanged(field, geometry);
}

BlankField BlankPropertyPanel::styledField() const
{
    BlankField field = shown;
    auto write = [&field](QWidget *editor, const QString &key, const QJsonValue &value) {
        if (!editor)
            return;
        if (editor->property(keepsStoredProperty).toBool() && field.has(key))
            return;
        field.set(key, value);
    };
    if (field.type() != int(BlankItemType::Qr)) {
        if (const QTableWidgetItem *text = valueCell(RowText))
            field.set(BlankField::KeyValue, text->text());
    }
    if (auto *box = qobject_cast<QComboBox *>(valueWidget(RowAlignX)))
        write(box, BlankField::KeyHAlign, box->currentIndex());
    if (auto *box = qobject_cast<QComboBox *>(valueWidget(RowAlignY)))
        write(box, BlankField::KeyVAlign, box->currentIndex());
    if (auto *box = qobject_cast<QComboBox *>(valueWidget(RowFont)))
        write(box, BlankField::KeyFont, box->currentText());
    if (auto *box = qobject_cast<QSpinBox *>(valueWidget(RowFontSize)))
        write(box, BlankField::KeyFontSize, box->value());
    if (auto *box = qobject_cast<QCheckBox *>(valueWidget(RowCut)))
        write(box, BlankField::KeyFCut, box->isChecked() ? 1 : 0);
    if (auto *box = qobject_cast<QComboBox *>(valueWidget(RowLineSpacing)))
        write(box, BlankField::KeyLineSpacing, box->currentText());
    return field;
}

void BlankPropertyPanel::itemPropertyChanged()
{
    if (!showsField())
        return;
    if (QObject *changed = sender())
        changed->setProperty(keepsStoredProperty, false);
    const BlankField field = styledField();
    // A choice repeated (a font box reports both the new entry and the
    // choice) leaves the item as it is shown.
    if (field.object() == shown.object())
        return;
    shown = field;
    sendChange();
}

void BlankPropertyPanel::tableEdit()
{
    if (!showsField() || shown.type() != int(BlankItemType::Table))
        return;
    const QJsonObject &stored = shown.object();
    TableLayoutDialog dialog(nullptr);
    dialog.setColumns(stored.value(BlankField::KeyColumnsWidth).toArray(),
                      stored.value(BlankField::KeyColumnsAlign).toArray(),
                      stored.value(BlankField::KeyColumnsAlignVertical).toArray());
    // Only "ОК" changes the arrays; after "Отмена" the record stays as it was.
    if (dialog.exec() != QDialog::Accepted)
        return;
    shown.set(BlankField::KeyColumnsWidth, dialog.columnWidths());
    shown.set(BlankField::KeyColumnsAlign, dialog.columnAligns());
    shown.set(BlankField::KeyColumnsAlignVertical, dialog.columnVAligns());
    sendChange();
}
