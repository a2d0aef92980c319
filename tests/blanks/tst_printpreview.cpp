/*
 * Tests the print preview of a document from start to finish. Each slot writes a form, a blank
 * layout and a document into a fresh test program folder, opens PrinPreviewDialog under a
 * ModalDriver that answers its modal windows, prints to a PDF and reads that PDF back with
 * pdfinfo, pdftotext, pdfimages and pdftoppm. init and cleanup give each slot its own folder, form
 * and organisation data, so no row written by one slot is seen by the next. main raises the
 * logical DPI to 144 unless the environment already sets one; a child run with the sample variable
 * set prints one document instead of running the tests, which lets samePlaceAtEveryScreenDpi
 * compare prints made at two DPIs.
 */
#include "gui/widgets/dialoghelpers.h"
#include "core/base/orgdata.h"
#include "badpictures.h"
#include "gui/blanks/blankitembuilder.h"
#include "core/blanks/blankrecord.h"
#include "gui/blanks/graphicszitem.h"
#include "gui/blanks/prinpreviewdialog.h"
#include "modaldriver.h"
#include "pdftext.h"
#include "screenshots.h"
#include "testfiles.h"
#include "testprogramfolder.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGraphicsPixmapItem>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableWidget>
#include <QtTest>

#include <functional>

#include <sys/inotify.h>
#include <unistd.h>

using namespace PdfText;

namespace {

// Builds the stored value of a table tag: type 4, the rows as given (each an array of cell
// strings), and one column definition per column.
QJsonObject tableEntry(const QJsonArray &rows, int columns)
{
    // Definitions are named "Колонка 0" up to "Колонка n-1"; their typeID and edtColumnW are kept
    // as the strings the format stores.
    QJsonArray defs;
    for (int i = 0; i < columns; ++i)
        defs << QJsonObject{{"name", QStringLiteral("Колонка %1").arg(i)}, {"typeID", "0"}, {"edtColumnW", "-1"}};
    // columns here should match the cells per row; the cases pass 2 for two-cell rows and 3 for
    // three-cell rows.
    return {{"name", "Оценки"}, {"type", 4}, {"value", rows}, {"columns", defs}};
}

// A type-0 text field placed by rect in scene pixels, with hAlign and vAlign written as raw codes.
// The empty font and font size 0 leave the blank's own font and size in charge, since sizes of 5
// and below keep the blank's size. The line spacing uses a decimal comma, "1,0", as the stored
// layouts do.
QJsonObject textField(const QString &value, const QRectF &rect, int hAlign = 0, int vAlign = 0)
{
    // f_cut 0 means no strike mark; cases that want the Z mark set it to 1 afterwards.
    return {{"type", 0},        {"value", value},       {"pos_x", rect.x()},  {"pos_y", rect.y()},
            {"size_w", rect.width()}, {"size_h", rect.height()}, {"h_align", hAlign}, {"v_align", vAlign},
            {"font", ""},       {"font_size", 0},       {"line_spacing", "1,0"}, {"f_cut", 0}};
}

// A type-2 table field built on a text field so that it shares its geometry, font and alignment
// keys. The tag in value names the document's table entry, and row_from is the setting the
// continuation cases raise to 2.
QJsonObject tableField(const QString &tag, const QRectF &rect, int rowFrom, const QJsonArray &widths,
                       const QString &lineSpacing = QStringLiteral("1,0"))
{
    // Only the keys that differ from a text field are overwritten below; everything else keeps
    // textField's defaults.
    QJsonObject field = textField(tag, rect);
    field.insert("type", 2);
    field.insert("row_from", rowFrom);
    // row_to stays at 10 for every table these cases build.
    field.insert("row_to", 10);
    field.insert("line_spacing", lineSpacing);
    field.insert("columns_width", widths);
    // Two alignment entries whatever the width count; three-column cases insert their own
    // three-entry arrays after this call.
    field.insert("columns_align", QJsonArray{0, 0});
    field.insert("columns_align_vertical", QJsonArray{0, 0});
    return field;
}

// A type-1 QR Code field, always 98 by 98 px at pos; only the value and position vary, and the
// QR-reading cases size their decoding areas by this size.
QJsonObject qrField(const QString &value, const QPointF &pos)
{
    return {{"type", 1}, {"value", value}, {"pos_x", pos.x()}, {"pos_y", pos.y()}, {"size_w", 98}, {"size_h", 98}};
}

// A blank row as a test case writes it: the values of table blanks, the layout's fields.
struct BlankCase
{
    QString name = QStringLiteral("Бланк");
    // Paper format code: 0 is A3, 1 A4, 2 A5, and any other value, such as 42, a custom page of
    // width by height mm.
    int format = 1;
    // 1 is portrait, 0 landscape; a custom page ignores it.
    int orientation = 1;
    int width = 210;
    int height = 297;
    int offsetX = 0;
    int offsetY = 0;
    // Path relative to the test folder; empty means no background picture, stored as NULL.
    QString background;
    // The layout's fields in stored order; the first one stored is drawn on top.
    QJsonArray fields;
    // The blank's font size in points, used by fields whose own size is 5 or below.
    int fontSize = 12;
};

// Prepares sql, binds values in order to its placeholders and executes it. Returns the new row's
// id, or an invalid QVariant after a warning when preparing or executing fails, so callers can
// QVERIFY the result.
QVariant insertRow(const QString &sql, const QVariantList &values)
{
    QSqlQuery query;
    if (!query.prepare(sql)) {
        qWarning() << query.lastError().text();
        // An invalid id makes later inserts that reference it fail as well, which is why init
        // checks the form's id.
        return {};
    }
    for (const QVariant &v : values)
        query.addBindValue(v);
    if (!query.exec()) {
        qWarning() << query.lastError().text();
        return {};
    }
    // The id of the row just inserted, as the database driver reports it.
    return query.lastInsertId();
}

// A form with an empty field list: the blanks and documents of each case only need its id.
QVariant insertForm(const QString &name)
{
    return insertRow("INSERT INTO forms (FORM_NAME, FORM_FULLNAME, FIELDS) VALUES (?, ?, ?)",
                     {name, name, QStringLiteral("{\"fields\": []}")});
}

// A document of "<lastName> Пётр Сергеевич" on blank series 1234, number 567890, with fixed dates;
// content holds the values of the form's own tags.
QVariant insertDocument(const QVariant &formId, const QString &lastName, const QJsonObject &content)
{
    // ISSUE_DATE 2021-03-05 is what prints as "05 марта 2021" in text and "05.03.2021" in a QR
    // Code; BIRTH_DATE 2003-01-09 prints as "09.01.2003". DUPLICATE and TEMPLATE are 0.
    return insertRow("INSERT INTO docs (BLANK_SER, BLANK_NO, FNAME, LNAME, MNAME, BIRTH_DATE, DOC_TYPE, DOC_GROUP, "
                     "ISSUE_DATE, EDIT_DATE, DUPLICATE, TEMPLATE, CONTENT) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 0, ?)",
                     {"1234", "567890", "Пётр", lastName, "Сергеевич", "2003-01-09", formId, "ТМ-21", "2021-03-05",
                      "2021-03-06", QString::fromUtf8(QJsonDocument(content).toJson())});
}

// Inserts a one-page blank of the form in Liberation Serif, with the case's fields written as
// compact JSON under "fields".
QVariant insertBlank(const QVariant &formId, const BlankCase &blank)
{
    // The layout is stored as {"fields": [...]}, in the same shape the layout format has
    // elsewhere.
    const QByteArray layout = QJsonDocument(QJsonObject{{"fields", blank.fields}}).toJson(QJsonDocument::Compact);
    // An empty background path is bound as a null string QVariant, so the column holds NULL rather
    // than "".
    return insertRow("INSERT INTO blanks (NAME, FORM_ID, PAPER_FORMAT, PAPER_ORIENTATION, PAGES, FONT, FONT_SIZE, "
                     "BACKGROUND_IMG, SIZE_WIDTH, SIZE_HEIGHT, OFFSET_X, OFFSET_Y, CONTENT) "
                     "VALUES (?, ?, ?, ?, 1, ?, ?, ?, ?, ?, ?, ?, ?)",
                     {blank.name, formId, blank.format, blank.orientation, "Liberation Serif", blank.fontSize,
                      blank.background.isEmpty() ? QVariant(QVariant::String) : QVariant(blank.background),
                      blank.width, blank.height, blank.offsetX, blank.offsetY, layout});
}

// Reads the first page's size in points from pdfinfo's "Page size: W x H pts" line; A4 portrait
// reads as about 595.28 x 841.89.
QSizeF pdfPageSize(const QString &pdf)
{
    const QString info = run("pdfinfo", {pdf});
    // Static, so the pattern is compiled once for all calls.
    static const QRegularExpression size("Page size:\\s+([0-9.]+) x ([0-9.]+) pts");
    const auto m = size.match(info);
    // No match gives an invalid QSizeF, whose -1 sides then fail every size comparison in the
    // caller.
    return m.hasMatch() ? QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()) : QSizeF();
}

// Counts the rows of pdfimages -list whose type column is "image", so masks and other kinds of
// entry are not counted.
int pdfImageCount(const QString &pdf)
{
    // The listing starts with a header line and a dashed rule, hence the two lines skipped below.
    const QStringList lines = run("pdfimages", {"-list", pdf}).split('\n', Qt::SkipEmptyParts);
    int images = 0;
    // mid(2) on fewer than two lines gives an empty list and a count of 0.
    for (const QString &line : lines.mid(2)) {
        // Columns are page, number, type, width and height; a row such as "1 0 image 1600 2262
        // ..." counts once.
        if (line.simplified().split(' ').value(2) == QLatin1String("image"))
            ++images;
    }
    return images;
}

// The widgets of one kind that the scene's proxies hold, bottom to top.
template<typename T>
QList<T *> sceneWidgets(QGraphicsScene *scene)
{
    // Only items that are proxy widgets and whose widget is a T contribute; other items are
    // skipped.
    QList<T *> widgets;
    // Ascending stacking order, so the first stored field, drawn on top, comes last.
    for (QGraphicsItem *item : scene->items(Qt::AscendingOrder)) {
        auto *proxy = dynamic_cast<QGraphicsProxyWidget *>(item);
        // The proxy's widget may be of another type, which qobject_cast turns into null.
        if (auto *widget = proxy ? qobject_cast<T *>(proxy->widget()) : nullptr)
            widgets << widget;
    }
    return widgets;
}

// The scene's tables from the top of the page down.
QList<QTableWidget *> sceneTables(QGraphicsScene *scene)
{
    // Ordered by the top edge of each table's proxy in scene coordinates, so a first table and its
    // continuation come in page order.
    QList<QTableWidget *> tables = sceneWidgets<QTableWidget>(scene);
    // std::sort is not stable: tables at the same height may come in either order.
    std::sort(tables.begin(), tables.end(), [](QTableWidget *a, QTableWidget *b) {
        return a->graphicsProxyWidget()->scenePos().y() < b->graphicsProxyWidget()->scenePos().y();
    });
    return tables;
}

// Dark pixels of a page picture inside a rectangle of pixels.
int inkIn(const QImage &page, const QRect &rect)
{
    // Counts pixels whose grey value is below 160 as ink.
    int ink = 0;
    // Clipping to the image keeps pixel() from reading outside it; a rectangle wholly outside
    // gives 0.
    const QRect inside = rect & page.rect();
    // QRect bottom() and right() are inclusive, hence <=.
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x)
            ink += qGray(page.pixel(x, y)) < 160 ? 1 : 0;
    }
    return ink;
}

