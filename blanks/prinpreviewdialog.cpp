/*
 * Builds a print preview of a document on one of the blanks that belong to its form, then prints
 * it at the blank's real size. exec lists the blanks in the combo box, and each choice rebuilds
 * the shared scene through loadBlankScene. That call reads the document and blank rows, lays a
 * background pixmap under QR, text and table items, and stores the paper settings, offsets and
 * background pointer that printDocument later uses. Table fields are measured twice:
 * countFirstTableRows records how many rows each first table fits, so that a continuation field
 * (rowFrom above 1) can start right after them. Printing records the scene into a QPicture and
 * replays it scaled onto the printer.
 */
#include "blanks/prinpreviewdialog.h"
#include "ui_prinpreviewdialog.h"

#include "app/dialoghelpers.h"
#include "app/fieldtype.h"
#include "app/globals.h"
#include "app/placeholders.h"
#include "blanks/blankrecord.h"
#include "blanks/graphicszitem.h"
#include "blanks/qrencoder.h"
#include "blanks/scenefont.h"
#include "blanks/tablecelldelegate.h"
#include "documents/doccontent.h"

#include <QDebug>
#include <QGraphicsLinearLayout>
#include <QGraphicsPixmapItem>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QtMath>
#include <QPainter>
#include <QPicture>
#include <QPrintDialog>
#include <QPrinter>
#include <QSignalBlocker>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableWidget>

namespace {

// Table tag that never raises the overflow hint, even when its rows do not all fit.
const QString spoScoreTag = QStringLiteral("#SPO_SCORE");

// Rich text for the overflow hint, which is shown at most once per loadBlankScene call.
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

// Maps a blank alignment code to a horizontal flag: 0 gives left, 1 gives right, and any other
// code, including the default 2 used by text fields, gives centre.
Qt::Alignment horizontalAlignment(int code)
{
    switch (code) {
    case 0:
        return Qt::AlignLeft;
    case 1:
        return Qt::AlignRight;
    default:
        return Qt::AlignHCenter;
    }
}

// Same coding for the vertical flag: 0 gives top, 1 gives bottom, and anything else gives centre.
Qt::Alignment verticalAlignment(int code)
{
    switch (code) {
    case 0:
        return Qt::AlignTop;
    case 1:
        return Qt::AlignBottom;
    default:
        return Qt::AlignVCenter;
    }
}

// A container item of a text or table field: a graphics widget with a
// vertical layout that holds the field's proxied widgets.
QGraphicsProxyWidget *makeContainer(QGraphicsLinearLayout **layout)
{
    auto *container = new QGraphicsProxyWidget;
    *layout = new QGraphicsLinearLayout(Qt::Vertical);
    (*layout)->setSpacing(1);
    // The caller receives the layout through the out-parameter, so it can add the label or table
    // and an optional strike mark below it.
    container->setLayout(*layout);
    return container;
}

// Wraps a widget in a proxy item and appends it to the container's vertical layout, below whatever
// was added before.
QGraphicsProxyWidget *addProxy(QGraphicsLinearLayout *layout, QWidget *widget)
{
    auto *proxy = new QGraphicsProxyWidget;
    proxy->setWidget(widget);
    layout->addItem(proxy);
    return proxy;
}

// Fills the space below the item's content with the Z strike mark.
void addStrikeMark(QGraphicsLinearLayout *layout)
{
    QGraphicsProxyWidget *proxy = addProxy(layout, new GraphicsZItem);
    // The large stretch factor gives nearly all of the spare height to the mark, not to the
    // content above it.
    layout->setStretchFactor(proxy, 100);
}

// The container of a table field with its table set up for the field's
// columns, and the height its rows may take.
struct TableItem
{
    QGraphicsProxyWidget *container = nullptr;
    QGraphicsLinearLayout *layout = nullptr;
    QTableWidget *table = nullptr;
    int availableHeight = 0;
};

// Builds a table container and returns it even when columnCount is 0, in which case the table has
// no columns and availableHeight stays 0. Both the real table items and the probes in
// countFirstTableRows use this, so the rows are measured against the same widths and fonts in both
// places.
TableItem makeTableItem(int columnCount, const BlankField &field, const QFont &font)
{
    TableItem item;
    item.container = makeContainer(&item.layout);
    item.table = new QTableWidget;
    addProxy(item.layout, item.table);

    QTableWidget *table = item.table;
    table->setGridStyle(Qt::NoPen);
    table->setShowGrid(false);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->horizontalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->hide();
    table->setStyleSheet(QStringLiteral("background: transparent; border: 0px;"));
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Cells print their whole text, wrapped as their rows were measured.
    table->setItemDelegate(new TableCellDelegate(table));
    if (columnCount == 0)
        return item;

    table->setColumnCount(columnCount);
    const QVector<int> widths = field.columnsWidth();
    for (int i = 0; i < widths.size(); ++i) {
        // Widths past the column count and widths of 4 or less are ignored, so those columns keep
        // the table's default width.
        if (i < columnCount && widths.at(i) > 4)
            table->setColumnWidth(i, widths.at(i));
    }
    const float spacing = field.lineSpacingFactor();
    table->verticalHeader()->setMinimumSectionSize(5);
    // The minimum row height is the font's line height scaled by the field's spacing factor; for
    // example, a 16 px line at a factor of 1.5 gives 24 px rows.
    table->verticalHeader()->setDefaultSectionSize(
        static_cast<int>(static_cast<float>(QFontMetrics(font).height()) * spacing));

    // Rows must stay inside the item and inside the table's own viewport.
    qreal marginTop = 0;
    qreal marginBottom = 0;
    item.layout->getContentsMargins(nullptr, &marginTop, nullptr, &marginBottom);
    const int itemHeight = static_cast<int>(field.height());
    // The limit is the smaller of the item height minus 20 and the item height minus the layout
    // margins. For example, a 200 px field with 6 px of margins gives 180.
    item.availableHeight = qMin(itemHeight - 20, itemHeight - qCeil(marginTop + marginBottom));
    return item;
}

} // namespace

