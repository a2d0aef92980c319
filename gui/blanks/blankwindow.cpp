/*
 * Edits a blank's layout on a sheet drawn in a QGraphicsScene and saves it back to the store. Each
 * layout item is a frame that holds its BlankField as text in its Qt::UserRole data. The frame's
 * children draw its contents, built from that record and the frame's current size. Selecting a
 * frame shows its record in the property panel; the panel's fieldChanged goes to applyField, which
 * stores the record and lays the contents out again, and a finished drag refreshes the panel's
 * geometry. Saving collects every top-level frame into a BlankLayout and compares its column with
 * the one taken right after loading.
 */
#include "gui/blanks/blankwindow.h"
#include "ui_blankwindow.h"

#include "gui/widgets/dialoghelpers.h"
#include "core/base/globals.h"
#include "core/base/orgdata.h"
#include "gui/blanks/backgroundnotice.h"
#include "gui/blanks/blankitempicture.h"
#include "core/blanks/blankrecord.h"
#include "core/blanks/blankstore.h"
#include "core/blanks/qrencoder.h"
#include "gui/blanks/resizablerectitem.h"
#include "core/blanks/scaledpicture.h"
#include "gui/blanks/velorixview.h"
#include "core/documents/docstags.h"
#include "core/documents/fieldtypes.h"
#include "core/documents/formfields.h"
#include "core/documents/formstore.h"
#include "core/base/logging.h"

#include <QAction>
#include <QCloseEvent>
#include <QDebug>
#include <QGraphicsPixmapItem>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QHeaderView>
#include <QMessageBox>
#include <QRandomGenerator>
#include <QTableWidget>
#include <QSqlError>
#include <QToolBar>
#include <QTreeWidgetItem>

namespace {

// Marks the frames of stored items whose type the editor does not know; they
// are shown as empty frames and written back as they were read.
constexpr int keptAsStoredRole = Qt::UserRole + 1;

// The frame size a frame's contents were laid out for.
constexpr int builtSizeRole = Qt::UserRole + 2;

// "#LNAME #FNAME #MNAME"
QString fullNameTags()
{
    return docsTag(DocsColumn::LName).tag + QLatin1Char(' ') + docsTag(DocsColumn::FName).tag + QLatin1Char(' ')
        + docsTag(DocsColumn::MName).tag;
}

// Groups carry no data, so a double-click on a group heading is ignored by treeItemDblClick.
QTreeWidgetItem *addTreeGroup(QTreeWidget *tree, const QString &label)
{
    auto *group = new QTreeWidgetItem(tree, {label});
    group->setExpanded(false);
    return group;
}

void addTreeChild(QTreeWidgetItem *group, const QString &label, const QString &data)
{
    auto *child = new QTreeWidgetItem(group, {label});
    // Column 1's Qt::UserRole is what treeItemDblClick reads. For a form field it is "tag,type",
    // so the item kind can be chosen; for other entries it is the bare tag.
    child->setData(1, Qt::UserRole, data);
}

} // namespace

// The limits member is passed by pointer to the panel and to every resizable frame, so it must
// live as long as the window.
BlankWindow::BlankWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::BlankWindow)
    , limits(15.0, QSizeF(30, 30))
{
    ui->setupUi(this);
    applyDialogStyle(this);
    // Kept beside the status bar's passing messages, which only cover it.
    backgroundNotice = new BackgroundNotice(this);
    // Stretch factor 1 gives the notice the bar's free width.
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

    // The scene gets no parent; the destructor detaches and deletes it itself.
    view = new VelorixView(this);
    ui->blankViewLayout->addWidget(view);
    scene = new QGraphicsScene;
    view->setScene(scene);

    // The panel keeps this pointer, so reassigning builder in loadBlank reaches the panel without
    // another call.
    ui->propertiesWidget->setItemBuilder(&builder);
    ui->propertiesWidget->setSizeLimits(&limits);

    // Selection shows a record, the end of a drag refreshes geometry, and a panel edit is written
    // to the shown frame.
    connect(ui->blankTree, &QTreeWidget::itemDoubleClicked, this, &BlankWindow::treeItemDblClick);
    connect(scene, &QGraphicsScene::selectionChanged, this, &BlankWindow::sceneSelectionChanged);
    connect(view, &VelorixView::endDrag, this, &BlankWindow::invalidateCurrentItem);
    connect(ui->propertiesWidget, &BlankPropertyPanel::fieldChanged, this, &BlankWindow::applyField);
    // Nothing to accept until a blank is loaded.
    ui->buttonAccept->setEnabled(false);
}

