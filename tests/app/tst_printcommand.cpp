/*
 * Tests the main window's print toolbar action against a test program folder seeded with SQL rows,
 * checking which modal windows appear and what they show. Each test first creates a
 * TestProgramFolder and fills the forms, docs and blanks tables through exec. Only then does it
 * build MainWindow, so the docs table loads those rows. It selects a row, queues handlers on a
 * ModalDriver and triggers the action. Afterwards it checks the driver's errors, the windows it
 * saw, and results such as the status bar message or a written PDF.
 */
#include "gui/app/mainwindow.h"
#include "child.h"
#include "modaldriver.h"
#include "testprogramfolder.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPushButton>
#include <QStatusBar>
#include <QSqlQuery>
#include <QTableWidget>
#include <QToolBar>
#include <QtTest>

namespace {

// Looks the action up by its text in the toolbar named "toolBar"; emptyRegisterDoesNothing checks
// the result for null before triggering it.
QAction *printAction(MainWindow &window)
{
    return toolBarAction(&window, "toolBar", "ПЕЧАТЬ");
}

// Runs the statement on the default database connection and returns false on any SQL error, so
// every insert is wrapped in QVERIFY.
bool exec(const QString &sql)
{
    QSqlQuery query;
    return query.exec(sql);
}

} // namespace

class TestPrintCommand : public QObject
{
    Q_OBJECT

private slots:
    void emptyRegisterDoesNothing();
    void typeWithoutBlankShowsMessage();
    void currentDocumentIsPreviewed();
    void sentJobIsShownInStatusBar_data();
    void sentJobIsShownInStatusBar();
};

void TestPrintCommand::emptyRegisterDoesNothing()
{
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    MainWindow window;
    ModalDriver driver;
    QAction *print = printAction(window);
    QVERIFY(print);
    // With no documents nothing is selected, so printing should open no modal window; the 100 ms
    // wait lets a queued dialog appear if one were shown.
    print->trigger();
    QTest::qWait(100);
    QVERIFY(driver.seen().isEmpty());
}

void TestPrintCommand::typeWithoutBlankShowsMessage()
{
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    // Form 3 gets no row in blanks, so a document of this type has no blank to print on.
    QVERIFY(exec("INSERT INTO forms (ID, FORM_NAME, FORM_FULLNAME, FIELDS) VALUES (3, 'Справка', 'Справка', '{}')"));
    QVERIFY(exec("INSERT INTO docs (LNAME, DOC_TYPE, TEMPLATE, CONTENT) VALUES ('Иванов', 3, 0, '{}')"));
    QVERIFY(exec("INSERT INTO docs (LNAME, DOC_TYPE, TEMPLATE, CONTENT) VALUES ('Петров', 3, 0, '{}')"));
    MainWindow window;
    QTableWidget *docs = window.findChild<QTableWidget *>("docsWidget");
    QCOMPARE(docs->rowCount(), 2);
    docs->setCurrentCell(1, 0);

    ModalDriver driver;
    // The queued Escape is what closes the expected error box, letting waitDone return.
    driver.pressKey(Qt::Key_Escape);
    printAction(window)->trigger();
    QVERIFY(driver.waitDone());
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join('\n')));
    QCOMPARE(driver.seen().size(), 1);
    QCOMPARE(driver.last().title, QStringLiteral("Ошибка"));
    QCOMPARE(driver.last().text, QStringLiteral("Для документа нет доступных бланков"));
    // The error must leave the table and its selection as they were.
    QCOMPARE(docs->rowCount(), 2);
    QCOMPARE(docs->currentRow(), 1);
}

