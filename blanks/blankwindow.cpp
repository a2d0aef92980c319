/*
 * Edits a blank's print layout on a graphics scene. loadBlank reads the blank for blankId, draws
 * the sheet and background, and adds one frame per stored field. Each frame keeps its field's
 * record as text under Qt::UserRole and shows it through a child picture or QR pixmap that
 * showContent rebuilds. Selecting a frame fills the property table, whose cells and widgets write
 * back into that record. shownFrame names the frame the table belongs to, and cellSyncEnabled
 * mutes updates the code makes itself. Saving collects the frames into a layout column, and
 * savedColumn marks the state last loaded or saved.
 */
#include "blanks/blankwindow.h"
#include "ui_blankwindow.h"

#include "app/dialoghelpers.h"
#include "app/fieldtype.h"
#include "app/globals.h"
#include "blanks/backgroundnotice.h"
#include "blanks/blankitempicture.h"
#include "blanks/blankrecord.h"
#include "blanks/blankstore.h"
#include "blanks/propertycelldelegate.h"
#include "blanks/qrencoder.h"
#include "blanks/resizablerectitem.h"
#include "blanks/scaledpicture.h"
#include "blanks/tablelayoutdialog.h"
#include "blanks/velorixview.h"
#include "documents/formfields.h"
#include "app/logging.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDebug>
#include <QFontComboBox>
#include <QGraphicsPixmapItem>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QHeaderView>
#include <QJsonArray>
#include <QMessageBox>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSpinBox>
#include <QTableWidget>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QToolBar>
#include <QTreeWidgetItem>

#include <cmath>

namespace {

// A name's position is the alignment code it stands for: the editor shows a stored code as that
// index and writes the chosen index back as the code.
const QStringList hAlignNames = {QStringLiteral("Слева"), QStringLiteral("Справа"), QStringLiteral("По центру")};
const QStringList vAlignNames = {QStringLiteral("Сверху"), QStringLiteral("Снизу"), QStringLiteral("По центру")};
// The offered spacings, stored as the chosen text with its decimal comma; a stored value outside
// this list is kept rather than replaced.
const QStringList lineSpacings = {QStringLiteral("1,0"), QStringLiteral("1,15"), QStringLiteral("1,5"),
                                  QStringLiteral("2,0")};

// A property editor showing a stored value it cannot represent (an unknown
// alignment code, a line spacing it does not offer...): the record keeps
// that value until this editor itself is changed.
const char *const keepsStoredProperty = "keepsStored";

// Marks the frames of stored items whose type the editor does not know; they
// are shown as empty frames and written back as they were read.
constexpr int keptAsStoredRole = Qt::UserRole + 1;

// The frame size a frame's contents were laid out for.
constexpr int builtSizeRole = Qt::UserRole + 2;

// A tree entry: label is the shown name, and tag is the text a new item gets as its value.
struct Placeholder
{
    const char *label;
    const char *tag;
};

const Placeholder organisationPlaceholders[] = {
    {"Название огранизации ВП", "#ORG_NAME_1"}, {"Название организации ПП", "#ORG_NAME_2"},
    {"Регион (область)", "#ORG_REGION"},        {"Населённый пункт", "#ORG_LOCALITY"},
    {"Полное имя директора", "#ORG_DIRECTOR"},  {"Сокращенное имя директора", "#ORG_DIRECTOR_SHORT"},
};

const Placeholder mainPlaceholders[] = {
    {"Фамилия", "#LNAME"},           {"Имя", "#FNAME"},
    {"Отчество", "#MNAME"},          {"Дата рождения", "#BIRTH_DATE"},
    {"Дата выдачи", "#ISSUE_DATE"},  {"Дата изменения", "#EDIT_DATE"},
    {"Серия бланка", "#BLANK_SER"},  {"Номер бланка", "#BLANK_NO"},
    {"Дубликат", "#DUPLICATE"},
};

QTreeWidgetItem *addTreeGroup(QTreeWidget *tree, const QString &label)
{
    auto *group = new QTreeWidgetItem(tree, {label});
    group->setExpanded(false);
    return group;
}

void addTreeChild(QTreeWidgetItem *group, const QString &label, const QString &data)
{
    // The data sits in column 1 under Qt::UserRole, where treeItemDblClick reads it; group rows
    // have none, so double-clicking them adds nothing.
    auto *child = new QTreeWidgetItem(group, {label});
    child->setData(1, Qt::UserRole, data);
}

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
    // Either separator works: "12,6" becomes 12.6 and rounds to 13. On "abc" this fails and leaves
    // *value at the 0 that toInt set, which callers then ignore.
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
    // The id stored on the label cell, or -1 for a row without one.
    return label ? label->data(Qt::UserRole).toInt() : -1;
}

} // namespace