// Counts how often files are opened while it lives (inotify).
class OpenWatch
{
public:
    // Opens a non-blocking inotify instance and watches each file for IN_OPEN, so opens made later
    // by any code of this process are queued as events.
    explicit OpenWatch(const QStringList &files)
        : fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        // The files must exist when the watch is added, so callers write them first and only then
        // start watching.
        for (const QString &file : files)
            inotify_add_watch(fd, QFile::encodeName(file).constData(), IN_OPEN);
    }
    // Closing the descriptor also drops its watches.
    ~OpenWatch() { close(fd); }
    OpenWatch(const OpenWatch &) = delete;
    OpenWatch &operator=(const OpenWatch &) = delete;

    // Drains the queued events and counts the opens among them. Being non-blocking, read returns
    // at once when none are left; events read here are gone, so a second call counts only newer
    // opens.
    int opens() const
    {
        int count = 0;
        // Aligned for inotify_event, so each event header in the buffer can be read in place.
        alignas(inotify_event) char buffer[4096];
        // One read may return several events; the loop repeats until read returns 0 or fails with
        // nothing left.
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
            // Each event is a header followed by len bytes of name; watches on files report len 0,
            // so the step is the header size alone.
            for (char *p = buffer; p < buffer + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event *>(p)->len)
                count += (reinterpret_cast<inotify_event *>(p)->mask & IN_OPEN) ? 1 : 0;
        }
        return count;
    }

private:
    // The inotify descriptor, valid for the object's life.
    int fd;
};

// The kinds of layout items, as stored, with the size the cases place them by.
struct ItemKind
{
    // The kind as the case names use it; kindField turns it into a stored field.
    const char *name;
    // Scene pixels; everyItemReachesPaper places the second item from the first item's size and
    // its own.
    QSizeF size;
};

// The four kinds everyItemReachesPaper pairs; both tables are 180 x 60 px with columns of 100 and
// 80.
const ItemKind itemKinds[] = {
    {"text", QSizeF(160, 40)},
    {"qr", QSizeF(100, 100)},
    {"table", QSizeF(180, 60)},
    {"struck empty table", QSizeF(180, 60)},
};

// What the QR field of kindField decodes to for the document everyItemReachesPaper writes.
const QString pairQrText = QStringLiteral("Иванов Пётр Сергеевич 567890");

// The stored field of one kind at pos, sized from itemKinds.
QJsonObject kindField(const QString &kind, const QPointF &pos)
{
    for (const ItemKind &k : itemKinds) {
        if (kind != QLatin1String(k.name))
            continue;
        const QRectF rect(pos, k.size);
        if (kind == QLatin1String("text"))
            return textField("ТЕКСТ #LNAME", rect);
        if (kind == QLatin1String("qr"))
            return qrField("#LNAME #FNAME #MNAME #BLANK_NO", pos);
        // A plain table shows the two rows of #MARKS; the struck one uses #NONE, an empty table,
        // so only its Z mark can put ink in its rectangle.
        QJsonObject table = tableField(kind == QLatin1String("table") ? "#MARKS" : "#NONE", rect, 1, {100, 80});
        // f_cut 1 asks for the strike mark over the empty table.
        if (kind != QLatin1String("table"))
            table.insert("f_cut", 1);
        return table;
    }
    // An unknown kind gives an empty object.
    return {};
}

// The kind's size from itemKinds; an unknown kind gives an invalid QSizeF.
QSizeF kindSize(const QString &kind)
{
    for (const ItemKind &k : itemKinds) {
        if (kind == QLatin1String(k.name))
            return k.size;
    }
    return {};
}

} // namespace

// Each slot runs between init and cleanup, so each starts with a new program folder holding one
// form, "Диплом".
class TestPrintPreview : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void noBlankNoPreview_data();
    void noBlankNoPreview();
    void pageSizes_data();
    void pageSizes();
    void substitutedTexts();
    void backgroundOnlyWhenAsked();
    void unreadableBackgroundIsExplained();
    void printShowsItIsBusy();
    void backgroundPrintsAtMost300Dpi();
    void offsetsMoveContent();
    void qrDecodesWithNumericDates_data();
    void qrDecodesWithNumericDates();
    void longTableRowsExactlyOnce_data();
    void longTableRowsExactlyOnce();
    void tableCellsPrintedWhole();
    void narrowTableShownAsPrinted();
    void outOfRangeGeometry();
    void outOfRangeBlankNumbers();
    void fontSizeIndependentOfScreen();
    void failedPrintKeepsPreview();
    void cancelledPrintDialog();
    void blankChoiceRebuildsScene();
    void textInsideFrames();
    void samePlaceAtEveryScreenDpi();
    void everyItemReachesPaper_data();
    void everyItemReachesPaper();
    void textItemsLoadNoFile_data();
    void textItemsLoadNoFile();
    void oversizedLayoutRefused();
    void spacesPrintAsTyped();
    void lineBreaksPrintOnce();
    void longTextShownCut_data();
    void longTextShownCut();

private:
    // Runs the preview of the document; inside it, before(dialog) and then a
    // print to pdf. hints: overflow hints expected while the scene is built.
    bool printToPdf(const QVariant &docId, const QString &pdf,
                    const std::function<void(PrinPreviewDialog &)> &before = {}, int hints = 0);

    // Owned by the slot in progress; created in init and deleted in cleanup.
    TestProgramFolder *folder = nullptr;
    // The id of the "Диплом" form that the blanks and documents of each slot refer to.
    QVariant formId;

    // A document of "Иванов" on a blank with a flat picture of the given size
    // as its background, "blanks/<name>"; one text item of the last name.
    QVariant documentOnBackground(const QSize &size, const QString &name, BlankCase blank = BlankCase());
};

// Runs before each slot; a failed QVERIFY here fails that slot before its body runs.
void TestPrintPreview::init()
{
    folder = new TestProgramFolder;
    QVERIFY(folder->isValid());
    formId = insertForm("Диплом");
    QVERIFY(formId.isValid());
    // The organisation texts the #ORG tags print: ORG_NAME_1 gives "Колледжа имени А. С. Попова",
    // ORG_NAME_2 "Колледже имени А. С. Попова", and ORG_DIRECTOR_SHORT "Иванов И. И." from the
    // director's full name.
    orgData = OrgData{"Колледжа имени А. С. Попова", "Колледже имени А. С. Попова", "Регион", "Город",
                      "Иванов Иван Иванович"};
}

// Deleting the folder ends the slot's database and files; resetting orgData keeps its texts out of
// the next slot.
void TestPrintPreview::cleanup()
{
    delete folder;
    folder = nullptr;
    // An empty OrgData, so a slot that does not set it prints no organisation text left from
    // another.
    orgData = OrgData();
}

// The driver answers the preview's own modal windows in the order they appear: first the hints,
// then the preview itself, where the action runs before and prints. Any failure along the way
// makes the whole call false.
bool TestPrintPreview::printToPdf(const QVariant &docId, const QString &pdf,
                                  const std::function<void(PrinPreviewDialog &)> &before, int hints)
{
    ModalDriver driver;
    // Escape presses are queued before the dialog is constructed because the overflow hints appear
    // while its scene is built.
    for (int i = 0; i < hints; ++i)
        driver.pressKey(Qt::Key_Escape);
    // A document without a blank makes the dialog end at once; such cases use their own driver
    // instead.
    PrinPreviewDialog dialog(docId);
    bool printed = false;
    driver.act([&](QWidget *) {
        if (before)
            before(dialog);
        // A PDF printer at high resolution writing to pdf; the dialog is given it directly, so no
        // print dialog is shown.
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        // before runs first, so a checkbox it sets or a blank it chooses is already in effect when
        // the page is printed.
        printed = dialog.printDocument(&printer);
        // Rejecting ends exec, so a failed print returns false instead of leaving the preview
        // open.
        if (!printed)
            dialog.reject();
    });
    // Blocks until the action has printed or rejected; success is expected to have ended the
    // dialog with Accepted.
    const int result = dialog.exec();
    driver.waitDone();
    // The printed pages, for a person to look at.
    const bool kept =
        keepScreenshotFile(pdf, QString::fromLatin1(QTest::currentTestFunction()) + '_' + QFileInfo(pdf).fileName());
    if (!driver.errors().isEmpty())
        qWarning() << driver.errors();
    // A zero-size or missing file fails the call even when printDocument reports success.
    return printed && kept && result == QDialog::Accepted && driver.errors().isEmpty() && QFileInfo(pdf).size() > 0;
}

// Both rows expect the same error box; one has a document whose form has no blank, the other no
// document at all.
void TestPrintPreview::noBlankNoPreview_data()
{
    QTest::addColumn<bool>("documentExists");
    QTest::newRow("type without blank") << true;
    QTest::newRow("no such document") << false;
}

void TestPrintPreview::noBlankNoPreview()
{
    QFETCH(bool, documentExists);
    // Another form with a blank keeps the blanks table from being empty, so the check must go by
    // the document's own form.
    const QVariant otherForm = insertForm("Справка");
    insertBlank(otherForm, BlankCase());
    // 999 is an id no row of a fresh folder holds.
    const QVariant docId = documentExists ? insertDocument(formId, "Иванов", {}) : QVariant(999);

    ModalDriver driver;
    // One Escape for the error box; nothing else is expected.
    driver.pressKey(Qt::Key_Escape);
    PrinPreviewDialog dialog(docId);
    // exec returns 0 without ever showing the dialog.
    QCOMPARE(dialog.exec(), 0);
    QVERIFY(driver.waitDone());
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join('\n')));
    // The error box is the only modal window seen.
    QCOMPARE(driver.seen().size(), 1);
    QCOMPARE(driver.last().title, QStringLiteral("Ошибка"));
    QCOMPARE(driver.last().text, QStringLiteral("Для документа нет доступных бланков"));
    QVERIFY(!dialog.isVisible());
    // No scene was built for a document without a blank.
    QVERIFY(!dialog.previewScene());
}

// format and orientation are stored codes, width and height the blank's mm, and pageMm the page
// size the PDF must have.
void TestPrintPreview::pageSizes_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QSizeF>("pageMm");

    // For A formats width and height match the standard size in the stated orientation.
    QTest::newRow("A3 landscape") << 0 << 0 << 420 << 297 << QSizeF(420, 297);
    QTest::newRow("A3 portrait") << 0 << 1 << 297 << 420 << QSizeF(297, 420);
    QTest::newRow("A4 landscape") << 1 << 0 << 297 << 210 << QSizeF(297, 210);
    QTest::newRow("A4 portrait") << 1 << 1 << 210 << 297 << QSizeF(210, 297);
    QTest::newRow("A5 landscape") << 2 << 0 << 210 << 148 << QSizeF(210, 148);
    QTest::newRow("A5 portrait") << 2 << 1 << 148 << 210 << QSizeF(148, 210);
    // A custom page is the blank itself, whatever the orientation code says.
    QTest::newRow("custom wide, landscape") << 42 << 0 << 297 << 210 << QSizeF(297, 210);
    QTest::newRow("custom wide, portrait") << 42 << 1 << 297 << 210 << QSizeF(297, 210);
    QTest::newRow("custom tall, portrait") << 42 << 1 << 210 << 297 << QSizeF(210, 297);
    QTest::newRow("custom tall, landscape") << 42 << 0 << 210 << 297 << QSizeF(210, 297);
    // A custom size that is no standard format still gives a page of exactly 200 x 120 mm.
    QTest::newRow("custom odd size") << 42 << 0 << 200 << 120 << QSizeF(200, 120);
}

