/*
 * Tests small GUI and startup helpers: millimetre-to-pixel conversion, program-path joining, the
 * yes/no and warning message boxes, calendar and dialog styling, the version switch on the command
 * line, the splash wait and the preset answers of the shared file dialog. Each data-driven test
 * pairs a _data slot that adds named rows with a slot that QFETCHes them, so the body runs once
 * per row. Modal boxes are answered by a ModalDriver set up before the blocking call; it records
 * every box it saw and any error it met. Tests that compare against baseStyleSheet load it first
 * with loadBaseStyleSheet().
 */
#include "gui/widgets/dialoghelpers.h"
#include "gui/widgets/filedialog.h"
#include "core/base/globals.h"
#include "core/base/programfolder.h"
#include "gui/app/startup.h"
#include "modaldriver.h"
#include "testprogramfolder.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QTextCharFormat>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QtTest>

class TestHelpers : public QObject
{
    Q_OBJECT

private slots:
    void mmToPx_data();
    void mmToPx();
    void appPathJoinsAsText();
    void askYesNo_data();
    void askYesNo();
    void warningQuestions_data();
    void warningQuestions();
    void calendarLook();
    void dialogStyle_data();
    void dialogStyle();
    void versionOption_data();
    void versionOption();
    void splashRemaining_data();
    void splashRemaining();
    void styleSheetResources();
    void fileDialogPresetAnswers();
};

void TestHelpers::mmToPx_data()
{
    QTest::addColumn<int>("mm");
    QTest::addColumn<int>("px");
    QTest::newRow("zero") << 0 << 0;
    QTest::newRow("A4 width") << 210 << 793;
    QTest::newRow("A4 height") << 297 << 1122;
    // The row name states the rule for negative input: the fractional result is cut toward zero,
    // so -1 mm expects -3 and not a more negative value.
    QTest::newRow("negative truncates toward zero") << -1 << -3;
    QTest::newRow("A3 height") << 420 << 1587;
}

void TestHelpers::mmToPx()
{
    QFETCH(int, mm);
    QFETCH(int, px);
    QCOMPARE(::mmToPx(mm), px);
}

// appPath is expected to join folder and argument with one slash as plain text, with no path
// normalising.
void TestHelpers::appPathJoinsAsText()
{
    TestProgramFolder folder(TestProgramFolder::WithoutDatabase);
    QCOMPARE(appPath("blanks"), folder.path() + "/blanks");
    // An empty argument still gets the separator, leaving a trailing slash, and a leading slash in
    // the argument is kept, giving a doubled one.
    QCOMPARE(appPath(""), folder.path() + "/");
    QCOMPARE(appPath("/x.png"), folder.path() + "//x.png");
    // Once the program directory is cleared, the application's own directory becomes the base
    // instead.
    setProgramDir(QString());
    QCOMPARE(appPath("a"), QCoreApplication::applicationDirPath() + "/a");
}

void TestHelpers::askYesNo_data()
{
    // The "how" codes map to the switch in askYesNo: 0 presses "Да", 1 presses "Нет", 2 sends
    // Escape, anything else closes the window.
    QTest::addColumn<int>("how");
    QTest::addColumn<bool>("answer");
    QTest::newRow("Да") << 0 << true;
    QTest::newRow("Нет") << 1 << false;
    QTest::newRow("Escape") << 2 << false;
    QTest::newRow("window closed") << 3 << false;
}

void TestHelpers::askYesNo()
{
    QFETCH(int, how);
    QFETCH(bool, answer);
    // The driver is set up before the call because askYesNo does not return until its box is
    // answered; it acts on the box once it appears.
    ModalDriver driver;
    switch (how) {
    case 0: driver.pressButton("Да"); break;
    case 1: driver.pressButton("Нет"); break;
    case 2: driver.pressKey(Qt::Key_Escape); break;
    default: driver.act([](QWidget *w) { w->close(); }); break;
    }
    QCOMPARE(::askYesNo("Удалить форму?", nullptr), answer);
    QVERIFY(driver.errors().isEmpty());
    // Exactly one box must have appeared, carrying the program title and the question text passed
    // in.
    QCOMPARE(driver.seen().size(), 1);
    QCOMPARE(driver.last().title, QString("Velorix СПО"));
    QCOMPARE(driver.last().text, QString("Удалить форму?"));
}

void TestHelpers::warningQuestions_data()
{
    QTest::addColumn<bool>("discard");
    QTest::addColumn<int>("how");
    QTest::addColumn<bool>("answer");
    // Each answer is tried for both functions, giving eight rows named "delete …" and "discard …".
    for (bool discard : {false, true}) {
        const char *name = discard ? "discard" : "delete";
        QTest::addRow("%s Да", name) << discard << 0 << true;
        QTest::addRow("%s Нет", name) << discard << 1 << false;
        QTest::addRow("%s Enter", name) << discard << 2 << false;
        QTest::addRow("%s Escape", name) << discard << 3 << false;
    }
}