BlankWindow::BlankWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::BlankWindow)
    , limits(15.0, QSizeF(30, 30))
{
    ui->setupUi(this);
    // The shared base sheet comes first, so the window's own rules, read from its form, follow it.
    setStyleSheet(baseStyleSheet + QStringLiteral("\r\n") + styleSheet());
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    // Kept beside the status bar's passing messages, which only cover it.
    backgroundNotice = new BackgroundNotice(this);
    ui->statusBar->addWidget(backgroundNotice, 1);

    auto *toolBar = new QToolBar(this);
    toolBar->setObjectName(QStringLiteral("toolBarTop"));
    toolBar->setMovable(false);
    toolBar->setOrientation(Qt::Horizontal);
    toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolBar->setIconSize(QSize(40, 40));
    toolBar->setStyleSheet(QStringLiteral(
        "QToolButton { background: #FFFFFF; color: #333333; font-family: Roboto; font-style: normal; "
        "font-weight: normal; font-size: 12px; line-height: 12px; }"));
    addToolBar(Qt::TopToolBarArea, toolBar);
    // Each toolbar action adds an item of its type at placement().
    toolBar->addAction(QIcon(QStringLiteral(":/res/text-box.png")), QStringLiteral("ДОБАВИТЬ\nТЕКСТ"), this,
                       &BlankWindow::addTextItem);
    toolBar->addAction(QIcon(QStringLiteral(":/res/table.png")), QStringLiteral("ДОБАВИТЬ\nТАБЛИЦУ"), this,
                       &BlankWindow::addTableItem);
    toolBar->addAction(QIcon(QStringLiteral(":/res/qr.png")), QStringLiteral("ДОБАВИТЬ QR"), this,
                       &BlankWindow::addQRItem);

    // The placeholder names and the property editors beside their labels
    // need more room than the sheet gives up.
    ui->splitter->setSizes({200, 420, 300});
    // Long placeholder names scroll rather than being cut short.
    ui->blankTree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    ui->blankTree->header()->setStretchLastSection(false);

    view = new VelorixView(this);
    ui->blankViewLayout->addWidget(view);
    // The scene has no Qt parent; the destructor deletes it.
    scene = new QGraphicsScene;
    view->setScene(scene);

    ui->propertiesWidget->setSelectionMode(QAbstractItemView::SingleSelection);
    ui->propertiesWidget->horizontalHeader()->setStretchLastSection(true);
    // Labels at their width, the editors in the rest of the pane (a hidden
    // header does not stretch its sections itself).
    ui->propertiesWidget->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    ui->propertiesWidget->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Resizes of the table's viewport reach eventFilter, which refits the value column.
    ui->propertiesWidget->viewport()->installEventFilter(this);
    ui->propertiesWidget->setItemDelegateForColumn(1, new PropertyCellDelegate(ui->propertiesWidget));

    connect(ui->blankTree, &QTreeWidget::itemDoubleClicked, this, &BlankWindow::treeItemDblClick);
    connect(scene, &QGraphicsScene::selectionChanged, this, &BlankWindow::sceneSelectionChanged);
    connect(view, &VelorixView::endDrag, this, &BlankWindow::invalidateCurrentItem);
    // Every cellChanged, typed or set by code, reaches itemValueChanged; cellSyncEnabled keeps the
    // code's own updates out.
    connect(ui->propertiesWidget, &QTableWidget::cellChanged, this, &BlankWindow::itemValueChanged);
    cellSyncEnabled = true;
    // Nothing to accept until a blank is loaded.
    ui->buttonAccept->setEnabled(false);
}

BlankWindow::~BlankWindow()
{
    // The items go before the form: deleting a selected frame changes the
    // selection, and the slot of that signal fills the form's table.
    disconnect(scene, nullptr, this, nullptr);
    // Detached first so the view keeps no pointer to the deleted scene.
    view->setScene(nullptr);
    delete scene;
    delete ui;
}

void BlankWindow::loadFailed(const QString &text)
{
    // With loaded false, isChanged reports no change and saveContent refuses, so closing asks
    // nothing and nothing can overwrite the stored layout.
    loaded = false;
    // Edits could never be saved: offer none.
    ui->buttonAccept->setEnabled(false);
    if (auto *toolBar = findChild<QToolBar *>(QStringLiteral("toolBarTop"))) {
        for (QAction *action : toolBar->actions())
            action->setEnabled(false);
    }
    // The tree is disabled as well, since a double click on it would add items.
    ui->blankTree->setEnabled(false);
    QMessageBox::critical(this, QStringLiteral("Ошибка"), text);
}