// Prints one blank per row and compares the PDF's page size with pageMm, then checks that a corner
// mark lands near the page's corner.
void TestPrintPreview::pageSizes()
{
    QFETCH(int, format);
    QFETCH(int, orientation);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QSizeF, pageMm);

    BlankCase blank;
    blank.format = format;
    blank.orientation = orientation;
    blank.width = width;
    blank.height = height;
    // A mark in the bottom-right corner: it shows only if the page holds the blank at its own size.
    blank.fields << textField("УГОЛ", QRectF(mmToPx(width) - 120, mmToPx(height) - 60, 110, 50), 1, 1);
    // The blank goes in before the document; the preview picks among the blanks of the document's
    // form.
    insertBlank(formId, blank);
    const QVariant docId = insertDocument(formId, "Иванов", {});

    const QString pdf = folder->filePath("page.pdf");
    QVERIFY(printToPdf(docId, pdf));
    const QSizeF page = pdfPageSize(pdf);
    // mm to points: 210 mm is 210 x 72 / 25.4, about 595.3 pt, with 1 pt of tolerance either way.
    const QSizeF expected = pageMm * 72.0 / 25.4;
    QVERIFY2(qAbs(page.width() - expected.width()) < 1.0 && qAbs(page.height() - expected.height()) < 1.0,
             qPrintable(QStringLiteral("page %1 x %2 pt").arg(page.width()).arg(page.height())));

    // findWord returns a word with empty text when the mark is not found.
    const Word corner = findWord(pdfWords(pdf), "УГОЛ");
    QVERIFY(!corner.text.isEmpty());
    // 1:1 scale: the mark ends 10 px (7.5 pt) plus the layout margin from the page's edges.
    QVERIFY2(corner.box.right() < page.width() - 7.5 && corner.box.right() > page.width() - 40,
             qPrintable(QString::number(corner.box.right())));
    // The bottom edge follows the same bounds as the right: between 7.5 and 40 pt inside the page.
    QVERIFY(corner.box.bottom() < page.height() - 7.5 && corner.box.bottom() > page.height() - 40);
}

// Tags from the document, from its form's content and from the organisation data all print
// substituted, while document values print as literal text and the layout's own markup stays
// markup.
void TestPrintPreview::substitutedTexts()
{
    BlankCase blank;
    // Fields are 100 px apart or more, so their lines stay apart in pdftotext's layout output.
    blank.fields << textField("#LNAME #FNAME #MNAME", QRectF(100, 100, 500, 40))
                << textField("выдан #ISSUE_DATE", QRectF(100, 150, 500, 40))
                << textField("#ORG_NAME_2 #ORG_DIRECTOR_SHORT", QRectF(100, 200, 600, 40))
                << textField("<b>Квалификация:</b> #QUAL", QRectF(100, 250, 600, 40))
                << textField("#NOTE", QRectF(100, 300, 600, 80))
                << textField("#UNKNOWN_TAG", QRectF(100, 400, 600, 40));
    insertBlank(formId, blank);
    // Content keys are the tags themselves; type 5 is the multi-line text the line-break check
    // below reads.
    const QJsonObject content{
        {"#QUAL", QJsonObject{{"name", "Квалификация"}, {"type", 0}, {"value", "Техник <по> & \"сетям\""}}},
        {"#NOTE", QJsonObject{{"name", "Примечание"}, {"type", 5}, {"value", "первая\nвторая <br> строка"}}},
    };
    // A last name holding markup and an entity: it must print as written, not as bold text or an
    // ampersand.
    const QVariant docId = insertDocument(formId, "Иванов-<b>Петров</b>&amp;", content);

    const QString pdf = folder->filePath("texts.pdf");
    QVERIFY(printToPdf(docId, pdf));
    // -layout keeps each item's words on one line, so the expected phrases can be matched whole.
    const QString text = run("pdftotext", {"-layout", pdf, "-"});
    for (const char *expected : {"Иванов-<b>Петров</b>&amp; Пётр Сергеевич", "выдан 05 марта 2021",
                                 "Колледже имени А. С. Попова Иванов И. И.", "Квалификация: Техник <по> & \"сетям\"",
                                 "первая", "вторая <br> строка"}) {
        QVERIFY2(text.contains(QString::fromUtf8(expected)), expected);
    }
    // The layout's own markup is markup: bold, not shown as tags.
    QVERIFY(!text.contains("<b>Квалификация"));
    // Only the tag that matches nothing stays; every other one was replaced.
    const QRegularExpression tag("#[A-Z0-9_#]+");
    // Collects every remaining #TAG in the printed text, in reading order.
    QStringList tags;
    for (auto it = tag.globalMatch(text); it.hasNext();)
        tags << it.next().captured();
    // Exactly one is left, the unknown one; any other tag found here was not replaced.
    QCOMPARE(tags, QStringList{"#UNKNOWN_TAG"});
    // The Text field's line break is a line break on paper.
    const QList<Word> words = pdfWords(pdf);
    // The second line's top lies below the first line's bottom, with 1 pt of slack.
    QVERIFY(findWord(words, "вторая").box.top() > findWord(words, "первая").box.bottom() - 1);
}

// blank is taken by value, so the case's own BlankCase keeps no background or extra field.
QVariant TestPrintPreview::documentOnBackground(const QSize &size, const QString &name, BlankCase blank)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(QColor(230, 240, 255));
    // An invalid id tells the caller the picture could not be written.
    if (!picture.save(folder->filePath("blanks/" + name)))
        return QVariant();
    // Relative to the program folder, as blanks store their backgrounds.
    blank.background = "blanks/" + name;
    blank.fields << textField("#LNAME", QRectF(10, 10, 150, 40));
    insertBlank(formId, blank);
    return insertDocument(formId, "Иванов", {});
}

// Prints the same document with the background off and then on: the preview always shows the
// picture, and the PDF carries it only when the box is checked.
void TestPrintPreview::backgroundOnlyWhenAsked()
{
    // A scan finer than the screen shows it: A4 at about 194 dpi.
    const QSize picture(1600, 2262);
    // 1600 px across 210 mm is 1600 / (210 / 25.4), about 194 dpi.
    const QVariant docId = documentOnBackground(picture, "diploma.png");

    // Writes bg0.pdf and then bg1.pdf, so the two prints do not overwrite each other.
    for (bool withBackground : {false, true}) {
        const QString pdf = folder->filePath(QStringLiteral("bg%1.pdf").arg(withBackground));
        QSize shown;
        QRectF sceneRect;
        QVERIFY(printToPdf(docId, pdf, [&](PrinPreviewDialog &dialog) {
            // Checked in before, so the scene read below and the print both see the setting.
            dialog.findChild<QCheckBox *>("checkPrintBG")->setChecked(withBackground);
            sceneRect = dialog.previewScene()->sceneRect();
            // The background is the scene's pixmap item; the last one found wins.
            for (QGraphicsItem *item : dialog.previewScene()->items()) {
                if (auto *pixmap = qgraphicsitem_cast<QGraphicsPixmapItem *>(item))
                    shown = pixmap->pixmap().size();
            }
        }));
        // On screen the picture is decoded at the scene's size...
        QVERIFY(shown.width() <= sceneRect.width() && shown.height() <= sceneRect.height());
        // The picture fits the scene with its aspect kept, so at least one side is within 1 px of
        // the scene's.
        QVERIFY(shown.width() >= sceneRect.width() - 1 || shown.height() >= sceneRect.height() - 1);
        // One image only with the background, none without; the name prints either way.
        QCOMPARE(pdfImageCount(pdf), withBackground ? 1 : 0);
        QVERIFY(run("pdftotext", {pdf, "-"}).contains("Иванов"));
        // The first row of the listing below the header is the background's image.
        if (withBackground) {
            // ...on paper at its own, finer than the screen's.
            const QStringList lines = run("pdfimages", {"-list", pdf}).split('\n', Qt::SkipEmptyParts);
            const QStringList image = lines.value(2).simplified().split(' ');
            // Width and height columns of that row: the picture's 1600 x 2262, not the smaller
            // size shown on screen.
            QCOMPARE(image.value(3).toInt(), picture.width());
            QCOMPARE(image.value(4).toInt(), picture.height());
        }
    }
}

// A background too large to read still lets the page print, and a notice names the file and its
// size.
void TestPrintPreview::unreadableBackgroundIsExplained()
{
    const QString scan = folder->filePath("blanks/scan.png");
    // A 20000 x 20000 progressive JPEG written under a .png name.
    QVERIFY(BadPictures::writeProgressiveJpeg(scan, QSize(20000, 20000)));
    BlankCase blank;
    blank.background = "blanks/scan.png";
    blank.fields << textField("#LNAME", QRectF(100, 100, 300, 40));
    insertBlank(formId, blank);
    const QVariant docId = insertDocument(formId, "Иванов", {});
    const QString pdf = folder->filePath("scan.pdf");
    QString said;
    bool shown = false;
    QVERIFY(printToPdf(docId, pdf, [&](PrinPreviewDialog &dialog) {
        dialog.findChild<QCheckBox *>("checkPrintBG")->setChecked(true);
        // Null when the dialog has no such label, which leaves said empty and shown false.
        auto *notice = dialog.findChild<QLabel *>("backgroundNotice");
        said = notice ? notice->text() : QString();
        shown = notice && notice->isVisible();
    }));
    QVERIFY(shown);
    // The notice names the full path and the size as "20000 × 20000".
    QVERIFY2(said.contains(scan) && said.contains("20000 × 20000"), qPrintable(said));
    // The page prints without it.
    QCOMPARE(pdfImageCount(pdf), 0);
    QVERIFY(run("pdftotext", {pdf, "-"}).contains("Иванов"));
}

namespace {

// Notes the override cursor whenever a painter begins on it.
class WatchedPrinter : public QPrinter
{
public:
    // A high-resolution printer whose only change is recording the override cursor.
    WatchedPrinter() : QPrinter(QPrinter::HighResolution) {}
    // Appended from a const method, hence mutable.
    mutable QList<int> cursors; // shapes; -1 for none

    // Records the cursor on every call, then returns the printer's own engine unchanged.
    QPaintEngine *paintEngine() const override
    {
        const QCursor *cursor = QApplication::overrideCursor();
        // The shape as an int, or -1 while no override cursor is set.
        cursors << (cursor ? int(cursor->shape()) : -1);
        return QPrinter::paintEngine();
    }
};

} // namespace

// Printing sets the wait cursor for as long as painting runs and removes it afterwards.
void TestPrintPreview::printShowsItIsBusy()
{
    // An 800 x 1131 background, printed below, so that there is real painting work.
    const QVariant docId = documentOnBackground(QSize(800, 1131), "diploma.png");

    ModalDriver driver;
    PrinPreviewDialog dialog(docId);
    WatchedPrinter printer;
    bool printed = false;
    driver.act([&](QWidget *) {
        // The background is printed, so its picture is painted too while the cursor is watched.
        dialog.findChild<QCheckBox *>("checkPrintBG")->setChecked(true);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(folder->filePath("busy.pdf"));
        printed = dialog.printDocument(&printer);
        if (!printed)
            dialog.reject();
    });
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QVERIFY(driver.waitDone());
    QVERIFY(printed);
    // An empty list would mean the engine was never asked for, and the loop below would prove
    // nothing.
    QVERIFY(!printer.cursors.isEmpty());
    // Every request for the engine came while the wait cursor was set.
    for (int shape : printer.cursors)
        QCOMPARE(shape, int(Qt::WaitCursor));
    // No override cursor is left once printing has ended.
    QVERIFY(!QApplication::overrideCursor());
}