// Questions whose "Да" loses something: warning icon, and Enter answers "Нет".
void TestHelpers::warningQuestions()
{
    QFETCH(bool, discard);
    QFETCH(int, how);
    QFETCH(bool, answer);
    ModalDriver driver;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString defaultText;
    // The icon and default button are read inside the callback, before the click, while the box
    // still exists.
    driver.act([&](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (box) {
            icon = box->icon();
            if (box->defaultButton())
                defaultText = box->defaultButton()->text();
        }
        switch (how) {
        case 0: ModalDriver::clickButton(w, "Да"); break;
        case 1: ModalDriver::clickButton(w, "Нет"); break;
        // Enter triggers the default button, which the test requires to be "Нет", so Enter yields
        // false.
        case 2: QTest::keyClick(w, Qt::Key_Return); break;
        default: QTest::keyClick(w, Qt::Key_Escape); break;
        }
    });
    // askDiscardChanges takes no text of its own; its fixed question is checked below.
    const bool result = discard ? askDiscardChanges(nullptr) : askWarningYesNo("Удалить форму?", nullptr);
    QCOMPARE(result, answer);
    QVERIFY(driver.errors().isEmpty());
    QCOMPARE(driver.seen().size(), 1);
    QCOMPARE(driver.last().title, QString("Velorix СПО"));
    QCOMPARE(driver.last().text, discard ? QString("Закрыть без сохранения изменений?") : QString("Удалить форму?"));
    QCOMPARE(icon, QMessageBox::Warning);
    QCOMPARE(defaultText, QString("Нет"));
}

void TestHelpers::calendarLook()
{
    QCalendarWidget calendar;
    // The expected size, white header text and sheet colour are all set by styleCalendarWidget,
    // not by QCalendarWidget's defaults.
    styleCalendarWidget(&calendar);
    QCOMPARE(calendar.size(), QSize(400, 300));
    QCOMPARE(calendar.headerTextFormat().foreground().color(), QColor(Qt::white));
    QVERIFY(calendar.styleSheet().contains("background: #B8C7FF"));
    // qt_calendar_nextmonth is the object name Qt gives the calendar's next-month arrow; finding
    // it checks that the styling enlarged its icon.
    auto *next = calendar.findChild<QToolButton *>("qt_calendar_nextmonth");
    QVERIFY(next);
    QCOMPARE(next->iconSize(), QSize(32, 32));
}

void TestHelpers::dialogStyle_data()
{
    QTest::addColumn<bool>("dialog");
    QTest::addColumn<int>("addedHints");
    // The added hints travel as an int because the data column is int; the test turns them back
    // into Qt::WindowFlags.
    QTest::newRow("dialog") << true << 0;
    QTest::newRow("dialog with minimise and maximise")
        << true << int(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    QTest::newRow("base style sheet alone") << false << 0;
}

// The base sheet goes first, the form's own rules stay after it; a dialog
// loses only the "?" button of its title bar and gains the hints asked for.
void TestHelpers::dialogStyle()
{
    QFETCH(bool, dialog);
    QFETCH(int, addedHints);
    QVERIFY(loadBaseStyleSheet());
    QDialog window;
    window.setStyleSheet("QLabel { color: red; }");
    // Both help and close hints are set first, so the test can see that only the help hint is
    // removed while the close hint stays.
    window.setWindowFlags(window.windowFlags() | Qt::WindowContextHelpButtonHint | Qt::WindowCloseButtonHint);
    const Qt::WindowFlags before = window.windowFlags();
    if (dialog)
        applyDialogStyle(&window, Qt::WindowFlags(addedHints));
    else
        applyBaseStyleSheet(&window);
    // Either path must give the base sheet, then CRLF, then the window's earlier sheet unchanged.
    QCOMPARE(window.styleSheet(), baseStyleSheet + "\r\nQLabel { color: red; }");
    const Qt::WindowFlags expected =
        dialog ? (before & ~Qt::WindowContextHelpButtonHint) | Qt::WindowFlags(addedHints) : before;
    QCOMPARE(window.windowFlags(), expected);
}

void TestHelpers::versionOption_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("version");
    // "--v" counts in any letter case and at any position; "--version", "-v" and other options do
    // not.
    QTest::newRow("alone") << QStringList{"velorix", "--v"} << true;
    QTest::newRow("capitals among others") << QStringList{"velorix", "foo", "--V", "bar"} << true;
    QTest::newRow("after-update") << QStringList{"velorix", "--after-update"} << false;
    QTest::newRow("lookalike") << QStringList{"velorix", "--version", "-v"} << false;
}

void TestHelpers::versionOption()
{
    QFETCH(QStringList, args);
    QFETCH(bool, version);
    QCOMPARE(hasVersionOption(args), version);
}

void TestHelpers::splashRemaining_data()
{
    QTest::addColumn<int>("elapsed");
    QTest::addColumn<bool>("waits");
    // The total is 2000 ms: 1949 elapsed leaves 51 ms and waits, 1950 leaves 50 and does not, so a
    // wait happens only when more than 50 ms remain.
    QTest::newRow("fast start") << 100 << true;
    QTest::newRow("51 ms left") << 1949 << true;
    QTest::newRow("50 ms left") << 1950 << false;
    QTest::newRow("over") << 2500 << false;
}