void BlankWindow::loadBlank()
{
    BlankRecord blank;
    bool found = false;
    QSqlError error;
    // A failed query and a missing row are told apart: found is false when the query ran but
    // matched no blank.
    if (!BlankStore().read(blankId, &blank, &found, &error)) {
        qCDebug(velorixLog) << "Unable to execute select from blanks";
        qCDebug(velorixLog) << error.text();
        loadFailed(QStringLiteral("Не удалось прочитать бланк из базы данных: ") + error.text());
        return;
    }
    if (!found) {
        loadFailed(QStringLiteral("Бланк не найден в базе данных: возможно, он был удалён."));
        return;
    }

    const QSize paper = blank.paperSizeMm();
    int width = mmToPx(paper.width());
    int height = mmToPx(paper.height());
    // Paper sizes are read as portrait; landscape swaps them, except for a custom size in
    // millimetres, which is used as entered.
    if (blank.paperOrientation == int(PaperOrientation::Landscape) && blank.paperFormat != int(PaperFormat::CustomMM))
        std::swap(width, height);
    scene->setSceneRect(0, 0, width, height);
    // The white sheet goes in first, under everything; having no children, it is never taken for a
    // frame or saved.
    scene->addRect(0, 0, width, height, QPen(Qt::black, 1), QBrush(Qt::white, Qt::SolidPattern));

    // Decoded at the blank's size on the sheet, whatever the picture's own.
    QString backgroundError;
    const QPixmap picture = QPixmap::fromImage(readScaledPicture(
        blank.backgroundFile(), QSize(mmToPx(blank.sizeWidth), mmToPx(blank.sizeHeight)), true, &backgroundError));
    // Added after the sheet, so it lies above the sheet and below the frames.
    scene->addPixmap(picture)->setPos(0, 0);
    backgroundNotice->setError(backgroundError);

    defaultFont = QFont(blank.font);
    // A size of 0 or less keeps QFont's default size, but defaultPointSize still holds the raw
    // value for new items.
    if (blank.fontSize > 0)
        defaultFont.setPointSize(blank.fontSize);
    defaultPointSize = blank.fontSize;
    builder = BlankItemBuilder(blank.font, blank.fontSize);
    // Read before any item is built, because buildContent looks table tags up in tableColumns.
    readTableFields(blank.formId);

    bool readable = false;
    const BlankLayout layout = BlankLayout::fromColumn(blank.content, &readable);
    // With a broken column nothing is drawn and loaded stays false, so no save can replace the
    // stored layout with an empty one.
    if (!readable) {
        loadFailed(QStringLiteral("Макет бланка повреждён и не может быть показан. Чтобы сохранённый макет не "
                                  "был потерян, принять изменения нельзя."));
        return;
    }
    // Fields are stored topmost first, since sceneLayout reads the scene in descending order.
    // Adding them last first puts the first stored field on top, which keeps the stacking across a
    // save and a reload.
    for (const BlankField &field : layout.creationOrder())
        addItemFromJson(field);
    loaded = true;
    // What the scene writes back, unchanged: the mark of an unchanged layout.
    savedColumn = sceneLayout().toColumn();
    ui->buttonAccept->setEnabled(true);
    view->viewport()->update();
}

bool BlankWindow::readTypeFields(const QVariant &formId, FormFields *fields)
{
    // Uses the default connection. A form with no row gives empty fields and still succeeds; only
    // a failed query returns false.
    QSqlQuery query;
    query.prepare(QStringLiteral("SELECT FIELDS FROM forms WHERE ID = ?"));
    query.addBindValue(formId);
    if (!query.exec()) {
        qCDebug(velorixLog) << "Unable to execute select items query";
        qCDebug(velorixLog) << query.lastError().text();
        return false;
    }
    *fields = query.next() ? FormFields::fromStored(query.value(0)) : FormFields();
    return true;
}

void BlankWindow::readTableFields(const QVariant &formId)
{
    // Cleared first: if the read fails, table fields are drawn as plain text.
    tableColumns.clear();
    FormFields fields;
    if (!readTypeFields(formId, &fields))
        return;
    for (const FieldDef &def : fields.fields()) {
        // Maps each table field's tag to its content, whose entries buildContent reads as column
        // definitions.
        if (def.type() == int(FieldType::Table))
            tableColumns.insert(def.tag(), def.content());
    }
}

void BlankWindow::fillPlaceholderTree()
{
    QVariant formId;
    QSqlError error;
    // Without the form id no group is added at all; a later failure reading the form's fields
    // leaves the third group empty.
    if (!BlankStore().formId(blankId, &formId, &error)) {
        qCDebug(velorixLog) << "Unable to execute select from blanks";
        qCDebug(velorixLog) << error.text();
        return;
    }

    QTreeWidget *tree = ui->blankTree;
    QTreeWidgetItem *organisation = addTreeGroup(tree, QStringLiteral("Организация"));
    for (const Placeholder &p : organisationPlaceholders)
        addTreeChild(organisation, QString::fromUtf8(p.label), QString::fromLatin1(p.tag));
    QTreeWidgetItem *main = addTreeGroup(tree, QStringLiteral("Основные поля"));
    for (const Placeholder &p : mainPlaceholders)
        addTreeChild(main, QString::fromUtf8(p.label), QString::fromLatin1(p.tag));
    QTreeWidgetItem *additional = addTreeGroup(tree, QStringLiteral("Дополнительные поля"));

    FormFields fields;
    if (!readTypeFields(formId, &fields))
        return;
    for (const FieldDef &def : fields.fields())
        addTreeChild(additional, def.name(), def.tag() + QLatin1Char(',') + QString::number(def.type()));
}

QPointF BlankWindow::placement() const
{
    // bounded(50) gives 0 to 49, so each coordinate is 10 to 59 view pixels. Mapped to the scene,
    // new items land near the view's top-left corner without all stacking on one spot.
    const int y = int(QRandomGenerator::global()->bounded(50u)) + 10;
    const int x = int(QRandomGenerator::global()->bounded(50u)) + 10;
    return view->mapToScene(QPoint(x, y));
}

void BlankWindow::addTextItem()
{
    addNewItem(QRectF(placement(), QSizeF()), QStringLiteral("#LNAME"), int(BlankItemType::Text));
}