// The Ui form is owned by the dialog and deleted in the destructor. documentId is fixed for the
// dialog's lifetime.
PrinPreviewDialog::PrinPreviewDialog(const QVariant &docId, QWidget *parent)
    : QDialog(parent)
    , form(new Ui::PrinPreviewDialog)
    , documentId(docId)
{
    form->setupUi(this);
    // The application's base style sheet goes first, so the dialog's own sheet from the form comes
    // after it.
    setStyleSheet(baseStyleSheet + QStringLiteral("\r\n") + styleSheet());
    setWindowFlags((windowFlags() & ~Qt::WindowContextHelpButtonHint) | Qt::WindowMinimizeButtonHint
                   | Qt::WindowMaximizeButtonHint);
}

PrinPreviewDialog::~PrinPreviewDialog()
{
    // The scene has no QObject parent, so it is detached from the view and deleted here.
    if (scene) {
        form->documentView->setScene(nullptr);
        delete scene;
    }
    delete form;
}

// Returns 0 without showing the dialog when the document has no blanks or cannot be found.
// Otherwise it returns QDialog::exec's result, which is accepted after a successful print.
int PrinPreviewDialog::exec()
{
    const QList<BlankEntry> blanks = blanksForDocument(documentId);
    if (blanks.isEmpty()) {
        QMessageBox::about(this, QStringLiteral("Ошибка"), QStringLiteral("Для документа нет доступных бланков"));
        return 0;
    }
    {
        // Blocked so that clearing the combo box does not trigger a reload for a blank that is no
        // longer listed.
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
    // The dialog is shown before the scene is built, so an overflow hint raised during the build
    // appears over a visible parent.
    show();
    loadBlankScene(scene, documentId, form->comboBoxBlank->currentData());
    return QDialog::exec();
}

void PrinPreviewDialog::on_comboBoxBlank_currentIndexChanged(int)
{
    // Every blank choice rebuilds the whole scene. The scene is null until exec creates it.
    if (scene)
        loadBlankScene(scene, documentId, form->comboBoxBlank->currentData());
}

void PrinPreviewDialog::on_buttonReject_clicked()
{
    reject();
}

// Returns an empty list when the query fails or no docs row has that ID. Otherwise it returns the
// blanks of the document's DOC_TYPE.
QList<BlankEntry> PrinPreviewDialog::blanksForDocument(const QVariant &docId)
{
    QSqlQuery query;
    query.prepare(QStringLiteral("SELECT DOC_TYPE FROM docs WHERE ID = ?"));
    query.addBindValue(docId);
    if (!query.exec() || !query.next())
        return {};
    return blanksForForm(query.value(0));
}

QList<BlankEntry> PrinPreviewDialog::blanksForForm(const QVariant &formId)
{
    QList<BlankEntry> blanks;
    QSqlQuery query;
    query.prepare(QStringLiteral("SELECT ID, NAME FROM blanks WHERE FORM_ID = ?"));
    query.addBindValue(formId);
    if (!query.exec())
        return blanks;
    // Each entry holds the blank's display name and its ID, in the order the query returns them.
    while (query.next())
        blanks << BlankEntry{query.value(1).toString(), query.value(0)};
    return blanks;
}

bool PrinPreviewDialog::loadBlankScene(QGraphicsScene *target, const QVariant &docId, const QVariant &blankId)
{
    // Clearing the scene deletes its items, including the old background pixmap, so the pointer is
    // reset before it can dangle.
    target->clear();
    background = nullptr;

    QSqlQuery docQuery;
    docQuery.prepare(QStringLiteral("SELECT * FROM docs WHERE ID = ?"));
    docQuery.addBindValue(docId);
    // On a missing document or blank the scene stays empty and the stored paper settings keep
    // their previous values.
    if (!docQuery.exec() || !docQuery.next())
        return false;

    QSqlQuery blankQuery;
    blankQuery.prepare(QStringLiteral("SELECT * FROM blanks WHERE ID = ?"));
    blankQuery.addBindValue(blankId);
    if (!blankQuery.exec() || !blankQuery.next())
        return false;
    const BlankRecord blank = BlankRecord::fromRecord(blankQuery.record());

    blankSize = QSizeF(blank.sizeWidth, blank.sizeHeight);
    const int width = mmToPx(blank.sizeWidth);
    const int height = mmToPx(blank.sizeHeight);
    target->setSceneRect(0, 0, width, height);
    printOffsetX = blank.offsetX;
    printOffsetY = blank.offsetY;
    // The view's zoom is reset for the new scene size.
    form->documentView->resetTransform();

    if (!blank.backgroundImg.isEmpty()) {
        const QPixmap picture(blank.backgroundFile());
        if (!picture.isNull()) {
            // The picture is scaled to fit inside the scene rectangle with its aspect ratio kept,
            // so it may leave a strip uncovered on one side.
            background = target->addPixmap(picture.scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            background->setPos(0, 0);
        }
    }

    defaultFont = QFont(blank.font, -1, -1, false);
    defaultPointSize = blank.fontSize;
    paperFormat = blank.paperFormat;
    paperOrientation = blank.paperOrientation;
    const BlankLayout layout = blank.layout();

    documentColumns = makeDocColumns(docQuery.record());
    documentContent = DocContent::fromStored(docQuery.value(QStringLiteral("CONTENT"))).json();

    // Re-arms the overflow hint for this load, so one load shows it at most once, however many
    // tables overflow.
    overflowHintArmed = true;
    // This must run before any item is created, because continuation tables read firstTableRows to
    // find their starting row.
    countFirstTableRows(layout.fields);
    for (const BlankField &field : layout.creationOrder())
        createBlankFieldItem(target, field);
    return true;
}

// A field's own font size is used only when it is above 5; otherwise the blank's size applies. For
// example, field sizes 0 and 5 give the default, and 6 gives 6.
QFont PrinPreviewDialog::itemFont(const BlankField &field) const
{
    QFont font = defaultFont;
    if (!field.font().isEmpty())
        font.setFamily(field.font());
    setSceneFontSize(font, field.fontSize() > 5 ? field.fontSize() : defaultPointSize);
    return font;
}

// Fills entry whenever the tag exists in the content, but returns true only for a table entry.
bool PrinPreviewDialog::tableEntry(const QString &tag, ContentEntry *entry) const
{
    if (!documentContent.contains(tag))
        return false;
    *entry = DocContent(documentContent).entry(tag);
    return entry->type() == FieldType::Table;
}

// Records the fitting row count of the first qualifying field per tag. QR fields, continuations,
// repeated tags, non-table values and tables without columns are skipped.
void PrinPreviewDialog::countFirstTableRows(const QVector<BlankField> &fields)
{
    firstTableRows.clear();
    for (const BlankField &field : fields) {
        const QString tag = field.value();
        ContentEntry entry;
        if (field.type() == int(BlankItemType::Qr) || field.rowFrom(1) > 1 || firstTableRows.contains(tag)
            || !tableEntry(tag, &entry) || entry.columns().isEmpty())
            continue;
        const QFont font = itemFont(field);
        // The probe table is never added to the scene. It only provides widths and fonts so that
        // cell heights match the real item, and it is deleted right after counting.
        const TableItem probe = makeTableItem(entry.columns().size(), field, font);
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
        QPixmap pixmap;
        // The QR payload is the field value with its placeholders filled, and the pixmap is placed
        // at the field's position at its natural size.
        makeQrPixmap(fillPlaceholders(value, documentColumns, documentContent, true), pixmap);
        target->addPixmap(pixmap)->setPos(field.posX(), field.posY());
        return true;
    }

    QGraphicsProxyWidget *container = nullptr;
    ContentEntry entry;
    if (tableEntry(value, &entry)) {
        container = createBlankFieldTableItem(entry, field, font);
    } else {
        // Values are HTML-escaped because the text item renders the string as rich text.
        const QString text = fillPlaceholders(value, documentColumns, documentContent, false,
                                              PlaceholderValues::HtmlEscaped);
        container = createBlankFieldTextItem(text, field, font);
    }
    // The field's geometry sets both the position and the size of the container, and
    // availableHeight was derived from that size.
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
    // The table is built before the empty-columns check, so an empty table still gets a container
    // of the field's size.
    const TableItem item = makeTableItem(columnCount, field, font);
    QTableWidget *table = item.table;
    if (columnCount == 0) {
        qDebug() << "createBlankFieldTableItem error: Table is empty";
        return item.container;
    }
    const QVector<int> aligns = field.columnsAlign();
    const QVector<int> valigns = field.columnsAlignVertical();
    const QString tag = field.value();
    const int available = item.availableHeight;

    const int rowFrom = field.rowFrom(1);
    // A continuation goes on after the rows that the first table of the
    // same field shows on this blank; without one on this blank, it assumes
    // that table is as large as itself.
    const int fit = rowFrom >= 2 && firstTableRows.contains(tag)
        ? firstTableRows.value(tag)
        : countFittingRows(rows, columns, font, available, table);
    // A first table shows rows 0 to fit-1, and a continuation shows fit to the last row. For
    // example, with 10 rows and 6 fitting, the continuation gets 4 rows, source rows 6 to 9.
    const int first = rowFrom <= 1 ? 0 : fit;
    const int end = rowFrom <= 1 ? fit : value.rowCount();
    table->setRowCount(qMax(0, end - first));

    // Every row is at least as high as the table shows it.
    const int rowFloor = table->verticalHeader()->defaultSectionSize();
    int used = 0;
    bool overflow = false;
    int source = first;
    for (int displayRow = 0; source < end; ++source, ++displayRow) {
        const QStringList cells = value.row(source);
        int rowMax = rowFloor;
        for (int i = 0; i < columnCount; ++i) {
            const QString text = cells.value(i);
            const int cellHeight = TableCellDelegate::cellTextHeight(table, i, font, text);
            rowMax = qMax(rowMax, cellHeight);
            // Heights are checked cell by cell, so a row stops at the first cell that would push
            // the total past the available height.
            if (rowMax + used > available) {
                if (tag != spoScoreTag)
                    overflow = true;
                break;
            }
            auto *cell = new QTableWidgetItem(text);
            cell->setFont(font);
            table->setItem(displayRow, i, cell);
            if (table->rowHeight(displayRow) < cellHeight)
                table->setRowHeight(displayRow, cellHeight);
            cell->setTextAlignment(
                static_cast<int>(verticalAlignment(valigns.value(i, 0)) | horizontalAlignment(aligns.value(i, 0))));
        }
        if (overflow)
            break;
        used += rowMax;
    }

    // Rows left unshown or a row that did not fit raise the hint. For example, with 10 rows and
    // only 6 shown by a first table, source ends at 6, which is below 10.
    if (((source < value.rowCount() && tag != spoScoreTag) || overflow) && overflowHintArmed) {
        overflowHintArmed = false;
        QMessageBox::about(this, QStringLiteral("Подсказка"), overflowHintText);
    }

    // With the cut flag set, the table shrinks to the sum of its row heights and the Z mark fills
    // the space below it.
    if (field.fCut() == 1) {
        int rowsHeight = 0;
        for (int r = 0; r < table->rowCount(); ++r)
            rowsHeight += table->rowHeight(r);
        table->setFixedHeight(rowsHeight);
        addStrikeMark(item.layout);
    }
    return item.container;
}

// Counts rows from the first one while their total height stays within availableHeight, each row
// being at least the default section height. For example, with a 15 px floor and a 50 px limit,
// rows of 15, 20 and 15 px fit (exactly 50 px), a fourth row does not, and the result is 3.
// Missing cells measure as empty text.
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

// The label renders the text as rich text, so callers pass HTML-escaped text. The line spacing
// goes into a paragraph style; for example, a factor of 1.5 becomes line-height 150%.
QGraphicsProxyWidget *PrinPreviewDialog::createBlankFieldTextItem(const QString &text, const BlankField &field,
                                                                  const QFont &font)
{
    QGraphicsLinearLayout *layout = nullptr;
    QGraphicsProxyWidget *container = makeContainer(&layout);
    auto *label = new QLabel;
    addProxy(layout, label);
    label->setFont(font);

    const float spacing = field.lineSpacingFactor();
    const int percent = static_cast<int>(spacing * 100.0f);
    QString html = QStringLiteral("<p style=\"line-height: %1%;\">").arg(percent) + text + QStringLiteral("</p>");
    html.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    label->setTextFormat(Qt::RichText);
    label->setText(html);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("background: transparent; border: 0;"));

    const bool strike = field.fCut() == 1;
    // With the cut flag set, the text is pinned to the top so the strike mark can take the rest of
    // the height.
    const Qt::Alignment vertical = strike ? Qt::AlignTop : verticalAlignment(field.vAlign(2));
    label->setAlignment(horizontalAlignment(field.hAlign(2)) | vertical);

    if (strike) {
        // The label and the Z mark below it stay inside the item's frame.
        qreal marginLeft = 0;
        qreal marginRight = 0;
        layout->getContentsMargins(&marginLeft, nullptr, &marginRight, nullptr);
        // A fixed width lets the label wrap within the field instead of widening the container.
        label->setFixedWidth(qMax(0, static_cast<int>(field.width()) - qCeil(marginLeft + marginRight)));
        label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        addStrikeMark(layout);
    }
    return container;
}

// Sets the printer's paper from the blank's format and orientation codes, with zero margins and
// full-page mode, so that page coordinates start at the paper's corner. Returns false only for an
// unknown format, which leaves the page size unchanged.
bool PrinPreviewDialog::setUpPage(QPrinter *printer, int format, int orientation, const QSizeF &blankSizeMm)
{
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
        // QPageSize takes the portrait dimensions and the orientation turns the page. For example,
        // a blank of 297 by 210 mm becomes a 210 by 297 size in landscape.
        const QPageSize size(QSizeF(qMin(width, height), qMax(width, height)), QPageSize::Millimeter, QString(),
                             QPageSize::ExactMatch);
        if (!size.isValid() || !printer->setPageSize(size))
            qDebug() << "PrinPreviewDialog Error: Invalid custom page size" << blankSizeMm;
        break;
    }
    default:
        printer->setPageOrientation(paperOrientation);
        qDebug() << "PrinPreviewDialog Error: Unknown page format";
        known = false;
        break;
    }
    printer->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    printer->setFullPage(true);
    return known;
}