BlankWindow::~BlankWindow()
{
    // The items go before the form: deleting a selected frame changes the
    // selection, and the slot of that signal fills the form's table.
    disconnect(scene, nullptr, this, nullptr);
    // Detached first, so the view never holds a pointer to the deleted scene.
    view->setScene(nullptr);
    delete scene;
    delete ui;
}

void BlankWindow::loadFailed(const QString &text)
{
    // With loaded false, isChanged and saveContent do nothing, so nothing is ever written over the
    // stored blank.
    loaded = false;
    // Edits could never be saved: offer none.
    ui->buttonAccept->setEnabled(false);
    // Found by the object name the constructor gives the toolbar.
    if (auto *toolBar = findChild<QToolBar *>(QStringLiteral("toolBarTop"))) {
        for (QAction *action : toolBar->actions())
            action->setEnabled(false);
    }
    ui->blankTree->setEnabled(false);
    QMessageBox::critical(this, QStringLiteral("Ошибка"), text);
}

void BlankWindow::loadBlank()
{
    BlankRecord blank;
    bool found = false;
    QSqlError error;
    // A false result is a failed query; found tells a missing row apart from that.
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
    // A custom size is taken as stored, already in its orientation; only standard formats are
    // swapped for landscape.
    if (blank.paperOrientation == int(PaperOrientation::Landscape) && blank.paperFormat != int(PaperFormat::CustomMM))
        std::swap(width, height);
    scene->setSceneRect(0, 0, width, height);
    // The white sheet is the first item, so every frame stacks above it. It has no children, so
    // itemToJson leaves it out of the layout.
    scene->addRect(0, 0, width, height, QPen(Qt::black, 1), QBrush(Qt::white, Qt::SolidPattern));

    // Decoded at the blank's size on the sheet, whatever the picture's own.
    QString backgroundError;
    const QPixmap picture = QPixmap::fromImage(readScaledPicture(
        blank.backgroundFile(), QSize(mmToPx(blank.sizeWidth), mmToPx(blank.sizeHeight)), true, &backgroundError));
    scene->addPixmap(picture)->setPos(0, 0);
    backgroundNotice->setError(backgroundError);

    // A non-positive stored size keeps the family's default point size, yet defaultPointSize still
    // passes the stored value on to new items.
    defaultFont = QFont(blank.font);
    if (blank.fontSize > 0)
        defaultFont.setPointSize(blank.fontSize);
    defaultPointSize = blank.fontSize;
    builder = BlankItemBuilder(blank.font, blank.fontSize);
    // Read before the layout's frames are built, because buildContent takes a table's columns from
    // tableColumns.
    readTypeFields(blank.formId);

    bool readable = false;
    const BlankLayout layout = blank.layout(&readable);
    // A layout that cannot be read ends loading before any frame exists, with the accept button
    // left disabled.
    if (!readable) {
        loadFailed(QStringLiteral("Макет бланка повреждён и не может быть показан. Чтобы сохранённый макет не "
                                  "был потерян, принять изменения нельзя."));
        return;
    }
    // Added in this order, so a later item stacks above an earlier one.
    for (const BlankField &field : layout.creationOrder())
        addItemFromJson(field);
    loaded = true;
    // What the scene writes back, unchanged: the mark of an unchanged layout.
    savedColumn = sceneLayout().toColumn();
    ui->buttonAccept->setEnabled(true);
    view->viewport()->update();
}