void BlankWindow::addTableItem()
{
    addNewItem(QRectF(placement(), QSizeF()), QStringLiteral("#TABLE"), int(BlankItemType::Table));
}

void BlankWindow::addQRItem()
{
    addNewItem(QRectF(placement(), QSizeF()), QStringLiteral("#LNAME #FNAME #MNAME"), int(BlankItemType::Qr));
}

void BlankWindow::treeItemDblClick(QTreeWidgetItem *item)
{
    const QVariant data = item ? item->data(1, Qt::UserRole) : QVariant();
    if (data.isNull())
        return;
    const QStringList parts = data.toString().split(QLatin1Char(','));
    bool ok = false;
    // A table only when a second part exists and parses to FieldType::Table; a fixed entry such as
    // "#LNAME" has no second part and becomes text.
    const bool table = parts.size() >= 2 && parts.at(1).toInt(&ok) == int(FieldType::Table) && ok;
    addNewItem(QRectF(placement(), QSizeF()), parts.first(),
               table ? int(BlankItemType::Table) : int(BlankItemType::Text));
}

QSizeF BlankWindow::newItemSize(const BlankField &field) const
{
    // The content is built only to measure its preferred size, and is then deleted.
    QGraphicsWidget *content = BlankItemBuilder::textItem(field.value(), field, builder.itemFont(field));
    const QSizeF text = content->effectiveSizeHint(Qt::PreferredSize);
    delete content;
    // Never smaller than 200 by 50: a preferred 120 by 20 gives 200 by 50.
    return QSizeF(qMax(text.width(), 200.0), qMax(text.height(), 50.0));
}

QSizeF BlankWindow::newQrSize(const QString &value)
{
    // The symbol prints at one pixel per module: the frame holds all of it.
    QPixmap qr;
    makeQrPixmap(value, qr);
    // At least 98 on each side, more for a larger symbol.
    return QSizeF(qMax(98, qr.width()), qMax(98, qr.height()));
}

void BlankWindow::addNewItem(const QRectF &rect, const QString &value, int type)
{
    BlankField field = BlankField::newItem(BlankItemType(type), QRectF(rect.topLeft(), QSizeF()), value,
                                           builder.blankFont(), defaultPointSize);
    // QR items take the symbol's size, a given size larger than 1 by 1 is kept, and anything else
    // is measured. The toolbar and tree pass an empty size, so their text and table items are
    // measured.
    QSizeF size = rect.size();
    if (type == int(BlankItemType::Qr))
        size = newQrSize(value);
    else if (size.width() <= 1 && size.height() <= 1)
        size = newItemSize(field);
    field.setGeometry(QRectF(rect.topLeft(), size));

    QGraphicsRectItem *frame = addFrame(field.geometry(), field);
    showContent(frame, field);
    // Clearing and then selecting fires sceneSelectionChanged, which fills the property table for
    // the new frame.
    scene->clearSelection();
    frame->setSelected(true);
    view->setFocus();
}

QGraphicsRectItem *BlankWindow::addFrame(const QRectF &rect, const BlankField &field)
{
    // The rectangle starts at the frame's origin and pos() holds the location, so pos() is the
    // field's x and y and rect() its size. showGeometry, itemValueChanged and itemToJson all rely
    // on this.
    auto *frame = new ResizableRectItem(QRectF(0, 0, rect.width(), rect.height()), &limits);
    storeField(frame, field);
    frame->setPos(rect.topLeft());
    frame->setFlags(QGraphicsItem::ItemIsSelectable | QGraphicsItem::ItemIsFocusable | QGraphicsItem::ItemIsMovable);
    scene->addItem(frame);
    return frame;
}

void BlankWindow::addItemFromJson(const BlankField &field)
{
    if (!field.hasKnownType()) {
        // Written back as stored unless deleted: a frame that can be selected
        // and deleted like any other, but neither moved nor edited.
        auto *frame = scene->addRect(QRectF(0, 0, field.width(), field.height()), QPen(Qt::gray, 1, Qt::DashLine));
        frame->setPos(field.posX(), field.posY());
        frame->setFlags(QGraphicsItem::ItemIsSelectable | QGraphicsItem::ItemIsFocusable
                        | QGraphicsItem::ItemClipsChildrenToShape);
        storeField(frame, field);
        // currentFrame ignores frames with this mark, and itemToJson writes their record back
        // untouched, geometry included.
        frame->setData(keptAsStoredRole, true);
        // Its child makes it a layout item for the canvas.
        auto *label = new QGraphicsSimpleTextItem(QStringLiteral("Тип %1").arg(field.type()), frame);
        label->setBrush(Qt::gray);
        label->setPos(2, 1);
        return;
    }
    QGraphicsRectItem *frame = addFrame(field.geometry(), field);
    showContent(frame, field);
}