// A background finer than 300 dpi is scaled down to 300 dpi on paper, not kept at its own
// resolution.
void TestPrintPreview::backgroundPrintsAtMost300Dpi()
{
    // A 600-dpi scan of a blank 50 mm square.
    BlankCase blank;
    // Custom format, so the page is exactly the 50 mm square.
    blank.format = 42;
    blank.width = 50;
    blank.height = 50;
    // 50 mm is 1.9685 in; at 600 dpi that is 1181 px.
    const QVariant docId = documentOnBackground(QSize(1181, 1181), "scan.png", blank);
    const QString pdf = folder->filePath("scan.pdf");
    QVERIFY(printToPdf(docId, pdf, [](PrinPreviewDialog &dialog) {
        dialog.findChild<QCheckBox *>("checkPrintBG")->setChecked(true);
    }));
    // The image row sits below the listing's two header lines.
    const QStringList lines = run("pdfimages", {"-list", pdf}).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(pdfImageCount(pdf), 1);
    const QStringList image = lines.value(2).simplified().split(' ');
    // 50 mm at 300 dpi, finer than the screen's 189 pixels.
    QVERIFY2(qAbs(image.value(3).toInt() - 590) <= 2, qPrintable(lines.value(2)));
    // Height gets the same 590 px bound as the width above: 1.9685 in at 300 dpi is 590.55.
    QVERIFY2(qAbs(image.value(4).toInt() - 590) <= 2, qPrintable(lines.value(2)));
}

// The blank's offsets move everything printed by whole pixels, converted from mm and truncated
// toward zero. Each case is measured against the unshifted print of the first.
void TestPrintPreview::offsetsMoveContent()
{
    // One document for every case; only its blank changes.
    const QVariant docId = insertDocument(formId, "Иванов", {});
    QPointF reference;
    // 5 mm is 18 px to the left, -3 mm is 11 px down (truncated toward zero).
    const struct {
        // The blank's OFFSET_X and OFFSET_Y in mm.
        int x, y;
        QPointF movePx;
    } cases[] = {{0, 0, {0, 0}}, {5, -3, {-18, 11}}, {-10, 20, {37, -75}}};
    // The zero case must come first, as it sets reference.
    for (const auto &c : cases) {
        // Removes the previous case's blank, so the document has one blank to print.
        QSqlQuery("DELETE FROM blanks");
        BlankCase blank;
        blank.offsetX = c.x;
        blank.offsetY = c.y;
        blank.fields << textField("#LNAME", QRectF(200, 300, 300, 40)) << qrField("#LNAME", QPointF(400, 500));
        insertBlank(formId, blank);
        const QString pdf = folder->filePath(QStringLiteral("offset%1_%2.pdf").arg(c.x).arg(c.y));
        QVERIFY(printToPdf(docId, pdf));
        const Word word = findWord(pdfWords(pdf), "Иванов");
        QVERIFY(!word.text.isEmpty());
        // The first case only records where the name is with no offset.
        if (c.x == 0 && c.y == 0) {
            reference = word.box.topLeft();
            continue;
        }
        // Points back to scene pixels: -10 mm is 37.8 px, truncated to 37 to the right; 20 mm is
        // 75.6, truncated to 75 up.
        const QPointF moved = (word.box.topLeft() - reference) / ptPerPx;
        // Within half a pixel of the expected whole-pixel move.
        QVERIFY2(qAbs(moved.x() - c.movePx.x()) < 0.5 && qAbs(moved.y() - c.movePx.y()) < 0.5,
                 qPrintable(QStringLiteral("moved %1, %2 px").arg(moved.x()).arg(moved.y())));
    }
}

// value is the QR field's text, expected what decoding the printed symbol gives.
void TestPrintPreview::qrDecodesWithNumericDates_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    // Dates in a QR Code are numeric, 05.03.2021, not the worded form that text items print.
    QTest::newRow("dates numeric") << "#LNAME #FNAME #ISSUE_DATE, #BIRTH_DATE" << "Иванов Пётр 05.03.2021, 09.01.2003";
    // "^" separates tags without a trace; tags written together are one unknown tag.
    QTest::newRow("joined tags") << "#LNAME^#BLANK_NO #BLANK_SER#BLANK_NO" << "Иванов567890 #BLANK_SER#BLANK_NO";
    // "\\n" stores a backslash and an n, which the QR text turns into a line break; #DUPLICATE
    // gives nothing for this document, "^" vanishes and the lone "#" stays.
    QTest::newRow("organisation") << "#ORG_NAME_1\\n#DUPLICATE^#" << "Колледжа имени А. С. Попова\n#";
}

// Prints one QR field at 200, 200 and decodes the symbol from the PDF.
void TestPrintPreview::qrDecodesWithNumericDates()
{
    QFETCH(QString, value);
    QFETCH(QString, expected);
    BlankCase blank;
    // One field only, so the single image in the PDF is the symbol.
    blank.fields << qrField(value, QPointF(200, 200));
    insertBlank(formId, blank);
    const QVariant docId = insertDocument(formId, "Иванов", {});
    const QString pdf = folder->filePath("qr.pdf");
    QVERIFY(printToPdf(docId, pdf));
    // Exactly one image: the symbol.
    QCOMPARE(pdfImageCount(pdf), 1);

    // As a 600-dpi printer puts it on paper: the symbol and a margin round it.
    const QRectF symbol(QPointF(150, 150) * ptPerPx, QSizeF(198, 198) * ptPerPx);
    int exitCode = -1;
    // The area is 50 px larger than the 98-px symbol on each side, in points; exitCode reports the
    // decoder's exit status.
    const QString decoded = decodeQr(pdf, symbol, &exitCode);
    QCOMPARE(exitCode, 0);
    QCOMPARE(decoded, expected);
}

// lineSpacing is the stored text, wrapping makes every third subject long, separateBlanks puts the
// continuation on a second blank.
void TestPrintPreview::longTableRowsExactlyOnce_data()
{
    QTest::addColumn<QString>("lineSpacing");
    QTest::addColumn<bool>("wrapping");
    QTest::addColumn<bool>("separateBlanks");
    // The first table and a larger continuation on one blank.
    QTest::newRow("single spacing") << "1,0" << false << false;
    // Double spacing makes fewer rows fit each table.
    QTest::newRow("double spacing") << "2,0" << false << false;
    QTest::newRow("wrapped cells") << "1,5" << true << false;
    // The continuation on a blank of its own, as large as the first table.
    QTest::newRow("separate blanks") << "1,0" << false << true;
    QTest::newRow("separate blanks, wrapped") << "1,15" << true << true;
}

// Thirty rows, too many for the first table: every subject must show exactly once across the table
// and its continuation, each row wholly inside its table.
void TestPrintPreview::longTableRowsExactlyOnce()
{
    QFETCH(QString, lineSpacing);
    QFETCH(bool, wrapping);
    QFETCH(bool, separateBlanks);
    QJsonArray rows;
    QStringList expected;
    // Subjects are "Предмет1" to "Предмет30"; with wrapping, numbers 3, 6, 9 and on get a title
    // too long for one line.
    for (int i = 1; i <= 30; ++i) {
        const QString subject = wrapping && i % 3 == 0
            ? QStringLiteral("Предмет%1 с очень длинным названием, которое переносится на вторую строку").arg(i)
            : QStringLiteral("Предмет%1").arg(i);
        rows << QJsonArray{subject, QStringLiteral("Оценка%1").arg(i)};
        expected << subject;
    }
    BlankCase blank;
    // A3 portrait (format 0, 297 x 420 mm), tall enough for the 1100 px continuation below.
    blank.width = 297;
    blank.height = 420;
    blank.format = 0;
    // Both blanks have one 500 x 500 table; the second's row_from is 2.
    if (separateBlanks) {
        blank.fields << tableField("#MARKS", QRectF(40, 40, 500, 500), 1, {300, 150}, lineSpacing);
        insertBlank(formId, blank);
        // The second blank holds only the continuation.
        blank.fields = {tableField("#MARKS", QRectF(40, 40, 500, 500), 2, {300, 150}, lineSpacing)};
        insertBlank(formId, blank);
    } else {
        // A 300-px first table and an 1100-px continuation below it, on one page.
        blank.fields << tableField("#MARKS", QRectF(40, 40, 500, 300), 1, {300, 150}, lineSpacing)
                    << tableField("#MARKS", QRectF(40, 400, 500, 1100), 2, {300, 150}, lineSpacing);
        insertBlank(formId, blank);
    }
    // The document's #MARKS holds all thirty rows with two cells each.
    const QVariant docId = insertDocument(formId, "Иванов", {{"#MARKS", tableEntry(rows, 2)}});

    QStringList shown;
    bool rowsInsideViewports = true;
    // Appends each shown subject in page order and notes any row that passes the bottom of its
    // table's viewport.
    auto collect = [&](QGraphicsScene *scene) {
        for (QTableWidget *table : sceneTables(scene)) {
            for (int r = 0; r < table->rowCount(); ++r) {
                if (table->item(r, 0))
                    shown << table->item(r, 0)->text();
                // A row ending below the viewport would be cut off on screen and paper.
                if (table->rowViewportPosition(r) + table->rowHeight(r) > table->viewport()->height())
                    rowsInsideViewports = false;
            }
        }
    };
    const QString pdf = folder->filePath("table.pdf");
    // The last argument, 1, expects one overflow hint while the scene is built.
    QVERIFY(printToPdf(docId, pdf, [&](PrinPreviewDialog &dialog) {
        collect(dialog.previewScene());
        // Switching the blank rebuilds the scene, so the continuation is read from the new one.
        if (separateBlanks) {
            dialog.findChild<QComboBox *>("comboBoxBlank")->setCurrentIndex(1);
            collect(dialog.previewScene());
        }
    }, 1));
    // Every subject exactly once and in order: none lost between the tables, none repeated.
    QCOMPARE(shown, expected);
    QVERIFY(rowsInsideViewports);

    // With separate blanks the PDF holds only the blank chosen last, so the paper check covers the
    // single-blank cases.
    if (!separateBlanks) {
        // On paper too, every subject exactly once.
        const QString text = run("pdftotext", {pdf, "-"});
        // \b keeps "Предмет1" from also matching "Предмет10" to "Предмет19".
        for (int i = 1; i <= 30; ++i)
            QCOMPARE(text.count(QRegularExpression(QStringLiteral("Предмет%1\\b").arg(i))), 1);
    }
}