// On a failed query both lists stay empty: the tree lists no form fields and tables fall back to
// text contents.
void BlankWindow::readTypeFields(const QVariant &formId)
{
    tableColumns.clear();
    typePlaceholders.clear();
    FormFields fields;
    QSqlError error;
    if (!FormStore().fields(formId, &fields, nullptr, nullptr, &error)) {
        qCDebug(velorixLog) << "Unable to execute select items query";
        qCDebug(velorixLog) << error.text();
        return;
    }
    for (const FieldDef &def : fields.fields()) {
        // Split again by treeItemDblClick: "#TAG,5" gives the tag "#TAG" and type 5.
        typePlaceholders.append({def.name(), def.tag() + QLatin1Char(',') + QString::number(def.type())});
        // The field's content is read by buildContent as an array of column objects, keyed here by
        // the tag a frame's value names.
        if (fieldTypeInfo(def.type()).printsAsTable)
            tableColumns.insert(def.tag(), def.content());
    }
}

// Lists the form's fields from typePlaceholders, so they appear only once readTypeFields has
// filled them.
void BlankWindow::fillPlaceholderTree()
{
    QTreeWidget *tree = ui->blankTree;
    QTreeWidgetItem *organisation = addTreeGroup(tree, QStringLiteral("Организация"));
    for (const OrgTag &org : orgTags())
        addTreeChild(organisation, org.label, org.tag);
    QTreeWidgetItem *main = addTreeGroup(tree, QStringLiteral("Основные поля"));
    for (const DocsTag &docs : docsTags()) {
        if (!docs.paletteLabel.isEmpty())
            addTreeChild(main, docs.paletteLabel, docs.tag);
    }
    QTreeWidgetItem *additional = addTreeGroup(tree, QStringLiteral("Дополнительные поля"));
    for (const auto &placeholder : typePlaceholders)
        addTreeChild(additional, placeholder.first, placeholder.second);
}

QPointF BlankWindow::placement() const
{
    // bounded(50u) yields 0 to 49, so each offset is 10 to 59 pixels from the view's top-left. New
    // items land in sight without covering each other exactly.
    const int y = int(QRandomGenerator::global()->bounded(50u)) + 10;
    const int x = int(QRandomGenerator::global()->bounded(50u)) + 10;
    return view->mapToScene(QPoint(x, y));
}

void BlankWindow::addTextItem()
{
    // An empty size makes addNewItem measure the contents.
    addNewItem(QRectF(placement(), QSizeF()), docsTag(DocsColumn::LName).tag, int(BlankItemType::Text));
}

void BlankWindow::addTableItem()
{
    addNewItem(QRectF(placement(), QSizeF()), QStringLiteral("#TABLE"), int(BlankItemType::Table));
}

void BlankWindow::addQRItem()
{
    addNewItem(QRectF(placement(), QSizeF()), fullNameTags(), int(BlankItemType::Qr));
}

void BlankWindow::treeItemDblClick(QTreeWidgetItem *item)
{
    const QVariant data = item ? item->data(1, Qt::UserRole) : QVariant();
    if (data.isNull())
        return;
    const QStringList parts = data.toString().split(QLatin1Char(','));
    bool ok = false;
    // A type is used only if it parses; a bare tag with no comma becomes a text item holding the
    // whole data.
    const bool table = parts.size() >= 2 && fieldTypeInfo(parts.at(1).toInt(&ok)).printsAsTable && ok;
    addNewItem(QRectF(placement(), QSizeF()), parts.first(),
               table ? int(BlankItemType::Table) : int(BlankItemType::Text));
}

QSizeF BlankWindow::newItemSize(const BlankField &field) const
{
    // Temporary contents built only to measure the preferred size. For example, a preferred 120×18
    // becomes 200×50.
    QGraphicsWidget *content = BlankItemBuilder::textItem(field.value(), field, builder.itemFont(field));
    const QSizeF text = content->effectiveSizeHint(Qt::PreferredSize);
    delete content;
    return QSizeF(qMax(text.width(), 200.0), qMax(text.height(), 50.0));
}