QGraphicsWidget *BlankWindow::buildContent(const BlankField &field) const
{
    const QFont font = builder.itemFont(field);
    QGraphicsWidget *content = nullptr;
    // The field's value is matched against the form's table tags; a tag whose columns are empty
    // falls back to text.
    const auto columns = tableColumns.constFind(field.value());
    if (columns != tableColumns.cend() && !columns->isEmpty()) {
        // As the preview prints the field's table, with one row of column names.
        const BlankItemBuilder::TableItem table = BlankItemBuilder::tableItem(columns->size(), field, font);
        table.table->setRowCount(1);
        for (int i = 0; i < columns->size(); ++i)
            BlankItemBuilder::setCell(table.table, 0, i, ColumnDef(columns->at(i).toObject()).name(), field, font);
        BlankItemBuilder::finishTable(table, field);
        content = table.container;
    } else {
        content = BlankItemBuilder::textItem(field.value(), field, font);
    }
    // Laid out at the field's size, which showContent sets from the frame.
    content->setGeometry(QRectF(QPointF(0, 0), field.geometry().size()));
    return content;
}

void BlankWindow::showContent(QGraphicsRectItem *frame, const BlankField &stored)
{
    // The size laid out for, which invalidateCurrentItem compares to tell a resize from a move.
    frame->setData(builtSizeRole, frame->rect().size());
    // The previous picture or symbol goes before the new one is added.
    qDeleteAll(frame->childItems());
    if (stored.type() == int(BlankItemType::Qr)) {
        QGraphicsPixmapItem *qr = BlankItemBuilder::qrItem(stored.value());
        qr->setParentItem(frame);
        qr->setPos(0, 0);
        // The symbol's white border would hide the frame and its selection.
        qr->setFlag(QGraphicsItem::ItemStacksBehindParent);
        return;
    }
    // Laid out in the frame as it is now, which a gesture may have changed.
    BlankField field = stored;
    const QRectF area(QPointF(0, 0), frame->rect().size());
    field.setGeometry(QRectF(frame->pos(), area.size()));
    // The picture takes the built content, and its scratch scene deletes it; only the picture
    // stays as the frame's child.
    new BlankItemPicture(buildContent(field), area, frame);
}

QGraphicsRectItem *BlankWindow::currentFrame() const
{
    // Only the first selected item counts.
    const QList<QGraphicsItem *> selection = scene->selectedItems();
    if (selection.isEmpty())
        return nullptr;
    auto *frame = qgraphicsitem_cast<QGraphicsRectItem *>(selection.first());
    // Not an editable frame: anything that is not a rectangle, a rectangle without content, or a
    // frame kept as stored.
    if (!frame || frame->childItems().isEmpty() || frame->data(keptAsStoredRole).toBool())
        return nullptr;
    return frame;
}

BlankField BlankWindow::frameField(const QGraphicsItem *frame)
{
    // The frame's record lives only in this text; each edit reads it, changes it and stores it
    // back with storeField.
    return BlankField::fromText(frame->data(Qt::UserRole));
}

void BlankWindow::storeField(QGraphicsItem *frame, const BlankField &field)
{
    frame->setData(Qt::UserRole, field.toText());
}

// The property table

int BlankWindow::rowOf(PropertyRowId id) const
{
    // A linear search by the id on each label cell; -1 when that row is not shown, as with the
    // columns row of a non-table item.
    for (int row = 0; row < ui->propertiesWidget->rowCount(); ++row) {
        if (propertyRowId(ui->propertiesWidget, row) == id)
            return row;
    }
    return -1;
}

QTableWidgetItem *BlankWindow::valueCell(PropertyRowId id) const
{
    const int row = rowOf(id);
    return row < 0 ? nullptr : ui->propertiesWidget->item(row, 1);
}

QWidget *BlankWindow::cellWidget(PropertyRowId id) const
{
    const int row = rowOf(id);
    return row < 0 ? nullptr : ui->propertiesWidget->cellWidget(row, 1);
}

void BlankWindow::addPropertyRow(PropertyRowId id, const QString &label, const QString &text)
{
    QTableWidget *table = ui->propertiesWidget;
    const int row = table->rowCount();
    table->insertRow(row);
    auto *labelCell = new QTableWidgetItem(label);
    // Labels cannot be edited; only column 1 takes input.
    labelCell->setFlags(labelCell->flags() & ~Qt::ItemIsEditable);
    labelCell->setData(Qt::UserRole, int(id));
    table->setItem(row, 0, labelCell);
    table->setItem(row, 1, new QTableWidgetItem(text));
}

void BlankWindow::addPropertyWidget(PropertyRowId id, const QString &label, QWidget *widget)
{
    addPropertyRow(id, label);
    // The widget goes into the row just added.
    ui->propertiesWidget->setCellWidget(ui->propertiesWidget->rowCount() - 1, 1, widget);
}

void BlankWindow::fitPropertyColumns()
{
    QTableWidget *table = ui->propertiesWidget;
    table->resizeColumnToContents(0);
    // Column 1 takes what the labels leave of the viewport, with at least 60 pixels.
    table->setColumnWidth(1, qMax(60, table->viewport()->width() - table->columnWidth(0)));
}

bool BlankWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->propertiesWidget->viewport() && event->type() == QEvent::Resize)
        fitPropertyColumns();
    return QMainWindow::eventFilter(watched, event);
}