// Cells print whole: their text breaks onto more lines inside the cell instead of being cut with
// an ellipsis or running past it.
void TestPrintPreview::tableCellsPrintedWhole()
{
    // Long subjects, a mark wider than its column and a word wider than its column.
    const QList<QStringList> rows{
        {"Иностранный язык в профессиональной деятельности", "удовлетворительно", "72"},
        {"Основы безопасности жизнедеятельности и охрана труда", "хорошо", "108"},
        {"Производственнаяпрактикапопрофилюспециальности", "неудовлетворительно", "1 036"},
        {"Физическая культура", "зачтено", "36"}};
    // Each row as a JSON array of its three cell texts.
    QJsonArray stored;
    for (const QStringList &row : rows)
        stored << QJsonArray::fromStringList(row);
    BlankCase blank;
    // Columns of 230, 90 and 60 px in a 600 x 900 table.
    QJsonObject table = tableField("#MARKS", QRectF(40, 60, 600, 900), 1, {230, 90, 60});
    // Three-entry arrays replace tableField's two-entry defaults; the codes are stored as given.
    table.insert("columns_align", QJsonArray{0, 2, 1});
    table.insert("columns_align_vertical", QJsonArray{0, 2, 1});
    blank.fields << table;
    insertBlank(formId, blank);
    // Four rows of three cells, so twelve cells in all.
    const QVariant docId = insertDocument(formId, "Иванов", {{"#MARKS", tableEntry(stored, 3)}});

    // Where each cell is on paper, in points.
    QList<QRectF> cellRects;
    QStringList cellTexts;
    QList<int> brokenCells;
    const QString pdf = folder->filePath("cells.pdf");
    // Cell rectangles are taken from the preview's table, mapped into scene pixels and then into
    // points.
    QVERIFY(printToPdf(docId, pdf, [&](PrinPreviewDialog &dialog) {
        const QList<QTableWidget *> tables = sceneTables(dialog.previewScene());
        QCOMPARE(tables.size(), 1);
        QTableWidget *shown = tables.first();
        QCOMPARE(shown->rowCount(), rows.size());
        for (int r = 0; r < shown->rowCount(); ++r) {
            for (int c = 0; c < shown->columnCount(); ++c) {
                QTableWidgetItem *item = shown->item(r, c);
                QVERIFY(item);
                // visualItemRect is in viewport coordinates; adding the viewport's position gives
                // the table widget's own, which the proxy maps.
                const QRect inTable = shown->visualItemRect(item).translated(shown->viewport()->pos());
                // The bounding rect of the mapped polygon, as the proxy is not rotated.
                const QRectF scene = shown->graphicsProxyWidget()->mapToScene(QRectF(inTable)).boundingRect();
                // Scene pixels times ptPerPx, the same scale the PDF's word boxes use.
                cellRects << QRectF(scene.topLeft() * ptPerPx, scene.size() * ptPerPx);
                cellTexts << item->text();
            }
        }
    }));
    // Twelve means the action ran and every cell had an item.
    QCOMPARE(cellTexts.size(), 12);

    const QList<Word> words = pdfWords(pdf);
    // An ellipsis, U+2026, anywhere would mean some text was elided.
    for (const Word &w : words)
        QVERIFY2(!w.text.contains(QChar(0x2026)), qPrintable(w.text));
    // Cell order matches the row-major order cellTexts was filled in.
    for (int i = 0; i < cellTexts.size(); ++i) {
        // The words inside the cell, line by line, make up its whole text.
        QList<Word> inside;
        for (const Word &w : words) {
            if (cellRects.at(i).contains(w.box.center())) {
                // A word centred in the cell must also lie within it, up to 1 pt.
                QVERIFY2(cellRects.at(i).adjusted(-1, -1, 1, 1).contains(w.box),
                         qPrintable(w.text + " leaves its cell"));
                inside << w;
            }
        }
        // Words more than 2 pt apart vertically are on different lines, otherwise left to right,
        // giving reading order.
        std::sort(inside.begin(), inside.end(), [](const Word &a, const Word &b) {
            return qAbs(a.box.top() - b.box.top()) > 2 ? a.box.top() < b.box.top() : a.box.left() < b.box.left();
        });
        QString printed;
        for (const Word &w : inside)
            printed += w.text;
        // Spaces vanish between words as pdftotext reports them, so the expected text drops them
        // too.
        QString expected = cellTexts.at(i);
        expected.remove(' ');
        QCOMPARE(printed, expected);
        // A cell without spaces that prints as several words was broken. Cells are numbered row by
        // row in threes: 1 is "удовлетворительно", 6 the long word, 7 "неудовлетворительно"; "1
        // 036" has a space and is not counted.
        if (!cellTexts.at(i).contains(' ') && inside.size() > 1)
            brokenCells << i;
    }
    // The marks and the long word wider than their columns are broken, not cut.
    QCOMPARE(brokenCells, QList<int>({1, 6, 7}));
}

// A table narrower than its columns shows only whole cells on screen, and on paper prints the same
// cells inside its item and drops the rest.
void TestPrintPreview::narrowTableShownAsPrinted()
{
    // Columns of 230 + 90 + 60 in a table 282 wide inside its margins: the
    // marks reach past its edge and the hours start beyond it.
    const QJsonArray rows{QJsonArray{"Иностранный язык", "удовлетворительно", "72"},
                          QJsonArray{"Физическая культура", "зачтено", "36"}};
    BlankCase blank;
    // 300 px wide; the 282 inside its margins leaves 9 px on each side.
    const QRectF frame(40, 60, 300, 400);
    QJsonObject table = tableField("#MARKS", frame, 1, {230, 90, 60});
    table.insert("columns_align", QJsonArray{0, 0, 0});
    blank.fields << table;
    insertBlank(formId, blank);
    const QVariant docId = insertDocument(formId, "Иванов", {{"#MARKS", tableEntry(rows, 3)}});

    const QString pdf = folder->filePath("narrow.pdf");
    QVERIFY(printToPdf(docId, pdf, [&](PrinPreviewDialog &dialog) {
        // Lets pending layout run before the table's geometry is read.
        QApplication::processEvents();
        const QList<QTableWidget *> tables = sceneTables(dialog.previewScene());
        QCOMPARE(tables.size(), 1);
        QTableWidget *shown = tables.first();
        // On screen every shown cell lies inside the table, so none is cut.
        const QRect viewport = shown->viewport()->rect();
        for (int r = 0; r < shown->rowCount(); ++r) {
            for (int c = 0; c < shown->columnCount(); ++c) {
                // Hidden columns have no visual rectangle to check.
                if (shown->isColumnHidden(c))
                    continue;
                const QRect cell = shown->visualItemRect(shown->item(r, c));
                QVERIFY2(viewport.contains(cell), qPrintable(QStringLiteral("cell %1, %2").arg(r).arg(c)));
            }
        }
    }));

    // On paper: the marks whole, inside the item; the hours not at all.
    const QRectF paperFrame(frame.topLeft() * ptPerPx, frame.size() * ptPerPx);
    QString marks;
    // Every word stays inside the item's frame in points, and no hours value prints.
    for (const Word &w : pdfWords(pdf)) {
        QVERIFY2(paperFrame.contains(w.box), qPrintable(w.text + " leaves the item"));
        QVERIFY(w.text != "72" && w.text != "36");
        // Words starting past the 9-px margin plus the 230-px first column belong to the marks
        // column.
        if (w.box.left() > paperFrame.left() + (9 + 230) * ptPerPx)
            marks += w.text;
    }
    // Both marks whole, one after the other in reading order, none split or cut.
    QCOMPARE(marks, QString("удовлетворительнозачтено"));
}

// Stored values far outside int and a spacing that is no number: the preview must still build and
// print.
void TestPrintPreview::outOfRangeGeometry()
{
    // Stored geometry and line spacing far beyond int: the preview builds and prints.
    QJsonObject text = textField("#LNAME", QRectF(100, 100, 300, 40));
    // Width far beyond int and, below, a negative height of the same size.
    text.insert("size_w", 1e300);
    text.insert("size_h", -1e300);
    text.insert("f_cut", 1);
    // "nan" and, for the table, "1e37" as line spacing.
    text.insert("line_spacing", "nan");
    // The table's rectangle is replaced key by key with huge values below.
    QJsonObject table = tableField("#MARKS", QRectF(0, 0, 0, 0), 1, {200, 100});
    table.insert("pos_x", -1e300);
    table.insert("pos_y", 1e300);
    table.insert("size_w", 1e300);
    table.insert("size_h", 1e300);
    table.insert("line_spacing", "1e37");
    QJsonObject qr = qrField("#LNAME", QPointF(0, 0));
    qr.insert("pos_x", 1e300);
    BlankCase blank;
    // The last field is ordinary and its first name must still reach the paper.
    blank.fields << text << table << qr << textField("#FNAME", QRectF(100, 300, 300, 40));
    insertBlank(formId, blank);
    const QJsonArray rows{QJsonArray{"Математика", "отлично"}};
    const QVariant docId = insertDocument(formId, "Иванов", {{"#MARKS", tableEntry(rows, 2)}});

    const QString pdf = folder->filePath("huge.pdf");
    QVERIFY(printToPdf(docId, pdf));
    // findWord gives empty text when "Пётр" is missing.
    QVERIFY(!findWord(pdfWords(pdf), "Пётр").text.isEmpty());
}

// Values far past any real blank, in the blank's row and its fields, end up bounded: the scene is
// a square of the largest blank size, fonts and column widths within their limits.
void TestPrintPreview::outOfRangeBlankNumbers()
{
    // Sizes, offsets and font sizes far beyond what a blank can have, as
    // another program may store them: bounded before the scene is sized.
    QJsonObject text = textField("#LNAME", QRectF(100, 100, 300, 40));
    text.insert("font_size", 2e9);
    // Column widths of 2e9 and 1e300.
    QJsonObject table = tableField("#MARKS", QRectF(100, 200, 600, 1000), 1, {2e9, 1e300});
    table.insert("font_size", 1e300);
    table.insert("row_from", 1e300);
    table.insert("columns_align", QJsonArray{2e9, -1e300});
    BlankCase blank;
    // Custom format, so the page takes width and height as stored.
    blank.format = 42;
    blank.width = 2000000000;
    blank.height = 2000000000;
    blank.offsetX = 2000000000;
    blank.offsetY = -2000000000;
    blank.fontSize = 2000000000;
    blank.fields << text << table;
    insertBlank(formId, blank);
    const QJsonArray rows{QJsonArray{"М", "5"}};
    const QVariant docId = insertDocument(formId, "Иванов", {{"#MARKS", tableEntry(rows, 2)}});

    // Filled inside the print action, while the scene is built.
    QRectF sceneRect;
    qreal largestFont = 0;
    const QString pdf = folder->filePath("bounded.pdf");
    QVERIFY(printToPdf(docId, pdf, [&](PrinPreviewDialog &dialog) {
        sceneRect = dialog.previewScene()->sceneRect();
        for (QLabel *label : sceneWidgets<QLabel>(dialog.previewScene()))
            largestFont = qMax(largestFont, label->font().pointSizeF());
        for (QTableWidget *table : sceneWidgets<QTableWidget>(dialog.previewScene())) {
            // No column may be wider than BlankField::geometryLimit.
            for (int c = 0; c < table->columnCount(); ++c)
                QVERIFY(table->columnWidth(c) <= BlankField::geometryLimit);
            for (int r = 0; r < table->rowCount(); ++r) {
                for (int c = 0; c < table->columnCount(); ++c) {
                    if (QTableWidgetItem *cell = table->item(r, c))
                        largestFont = qMax(largestFont, cell->font().pointSizeF());
                }
            }
        }
    }));
    // The largest blank side in mm, as scene pixels.
    const qreal side = mmToPx(BlankRecord::maxSizeMm);
    // Both 2,000,000,000-mm sides are bounded to the same maximum, giving a square.
    QCOMPARE(sceneRect, QRectF(0, 0, side, side));
    QVERIFY(largestFont > 0);
    // Some font was found and none passes BlankField::maxFontSize.
    QVERIFY2(largestFont <= BlankField::maxFontSize, qPrintable(QString::number(largestFont)));
}

