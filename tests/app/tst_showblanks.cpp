// From the main window alone: a blank is made for a document type, given a
// background picture and a layout in the editor, and a document is printed on it.
#include "gui/widgets/filedialog.h"
#include "core/base/globals.h"
#include "gui/app/mainwindow.h"
#include "gui/blanks/blankdlg.h"
#include "gui/blanks/prinpreviewdialog.h"
#include "child.h"
#include "docfixture.h"
#include "modaldriver.h"
#include "pdftext.h"
#include "screenshots.h"
#include "testprogramfolder.h"
#include "typetext.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGraphicsView>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

namespace {

// Page size in points, from pdfinfo.
QSizeF pageSizePt(const QString &pdf)
{
    // Matches pdfinfo's "Page size: W x H pts" line in the text PdfText::run returns for the file.
    const QRegularExpressionMatch m =
        QRegularExpression("Page size:\\s+([0-9.]+) x ([0-9.]+) pts").match(PdfText::run("pdfinfo", {pdf}));
    // With no match this returns a default QSizeF of -1 x -1, which then fails the 200 x 140 mm
    // comparison.
    return m.hasMatch() ? QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()) : QSizeF();
}

// A scan of a pre-printed blank: a frame and ruled lines.
bool writeBlankScan(const QString &path)
{
    // 1000 x 700 has the same 10:7 ratio as the 200 x 140 mm blank the test sets up.
    QImage scan(1000, 700, QImage::Format_RGB32);
    scan.fill(QColor(250, 244, 226));
    QPainter painter(&scan);
    painter.setPen(QPen(QColor(120, 90, 40), 6));
    // The frame is inset 20 px on every side: 20 + 960 = 980, leaving 20 px to the 1000 px edge.
    painter.drawRect(20, 20, 960, 660);
    painter.setPen(QPen(QColor(160, 130, 80), 2));
    // Nine rules, at y = 120, 180, ..., 600, each inset 40 px from the frame's sides.
    for (int y = 120; y < 660; y += 60)
        painter.drawLine(60, y, 940, y);
    painter.end();
    // Returns what save returns, so a path that cannot be written stops the test at its QVERIFY.
    return scan.save(path);
}

} // namespace

// Drives the real main window end to end: ModalDriver handlers answer the blank dialogs, and the
// results are checked in the database and in the printed PDF.
class TestShowBlanks : public QObject
{
    Q_OBJECT

private slots:
    void blankMadeLaidOutAndPrinted();
};

