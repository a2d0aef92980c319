/*
 * Checks the sample program folder that a Python script builds from the shipped one, and takes the
 * README screenshots from it. makeDemo and loadDemoOrgData must both succeed before any window is
 * created, because they switch the global database and the global orgData to the demo folder.
 * demoFolderPrints prints the first real document of each blank's form type to PDF, extracts the
 * positioned words, and requires each expected word to lie inside its field's frame. It then
 * decodes each QR field. screenshots repeats the same setup and captures the register, the blank
 * editor and the print preview.
 */
#include "core/base/globals.h"
#include "gui/app/mainwindow.h"
#include "core/base/orgdata.h"
#include "core/documents/placeholders.h"
#include "core/base/programfolder.h"
#include "core/blanks/blankfield.h"
#include "core/blanks/blanklayout.h"
#include "gui/blanks/blankwindow.h"
#include "gui/blanks/prinpreviewdialog.h"
#include "modaldriver.h"
#include "pdftext.h"
#include "screenshots.h"
#include "testprogramfolder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QGraphicsItem>
#include <QGraphicsView>
#include <QPrinter>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableWidget>
#include <QTreeWidget>
#include <QtTest>

// The sample program folder of ./run.sh --demo: it is built from its sources,
// the register lists its documents, and each of them prints onto its blank
// with every value inside the box drawn for it.
namespace {

using PdfText::run;
using PdfText::Word;

// Scales the field's pixel position and size by PdfText::ptPerPx, so frames share units with the
// word boxes read from the PDF.
QRectF framePt(const BlankField &field)
{
    const double pt = PdfText::ptPerPx;
    return QRectF(field.posX() * pt, field.posY() * pt, field.width() * pt, field.height() * pt);
}

} // namespace

// Builds the sample folder from the shipped one and opens the program on it.
bool makeDemo(const TestProgramFolder &shipped, const QString &demo)
{
    if (!shipped.isValid())
        return false;
    // Closed before the script runs and reopened only after setProgramDir, so the connection ends
    // up on the demo folder's database.
    dataBase.close();
    // Starts at -1 so that a run which never reports an exit code still counts as a failure.
    int exitCode = -1;
    run("/usr/bin/python3", {qEnvironmentVariable("VELORIX_SOURCE_DIR") + "/resources/demo/make_demo.py",
                             shipped.path(), demo}, &exitCode);
    if (exitCode != 0)
        return false;
    setProgramDir(demo);
    return dataBase.open();
}

// The program reads these from the user's folder; the demo brings its own.
bool loadDemoOrgData(const QString &demo)
{
    QFile org(demo + "/userdata/VelorixCollege/orgData.json");
    if (!org.open(QIODevice::ReadOnly))
        return false;
    const QJsonObject details = QJsonDocument::fromJson(org.readAll()).object();
    orgData = {details.value("nameFormat1").toString(), details.value("nameFormat2").toString(),
               details.value("region").toString(), details.value("locality").toString(),
               details.value("director").toString()};
    // A missing file or unparsable JSON yields an empty object, so the director is empty and this
    // returns false.
    return !orgData.director.isEmpty();
}

class TestDemo : public QObject
{
    Q_OBJECT

private slots:
    void demoFolderPrints();
    void screenshots();
};