// Font sizes follow points at 96 dpi in the scene and points on paper, whatever the screen's DPI.
// Widths of "HHHH" and "MMMM" measure the size each text got.
void TestPrintPreview::fontSizeIndependentOfScreen()
{
    // This test program runs at 144 logical dpi; the scene stays 96 dpi.
    QCOMPARE(qRound(QGuiApplication::primaryScreen()->logicalDotsPerInchY()), 144);
    BlankCase blank;
    blank.fontSize = 12;
    // 20 pt, above 5, so it overrides the blank's 12.
    QJsonObject big = textField("HHHH", QRectF(100, 100, 400, 60));
    big.insert("font_size", 20);
    QJsonObject small = textField("MMMM", QRectF(100, 200, 400, 60));
    // Prints at the blank's 12 pt.
    small.insert("font_size", 5); // 5 and below keep the blank's size
    // The first field has font size 0 and also prints at 12 pt.
    blank.fields << textField("HHHH", QRectF(100, 300, 400, 60)) << big << small;
    insertBlank(formId, blank);
    const QVariant docId = insertDocument(formId, "Иванов", {});

    // The reference is measured at 1000 px, then divided down for precision.
    QFont reference("Liberation Serif");
    reference.setPixelSize(1000);
    const QFontMetricsF metrics(reference);
    // Advance of one font pixel, times 96 / 72 px per point: the width of the word per point at 96
    // dpi.
    const qreal hhhhPerPt = metrics.horizontalAdvance("HHHH") / 1000.0 * 96.0 / 72.0; // px of a 1-pt text
    const qreal mmmmPerPt = metrics.horizontalAdvance("MMMM") / 1000.0 * 96.0 / 72.0;

    QList<qreal> previewWidths;
    const QString pdf = folder->filePath("fonts.pdf");
    QVERIFY(printToPdf(docId, pdf, [&](PrinPreviewDialog &dialog) {
        for (QLabel *label : sceneWidgets<QLabel>(dialog.previewScene()))
            previewWidths << QFontMetricsF(label->font()).horizontalAdvance(label->text().contains("HHHH") ? "HHHH"
                                                                                                       : "MMMM");
    }));
    // Sorted, since scene order need not match the expected order.
    std::sort(previewWidths.begin(), previewWidths.end());
    QCOMPARE(previewWidths.size(), 3);
    // Preview: 12 pt is 16 px, 20 pt is 26.7 px on the scene.
    const QList<qreal> expectedPreview{12 * hhhhPerPt, 12 * mmmmPerPt, 20 * hhhhPerPt};
    QList<qreal> sortedExpected = expectedPreview;
    std::sort(sortedExpected.begin(), sortedExpected.end());
    // Each preview width within 3% of the expected one at the same rank.
    for (int i = 0; i < 3; ++i)
        QVERIFY2(qAbs(previewWidths.at(i) / sortedExpected.at(i) - 1) < 0.03,
                 qPrintable(QStringLiteral("%1 vs %2").arg(previewWidths.at(i)).arg(sortedExpected.at(i))));

    // Paper: the same sizes in points.
    QList<qreal> paperHhhh;
    qreal paperMmmm = 0;
    // Two "HHHH" words (12 and 20 pt) and one "MMMM" (12 pt).
    for (const Word &w : pdfWords(pdf)) {
        if (w.text == "HHHH")
            paperHhhh << w.box.width();
        else if (w.text == "MMMM")
            paperMmmm = w.box.width();
    }
    // Sorted, so index 0 is the 12-pt word and 1 the 20-pt one.
    std::sort(paperHhhh.begin(), paperHhhh.end());
    QCOMPARE(paperHhhh.size(), 2);
    // A preview width in scene pixels times ptPerPx is the width expected on paper, in points.
    QVERIFY2(qAbs(paperHhhh.at(0) / (12 * hhhhPerPt * ptPerPx) - 1) < 0.03, qPrintable(QString::number(paperHhhh.at(0))));
    QVERIFY2(qAbs(paperHhhh.at(1) / (20 * hhhhPerPt * ptPerPx) - 1) < 0.03, qPrintable(QString::number(paperHhhh.at(1))));
    QVERIFY2(qAbs(paperMmmm / (12 * mmmmPerPt * ptPerPx) - 1) < 0.03, qPrintable(QString::number(paperMmmm)));
}

// A print that cannot start leaves the preview open and unchanged: the same item positions, the
// background still shown and no busy cursor over the error box.
void TestPrintPreview::failedPrintKeepsPreview()
{
    QImage picture(200, 200, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    QVERIFY(picture.save(folder->filePath("blanks/bg.png")));
    BlankCase blank;
    blank.offsetX = 5;
    blank.offsetY = 5;
    blank.background = "blanks/bg.png";
    blank.fields << textField("#LNAME", QRectF(100, 100, 300, 40));
    insertBlank(formId, blank);
    const QVariant docId = insertDocument(formId, "Иванов", {});

    ModalDriver driver;
    PrinPreviewDialog dialog(docId);
    // Starts true, so only a real return from printDocument can clear it.
    bool printed = true;
    bool stillOpen = false;
    QList<QPointF> positionsBefore;
    QList<QPointF> positionsAfter;
    bool backgroundVisible = false;
    driver.act([&](QWidget *) {
        // Positions of the top-level items in stacking order, so before and after compare item by
        // item.
        auto positions = [&] {
            QList<QPointF> list;
            for (QGraphicsItem *item : dialog.previewScene()->items(Qt::AscendingOrder))
                if (!item->parentItem())
                    list << item->pos();
            return list;
        };
        positionsBefore = positions();
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        // A folder that does not exist, so the PDF cannot be opened and printing does not start.
        printer.setOutputFileName(folder->filePath("no/such/folder/out.pdf"));
        // The offsets and the background visibility that printing may change must be back as they
        // were once it returns.
        printed = dialog.printDocument(&printer);
        // Read after printDocument has returned and its error box has been closed.
        stillOpen = dialog.isVisible();
        positionsAfter = positions();
        // The background's pixmap item; with one background, the last match is it.
        for (QGraphicsItem *item : dialog.previewScene()->items())
            if (item->type() == QGraphicsPixmapItem::Type)
                backgroundVisible = item->isVisible();
        // Ends the preview; the failure itself must not have closed it.
        dialog.reject();
    });
    // Starts true, so the check fails unless the box was actually seen.
    bool busyOverBox = true;
    driver.act([&](QWidget *box) {
        // The error box comes with the ordinary cursor.
        busyOverBox = QApplication::overrideCursor() != nullptr;
        box->close();
    });
    // Rejected, by the action above.
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QVERIFY(!busyOverBox);
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(driver.waitDone());
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join('\n')));
    // printDocument reported the failure.
    QVERIFY(!printed);
    QVERIFY(stillOpen);
    // Offsets applied for paper were taken back.
    QCOMPARE(positionsAfter, positionsBefore);
    QVERIFY(backgroundVisible);
    // The preview, then the error box: two modal windows, the second titled "Ошибка".
    QCOMPARE(driver.seen().size(), 2);
    QCOMPARE(driver.seen().at(1).title, QStringLiteral("Ошибка"));
    QVERIFY(driver.seen().at(1).text.startsWith(QStringLiteral("Не удалось начать печать")));
}

// Cancelling the print dialog leaves the preview open, with the print button enabled again.
void TestPrintPreview::cancelledPrintDialog()
{
    BlankCase blank;
    blank.fields << textField("#LNAME", QRectF(100, 100, 300, 40));
    insertBlank(formId, blank);
    const QVariant docId = insertDocument(formId, "Иванов", {});

    ModalDriver driver;
    PrinPreviewDialog dialog(docId);
    // The button the user clicks; the QPrintDialog it opens is the second modal window.
    auto *print = dialog.findChild<QPushButton *>("buttonPrint");
    bool disabledWhileAsking = false;
    bool enabledAfter = false;
    bool openAfter = false;
    // Runs in the preview: the click blocks until the print dialog closes, then the button and
    // dialog are checked.
    driver.act([&](QWidget *) {
        print->click();
        enabledAfter = print->isEnabled();
        openAfter = dialog.isVisible();
        dialog.reject();
    });
    // Runs in the print dialog, while the click above is still waiting.
    driver.act([&](QWidget *printDialog) {
        disabledWhileAsking = !print->isEnabled();
        QMetaObject::invokeMethod(printDialog, "reject");
    });
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QVERIFY(driver.waitDone());
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join('\n')));
    // Exactly the preview and the print dialog; no error box after cancelling.
    QCOMPARE(driver.seen().size(), 2);
    QCOMPARE(driver.seen().at(1).className, QStringLiteral("QPrintDialog"));
    QVERIFY(disabledWhileAsking);
    QVERIFY(enabledAfter);
    QVERIFY(openAfter);
}

// Choosing another blank in the combo box replaces the scene: the new page's size and one table,
// not both blanks' items.
void TestPrintPreview::blankChoiceRebuildsScene()
{
    const QJsonArray rows{QJsonArray{"a", "1"}, QJsonArray{"b", "2"}, QJsonArray{"c", "3"}, QJsonArray{"d", "4"},
                          QJsonArray{"e", "5"}, QJsonArray{"f", "6"}};
    BlankCase first;
    first.name = "Первый";
    first.width = 297;
    first.height = 210;
    // Six rows in a 60-px table, which overflows and brings up a hint for each blank.
    first.fields << tableField("#MARKS", QRectF(10, 10, 300, 60), 1, {150, 100});
    BlankCase second = first;
    second.name = "Второй";
    // 148 x 210 mm against the first blank's 297 x 210.
    second.width = 148;
    second.height = 210;
    insertBlank(formId, first);
    insertBlank(formId, second);
    const QVariant docId = insertDocument(formId, "Иванов", {{"#MARKS", tableEntry(rows, 2)}});

    ModalDriver driver;
    driver.pressKey(Qt::Key_Escape); // the overflow hint of the first blank
    PrinPreviewDialog dialog(docId);
    QRectF firstRect;
    QRectF secondRect;
    int itemsAfterSwitch = 0;
    driver.act([&](QWidget *) {
        auto *combo = dialog.findChild<QComboBox *>("comboBoxBlank");
        QCOMPARE(combo->count(), 2);
        QCOMPARE(combo->itemText(1), QStringLiteral("Второй"));
        firstRect = dialog.previewScene()->sceneRect();
        combo->setCurrentIndex(1);
        secondRect = dialog.previewScene()->sceneRect();
        itemsAfterSwitch = sceneTables(dialog.previewScene()).size();
        dialog.reject();
    });
    driver.pressKey(Qt::Key_Escape); // shown again for the second blank, while the preview runs
    dialog.exec();
    QVERIFY(driver.waitDone());
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join('\n')));
    // 297 mm at 96 dpi is 1122.5 px and 210 mm 793.7 px, both truncated.
    QCOMPARE(firstRect, QRectF(0, 0, 1122, 793));
    QCOMPARE(secondRect, QRectF(0, 0, 559, 793));
    QCOMPARE(itemsAfterSwitch, 1);
    // Three windows: the first blank's hint, the preview, and the second blank's hint.
    QCOMPARE(driver.seen().size(), 3);
    QCOMPARE(driver.seen().at(0).title, QStringLiteral("Подсказка"));
    QCOMPARE(driver.seen().at(1).className, QStringLiteral("PrinPreviewDialog"));
    QCOMPARE(driver.seen().at(2).title, QStringLiteral("Подсказка"));
}