void BlankWindow::showGeometry(const QGraphicsRectItem *frame)
{
    // Muted so the texts set here do not come back through cellChanged as edits. It is turned on
    // at the end whatever it was before, which is why sceneSelectionChanged mutes it again after
    // calling this.
    cellSyncEnabled = false;
    // Truncated to whole units, matching what readWholeNumber returns.
    const int values[] = {int(frame->pos().x()), int(frame->pos().y()), int(frame->rect().width()),
                          int(frame->rect().height())};
    const PropertyRowId rows[] = {RowX, RowY, RowWidth, RowHeight};
    for (int i = 0; i < 4; ++i) {
        if (QTableWidgetItem *cell = valueCell(rows[i]))
            cell->setText(QString::number(values[i]));
    }
    cellSyncEnabled = true;
}

void BlankWindow::commitTypedValue()
{
    QTableWidget *table = ui->propertiesWidget;
    for (PropertyRowId id : {RowText, RowX, RowY, RowWidth, RowHeight}) {
        // rowOf gives -1 for a missing row, and the index is then invalid.
        const QModelIndex index = table->model()->index(rowOf(id), 1);
        // These rows have no cell widgets: an index widget is an open editor.
        if (QWidget *editor = index.isValid() ? table->indexWidget(index) : nullptr)
            table->itemDelegate(index)->setModelData(editor, table->model(), index);
    }
}

void BlankWindow::sceneSelectionChanged()
{
    // What is still being typed belongs to the frame the table shows, however
    // the selection changed (a toolbar button takes no focus from the editor).
    commitTypedValue();
    QTableWidget *table = ui->propertiesWidget;
    // Drops the old rows and their editors before shownFrame moves to the new frame.
    table->setRowCount(0);
    shownFrame = currentFrame();
    QGraphicsRectItem *frame = shownFrame;
    if (!frame)
        return;
    // Muted while the rows are built, since setting cell items can fire cellChanged.
    cellSyncEnabled = false;
    const BlankField field = frameField(frame);
    const int type = field.type();

    addPropertyRow(RowText, QStringLiteral("Текст"), field.value());
    addPropertyRow(RowX, QStringLiteral("X"));
    addPropertyRow(RowY, QStringLiteral("Y"));
    addPropertyRow(RowWidth, QStringLiteral("Ширина"));
    addPropertyRow(RowHeight, QStringLiteral("Высота"));
    showGeometry(frame);
    cellSyncEnabled = false;

    const QString borderless = QStringLiteral("border: none");
    // The index is the stored code; a code outside the list shows no entry and marks the box as
    // keeping the stored value. Each editor is connected only after its value is set, so filling
    // the table fires no change.
    auto alignBox = [&](const QStringList &names, int code) {
        auto *box = new QComboBox;
        box->addItems(names);
        const bool shown = code >= 0 && code < names.size();
        box->setCurrentIndex(shown ? code : -1);
        box->setProperty(keepsStoredProperty, !shown);
        box->setStyleSheet(borderless);
        connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &BlankWindow::itemPropertyChanged);
        return box;
    };
    addPropertyWidget(RowAlignX, QStringLiteral("Выравнивание X"), alignBox(hAlignNames, field.shownHAlign()));
    addPropertyWidget(RowAlignY, QStringLiteral("Выравнивание Y"), alignBox(vAlignNames, field.shownVAlign()));

    // The family as the record names it, even where this machine lacks it.
    auto *fontBox = new QFontComboBox;
    fontBox->setEditable(true);
    fontBox->setCurrentText(field.font().isEmpty() ? builder.blankFont() : field.font());
    // An empty family stands for the blank's font and stays so.
    fontBox->setProperty(keepsStoredProperty, field.font().isEmpty());
    fontBox->setStyleSheet(borderless);
    connect(fontBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &BlankWindow::itemPropertyChanged);
    // Only the text is set, so the hidden current entry may be any family,
    // and choosing that one changes no index: every choice counts.
    connect(fontBox, QOverload<int>::of(&QComboBox::activated), this, &BlankWindow::itemPropertyChanged);
    addPropertyWidget(RowFont, QStringLiteral("Шрифт"), fontBox);

    // The sizes the record holds; a stored size that is no whole number
    // prints in the blank's size, so it shows that size and stays stored.
    auto *sizeBox = new QSpinBox;
    sizeBox->setRange(0, BlankField::maxFontSize);
    const bool stored = field.has(QStringLiteral("font_size"));
    // For a negative result the box shows defaultPointSize. A stored size beyond the box's range
    // is clamped by setValue, differs from size, and so is also kept as stored.
    const int size = stored ? field.fontSize(-1) : defaultPointSize;
    sizeBox->setValue(size < 0 ? defaultPointSize : size);
    sizeBox->setProperty(keepsStoredProperty, stored && sizeBox->value() != size);
    sizeBox->setStyleSheet(borderless);
    connect(sizeBox, QOverload<int>::of(&QSpinBox::valueChanged), this, &BlankWindow::itemPropertyChanged);
    addPropertyWidget(RowFontSize, QStringLiteral("Размер шрифта"), sizeBox);

    auto *spacingBox = new QComboBox;
    spacingBox->addItems(lineSpacings);
    // Without a stored spacing the first entry is shown; a stored one outside the list, say
    // "1,25", also shows the first entry and is kept.
    const QString spacing = field.has(QStringLiteral("line_spacing")) ? field.lineSpacing() : lineSpacings.first();
    spacingBox->setCurrentIndex(qMax(0, lineSpacings.indexOf(spacing)));
    spacingBox->setProperty(keepsStoredProperty, !lineSpacings.contains(spacing));
    spacingBox->setStyleSheet(borderless);
    connect(spacingBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &BlankWindow::itemPropertyChanged);
    addPropertyWidget(RowLineSpacing, QStringLiteral("Межстрочный интервал"), spacingBox);

    // Printed with the strike mark only for 1.
    auto *cutBox = new QCheckBox;
    cutBox->setChecked(field.fCut() == 1);
    // Values other than 0 and 1 show unchecked and are kept until the box is clicked.
    cutBox->setProperty(keepsStoredProperty, field.fCut() != 0 && field.fCut() != 1);
    cutBox->setStyleSheet(borderless);
    connect(cutBox, &QCheckBox::stateChanged, this, &BlankWindow::itemPropertyChanged);
    addPropertyWidget(RowCut, QStringLiteral("Росчерк"), cutBox);

    if (type == int(BlankItemType::Table)) {
        auto *columnsButton = new QPushButton(QStringLiteral("Изменить"));
        connect(columnsButton, &QPushButton::clicked, this, &BlankWindow::tableEdit);
        addPropertyWidget(RowColumns, QStringLiteral("Столбцы"), columnsButton);
    }
    fitPropertyColumns();
    cellSyncEnabled = true;
}