void TestShowBlanks::blankMadeLaidOutAndPrinted()
{
    // The program's look, as at start-up.
    QVERIFY(loadBaseStyleSheet());
    // The folder, the types, the document and the scan are all prepared before MainWindow is
    // built.
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    QVERIFY(DocFixture::addTypes());
    DocFixture::Doc doc = DocFixture::sampleDoc("Иванов");
    // The blank made below is for type 2, and its stored FORM_ID is later checked as 2, which
    // links the document to the blank.
    doc.type = 2; // "Приложение"
    QVERIFY(DocFixture::addDoc(doc) > 0);
    // The scan lives under blanks/, so its relative path is what the pane and the BACKGROUND_IMG
    // column are compared against.
    const QString scan = folder.filePath("blanks/диплом СПО.png");
    QVERIFY(writeBlankScan(scan));

    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, 30000));
    QAction *blanks = toolBarAction(&window, "toolBarTop", "БЛАНКИ");
    QVERIFY(blanks);

    // The act handlers are queued before the toolbar action fires; the seen list checked
    // afterwards shows they met BlankDlg, BlankFormatDialog and BlankWindow in that order.
    ModalDriver driver;
    // Captured by reference, so the values read inside the dialog outlive it and are compared once
    // the driver is done.
    QStringList pane;
    bool previewShown = false;
    // The blank list: add a blank, open the editor on it, close the list.
    driver.act([&](QWidget *list) {
        // Adding a blank opens the properties dialog handled by the second act; after it is
        // accepted the list holds one row, and it is current.
        child<QToolButton>(list, "blankAddBtn")->click();
        auto *rows = child<QTableWidget>(list, "blanksWidget");
        QCOMPARE(rows->rowCount(), 1);
        QCOMPARE(rows->currentRow(), 0);
        // Editing opens the layout editor handled by the third act; the pane fields are read only
        // after it closes.
        child<QToolButton>(list, "blankEditBtn")->click();
        // Read in this order to match the expected list: form, format, font, background, width,
        // height.
        for (const char *name : {"formEdit", "formatEdit", "fontEdit", "backgroundEdit", "widthEdit", "heightEdit"})
            pane << child<QLineEdit>(list, name)->text();
        QGraphicsScene *preview = child<QGraphicsView>(list, "backgroundView")->scene();
        // A non-empty bounding rectangle means the scene holds at least one item, taken as the
        // background preview being shown.
        previewShown = !preview->itemsBoundingRect().isEmpty();
        keepScreenshot(list->window(), "blank-list");
        child<QPushButton>(list, "buttonAccept")->click();
    });
    // The properties of the new blank: a custom 200 x 140 mm blank of "Приложение" with its scan.
    driver.act([&](QWidget *properties) {
        typeText(child<QLineEdit>(properties, "blankNameEdit"), "Приложение к диплому");
        // One step down picks the form that the pane later shows as "Приложение" and the database
        // stores as FORM_ID 2.
        QTest::keyClick(child<QComboBox>(properties, "comboBoxForm"), Qt::Key_Down);
        child<QSpinBox>(properties, "widthSpin")->setValue(200);
        child<QSpinBox>(properties, "heigthSpin")->setValue(140);
        // The next file dialog is answered with the scan's path, so the button needs no user
        // input.
        fileDialog()->setNextFileName(scan);
        child<QPushButton>(properties, "buttonSelectBGImg")->click();
        keepScreenshot(properties->window(), "blank-properties");
        child<QPushButton>(properties, "buttonAccept")->click();
    });
    // The layout editor: a text and a QR Code item.
    driver.act([&](QWidget *editor) {
        auto *propertiesTable = child<QTableWidget>(editor, "propertiesWidget");
        // Sets the value cell of every row whose label matches; rows are found by label text, and
        // when no label matches nothing changes.
        auto setProperty = [&](const QString &label, const QString &value) {
            for (int row = 0; row < propertiesTable->rowCount(); ++row) {
                if (propertiesTable->item(row, 0)->text() == label)
                    propertiesTable->item(row, 1)->setText(value);
            }
        };
        toolBarAction(editor, "toolBarTop", "ДОБАВИТЬ\nТЕКСТ")->trigger();
        // #LNAME and #FNAME are filled from the document at print time; the PDF text must later
        // contain "Иванов Пётр".
        setProperty("Текст", "#LNAME #FNAME");
        setProperty("X", "40");
        setProperty("Y", "60");
        setProperty("Ширина", "300");
        toolBarAction(editor, "toolBarTop", "ДОБАВИТЬ QR")->trigger();
        setProperty("X", "500");
        setProperty("Y", "260");
        keepScreenshot(editor->window(), "layout-editor");
        child<QPushButton>(editor, "buttonAccept")->click();
    });
    // Opens the blank list; the queued handlers then take each dialog in turn until waitDone
    // returns.
    blanks->trigger();
    QVERIFY(driver.waitDone());
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join('\n')));
    QStringList classes;
    for (const ModalDriver::Seen &seen : driver.seen())
        classes << seen.className;
    // Exactly three modal dialogs in this order; an extra or missing one changes the list.
    QCOMPARE(classes, QStringList({"BlankDlg", "BlankFormatDialog", "BlankWindow"}));
    // The format and font values are ones the test never sets itself.
    QCOMPARE(pane, QStringList({"Приложение", "По размеру бланка", "Times New Roman (11 sp)", "blanks/диплом СПО.png",
                                "200 мм", "140 мм"}));
    QVERIFY(previewShown);

    // Reads the database directly and expects exactly one blank row.
    QSqlQuery stored("SELECT NAME, FORM_ID, BACKGROUND_IMG, SIZE_WIDTH, SIZE_HEIGHT, CONTENT FROM blanks");
    QVERIFY(stored.next());
    QCOMPARE(stored.value(0).toString(), QString("Приложение к диплому"));
    QCOMPARE(stored.value(1).toInt(), 2);
    QCOMPARE(stored.value(2).toString(), QString("blanks/диплом СПО.png"));
    // CONTENT holds the layout; only its presence is checked, not its items.
    QVERIFY(!stored.value(5).isNull());
    QVERIFY(!stored.next());

    // The register's only document is printed on it.
    const QString pdf = folder.filePath("приложение.pdf");
    bool printed = false;
    // Handles the print preview opened by ПЕЧАТЬ and prints to a PDF file instead of a device.
    driver.act([&](QWidget *widget) {
        auto *preview = qobject_cast<PrinPreviewDialog *>(widget);
        QVERIFY(preview);
        QCOMPARE(child<QComboBox>(preview, "comboBoxBlank")->currentText(), QString("Приложение к диплому"));
        // Background printing is expected to be off by default.
        QVERIFY(!child<QCheckBox>(preview, "checkPrintBG")->isChecked());
        keepScreenshot(preview->window(), "print-preview");
        // A high-resolution printer, in line with the 600-dpi paper output that the QR check below
        // uses.
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        printed = preview->printDocument(&printer);
        // Rejecting on failure closes the dialog, so waitDone returns and the printed check fails
        // instead of the test hanging.
        if (!printed)
            preview->reject();
    });
    toolBarAction(&window, "toolBar", "ПЕЧАТЬ")->trigger();
    QVERIFY(driver.waitDone());
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join('\n')));
    QVERIFY(printed);

    // The page is the blank: 200 x 140 mm.
    const QSizeF page = pageSizePt(pdf);
    // 200 mm is 200 * 72 / 25.4 ≈ 566.9 pt and 140 mm ≈ 396.9 pt; the 1 pt tolerance allows for
    // rounding in pdfinfo's output.
    QVERIFY2(qAbs(page.width() - 200 * 72 / 25.4) < 1 && qAbs(page.height() - 140 * 72 / 25.4) < 1,
             qPrintable(QString("page %1 x %2 pt").arg(page.width()).arg(page.height())));
    // The text item holds the document's values.
    const QString text = PdfText::run("pdftotext", {pdf, "-"}).simplified();
    // simplified() folds pdftotext's line breaks, so the two names still match as "Иванов Пётр".
    QVERIFY2(text.contains("Иванов Пётр"), qPrintable(text));
    // The QR Code, as a 600-dpi printer puts it on paper, decodes to the document's name.
    keepScreenshotFile(pdf, "printed.pdf");
    // Starts at -1, so a decoder that never sets it fails the exit-code check.
    int exitCode = -1;
    const QString decoded = PdfText::decodeQr(pdf, QRectF(), &exitCode);
    QCOMPARE(exitCode, 0);
    // The QR content is the full name with the patronymic, unlike the text item's two fields.
    QCOMPARE(decoded, QString("Иванов Пётр Сергеевич"));
}

QTEST_MAIN(TestShowBlanks)
#include "tst_showblanks.moc"
