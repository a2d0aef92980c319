/*
 * Builds a preview scene of a document filled into one of its type's blanks, and prints it. exec
 * lists the blanks in the combo box and loads the current one; each combo change reloads the same
 * scene through loadBlankScene, which reads the document and blank rows, adds the background
 * picture and one item per layout field. Table fields can be split over several items by row_from:
 * countFirstTableRows measures, before any item exists, how many rows the first table of each tag
 * fits. Printing shifts the scene by the print offsets, records each item into a QPicture and
 * replays them on the page.
 */
#include "gui/blanks/prinpreviewdialog.h"
#include "ui_prinpreviewdialog.h"

#include "gui/widgets/dialoghelpers.h"
#include "core/base/globals.h"
#include "core/documents/placeholders.h"
#include "gui/blanks/backgroundnotice.h"
#include "gui/blanks/blankitembuilder.h"
#include "core/blanks/blankrecord.h"
#include "core/blanks/blankstore.h"
#include "core/blanks/scaledpicture.h"
#include "gui/blanks/tablecelldelegate.h"
#include "core/documents/doccontent.h"
#include "core/documents/fieldtypes.h"
#include "core/documents/docstore.h"
#include "core/base/logging.h"

#include <QApplication>
#include <QDebug>
#include <QGraphicsPixmapItem>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QHeaderView>
#include <QMessageBox>
#include <QPainter>
#include <QPicture>
#include <QPrintDialog>
#include <QPrinter>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QSqlRecord>
#include <QStyleOptionGraphicsItem>
#include <QTableWidget>

namespace {

// Tables with this tag never raise the overflow hint, whether rows are left over or a row does not
// fit.
const QString spoScoreTag = QStringLiteral("#SPO_SCORE");

// Shown at most once per loaded blank, when a table cannot show all of its rows; each
// loadBlankScene arms it again.
const QString overflowHintText = QStringLiteral(
    "<html><body><span style='font-size: 10pt;'>В таблице(-ах) не хватило места для всех записей.</span>"
    "<span style='font-size: 9pt;'><p>Если у вас уже установлен размер шрифта 6, то вам следует использовать "
    "дополнительный бланк приложения <strong>\"Приложение СПО 6, 7 стр.\"</strong>. Пожалуйста, поменяйте "
    "шрифт в этом бланке, чтобы он соответствовал шрифту в бланке <strong>\"Приложение СПО 2, 3 стр.\"</strong>."
    "</p><p>Если у вас ещё не установлен шрифт размером 6, пожалуйста, уменьшите размер шрифта перед печатью."
    "</p><p>Допустимый минимальный размер шрифта равен 6.</p><p>Если вам необходима дополнительная помощь или "
    "возникли вопросы, пожалуйста, обратитесь к инструкции.</span></p></body></html>");

// Pixels of the blank scene per millimetre of paper, as mmToPx counts them.
constexpr qreal scenePxPerMm = 3.7795;

// The finest a background picture is printed at: enough for a proof print on
// plain paper (the form itself is printed already), 35 MB for an A4 page and
// a quarter of the work of 600 dpi.
constexpr qreal maxBackgroundDpi = 300;


// The visible items of the scene, bottom to top, each recorded into a picture
// of its own, in scene coordinates from the scene rectangle's corner. Widgets embedded in the scene would be
// rasterised when painted on a printer directly; recorded into a picture they
// print as vector text and lines.
QVector<QPicture> recordPage(QGraphicsScene *scene)
{
    QVector<QPicture> pictures;
    const QRectF sceneRect = scene->sceneRect();
    for (QGraphicsItem *item : scene->items(Qt::AscendingOrder)) {
        // Hidden and fully transparent items would only record empty pictures.
        if (!item->isVisible() || qFuzzyIsNull(item->effectiveOpacity()))
            continue;
        auto *proxy = item->isWidget() ? qobject_cast<QGraphicsProxyWidget *>(item->toGraphicsObject()) : nullptr;
        if (proxy && !proxy->widget())
            continue; // a container: its proxies draw its contents
        const QRectF bounds = item->boundingRect();
        // Items whose bounding rectangle, mapped to the scene, lies wholly outside the blank are
        // left out.
        if (!item->sceneTransform().mapRect(bounds).intersects(sceneRect))
            continue;
        QStyleOptionGraphicsItem option;
        // The whole item counts as exposed, so paint draws all of it rather than only a part a
        // view last repainted.
        option.rect = bounds.toAlignedRect();
        option.exposedRect = bounds;
        QPicture picture;
        QPainter recorder(&picture);
        // JPEG would blur the one-pixel modules of a QR Code.
        recorder.setRenderHint(QPainter::LosslessImageRendering);
        // Nothing prints beyond the blank, as the preview shows it.
        recorder.setClipRect(QRectF(QPointF(0, 0), sceneRect.size()));
        // The item's scene transform, moved so the scene rectangle's corner is the picture's
        // origin; the clip set before it is in those same picture coordinates.
        recorder.setTransform(item->sceneTransform() * QTransform::fromTranslate(-sceneRect.x(), -sceneRect.y()));
        recorder.setOpacity(item->effectiveOpacity());
        // paint gets no widget, since the picture is recorded outside any view.
        item->paint(&recorder, &option, nullptr);
        recorder.end();
        pictures << picture;
    }
    return pictures;
}

} // namespace