void TestPrintCommand::currentDocumentIsPreviewed()
{
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    QVERIFY(exec("INSERT INTO forms (ID, FORM_NAME, FORM_FULLNAME, FIELDS) VALUES (1, 'Диплом', 'Диплом', '{}')"));
    QVERIFY(exec("INSERT INTO forms (ID, FORM_NAME, FORM_FULLNAME, FIELDS) VALUES (2, 'Справка', 'Справка', '{}')"));
    QVERIFY(exec("INSERT INTO docs (LNAME, DOC_TYPE, TEMPLATE, CONTENT) VALUES ('Иванов', 1, 0, '{}')"));
    QVERIFY(exec("INSERT INTO docs (LNAME, DOC_TYPE, TEMPLATE, CONTENT) VALUES ('Петров', 2, 0, '{}')"));
    // Only form 2 gets a blank, so the preview can open only for Петров, whose DOC_TYPE is 2.
    QVERIFY(exec("INSERT INTO blanks (NAME, FORM_ID, PAPER_FORMAT, PAPER_ORIENTATION, FONT, FONT_SIZE, SIZE_WIDTH, "
                 "SIZE_HEIGHT, OFFSET_X, OFFSET_Y) VALUES ('Справка А5', 2, 2, 1, 'Liberation Serif', 11, 148, "
                 "210, 0, 0)"));
    MainWindow window;
    QTableWidget *docs = window.findChild<QTableWidget *>("docsWidget");
    int petrov = -1;
    // Row order in the table is not assumed; every cell is searched for a text beginning with the
    // surname.
    for (int row = 0; row < docs->rowCount(); ++row) {
        for (int column = 0; column < docs->columnCount(); ++column) {
            if (docs->item(row, column) && docs->item(row, column)->text().startsWith(QStringLiteral("Петров")))
                petrov = row;
        }
    }
    QVERIFY(petrov >= 0);
    docs->setCurrentCell(petrov, 0);

    ModalDriver driver;
    QString blankShown;
    // Records which blank the preview preselected, then rejects it so the action returns.
    driver.act([&](QWidget *preview) {
        blankShown = preview->findChild<QComboBox *>("comboBoxBlank")->currentText();
        preview->findChild<QPushButton *>("buttonReject")->click();
    });
    printAction(window)->trigger();
    QVERIFY(driver.waitDone());
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join('\n')));
    QCOMPARE(driver.last().className, QStringLiteral("PrinPreviewDialog"));
    QCOMPARE(driver.last().title, QStringLiteral("Velorix СПО - Предпросмотр"));
    QCOMPARE(blankShown, QStringLiteral("Справка А5"));
}

void TestPrintCommand::sentJobIsShownInStatusBar_data()
{
    QTest::addColumn<bool>("print");
    QTest::addColumn<QString>("message");
    // The expected text joins LNAME, FNAME and MNAME in that order, as seeded below.
    QTest::newRow("printed") << true << QStringLiteral("Документ «Петров Пётр Петрович» отправлен на печать");
    // A cancelled print dialog must leave the status bar empty and write no PDF.
    QTest::newRow("print dialog cancelled") << false << QString();
}

// The print dialog prints to a PDF file, as it offers when the machine has
// no printer.
void TestPrintCommand::sentJobIsShownInStatusBar()
{
    QFETCH(bool, print);
    QFETCH(QString, message);
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    QVERIFY(exec("INSERT INTO forms (ID, FORM_NAME, FORM_FULLNAME, FIELDS) VALUES (2, 'Справка', 'Справка', '{}')"));
    QVERIFY(exec("INSERT INTO docs (LNAME, FNAME, MNAME, DOC_TYPE, TEMPLATE, CONTENT) "
                 "VALUES ('Петров', 'Пётр', 'Петрович', 2, 0, '{}')"));
    QVERIFY(exec("INSERT INTO blanks (NAME, FORM_ID, PAPER_FORMAT, PAPER_ORIENTATION, FONT, FONT_SIZE, SIZE_WIDTH, "
                 "SIZE_HEIGHT, OFFSET_X, OFFSET_Y) VALUES ('Справка А5', 2, 2, 1, 'Liberation Serif', 11, 148, "
                 "210, 0, 0)"));
    MainWindow window;
    window.findChild<QTableWidget *>("docsWidget")->setCurrentCell(0, 0);
    const QString pdf = folder.filePath("job.pdf");

    ModalDriver driver;
    // The first handler answers the preview: its Print button opens the print dialog, which the
    // second handler below fills in.
    driver.act([&](QWidget *preview) {
        preview->findChild<QPushButton *>("buttonPrint")->click();
        // A job that was not sent leaves the preview open.
        if (preview->isVisible())
            QMetaObject::invokeMethod(preview, "reject");
    });
    driver.act([&](QWidget *dialog) {
        auto *fileName = dialog->findChild<QLineEdit *>("filename");
        QVERIFY(fileName);
        fileName->setText(pdf);
        QMetaObject::invokeMethod(dialog, print ? "accept" : "reject");
    });
    printAction(window)->trigger();
    QVERIFY(driver.waitDone());
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join('\n')));
    // Exactly two modal windows are expected, the preview and then QPrintDialog.
    QCOMPARE(driver.seen().size(), 2);
    QCOMPARE(driver.seen().at(1).className, QStringLiteral("QPrintDialog"));
    QCOMPARE(QFile::exists(pdf), print);
    QCOMPARE(window.statusBar()->currentMessage(), message);
}

QTEST_MAIN(TestPrintCommand)
#include "tst_printcommand.moc"