void BlankWindow::itemValueChanged(int row, int column)
{
    QTableWidget *table = ui->propertiesWidget;
    // Handles only value cells of rows whose ids run from 0 to RowHeight; the other rows go
    // through itemPropertyChanged, and texts set by code are screened out through cellSyncEnabled.
    if (column != 1 || !cellSyncEnabled || propertyRowId(table, row) > RowHeight || propertyRowId(table, row) < 0)
        return;
    QGraphicsRectItem *frame = shownFrame;
    if (!frame)
        return;
    BlankField field = frameField(frame);

    // Geometry as typed; a cell that holds no number is refused.
    int values[] = {int(frame->pos().x()), int(frame->pos().y()), int(frame->rect().width()),
                    int(frame->rect().height())};
    const PropertyRowId rows[] = {RowX, RowY, RowWidth, RowHeight};
    for (int i = 0; i < 4; ++i) {
        const QTableWidgetItem *cell = valueCell(rows[i]);
        // A missing cell keeps the frame's value; one bad cell restores all four from the frame
        // and changes nothing.
        if (cell && !readWholeNumber(cell->text(), &values[i])) {
            showGeometry(frame);
            return;
        }
    }
    // Width and height are bounded by limits; x and y only by readWholeNumber's range.
    const QSizeF size = limits.clampedSize(QSizeF(values[2], values[3]));
    values[2] = int(size.width());
    values[3] = int(size.height());

    // The text is taken here for every type, QR included.
    if (const QTableWidgetItem *text = valueCell(RowText))
        field.set(QStringLiteral("value"), text->text());
    field.set(QStringLiteral("pos_x"), values[0]);
    field.set(QStringLiteral("pos_y"), values[1]);
    field.set(QStringLiteral("size_w"), values[2]);
    field.set(QStringLiteral("size_h"), values[3]);
    storeField(frame, field);

    // Frame, cells and content follow the record; showGeometry puts a clamped or rounded size back
    // into the cells.
    frame->setPos(values[0], values[1]);
    frame->setRect(0, 0, values[2], values[3]);
    showGeometry(frame);
    showContent(frame, field);
}

void BlankWindow::itemPropertyChanged()
{
    QGraphicsRectItem *frame = shownFrame;
    if (!frame)
        return;
    // The editor the user changed now writes its own value; others that still keep a stored value
    // leave that key alone.
    if (QObject *changed = sender())
        changed->setProperty(keepsStoredProperty, false);
    BlankField field = frameField(frame);
    const int type = field.type();

    auto write = [&field](QWidget *editor, const QString &key, const QJsonValue &value) {
        if (!editor)
            return;
        // A kept editor writes only when the record lacks the key, so what it merely shows never
        // replaces a stored value.
        if (editor->property(keepsStoredProperty).toBool() && field.has(key))
            return;
        field.set(key, value);
    };
    // For QR items the text is left to itemValueChanged, which takes it from the typed cell.
    if (type != int(BlankItemType::Qr)) {
        if (const QTableWidgetItem *text = valueCell(RowText))
            field.set(QStringLiteral("value"), text->text());
    }
    if (auto *box = qobject_cast<QComboBox *>(cellWidget(RowAlignX)))
        write(box, QStringLiteral("h_align"), box->currentIndex());
    if (auto *box = qobject_cast<QComboBox *>(cellWidget(RowAlignY)))
        write(box, QStringLiteral("v_align"), box->currentIndex());
    if (auto *box = qobject_cast<QComboBox *>(cellWidget(RowFont)))
        write(box, QStringLiteral("font"), box->currentText());
    if (auto *box = qobject_cast<QSpinBox *>(cellWidget(RowFontSize)))
        write(box, QStringLiteral("font_size"), box->value());
    if (auto *box = qobject_cast<QCheckBox *>(cellWidget(RowCut)))
        write(box, QStringLiteral("f_cut"), box->isChecked() ? 1 : 0);
    if (auto *box = qobject_cast<QComboBox *>(cellWidget(RowLineSpacing)))
        write(box, QStringLiteral("line_spacing"), box->currentText());

    // A choice repeated (a font box reports both the new entry and the
    // choice) leaves the item as it is shown.
    if (field.object() == frameField(frame).object())
        return;
    storeField(frame, field);
    showContent(frame, field);
}