// On a pre-printed A5 background with a red frame for each value, every printed word falls inside
// one of the frames, and the one Z mark crosses only its own frame.
void TestPrintPreview::textInsideFrames()
{
    // The pre-printed blank: a box for every value.
    const QList<QRectF> frames{{60, 80, 420, 40},  {60, 140, 200, 40}, {300, 140, 180, 40},
                               {60, 220, 420, 90}, {60, 340, 420, 140}};
    // The background is exactly the page at its scene size, so frames drawn at scene coordinates
    // match the fields' rectangles.
    QImage picture(mmToPx(148), mmToPx(210), QImage::Format_RGB32);
    picture.fill(Qt::white);
    {
        QPainter painter(&picture);
        painter.setPen(QPen(Qt::red, 2));
        for (const QRectF &frame : frames)
            painter.drawRect(frame);
    }
    QVERIFY(picture.save(folder->filePath("blanks/frames.png")));
    BlankCase blank;
    blank.format = 2;
    blank.width = 148;
    blank.height = 210;
    blank.background = "blanks/frames.png";
    // Alignment codes: 0 is left and top, 2 centred, 1 right and bottom.
    blank.fields << textField("#LNAME #FNAME #MNAME", frames.at(0), 2, 2) << textField("#BLANK_SER", frames.at(1), 0, 2)
                << textField("#BLANK_NO", frames.at(2), 1, 2)
                << textField("#ORG_NAME_2, выдан #ISSUE_DATE", frames.at(3), 0, 0);
    QJsonObject struck = textField("Особые отметки: #ORG_DIRECTOR", frames.at(4), 0, 0);
    // Only the last field is struck, so exactly one Z mark is expected.
    struck.insert("f_cut", 1);
    blank.fields << struck;
    insertBlank(formId, blank);
    const QVariant docId = insertDocument(formId, "Иванов", {});

    const QString pdf = folder->filePath("frames.pdf");
    QList<QRectF> strikeMarks;
    QVERIFY(printToPdf(docId, pdf, [&](PrinPreviewDialog &dialog) {
        dialog.findChild<QCheckBox *>("checkPrintBG")->setChecked(true);
        // The Z marks are proxy widgets of type GraphicsZItem.
        for (GraphicsZItem *mark : sceneWidgets<GraphicsZItem>(dialog.previewScene()))
            strikeMarks << mark->graphicsProxyWidget()->sceneBoundingRect();
        // A picture of the preview with the background, for a person to look at.
        keepScreenshot(&dialog, "preview");
    }));
    // The Z mark crosses out the rest of its own frame, not its neighbours.
    QCOMPARE(strikeMarks.size(), 1);
    // Inside the last frame and taller than 60 px of its 140, so it covers the frame's empty part.
    QVERIFY2(frames.at(4).contains(strikeMarks.first()) && strikeMarks.first().height() > 60,
             qPrintable(QStringLiteral("%1 %2 %3 x %4").arg(strikeMarks.first().x()).arg(strikeMarks.first().y())
                            .arg(strikeMarks.first().width()).arg(strikeMarks.first().height())));
    const QList<Word> words = pdfWords(pdf);
    // At least ten words, so an empty or nearly empty print cannot pass.
    QVERIFY(words.size() >= 10);
    // Each word must fit wholly inside at least one frame, taken in points.
    for (const Word &word : words) {
        bool inside = false;
        for (const QRectF &frame : frames) {
            // The frame in scene pixels scaled to points, the PDF's unit.
            const QRectF paper(frame.topLeft() * ptPerPx, frame.size() * ptPerPx);
            inside = inside || paper.contains(word.box);
        }
        QVERIFY2(inside, qPrintable(word.text));
    }
}

namespace {

// When set, the program prints the sample document to the path it names and exits instead of
// running tests.
const char *const sampleVariable = "VELORIX_PRINT_SAMPLE";

// Prints one document with texts of every alignment, line spacing and strike
// mark and a table with wrapped cells to the PDF that the variable names.
int printSample(const QString &pdf)
{
    // Runs in the child process: its own folder, form, blank and document, then one print. Returns
    // 0 when printed, 1 when the print failed, 2 when the folder or form could not be made.
    TestProgramFolder folder;
    const QVariant formId = insertForm("Диплом");
    // The folder is created before the form, so the insert has a database to go to.
    if (!folder.isValid() || !formId.isValid())
        return 2;
    BlankCase blank;
    blank.fields << textField("Слева сверху #LNAME", QRectF(40, 40, 300, 60), 0, 0)
                << textField("По центру #FNAME", QRectF(360, 40, 300, 60), 2, 2)
                << textField("Справа снизу #MNAME", QRectF(40, 120, 300, 60), 1, 1);
    QJsonObject spaced = textField("Первая строка\nВторая строка", QRectF(360, 120, 300, 90), 2, 0);
    spaced.insert("line_spacing", "1,5");
    QJsonObject cut = textField("Росчерк под текстом", QRectF(40, 220, 300, 120), 0, 0);
    cut.insert("f_cut", 1);
    QJsonObject table = tableField("#MARKS", QRectF(40, 360, 620, 300), 1, {300, 150, 80});
    table.insert("columns_align", QJsonArray{0, 2, 1});
    table.insert("columns_align_vertical", QJsonArray{0, 2, 1});
    blank.fields << spaced << cut << table;
    insertBlank(formId, blank);
    const QJsonArray rows{QJsonArray{"Иностранный язык в профессиональной деятельности", "удовлетворительно", "72"},
                          QJsonArray{"Физическая культура", "зачтено", "36"}};
    const QVariant docId = insertDocument(formId, "Иванов", {{"#MARKS", tableEntry(rows, 3)}});
    // Prints through PdfText's printToPdf, since no test object exists in this process.
    return PdfText::printToPdf(docId, pdf) ? 0 : 1;
}

} // namespace

// The same sample printed by this program at 96 and at 144 logical dpi gives the same words at the
// same places.
void TestPrintPreview::samePlaceAtEveryScreenDpi()
{
    // The same document printed by this program at two screen DPIs.
    QList<QList<Word>> prints;
    // The DPIs are passed as text, as the environment variable takes them.
    for (const QString dpi : {"96", "144"}) {
        const QString pdf = folder->filePath("dpi" + dpi + ".pdf");
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Read by Qt at start-up, so it is set for the child, not for this process.
        env.insert("QT_FONT_DPI", dpi);
        // The child sees the variable, prints to pdf and exits.
        env.insert(sampleVariable, pdf);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        // This same executable, with no arguments, so main's sample branch runs.
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(child.waitForFinished(180000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        // The words of each print, in the order pdfWords gives them.
        prints << pdfWords(pdf);
    }
    const QList<Word> &at96 = prints.at(0);
    const QList<Word> &at144 = prints.at(1);
    // At least twenty words, so an empty or failed print cannot pass.
    QVERIFY(at96.size() >= 20);
    QCOMPARE(at144.size(), at96.size());
    // The same word at each index, with every edge within 0.5 pt.
    for (int i = 0; i < at96.size(); ++i) {
        QCOMPARE(at144.at(i).text, at96.at(i).text);
        const QRectF a = at96.at(i).box;
        const QRectF b = at144.at(i).box;
        QVERIFY2(qAbs(a.left() - b.left()) <= 0.5 && qAbs(a.top() - b.top()) <= 0.5
                     && qAbs(a.right() - b.right()) <= 0.5 && qAbs(a.bottom() - b.bottom()) <= 0.5,
                 qPrintable(QStringLiteral("%1: (%2, %3) at 96 dpi, (%4, %5) at 144 dpi")
                                .arg(at96.at(i).text)
                                .arg(a.left())
                                .arg(a.top())
                                .arg(b.left())
                                .arg(b.top())));
    }
}

// Every kind against every kind, in three placements: 4 x 4 x 3 = 48 rows.
void TestPrintPreview::everyItemReachesPaper_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("place");
    // Includes each kind paired with itself.
    for (const ItemKind &first : itemKinds) {
        for (const ItemKind &second : itemKinds) {
            for (const char *place : {"above-left", "below-right", "overlapping"}) {
                QTest::addRow("%s, then %s %s", first.name, second.name, place)
                    << QString(first.name) << QString(second.name) << QString(place);
            }
        }
    }
}

// Whatever two items are placed and however they lie, each reaches the paper with at least half
// the ink the preview shows inside its rectangle, and a QR Code not overlapped reads back.
void TestPrintPreview::everyItemReachesPaper()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, place);
    // The first item's top-left corner; the second is placed from it.
    const QPointF firstPos(220, 220);
    const QSizeF firstSize = kindSize(first);
    const QSizeF secondSize = kindSize(second);
    QPointF secondPos;
    // Above-left puts the second item 20 px clear to the upper left: a 100-px QR Code goes to 100,
    // 100. Below-right clears the first item by 20 px: after a 160 x 40 text, 400, 280.
    // Overlapping puts the second's corner at the first's centre: 300, 240 after a text.
    if (place == QLatin1String("above-left"))
        secondPos = firstPos - QPointF(secondSize.width() + 20, secondSize.height() + 20);
    else if (place == QLatin1String("below-right"))
        secondPos = firstPos + QPointF(firstSize.width() + 20, firstSize.height() + 20);
    else
        secondPos = firstPos + QPointF(firstSize.width() / 2, firstSize.height() / 2);

    BlankCase blank;
    // A custom 180-mm square, large enough for every placement.
    blank.format = 42;
    blank.orientation = 1;
    blank.width = 180;
    blank.height = 180;
    // Stored first is drawn last, on top.
    blank.fields << kindField(first, firstPos) << kindField(second, secondPos);
    insertBlank(formId, blank);
    // #MARKS has two rows for the plain table; #NONE is empty for the struck one.
    const QVariant docId = insertDocument(
        formId, "Иванов",
        {{"#MARKS", tableEntry({QJsonArray{"Математика", "отлично"}, QJsonArray{"Физика", "хорошо"}}, 2)},
         {"#NONE", tableEntry({}, 2)}});

    // The preview's own rendering at two pixels per scene pixel, as the page
    // is rasterised below, and the ink inside each item's rectangle.
    const qreal scale = 2;
    QList<QRect> rects;
    QList<int> previewInk;
    QList<QRectF> qrRects;
    const QString pdf = folder->filePath("pair.pdf");
    QVERIFY(printToPdf(docId, pdf, [&](PrinPreviewDialog &dialog) {
        QGraphicsScene *scene = dialog.previewScene();
        // The scene rendered at scale, white where nothing is drawn, the same size as the page
        // rendered from the PDF below.
        QImage shown((scene->sceneRect().size() * scale).toSize(), QImage::Format_RGB32);
        shown.fill(Qt::white);
        {
            QPainter painter(&shown);
            // The whole scene into the whole image.
            scene->render(&painter, QRectF(QPointF(), shown.size()), scene->sceneRect());
        }
        // Top-level items in stacking order, so rects are listed the same way for preview and
        // paper.
        for (QGraphicsItem *item : scene->items(Qt::AscendingOrder)) {
            // Parts of an item are inside its own rectangle and not counted apart.
            if (item->parentItem())
                continue;
            const QRectF rect = item->sceneBoundingRect();
            // Pixmap items here are QR Codes; the blank has no background.
            if (qgraphicsitem_cast<QGraphicsPixmapItem *>(item))
                qrRects << rect;
            // Scaled to the rendered image and rounded outward to whole pixels.
            rects << QRectF(rect.topLeft() * scale, rect.size() * scale).toAlignedRect();
            previewInk << inkIn(shown, rects.last());
        }
    }));
    // Exactly the two items of the layout, nothing more at the top level.
    QCOMPARE(rects.size(), 2);

    const QString picture = folder->filePath("pair");
    // One scene pixel is ptPerPx points, that is ptPerPx / 72 inch, so scale * 72 / ptPerPx dpi
    // renders two image pixels per scene pixel; at 0.75 pt per px that is 192 dpi.
    run("pdftoppm", {"-r", QString::number(scale * 72 / ptPerPx, 'f', 4), "-png", "-singlefile", pdf, picture});
    const QImage paper(picture + ".png");
    QVERIFY(!paper.isNull());
    for (int i = 0; i < rects.size(); ++i) {
        QVERIFY2(previewInk.at(i) > 0, "the preview shows the item");
        const int printed = inkIn(paper, rects.at(i));
        // At least half the ink, allowing for differences between the preview and the PDF
        // renderer.
        QVERIFY2(printed >= previewInk.at(i) / 2,
                 qPrintable(QStringLiteral("item %1: %2 dark pixels in the preview, %3 on paper")
                                .arg(i)
                                .arg(previewInk.at(i))
                                .arg(printed)));
    }
    // Apart from the other item, a QR Code reads back from the paper.
    for (const QRectF &qr : place == QLatin1String("overlapping") ? QList<QRectF>() : qrRects) {
        // The QR rectangle in points with 6 pt of margin on each side.
        const QRectF area(qr.topLeft() * ptPerPx - QPointF(6, 6), qr.size() * ptPerPx + QSizeF(12, 12));
        int exitCode = -1;
        QCOMPARE(decodeQr(pdf, area, &exitCode), pairQrText);
        QCOMPARE(exitCode, 0);
    }
}