QSizeF BlankWindow::newQrSize(const QString &value)
{
    // The symbol prints at one pixel per module: the frame holds all of it.
    QPixmap qr;
    // The frame is at least 98×98 even when the symbol is smaller.
    makeQrPixmap(value, qr);
    return QSizeF(qMax(98, qr.width()), qMax(98, qr.height()));
}

void BlankWindow::addNewItem(const QRectF &rect, const QString &value, int type)
{
    // Created without a size first, since measuring the text needs the record's style and font.
    BlankField field = BlankField::newItem(BlankItemType(type), QRectF(rect.topLeft(), QSizeF()), value,
                                           builder.blankFont(), defaultPointSize);
    QSizeF size = rect.size();
    // Callers pass QSizeF(), which is −1×−1, so text and tables are always measured and QR frames
    // always fit the symbol.
    if (type == int(BlankItemType::Qr))
        size = newQrSize(value);
    else if (size.width() <= 1 && size.height() <= 1)
        size = newItemSize(field);
    field.setGeometry(QRectF(rect.topLeft(), size));

    // The record is stored before selection, so the selection change that follows shows it in the
    // panel.
    QGraphicsRectItem *frame = addFrame(field.geometry(), field);
    showContent(frame, field);
    scene->clearSelection();
    frame->setSelected(true);
    view->setFocus();
}

QGraphicsRectItem *BlankWindow::addFrame(const QRectF &rect, const BlankField &field)
{
    // The rect starts at the frame's origin, so pos is the top-left and rect().size() the size, as
    // frameGeometry reads them.
    auto *frame = new ResizableRectItem(QRectF(0, 0, rect.width(), rect.height()), &limits);
    storeField(frame, field);
    frame->setPos(rect.topLeft());
    frame->setFlags(QGraphicsItem::ItemIsSelectable | QGraphicsItem::ItemIsFocusable | QGraphicsItem::ItemIsMovable);
    scene->addItem(frame);
    return frame;
}

void BlankWindow::addItemFromJson(const BlankField &field)
{
    // currentFrame refuses frames with keptAsStoredRole, so the panel never shows or edits these.
    if (!field.hasKnownType()) {
        // Written back as stored unless deleted: a frame that can be selected
        // and deleted like any other, but neither moved nor edited.
        auto *frame = scene->addRect(QRectF(0, 0, field.width(), field.height()), QPen(Qt::gray, 1, Qt::DashLine));
        frame->setPos(field.posX(), field.posY());
        frame->setFlags(QGraphicsItem::ItemIsSelectable | QGraphicsItem::ItemIsFocusable
                        | QGraphicsItem::ItemClipsChildrenToShape);
        storeField(frame, field);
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
    // A table is drawn only when the value equals a form field's tag that has columns. A new
    // "#TABLE" item with no such field shows as text.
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
        QString notice;
        content = BlankItemBuilder::textItem(field.value(), field, font, &notice);
        // Kept until the next passing message: the frame itself shows the cut text.
        if (!notice.isEmpty())
            ui->statusBar->showMessage(notice);
    }
    // Fills the frame from its top-left in the frame's own coordinates.
    content->setGeometry(QRectF(QPointF(0, 0), field.geometry().size()));
    return content;
}

void BlankWindow::showContent(QGraphicsRectItem *frame, const BlankField &stored)
{
    // The size recorded here lets invalidateCurrentItem skip rebuilding after a pure move.
    frame->setData(builtSizeRole, frame->rect().size());
    // Old contents are deleted first, so each frame keeps one child.
    qDeleteAll(frame->childItems());
    // The QR symbol keeps its own pixel size, whatever the frame's size.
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
    // The record's geometry is replaced by the frame's, so contents follow a resize the record
    // does not yet hold.
    field.setGeometry(QRectF(frame->pos(), area.size()));
    new BlankItemPicture(buildContent(field), area, frame);
}

QGraphicsRectItem *BlankWindow::currentFrame() const
{
    const QList<QGraphicsItem *> selection = scene->selectedItems();
    if (selection.isEmpty())
        return nullptr;
    auto *frame = qgraphicsitem_cast<QGraphicsRectItem *>(selection.first());
    // Only the first selected item counts. The sheet rectangle has no children, and frames kept as
    // stored are refused.
    if (!frame || frame->childItems().isEmpty() || frame->data(keptAsStoredRole).toBool())
        return nullptr;
    return frame;
}