void TestHelpers::splashRemaining()
{
    QFETCH(int, elapsed);
    QFETCH(bool, waits);
    QElapsedTimer invalid;
    // A timer that was never started counts as no time spent, so the full 2000 ms remain.
    QCOMPARE(splashRemainingMs(invalid), 2000);

    // The time since the stopwatch started counts, however long this takes.
    QElapsedTimer stopwatch;
    stopwatch.start();
    // Waits until at least 10 ms have passed so the result is measurably below 2000.
    while (stopwatch.elapsed() < 10)
        QTest::qWait(5);
    const qint64 before = stopwatch.elapsed();
    const int fromStopwatch = splashRemainingMs(stopwatch);
    const qint64 after = stopwatch.elapsed();
    // Time moves during the call, so the result is bracketed: with 12 ms before and 13 after it
    // must lie between 1987 and 1988.
    QVERIFY2(2000 - after <= fromStopwatch && fromStopwatch <= 2000 - before,
             qPrintable(QString::number(fromStopwatch)));

    // Without a wait no event loop runs: a queued call stays queued.
    const int remaining = 2000 - elapsed;
    bool loopRan = false;
    // A zero-timeout single shot runs only when the event loop processes events, so loopRan shows
    // whether waitForSplash spun the loop.
    QTimer::singleShot(0, [&loopRan]() { loopRan = true; });
    QElapsedTimer wait;
    wait.start();
    waitForSplash(remaining);
    QCOMPARE(loopRan, waits);
    if (waits)
        QVERIFY(wait.elapsed() >= remaining - 5);
    // Lets the queued call run before the function returns, since the lambda refers to the local
    // loopRan.
    QTRY_VERIFY_WITH_TIMEOUT(loopRan, 30000);
}

void TestHelpers::styleSheetResources()
{
    QVERIFY(loadBaseStyleSheet());
    // Counting opening braces checks the number of rule blocks in the resource.
    QCOMPARE(baseStyleSheet.count(QLatin1Char('{')), 35);
    QVERIFY(baseStyleSheet.contains("\r\n"));
    // Every newline must follow a carriage return, so the sheet uses CRLF line ends throughout.
    QVERIFY(!baseStyleSheet.contains(QRegularExpression("[^\r]\n")));
    QVERIFY(baseStyleSheet.contains("QLineEdit::disabled"));
    // Every picture the style sheet names is compiled in.
    QRegularExpression url("url\\((:[^)]+)\\)");
    auto it = url.globalMatch(baseStyleSheet);
    int urls = 0;
    while (it.hasNext()) {
        const QString path = it.next().captured(1);
        QVERIFY2(QFile::exists(path), qPrintable(path));
        ++urls;
    }
    // Six url() references are expected in all.
    QCOMPARE(urls, 6);
    // Each picture must decode to a non-null pixmap, which checks that it is both present and
    // readable.
    for (const char *picture : {":/splash.png", ":/logo.png", ":/separator.png", ":/res/plus.png",
                                ":/res/minus.png", ":/res/trash.png", ":/res/qr.png", ":/res/table.png",
                                ":/res/text-box.png", ":/res/save.png", ":/res/load.png", ":/res/export.png",
                                ":/res/forms1.png", ":/res/forms2.png", ":/res/blanks.png", ":/res/blankedit.png"})
        QVERIFY2(!QPixmap(QLatin1String(picture)).isNull(), picture);
}

void TestHelpers::fileDialogPresetAnswers()
{
    // Preset answers come back in order, an empty one as "cancelled", and each
    // call records what it asked for; no real dialog is opened.
    fileDialog()->setNextFileName("/tmp/a.xlsx");
    // The cancel queues behind the file name, so two answers are pending and the save call below
    // gets the name first.
    fileDialog()->setNextCancelled();
    QCOMPARE(fileDialog()->pendingAnswers(), 2);
    QCOMPARE(fileDialog()->getSaveFileName(nullptr, "Сохранить как", "/x/y.vlx", "Velorix Files (*.vlx)"),
             QString("/tmp/a.xlsx"));
    FileDialog::Request asked = fileDialog()->lastRequest();
    QCOMPARE(asked.kind, FileDialog::Request::Save);
    QCOMPARE(asked.caption, QString("Сохранить как"));
    QCOMPARE(asked.directory, QString("/x/y.vlx"));
    QCOMPARE(asked.filter, QString("Velorix Files (*.vlx)"));
    // The second call uses up the cancelled answer and returns an empty string.
    QVERIFY(fileDialog()->getOpenFileName(nullptr, "Укажите файл архива", "/s", "*.vlx").isEmpty());
    QCOMPARE(fileDialog()->lastRequest().kind, FileDialog::Request::Open);
    QCOMPARE(fileDialog()->pendingAnswers(), 0);
    fileDialog()->setNextFileName("/z");
    // clear() drops queued answers that no call has used.
    fileDialog()->clear();
    QCOMPARE(fileDialog()->pendingAnswers(), 0);
}

// QTEST_MAIN creates the application object and runs every private slot in declaration order.
QTEST_MAIN(TestHelpers)
#include "tst_helpers.moc"