void BlankWindow::invalidateCurrentItem()
{
    QGraphicsRectItem *frame = shownFrame;
    if (!frame)
        return;
    // Called when a drag ends, so the cells show the new position or size. The record's geometry
    // keys are not updated; itemToJson reads geometry from the frame when saving.
    showGeometry(frame);
    // A move leaves the contents as they are; only a new size lays them out anew.
    if (frame->data(builtSizeRole).toSizeF() != frame->rect().size())
        showContent(frame, frameField(frame));
}

void BlankWindow::tableEdit()
{
    QGraphicsRectItem *frame = shownFrame;
    if (!frame)
        return;
    BlankField field = frameField(frame);
    if (field.type() != int(BlankItemType::Table))
        return;
    const QJsonObject &stored = field.object();
    // The dialog works on the three arrays read here; the record changes only after acceptance.
    TableLayoutDialog dialog(nullptr);
    dialog.setColumns(stored.value(QStringLiteral("columns_width")).toArray(),
                      stored.value(QStringLiteral("columns_align")).toArray(),
                      stored.value(QStringLiteral("columns_align_vertical")).toArray());
    // Only "ОК" changes the arrays; after "Отмена" the record stays as it was.
    if (dialog.exec() != QDialog::Accepted)
        return;
    field.set(QStringLiteral("columns_width"), dialog.columnWidths());
    field.set(QStringLiteral("columns_align"), dialog.columnAligns());
    field.set(QStringLiteral("columns_align_vertical"), dialog.columnVAligns());
    storeField(frame, field);
    showContent(frame, field);
}

// Saving

bool BlankWindow::itemToJson(QGraphicsItem *item, QJsonValue &out) const
{
    // Children such as pictures, symbols and type labels are not fields.
    if (item->parentItem())
        return false;
    // Written back exactly as read, position included, since these frames cannot move.
    if (item->data(keptAsStoredRole).toBool()) {
        out = frameField(item).object();
        return true;
    }
    auto *frame = qgraphicsitem_cast<QGraphicsRectItem *>(item);
    // A rectangle without content, such as the white sheet, is not a field.
    if (!frame || frame->childItems().isEmpty())
        return false;
    BlankField field = frameField(frame);
    // The rect starts at the frame's origin, so this is pos() in scene terms: the saved geometry
    // is where the frame is, even when the record's own keys lag behind a drag.
    field.setGeometry(QRectF(frame->mapToScene(frame->rect().topLeft()), frame->rect().size()));
    out = field.object();
    return true;
}

BlankLayout BlankWindow::sceneLayout() const
{
    BlankLayout layout;
    // Topmost first, the order that loadBlank reverses when it rebuilds the scene.
    for (QGraphicsItem *item : scene->items(Qt::DescendingOrder)) {
        QJsonValue stored;
        if (itemToJson(item, stored))
            layout.fields.append(BlankField(stored.toObject()));
    }
    return layout;
}

bool BlankWindow::isChanged()
{
    if (!loaded)
        return false;
    // Text still in an open editor is applied first, so it counts as a change.
    commitTypedValue();
    return sceneLayout().toColumn() != savedColumn;
}

bool BlankWindow::saveContent()
{
    // A blank that failed to load is never written.
    if (!loaded)
        return false;
    const BlankLayout layout = sceneLayout();

    bool found = false;
    QSqlError error;
    // A false found means the update ran but matched no blank, which is told apart from a failed
    // query.
    if (!BlankStore().writeContent(blankId, layout.toColumn(), &found, &error)) {
        QMessageBox::about(this, QStringLiteral("Ошибка"), QStringLiteral("Ошибка сохранения бланка: SQL Error"));
        qCDebug(velorixLog) << error;
        return false;
    }
    if (!found) {
        QMessageBox::about(this, QStringLiteral("Ошибка"),
                           QStringLiteral("Ошибка сохранения бланка: бланк не найден в базе данных"));
        qCDebug(velorixLog) << "Unable to save the layout: no blank with ID" << blankId;
        return false;
    }
    // The saved state becomes the new mark, so closing after a save asks nothing.
    savedColumn = layout.toColumn();
    return true;
}

void BlankWindow::on_buttonAccept_clicked()
{
    // A failed save keeps the window and its edits open.
    if (saveContent())
        close();
}

void BlankWindow::on_buttonReject_clicked()
{
    // Goes through closeEvent, which asks before dropping changes.
    close();
}

void BlankWindow::closeEvent(QCloseEvent *event)
{
    // "Отмена" and the title bar: changes are dropped only when the user says so.
    if (isChanged() && !askDiscardChanges(this)) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}