void TestDemo::demoFolderPrints()
{
    TestProgramFolder shipped(TestProgramFolder::WithShippedRecords);
    QTemporaryDir work;
    const QString demo = work.filePath("demo");
    QVERIFY(makeDemo(shipped, demo));
    QVERIFY(loadDemoOrgData(demo));

    {
        // Scoped so that the window is destroyed before the printing checks use the database.
        MainWindow window;
        auto *docs = window.findChild<QTableWidget *>("docsWidget");
        QCOMPARE(docs->rowCount(), 30);
        QCOMPARE(docTypeNames.value(31), QString("Приложение к диплому"));
    }

    QSqlQuery blanks;
    QVERIFY(blanks.exec("SELECT FORM_ID, CONTENT FROM blanks ORDER BY ID;"));
    int printedTypes = 0;
    while (blanks.next()) {
        const int formId = blanks.value(0).toInt();
        const BlankLayout layout = BlankLayout::fromColumn(blanks.value(1));
        QSqlQuery doc;
        // Takes the lowest-ID non-template document of this form type; if none exists, doc.next()
        // fails the test.
        QVERIFY(doc.exec(QString("SELECT ID FROM docs WHERE DOC_TYPE = %1 AND TEMPLATE = 0 ORDER BY ID LIMIT 1;")
                             .arg(formId)));
        QVERIFY(doc.next());
        const QVariant id = doc.value(0);
        const QString pdf = work.filePath(QString("type%1.pdf").arg(formId));
        QVERIFY(PdfText::printToPdf(id, pdf));
        const QList<Word> words = PdfText::pdfWords(pdf);

        QSqlQuery row;
        QVERIFY(row.exec("SELECT * FROM docs WHERE ID = " + id.toString() + ";"));
        QVERIFY(row.next());
        // Built from the same record and CONTENT that printing reads, so the expected text is
        // filled the way the print filled it.
        const QJsonObject columns = makeDocColumns(row.record());
        const QJsonObject content = QJsonDocument::fromJson(row.value("CONTENT").toString().toUtf8()).object();

        int checkedItems = 0;
        for (const BlankField &field : layout.fields) {
            // Widened by 1.5 pt on every side, so a 100×20 pt field becomes 103×23 and glyph boxes
            // may overhang its edge slightly.
            const QRectF frame = framePt(field).adjusted(-1.5, -1.5, 1.5, 1.5);
            QString expected;
            // Type 0 holds placeholder text. Type 2 names a content key whose "value" is an array
            // of rows of cell strings, which are joined with spaces. Every other type is skipped
            // here.
            if (field.type() == 0) {
                expected = fillPlaceholders(field.value(), columns, content, false);
            } else if (field.type() == 2) {
                const QJsonArray rows = content.value(field.value()).toObject().value("value").toArray();
                QStringList cells;
                for (const QJsonValue &r : rows)
                    for (const QJsonValue &cell : r.toArray())
                        cells << cell.toString();
                expected = cells.join(' ');
            } else {
                continue;
            }
            QVERIFY2(!expected.trimmed().isEmpty(), qPrintable(field.value()));
            // Each whitespace-separated word only needs some printed word with identical text
            // whose box is inside the frame; word order and repeats are not checked.
            for (const QString &w : expected.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts)) {
                bool inside = false;
                for (const Word &printed : words)
                    inside = inside || (printed.text == w && frame.contains(printed.box));
                QVERIFY2(inside, qPrintable(QString("«%1» of %2 not inside its frame on the type %3 blank")
                                                .arg(w, field.value()).arg(formId)));
            }
            ++checkedItems;
        }
        // Each blank must have at least five text or table fields checked.
        QVERIFY(checkedItems >= 5);

        // The diploma's QR Code, as a printer puts it on paper.
        for (const BlankField &field : layout.fields) {
            if (field.type() != 1)
                continue;
            int exitCode = -1;
            // Searched in a region 36 pt larger on each side. The expected text is filled with the
            // last argument true, unlike the printed text.
            const QString decoded = PdfText::decodeQr(pdf, framePt(field).adjusted(-36, -36, 36, 36), &exitCode);
            QCOMPARE(exitCode, 0);
            QCOMPARE(decoded, fillPlaceholders(field.value(), columns, content, true));
        }
        ++printedTypes;
    }
    // Exactly two blanks are expected to be printed and checked.
    QCOMPARE(printedTypes, 2);
}

// The README's pictures: VELORIX_SCREENSHOT_DIR=<folder>, under Xvfb (xcb).
void TestDemo::screenshots()
{
    if (screenshotFolder().isEmpty())
        QSKIP("VELORIX_SCREENSHOT_DIR is not set");
    TestProgramFolder shipped(TestProgramFolder::WithShippedRecords);
    QTemporaryDir work;
    const QString demo = work.filePath("demo");
    QVERIFY(makeDemo(shipped, demo));
    QVERIFY(loadDemoOrgData(demo));
    QVERIFY(loadBaseStyleSheet());
    {
        MainWindow window;
        window.show();
        auto *docs = window.findChild<QTableWidget *>("docsWidget");
        // Row 2 is selected and the 300 ms wait lets the window repaint before the capture.
        docs->setCurrentCell(2, 0);
        QTest::qWait(300);
        QVERIFY(keepScreenshot(&window, "register"));
    }
    {
        BlankWindow editor;
        // blankId must be set before loadBlank reads the layout.
        editor.blankId = 1;
        editor.loadBlank();
        editor.fillPlaceholderTree();
        editor.resize(1500, 900);
        editor.show();
        // The whole sheet in view, one frame chosen so that its properties show.
        if (auto *view = editor.findChild<QGraphicsView *>())
            view->scale(0.5, 0.5);
        if (auto *tree = editor.findChild<QTreeWidget *>())
            tree->expandAll();
        if (auto *view = editor.findChild<QGraphicsView *>()) {
            for (QGraphicsItem *item : view->scene()->items()) {
                // Selects the first selectable item that has children; the break keeps it to one
                // selection.
                if (!item->childItems().isEmpty() && item->flags() & QGraphicsItem::ItemIsSelectable) {
                    item->setSelected(true);
                    break;
                }
            }
        }
        QTest::qWait(300);
        QVERIFY(keepScreenshot(&editor, "editor"));
    }
    {
        ModalDriver driver;
        PrinPreviewDialog preview(1);
        // Registered before exec, which blocks. The callback resizes and captures the dialog, then
        // reject ends exec; waitDone confirms the callback ran.
        driver.act([&](QWidget *shown) {
            shown->resize(1300, 900);
            QTest::qWait(300);
            keepScreenshot(shown, "preview");
            preview.reject();
        });
        preview.exec();
        QVERIFY(driver.waitDone());
    }
}

// Supplies main, and the moc include is needed because the Q_OBJECT class is declared in this
// .cpp.
QTEST_MAIN(TestDemo)
#include "tst_demo.moc"