BlankField BlankWindow::frameField(const QGraphicsItem *frame)
{
    // The record lives as text in the item's data, so every read parses a fresh copy.
    return BlankField::fromText(frame->data(Qt::UserRole));
}

void BlankWindow::storeField(QGraphicsItem *frame, const BlankField &field)
{
    frame->setData(Qt::UserRole, field.toText());
}

QRectF BlankWindow::frameGeometry(const QGraphicsRectItem *frame)
{
    return QRectF(frame->pos(), frame->rect().size());
}

// The property table

void BlankWindow::sceneSelectionChanged()
{
    // What is still being typed belongs to the frame the table shows, however
    // the selection changed (a toolbar button takes no focus from the editor).
    ui->propertiesWidget->commitTypedValue();
    // Updated only after the commit, so a committed edit's applyField still reaches the frame that
    // was shown.
    shownFrame = currentFrame();
    if (shownFrame)
        ui->propertiesWidget->showField(frameField(shownFrame), frameGeometry(shownFrame));
    else
        ui->propertiesWidget->clearField();
}

// A change for no shown frame is dropped.
void BlankWindow::applyField(const BlankField &field, const QRectF &geometry)
{
    QGraphicsRectItem *frame = shownFrame;
    if (!frame)
        return;
    storeField(frame, field);
    // Moved or resized only when the geometry differs; the contents are always built anew, since
    // style edits keep the geometry.
    if (frameGeometry(frame) != geometry) {
        frame->setPos(geometry.topLeft());
        frame->setRect(QRectF(QPointF(0, 0), geometry.size()));
    }
    showContent(frame, field);
}

void BlankWindow::invalidateCurrentItem()
{
    // Called when a drag ends: the panel shows the new geometry.
    QGraphicsRectItem *frame = shownFrame;
    if (!frame)
        return;
    ui->propertiesWidget->showGeometry(frameGeometry(frame));
    // A move leaves the contents as they are; only a new size lays them out anew.
    if (frame->data(builtSizeRole).toSizeF() != frame->rect().size())
        showContent(frame, frameField(frame));
}

// Saving

bool BlankWindow::itemToJson(QGraphicsItem *item, QJsonValue &out) const
{
    // Only top-level items are frames; contents, labels and QR pixmaps are children.
    if (item->parentItem())
        return false;
    if (item->data(keptAsStoredRole).toBool()) {
        // Written back with the geometry read from the store, since these frames cannot move.
        out = frameField(item).object();
        return true;
    }
    auto *frame = qgraphicsitem_cast<QGraphicsRectItem *>(item);
    if (!frame || frame->childItems().isEmpty())
        return false;
    BlankField field = frameField(frame);
    // Frames are top-level, so this scene point is the frame's pos.
    field.setGeometry(QRectF(frame->mapToScene(frame->rect().topLeft()), frame->rect().size()));
    out = field.object();
    return true;
}

BlankLayout BlankWindow::sceneLayout() const
{
    BlankLayout layout;
    // Topmost items come first.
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
    // An edit still open in the panel counts as a change.
    ui->propertiesWidget->commitTypedValue();
    return sceneLayout().toColumn() != savedColumn;
}

// savedColumn changes only on success, so after a save the close that follows finds nothing to ask
// about.
bool BlankWindow::saveContent()
{
    if (!loaded)
        return false;
    const BlankLayout layout = sceneLayout();

    bool found = false;
    QSqlError error;
    if (!BlankStore().writeContent(blankId, layout.toColumn(), &found, &error)) {
        // A failed query and a missing row both leave the window open with its edits.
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
    close();
}

// Both buttons and the title bar end here; after a successful save isChanged is false and no
// question is asked.
void BlankWindow::closeEvent(QCloseEvent *event)
{
    // "Отмена" and the title bar: changes are dropped only when the user says so.
    if (isChanged() && !askDiscardChanges(this)) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}