// value is the layout's text, lastName the document's; PICTURE and STYLE are replaced with real
// paths before use.
void TestPrintPreview::textItemsLoadNoFile_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("lastName");
    // PICTURE is a black picture as large as most of the item, STYLE a style
    // sheet that paints every paragraph black.
    QTest::newRow("picture in the layout's text") << "До <img src=\"PICTURE\"> после" << "Иванов";
    QTest::newRow("background in the layout's text")
        << "<table background=\"PICTURE\" width=\"380\" height=\"260\"><tr><td>До после</td></tr></table>"
        << "Иванов";
    QTest::newRow("style sheet in the layout's text")
        << "<style>@import url(STYLE);</style>До после" << "Иванов";
    QTest::newRow("picture in a document value") << "До #LNAME после" << "<img src=\"PICTURE\">";
}

// Neither markup in the layout nor a document value may make the text item open a file: nothing is
// read, nothing black is drawn, and the words still show.
void TestPrintPreview::textItemsLoadNoFile()
{
    QFETCH(QString, value);
    QFETCH(QString, lastName);
    QImage black(360, 240, QImage::Format_RGB32);
    black.fill(Qt::black);
    const QString picture = folder->filePath("black.png");
    QVERIFY(black.save(picture));
    const QString style = folder->filePath("black.css");
    QVERIFY(writeFile(style, "p, span, td, body { background-color: black; color: black; }"));
    // The paths go in only now, since the folder is new for each row.
    value.replace("PICTURE", picture).replace("STYLE", style);
    lastName.replace("PICTURE", picture);
    // Created after both files are written, so saving them is not counted.
    const OpenWatch watch({picture, style});

    BlankCase blank;
    const QRectF rect(50, 50, 400, 300);
    blank.fields << textField(value, rect);
    insertBlank(formId, blank);
    const QVariant docId = insertDocument(formId, lastName, {});

    ModalDriver driver;
    PrinPreviewDialog dialog(docId);
    int ink = -1;
    QString shownText;
    driver.act([&](QWidget *) {
        QGraphicsScene *scene = dialog.previewScene();
        QImage shown(scene->sceneRect().size().toSize(), QImage::Format_RGB32);
        shown.fill(Qt::white);
        {
            QPainter painter(&shown);
            scene->render(&painter, QRectF(QPointF(), shown.size()), scene->sceneRect());
        }
        // Ink inside the item's rectangle of the scene rendered 1:1.
        ink = inkIn(shown, rect.toRect());
        const QList<QLabel *> labels = sceneWidgets<QLabel>(scene);
        if (!labels.isEmpty())
            shownText = labels.first()->text();
        dialog.reject();
    });
    dialog.exec();
    QVERIFY(driver.waitDone());
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join('\n')));
    // Neither file was opened while the preview was built and rendered.
    QCOMPARE(watch.opens(), 0);
    // The words are there, nothing black around them.
    QVERIFY2(ink > 0 && ink < rect.width() * rect.height() / 20, qPrintable(QString::number(ink)));
    QVERIFY2(shownText.contains("До") && shownText.contains("после"), qPrintable(shownText));
}

// A layout with more fields than BlankLayout::maxFields is refused: an error box, an empty scene
// and no printing.
void TestPrintPreview::oversizedLayoutRefused()
{
    BlankCase blank;
    // <= gives maxFields + 1 fields, one more than allowed.
    for (int i = 0; i <= BlankLayout::maxFields; ++i)
        blank.fields << QJsonObject();
    // One real field, so the refusal comes from the count alone.
    blank.fields[0] = textField("#LNAME", QRectF(100, 100, 300, 40));
    insertBlank(formId, blank);
    const QVariant docId = insertDocument(formId, "Иванов", {});

    ModalDriver driver;
    // For the error box, shown while the scene is built.
    driver.pressKey(Qt::Key_Escape);
    PrinPreviewDialog dialog(docId);
    bool printable = true;
    int items = -1;
    driver.act([&](QWidget *) {
        printable = dialog.findChild<QPushButton *>("buttonPrint")->isEnabled();
        items = dialog.previewScene()->items().size();
        dialog.reject();
    });
    dialog.exec();
    QVERIFY(driver.waitDone());
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join('\n')));
    // The error box comes before the preview.
    QCOMPARE(driver.seen().first().title, QStringLiteral("Ошибка"));
    QVERIFY(driver.seen().first().text.startsWith(QStringLiteral("Макет бланка повреждён")));
    // No item at all, not even the one real field.
    QCOMPARE(items, 0);
    QVERIFY(!printable);
}

// Leading and repeated spaces reach the paper, from the layout and from the
// document alike, where rich text would fold them into one.
void TestPrintPreview::spacesPrintAsTyped()
{
    // Items 0 to 3: one space, two spaces, the document's last name, and "Пётр" alone.
    const QStringList values{"Иванов Пётр", "Иванов  Пётр", "#LNAME", "Пётр"};
    BlankCase blank;
    for (int i = 0; i < values.size(); ++i)
        blank.fields << textField(values.at(i), QRectF(60, 100 + 60 * i, 400, 40));
    insertBlank(formId, blank);
    // Four leading spaces, printed through #LNAME in item 2.
    const QVariant docId = insertDocument(formId, "    Пётр", {});
    const QString pdf = folder->filePath("spaces.pdf");
    QVERIFY(printToPdf(docId, pdf));

    // The left edge of "Пётр" in each item, points.
    QVector<qreal> left(values.size(), -1);
    for (const Word &word : pdfWords(pdf)) {
        // Items are 60 px apart from y = 100, so a word's centre in points, turned back into
        // pixels, gives its item.
        const int item = int((word.box.center().y() / ptPerPx - 100) / 60);
        if (word.text == "Пётр" && item >= 0 && item < values.size())
            left[item] = word.box.left();
    }
    QVERIFY2(!left.contains(-1), qPrintable(run("pdftotext", {"-layout", pdf, "-"})));
    // Two spaces put "Пётр" more than 1 pt further right than one space does.
    QVERIFY2(left.at(1) > left.at(0) + 1, qPrintable(QStringLiteral("%1 %2").arg(left.at(0)).arg(left.at(1))));
    // Four leading spaces put it more than 6 pt right of the unspaced one.
    QVERIFY2(left.at(2) > left.at(3) + 6, qPrintable(QStringLiteral("%1 %2").arg(left.at(2)).arg(left.at(3))));
}

// A carriage return breaks the line once, as a line feed does, in the layout
// and in a document value.
void TestPrintPreview::lineBreaksPrintOnce()
{
    // Items 0 to 3: a line feed, CR LF, a lone carriage return, and the document's value with CR
    // LF.
    const QStringList values{"Сидор\nИванов", "Сидор\r\nИванов", "Сидор\rИванов", "#LNAME"};
    BlankCase blank;
    for (int i = 0; i < values.size(); ++i)
        blank.fields << textField(values.at(i), QRectF(60 + 100 * i, 100, 90, 200));
    insertBlank(formId, blank);
    // CR LF in a document value, printed through #LNAME.
    const QVariant docId = insertDocument(formId, "Сидор\r\nИванов", {});
    const QString pdf = folder->filePath("breaks.pdf");
    QVERIFY(printToPdf(docId, pdf));

    // How far "Иванов" is below "Сидор" in each item, points.
    QVector<qreal> top(values.size(), -1);
    QVector<qreal> below(values.size(), -1);
    for (const Word &word : pdfWords(pdf)) {
        // Items are 100 px apart from x = 60 and 90 px wide, so a word's left edge in pixels gives
        // its item.
        const int item = int((word.box.left() / ptPerPx - 60) / 100);
        if (item < 0 || item >= values.size())
            continue;
        if (word.text == "Сидор")
            top[item] = word.box.top();
        else if (word.text == "Иванов")
            below[item] = word.box.top();
    }
    QVERIFY2(!top.contains(-1) && !below.contains(-1), qPrintable(run("pdftotext", {"-layout", pdf, "-"})));
    // The plain line feed sets the height of one line break.
    const qreal line = below.at(0) - top.at(0);
    QVERIFY(line > 5);
    // Every other form of break gives the same step, within 1 pt; a doubled break would give about
    // twice it.
    for (int i = 1; i < values.size(); ++i)
        QVERIFY2(qAbs(below.at(i) - top.at(i) - line) < 1, qPrintable(QString::number(below.at(i) - top.at(i))));
}

// inLayout puts the text in the layout, otherwise in the last name; length is in characters; cut
// tells whether a notice is expected.
void TestPrintPreview::longTextShownCut_data()
{
    QTest::addColumn<bool>("inLayout");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("cut");
    // The longest text shown whole; one character more is cut.
    const int bound = BlankItemBuilder::maxShownText;
    QTest::newRow("layout text of 2 MB") << true << 2'000'000 << true;
    QTest::newRow("#LNAME of 500 000 characters") << false << 500'000 << true;
    // Exactly at the bound: whole, with no notice.
    QTest::newRow("#LNAME at the bound") << false << bound << false;
    QTest::newRow("#LNAME one past the bound") << false << bound + 1 << true;
}

// A value far longer than its item opens and prints in seconds, cut, and
// the preview says so; one within the bound is whole and says nothing.
void TestPrintPreview::longTextShownCut()
{
    QFETCH(bool, inLayout);
    QFETCH(int, length);
    QFETCH(bool, cut);
    // "Иванов Пётр Сергеевич " is 22 characters; length / 22 + 1 copies always reach length: for
    // 2,000,000 that is 90,910 copies, 2,000,020 characters.
    QString value = QStringLiteral("Иванов Пётр Сергеевич ").repeated(length / 22 + 1);
    // Cut back to exactly length.
    value.truncate(length);
    BlankCase blank;
    blank.fields << textField(inLayout ? value : QStringLiteral("#LNAME"), QRectF(60, 100, 400, 40));
    insertBlank(formId, blank);
    const QVariant docId = insertDocument(formId, inLayout ? QStringLiteral("Иванов") : value, {});
    const QString pdf = folder->filePath("long.pdf");
    QString said;
    // Times the whole open, print and close.
    QElapsedTimer timer;
    timer.start();
    QVERIFY(printToPdf(docId, pdf, [&](PrinPreviewDialog &dialog) {
        auto *notice = dialog.findChild<QLabel *>("textNotice");
        // Empty unless the label exists and is shown.
        said = notice && !notice->isHidden() ? notice->text() : QString();
    }));
    // Minutes before, a fraction of a second idle now: a bound only for "not minutes".
    QVERIFY2(timer.elapsed() < 120'000, qPrintable(QString::number(timer.elapsed())));
    if (cut) {
        // The notice gives the full length, grouped as the Russian locale writes numbers.
        QVERIFY2(said.contains("слишком длинный") && said.contains(QLocale(QLocale::Russian).toString(length)),
                 qPrintable(said));
        // A layout text is quoted by its start, a document value by its tag.
        QVERIFY2(said.contains(inLayout ? "«Иванов Пётр" : "«#LNAME»"), qPrintable(said));
    } else {
        QCOMPARE(said, QString());
    }
    QVERIFY(run("pdftotext", {pdf, "-"}).contains("Иванов Пётр Сергеевич"));
}

// Runs the tests at 144 logical dpi, or as a parent test asks, or prints one sample when the
// sample variable is set.
int main(int argc, char *argv[])
{
    // Printing must not depend on the screen: run at a logical DPI other than
    // 96, or at the one a parent test asks for.
    if (!qEnvironmentVariableIsSet("QT_FONT_DPI"))
        qputenv("QT_FONT_DPI", "144");
    // The DPI variable is set above, before the application that reads it exists.
    QApplication app(argc, argv);
    // A child started by samePlaceAtEveryScreenDpi prints and returns its status without running
    // any test.
    if (qEnvironmentVariableIsSet(sampleVariable))
        return printSample(qEnvironmentVariable(sampleVariable));
    TestPrintPreview test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_printpreview.moc"