PrinPreviewDialog::PrinPreviewDialog(const QVariant &docId, QWidget *parent)
    : QDialog(parent)
    , form(new Ui::PrinPreviewDialog)
    , documentId(docId)
{
    form->setupUi(this);
    applyDialogStyle(this, Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    backgroundNotice = new BackgroundNotice(this);
    // Each notice is inserted just before the document view, so the order is background notice,
    // text notice, then the view.
    form->verticalLayout->insertWidget(form->verticalLayout->indexOf(form->documentView), backgroundNotice);
    textNotice = new BackgroundNotice(this);
    textNotice->setObjectName(QStringLiteral("textNotice"));
    form->verticalLayout->insertWidget(form->verticalLayout->indexOf(form->documentView), textNotice);
}

PrinPreviewDialog::~PrinPreviewDialog()
{
    // The view is detached before the scene it shows is deleted.
    if (scene) {
        form->documentView->setScene(nullptr);
        delete scene;
    }
    delete form;
}

int PrinPreviewDialog::exec()
{
    // An empty list covers both a document whose type cannot be read and a type with no blanks; in
    // either case the dialog is never shown.
    const QList<BlankEntry> blanks = blanksForDocument(documentId);
    if (blanks.isEmpty()) {
        QMessageBox::about(this, QStringLiteral("Ошибка"), QStringLiteral("Для документа нет доступных бланков"));
        return 0;
    }
    {
        // Clearing is blocked so it does not reload from an empty selection. The additions below
        // do emit, but on the first exec the scene is still null and the slot does nothing; on a
        // later exec they reload the existing scene before the load below.
        const QSignalBlocker blocker(form->comboBoxBlank);
        form->comboBoxBlank->clear();
    }
    for (const BlankEntry &blank : blanks)
        form->comboBoxBlank->addItem(blank.name, blank.id);
    if (!scene) {
        scene = new QGraphicsScene;
        form->documentView->setScene(scene);
        form->documentView->setAlignment(Qt::AlignCenter);
    }
    setModal(true);
    // The dialog is shown before the scene loads, so message boxes raised while loading, such as
    // the damaged-layout error or the overflow hint, come up over it.
    show();
    loadBlankScene(scene, documentId, form->comboBoxBlank->currentData());
    return QDialog::exec();
}

void PrinPreviewDialog::on_comboBoxBlank_currentIndexChanged(int)
{
    if (scene)
        loadBlankScene(scene, documentId, form->comboBoxBlank->currentData());
}

void PrinPreviewDialog::on_buttonReject_clicked()
{
    reject();
}

QList<BlankEntry> PrinPreviewDialog::blanksForDocument(const QVariant &docId)
{
    QVariant type;
    bool found = false;
    // A failed read and a missing document both give an empty list.
    if (!DocStore().docType(docId, &type, &found) || !found)
        return {};
    return blanksForForm(type);
}

QList<BlankEntry> PrinPreviewDialog::blanksForForm(const QVariant &formId)
{
    QList<BlankEntry> blanks;
    if (!BlankStore().listForForm(formId, &blanks))
        return {};
    return blanks;
}

bool PrinPreviewDialog::loadBlankScene(QGraphicsScene *target, const QVariant &docId, const QVariant &blankId)
{
    // Clearing deletes every item, the background among them, so the pointer is dropped at once.
    target->clear();
    background = nullptr;
    textNotice->setError(QString());

    QSqlRecord document;
    bool found = false;
    if (!DocStore().document(docId, &document, &found) || !found)
        return false;

    BlankRecord blank;
    found = false;
    if (!BlankStore().read(blankId, &blank, &found) || !found)
        return false;

    // The size stays in millimetres for setUpPage, while the scene rectangle takes it in pixels.
    blankSize = QSizeF(blank.sizeWidth, blank.sizeHeight);
    const int width = mmToPx(blank.sizeWidth);
    const int height = mmToPx(blank.sizeHeight);
    target->setSceneRect(0, 0, width, height);
    printOffsetX = blank.offsetX;
    printOffsetY = blank.offsetY;
    // Drops any zoom left on the view from the blank shown before.
    form->documentView->resetTransform();

    backgroundFile = blank.backgroundFile();
    QString backgroundError;
    if (!backgroundFile.isEmpty()) {
        // Decoded at the scene's size, whatever the picture's own.
        const QImage picture = readScaledPicture(backgroundFile, QSize(width, height), true, &backgroundError);
        // When decoding fails the scene gets no background item and backgroundError, shown by the
        // notice below, says why.
        if (!picture.isNull()) {
            background = target->addPixmap(QPixmap::fromImage(picture));
            background->setPos(0, 0);
        }
    }
    backgroundNotice->setError(backgroundError);

    // Only the family is taken; size and weight are left at their defaults.
    defaultFont = QFont(blank.font, -1, -1, false);
    builder = BlankItemBuilder(blank.font, blank.fontSize);
    paperFormat = blank.paperFormat;
    paperOrientation = blank.paperOrientation;
    bool readable = false;
    const BlankLayout layout = blank.layout(&readable);

    documentColumns = makeDocColumns(document);
    documentContent = DocContent::fromStored(document.value(DocStore::column(DocsColumn::Content))).json();

    // Printing the blank without its items would waste a form.
    form->buttonPrint->setEnabled(readable);
    // A damaged layout leaves the scene with the background only and the print button disabled.
    if (!readable) {
        QMessageBox::critical(this, QStringLiteral("Ошибка"),
                              QStringLiteral("Макет бланка повреждён и не может быть напечатан."));
        return false;
    }

    overflowHintArmed = true;
    // Must run before any item is created, since continuation tables read firstTableRows.
    countFirstTableRows(layout.fields);
    textNotices.clear();
    for (const BlankField &field : layout.creationOrder())
        createBlankFieldItem(target, field);
    // The notices of all cut texts show together, one per line; an empty list hides nothing new,
    // as the notice was cleared above.
    textNotice->setError(textNotices.join(QLatin1Char('\n')));
    return true;
}

QFont PrinPreviewDialog::itemFont(const BlankField &field) const
{
    return builder.itemFont(field);
}

// Only tags present in the document content count. The entry is filled even when its type does not
// print as a table, so callers go by the return value.
bool PrinPreviewDialog::tableEntry(const QString &tag, ContentEntry *entry) const
{
    if (!documentContent.contains(tag))
        return false;
    *entry = DocContent(documentContent).entry(tag);
    return fieldTypeInfo(entry->type()).printsAsTable;
}

void PrinPreviewDialog::countFirstTableRows(const QVector<BlankField> &fields)
{
    firstTableRows.clear();
    for (const BlankField &field : fields) {
        const QString tag = field.value();
        ContentEntry entry;
        // Skipped: QR items, continuations (row_from above 1), a tag already counted so only its
        // first such field in layout order counts, tags that are not tables, and tables without
        // columns.
        if (field.type() == int(BlankItemType::Qr) || field.rowFrom(1) > 1 || firstTableRows.contains(tag)
            || !tableEntry(tag, &entry) || entry.columns().isEmpty())
            continue;
        const QFont font = itemFont(field);
        // A throwaway table item of the field's size gives the available height and the row
        // metrics; its container is deleted once the count is taken.
        const BlankItemBuilder::TableItem probe = BlankItemBuilder::tableItem(entry.columns().size(), field, font);
        firstTableRows.insert(tag, countFittingRows(entry.table().json(), entry.columns(), font,
                                                    probe.availableHeight, probe.table));
        delete probe.container;
    }
}

bool PrinPreviewDialog::createBlankFieldItem(QGraphicsScene *target, const BlankField &field)
{
    const QString value = field.value();
    const QFont font = itemFont(field);

    if (field.type() == int(BlankItemType::Qr)) {
        QGraphicsPixmapItem *qr =
            BlankItemBuilder::qrItem(fillPlaceholders(value, documentColumns, documentContent, true));
        // A QR item takes only its position from the field; its size is the symbol's.
        qr->setPos(field.posX(), field.posY());
        target->addItem(qr);
        return true;
    }

    QGraphicsProxyWidget *container = nullptr;
    ContentEntry entry;
    // A value naming a document table becomes a table item; any other value is text with its
    // placeholders filled in, HTML-escaped.
    if (tableEntry(value, &entry)) {
        container = createBlankFieldTableItem(entry, field, font);
    } else {
        const QString text = fillPlaceholders(value, documentColumns, documentContent, false,
                                              PlaceholderValues::HtmlEscaped);
        container = createBlankFieldTextItem(text, field, font);
    }
    // Text and table items both take the field's whole geometry.
    container->setGeometry(field.geometry());
    target->addItem(container);
    return true;
}

QGraphicsProxyWidget *PrinPreviewDialog::createBlankFieldTableItem(const ContentEntry &entry,
                                                                   const BlankField &field, const QFont &font)
{
    const TableValue value = entry.table();
    const QJsonArray rows = value.json();
    const QJsonArray columns = entry.columns();
    const int columnCount = columns.size();
    const BlankItemBuilder::TableItem item = BlankItemBuilder::tableItem(columnCount, field, font);
    QTableWidget *table = item.table;
    // Without columns the empty container is returned as it is, without finishTable.
    if (columnCount == 0) {
        qCDebug(velorixLog) << "createBlankFieldTableItem error: Table is empty";
        return item.container;
    }
    const QString tag = field.value();
    const int available = item.availableHeight;

    const int rowFrom = field.rowFrom(1);
    // A continuation goes on after the rows that the first table of the
    // same field shows on this blank; without one on this blank, it assumes
    // that table is as large as itself.
    const int fit = rowFrom >= 2 && firstTableRows.contains(tag)
        ? firstTableRows.value(tag)
        : countFittingRows(rows, columns, font, available, table);
    // For example, with 30 rows of which 12 fit: row_from 1 shows rows 0 to 11, and row_from 2 or
    // more shows rows 12 to 29, 18 rows, cut again below if they do not fit its own height.
    const int first = rowFrom <= 1 ? 0 : fit;
    const int end = rowFrom <= 1 ? fit : value.rowCount();
    // qMax keeps the row count at zero should first lie past end.
    table->setRowCount(qMax(0, end - first));

    // Every row is at least as high as the table shows it.
    const int rowFloor = table->verticalHeader()->defaultSectionSize();
    int used = 0;
    bool overflow = false;
    int source = first;
    // A row is filled cell by cell, as tall as its tallest cell so far; the first cell that would
    // take the used height past the available height ends the whole table, leaving that row's
    // earlier cells set.
    for (int displayRow = 0; source < end; ++source, ++displayRow) {
        const QStringList cells = value.row(source);
        int rowMax = rowFloor;
        for (int i = 0; i < columnCount; ++i) {
            const QString text = cells.value(i);
            const int cellHeight = TableCellDelegate::cellTextHeight(table, i, font, text);
            rowMax = qMax(rowMax, cellHeight);
            if (rowMax + used > available) {
                if (tag != spoScoreTag)
                    overflow = true;
                break;
            }
            BlankItemBuilder::setCell(table, displayRow, i, text, field, font);
        }
        if (overflow)
            break;
        used += rowMax;
    }

    // The hint comes when rows remain after the loop for a tag other than #SPO_SCORE, or a row did
    // not fit. For a first table that fits fewer than all its rows this holds, since end is fit.
    if (((source < value.rowCount() && tag != spoScoreTag) || overflow) && overflowHintArmed) {
        overflowHintArmed = false;
        QMessageBox::about(this, QStringLiteral("Подсказка"), overflowHintText);
    }

    // Finished only after every shown row has its cells set.
    BlankItemBuilder::finishTable(item, field);
    return item.container;
}

// Counts rows from the top, each as tall as its tallest cell and never below the table's default
// row height, until one would pass availableHeight. With a 20-pixel default and 70 pixels free,
// rows of 20, 30 and 25 pixels fit two: 20 + 30 is 50, and 25 more is 75. A row with fewer cells
// than columns measures the missing ones as empty text.
int PrinPreviewDialog::countFittingRows(const QJsonArray &rows, const QJsonArray &columns, const QFont &font,
                                        int availableHeight, QTableWidget *table)
{
    const int rowFloor = table->verticalHeader()->defaultSectionSize();
    int count = 0;
    int used = 0;
    for (const QJsonValue &row : rows) {
        const QJsonArray cells = row.toArray();
        int rowMax = rowFloor;
        for (int i = 0; i < columns.size(); ++i) {
            rowMax = qMax(rowMax, TableCellDelegate::cellTextHeight(table, i, font, cells.at(i).toString()));
            if (rowMax + used > availableHeight)
                return count;
        }
        used += rowMax;
        ++count;
    }
    return count;
}

QGraphicsProxyWidget *PrinPreviewDialog::createBlankFieldTextItem(const QString &text, const BlankField &field,
                                                                  const QFont &font)
{
    QString notice;
    QGraphicsProxyWidget *item = BlankItemBuilder::textItem(text, field, font, &notice);
    // Notices are gathered for the whole blank and shown by loadBlankScene once every item is
    // made.
    if (!notice.isEmpty())
        textNotices << notice;
    return item;
}

bool PrinPreviewDialog::setUpPage(QPrinter *printer, int format, int orientation, const QSizeF &blankSizeMm)
{
    // Any orientation other than landscape prints portrait.
    const QPageLayout::Orientation paperOrientation =
        orientation == int(PaperOrientation::Landscape) ? QPageLayout::Landscape : QPageLayout::Portrait;
    bool known = true;
    switch (format) {
    case int(PaperFormat::A3):
        printer->setPageOrientation(paperOrientation);
        printer->setPageSize(QPageSize(QPageSize::A3));
        break;
    case int(PaperFormat::A4):
        printer->setPageOrientation(paperOrientation);
        printer->setPageSize(QPageSize(QPageSize::A4));
        break;
    case int(PaperFormat::A5):
        printer->setPageOrientation(paperOrientation);
        printer->setPageSize(QPageSize(QPageSize::A5));
        break;
    case int(PaperFormat::CustomMM): {
        // The page is the blank itself: its width across, its height down.
        const qreal width = blankSizeMm.width();
        const qreal height = blankSizeMm.height();
        printer->setPageOrientation(width > height ? QPageLayout::Landscape : QPageLayout::Portrait);
        // The size is given short side first with the orientation chosen from the blank: a 210 by
        // 99 mm blank gives a 99 by 210 mm page turned landscape, 210 mm across. ExactMatch keeps
        // that size instead of snapping it to a near standard one.
        const QPageSize size(QSizeF(qMin(width, height), qMax(width, height)), QPageSize::Millimeter, QString(),
                             QPageSize::ExactMatch);
        // An invalid or refused size is only logged; known stays true and the printer keeps its
        // previous page size.
        if (!size.isValid() || !printer->setPageSize(size))
            qCDebug(velorixLog) << "PrinPreviewDialog Error: Invalid custom page size" << blankSizeMm;
        break;
    }
    default:
        printer->setPageOrientation(paperOrientation);
        qCDebug(velorixLog) << "PrinPreviewDialog Error: Unknown page format";
        known = false;
        break;
    }
    // No margins and full-page mode put the scene's origin at the paper's corner, so the print
    // offsets alone place the layout.
    printer->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    printer->setFullPage(true);
    return known;
}

void PrinPreviewDialog::on_buttonPrint_clicked()
{
    // The button stays disabled while the print dialog and the printing run; the printer and
    // dialog are gone before it is enabled again.
    form->buttonPrint->setEnabled(false);
    {
        QPrinter printer(QPrinter::HighResolution);
        QPrintDialog dialog(&printer, this);
        if (dialog.exec() == QDialog::Accepted)
            printDocument(&printer);
    }
    form->buttonPrint->setEnabled(true);
}

bool PrinPreviewDialog::printDocument(QPrinter *printer)
{
    if (!scene)
        return false;
    // A page with its background takes seconds: the window shows it is busy.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Restores the cursor on every return below, unless dismissed.
    auto busy = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    setUpPage(printer, paperFormat, paperOrientation, blankSize);

    // The page is recorded with the layout shifted by the print offsets and
    // the background hidden unless asked for; the preview itself is restored.
    const QPointF shift(mmToPx(printOffsetX), mmToPx(printOffsetY));
    // Decided before anything changes: a background exists, shows in the preview, and "Печатать
    // фон" is unchecked.
    const bool hideBackground = background && background->isVisible() && !form->checkPrintBG->isChecked();
    QList<QGraphicsItem *> topLevel;
    // Only top-level items are moved; their children follow them.
    for (QGraphicsItem *item : scene->items(Qt::DescendingOrder)) {
        if (!item->parentItem()) {
            // Subtracting the offsets moves the items up and to the left on the page.
            item->setPos(item->pos() - shift);
            topLevel << item;
        }
    }
    if (hideBackground)
        background->hide();
    // A printed background is decoded anew at the printer's resolution (at
    // most maxBackgroundDpi), never above the picture's own size.
    QPixmap shownBackground;
    if (background && background->isVisible() && !backgroundFile.isEmpty()) {
        const qreal dpi = qMin<qreal>(printer->resolution(), maxBackgroundDpi);
        // 25.4 × 3.7795 is 96 scene pixels per inch. A 210 by 297 mm blank is about 794 by 1123
        // pixels, 8.27 by 11.69 inches; at 300 dpi the picture is decoded at about 2480 by 3508.
        const QSizeF inches = scene->sceneRect().size() / (25.4 * scenePxPerMm);
        const QImage sharp = readScaledPicture(backgroundFile, (inches * dpi).toSize(), false);
        // The sharper picture is used only when wider than the preview's pixmap; the scale keeps
        // it covering the same scene area.
        if (!sharp.isNull() && sharp.width() > background->pixmap().width()) {
            shownBackground = background->pixmap();
            background->setPixmap(QPixmap::fromImage(sharp));
            background->setScale(qreal(shownBackground.width()) / sharp.width());
        }
    }

    // Recorded while the shift and the background changes are in place; every change is undone
    // below before anything is painted.
    const QVector<QPicture> page = recordPage(scene);

    for (QGraphicsItem *item : topLevel)
        item->setPos(item->pos() + shift);
    if (hideBackground)
        background->show();
    if (!shownBackground.isNull()) {
        background->setPixmap(shownBackground);
        background->setScale(1);
    }

    QPainter painter;
    // On failure the cursor is restored before the error box, and the guard is dismissed so it
    // does not restore it a second time.
    if (!painter.begin(printer)) {
        busy.dismiss();
        QApplication::restoreOverrideCursor();
        QMessageBox::critical(this, QStringLiteral("Ошибка"),
                              QStringLiteral("Не удалось начать печать: принтер недоступен или файл не может быть "
                                             "записан."));
        return false;
    }
    // The blank prints at its own size: one scene pixel is 1/3.7795 mm on
    // paper. A picture replays scaled by the device's DPI over its own.
    painter.setRenderHint(QPainter::LosslessImageRendering);
    const QPicture dpiProbe;
    // drawPicture scales each picture by the printer's dpi over the picture's; dividing the
    // picture's logical dpi by 96 leaves one scene pixel at 1/96 inch, 6.25 device pixels at 600
    // dpi.
    painter.scale(dpiProbe.logicalDpiX() / (25.4 * scenePxPerMm), dpiProbe.logicalDpiY() / (25.4 * scenePxPerMm));
    // Each picture replays from a clean painter state: a clip left behind by
    // one item's widget must not cut off the next item on the paper.
    for (const QPicture &picture : page)
        painter.drawPicture(0, 0, picture);
    painter.end();
    // The preview closes once the page has been sent.
    accept();
    return true;
}