void PrinPreviewDialog::on_buttonPrint_clicked()
{
    // The button stays disabled while the print dialog and the print job run, so the user cannot
    // start a second print.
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
    // The paper settings are the ones stored by the last loadBlankScene call.
    setUpPage(printer, paperFormat, paperOrientation, blankSize);

    // The page is recorded with the layout shifted by the print offsets and
    // the background hidden unless asked for; the preview itself is restored.
    const QPointF shift(mmToPx(printOffsetX), mmToPx(printOffsetY));
    const bool hideBackground = background && background->isVisible() && !form->checkPrintBG->isChecked();
    QList<QGraphicsItem *> topLevel;
    // Only top-level items are moved, because child items follow their parents. Subtracting the
    // shift moves the content left and up by the blank's offsets in millimetres.
    for (QGraphicsItem *item : scene->items(Qt::DescendingOrder)) {
        if (!item->parentItem()) {
            item->setPos(item->pos() - shift);
            topLevel << item;
        }
    }
    if (hideBackground)
        background->hide();

    // Widgets embedded in the scene would be rasterised when painted on a
    // printer directly; recorded into a picture first they print as vector
    // text and lines.
    QPicture page;
    {
        QPainter recorder(&page);
        // JPEG would blur the one-pixel modules of a QR Code.
        recorder.setRenderHint(QPainter::LosslessImageRendering);
        const QRectF source = scene->sceneRect();
        // Renders the whole scene rectangle into a picture area of the same size, one scene pixel
        // to one picture unit.
        scene->render(&recorder, QRectF(QPointF(0, 0), source.size()), source, Qt::KeepAspectRatio);
    }

    // The positions and the background are restored before the printer is opened, so the preview
    // is back to normal even if printing fails.
    for (QGraphicsItem *item : topLevel)
        item->setPos(item->pos() + shift);
    if (hideBackground)
        background->show();

    QPainter painter;
    if (!painter.begin(printer)) {
        QMessageBox::critical(this, QStringLiteral("Ошибка"),
                              QStringLiteral("Не удалось начать печать: принтер недоступен или файл не может быть "
                                             "записан."));
        return false;
    }
    // The blank prints at its own size: one scene pixel is 1/3.7795 mm on
    // paper. A picture replays scaled by the device's DPI over its own.
    painter.setRenderHint(QPainter::LosslessImageRendering);
    // The painter scale and drawPicture's DPI scaling together give device DPI divided by 95.9993
    // device pixels per scene pixel. For example, a 1200 dpi printer draws about 12.5 device
    // pixels for each scene pixel.
    painter.scale(page.logicalDpiX() / (25.4 * scenePxPerMm), page.logicalDpiY() / (25.4 * scenePxPerMm));
    painter.drawPicture(0, 0, page);
    painter.end();
    // A successful print closes the dialog as accepted.
    accept();
    return true;
}
