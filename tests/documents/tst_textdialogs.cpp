/*
 * Qt Test cases for the memo dialog (TextMemoDialog) and the single-line value dialog
 * (TextValDialog), run through their modal exec() loops. Each case sets up the dialog, then lists
 * on a ModalDriver what to do once exec() opens windows: press a named button, or run a lambda on
 * the shown window. After exec() returns, it checks the result code, the driver's empty errors()
 * list, and the text or value the dialog hands back. The driver must be set up before exec(),
 * because exec() blocks until the queued actions close the dialog.
 */
#include "gui/documents/textmemodialog.h"
#include "gui/documents/textvaldialog.h"
#include "closeandanswer.h"
#include "modaldriver.h"
#include "typetext.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QLineEdit>
#include <QMimeData>
#include <QTextEdit>
#include <QtTest>

class TestTextDialogs : public QObject
{
    Q_OBJECT

private slots:
    void memoKeepsLineBreaks_data();
    void memoKeepsLineBreaks();
    void memoEditGivesPlainText_data();
    void memoEditGivesPlainText();
    void memoPastesPlainText();
    void memoReadOnly_data();
    void memoReadOnly();
    void memoReplacesDocument();
    void valueAsTyped_data();
    void valueAsTyped();
    void closeAsks_data();
    void closeAsks();
    void ownTitle();
};

void TestTextDialogs::memoKeepsLineBreaks_data()
{
    // Each row must come back from text() unchanged after OK with no edit. That includes markup
    // characters, which must stay literal rather than be read as HTML, and CR, CR LF and U+2028
    // breaks, which are left as given.
    QTest::addColumn<QString>("text");
    QTest::newRow("lines") << QString("первая строка\nвторая\n\nчетвёртая");
    QTest::newRow("blanks and tabs") << QString("  отступ\tтаб  \n");
    QTest::newRow("markup stays text") << QString("<b>не жирный</b> &amp;");
    QTest::newRow("empty") << QString();
    QTest::newRow("non-breaking space") << QString::fromUtf8("г.\u00A0Москва, 5\u00A0кг");
    QTest::newRow("CR LF") << QString("первая\r\nвторая\rтретья");
    QTest::newRow("line separator") << QString::fromUtf8("первая\u2028вторая");
}

void TestTextDialogs::memoKeepsLineBreaks()
{
    QFETCH(QString, text);
    TextMemoDialog dialog;
    dialog.setText(text);
    // Setting up the driver after setText and before exec() means the OK press lands on the window
    // that exec() opens.
    ModalDriver driver;
    driver.pressButton("ОК");
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    // A non-empty errors() list fails the row even when exec() returned Accepted.
    QVERIFY(driver.errors().isEmpty());
    QCOMPARE(dialog.text(), text);
    // No title is set here, so the title the driver saw is the dialog's own default.
    QCOMPARE(driver.last().title, QString("Velorix СПО - Текст"));
}

void TestTextDialogs::memoEditGivesPlainText_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("expected");
    // The lambda below appends ", 5", a Shift+Enter break, "кв. 7", an Enter break and "индекс" to
    // given, so each expected value is given with ", 5\nкв. 7\nиндекс" after it and its breaks
    // turned into line feeds.
    QTest::newRow("plain lines") << QString("ул. Ленина") << QString("ул. Ленина, 5\nкв. 7\nиндекс");
    // U+00A0 comes back as a plain space and U+2028 as a line feed once the text has been edited.
    QTest::newRow("line separator and non-breaking space")
        << QString::fromUtf8("г.\u00A0Москва\u2028ул. Ленина")
        << QString::fromUtf8("г. Москва\nул. Ленина, 5\nкв. 7\nиндекс");
    QTest::newRow("paragraph separator") << QString::fromUtf8("первая\u2029ул. Ленина")
                                         << QString("первая\nул. Ленина, 5\nкв. 7\nиндекс");
    // Both a CR LF pair and a lone CR become one line feed: "первая\r\nвторая\r..." gives
    // "первая\nвторая\n...".
    QTest::newRow("CR LF") << QString("первая\r\nвторая\rул. Ленина")
                           << QString("первая\nвторая\nул. Ленина, 5\nкв. 7\nиндекс");
}

// After an edit every line break is a line feed, one typed with Shift+Enter
// too, so that printing breaks the lines.
void TestTextDialogs::memoEditGivesPlainText()
{
    QFETCH(QString, given);
    QFETCH(QString, expected);
    TextMemoDialog dialog;
    dialog.setText(given);
    ModalDriver driver;
    driver.act([](QWidget *w) {
        auto *edit = w->findChild<QTextEdit *>("textEdit");
        edit->setFocus();
        // Moving to the end makes every insert below append to given.
        edit->moveCursor(QTextCursor::End);
        edit->insertPlainText(", 5");
        // In a QTextEdit, Shift+Return inserts U+2028 rather than a paragraph break, which the
        // check below confirms, so text() has to turn it into a line feed.
        QTest::keyClick(edit, Qt::Key_Return, Qt::ShiftModifier);
        edit->insertPlainText("кв. 7");
        QTest::keyClick(edit, Qt::Key_Return);
        edit->insertPlainText("индекс");
        // If this check fails, QVERIFY returns from the lambda before the OK click.
        QVERIFY(edit->document()->toRawText().contains(QChar::LineSeparator));
        ModalDriver::clickButton(w, "ОК");
    });
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QVERIFY(driver.errors().isEmpty());
    QCOMPARE(dialog.text(), expected);
}

void TestTextDialogs::memoPastesPlainText()
{
    TextMemoDialog dialog;
    dialog.setText(QString());
    // The clipboard data carries both HTML and plain text, so the test shows which of the two the
    // editor takes.
    auto *mime = new QMimeData;
    mime->setHtml("<p><b>Жирный</b> и <i>курсив</i></p>");
    mime->setText("Жирный и курсив");
    QApplication::clipboard()->setMimeData(mime);
    auto *edit = dialog.findChild<QTextEdit *>("textEdit");
    QVERIFY(edit);
    // The paste runs without exec(); the result must be the plain text only, and the document must
    // hold no bold weight from the HTML.
    edit->paste();
    QCOMPARE(dialog.text(), QString("Жирный и курсив"));
    QVERIFY(!edit->document()->toHtml().contains("font-weight:600"));
}

void TestTextDialogs::memoReadOnly_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("result");
    QTest::newRow("ОК") << QString("ОК") << int(QDialog::Accepted);
    QTest::newRow("Отмена") << QString("Отмена") << int(QDialog::Rejected);
}

void TestTextDialogs::memoReadOnly()
{
    QFETCH(QString, button);
    QFETCH(int, result);
    TextMemoDialog dialog;
    dialog.setText("Текст только для чтения");
    // Read-only mode is turned on after the text is set; neither the typed "extra" nor the
    // Backspace may change it, whichever button closes the dialog.
    dialog.setReadOnly(true);
    ModalDriver driver;
    // button is captured by value because the lambda runs later, inside exec().
    driver.act([button](QWidget *w) {
        auto *edit = w->findChild<QTextEdit *>("textEdit");
        edit->setFocus();
        QTest::keyClicks(edit, "extra");
        QTest::keyClick(edit, Qt::Key_Backspace);
        ModalDriver::clickButton(w, button);
    });
    QCOMPARE(dialog.exec(), result);
    QVERIFY(driver.errors().isEmpty());
    QCOMPARE(dialog.text(), QString("Текст только для чтения"));
}

void TestTextDialogs::memoReplacesDocument()
{
    TextMemoDialog dialog;
    dialog.setText("первый");
    auto *edit = dialog.findChild<QTextEdit *>("textEdit");
    // The QPointer turns null if the first document is deleted. The test requires that it survive
    // with the dialog as its parent, while a new document takes its place in the editor.
    QPointer<QTextDocument> first = edit->document();
    dialog.setText("второй");
    QCOMPARE(dialog.text(), QString("второй"));
    QVERIFY(first); // still owned by the dialog
    QCOMPARE(first->parent(), &dialog);
    QVERIFY(edit->document() != first);
}

void TestTextDialogs::valueAsTyped_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("value");
    // value is the field read after exec(). Leading and trailing blanks are kept as typed, and a
    // cancel leaves value empty even when text was typed.
    QTest::newRow("blanks kept") << QString("  Шаблон 1 ") << QString("OK") << QString("  Шаблон 1 ");
    QTest::newRow("empty line") << QString() << QString("OK") << QString();
    QTest::newRow("cancelled") << QString("Шаблон") << QString("Cancel") << QString();
    QTest::newRow("cancelled empty") << QString() << QString("Cancel") << QString();
}

void TestTextDialogs::valueAsTyped()
{
    QFETCH(QString, typed);
    QFETCH(QString, button);
    QFETCH(QString, value);
    TextValDialog dialog;
    dialog.setWindowTitle("Введите название шаблона:");
    ModalDriver driver;
    QString title;
    // The window title is captured inside the lambda to prove the title set before exec() is the
    // one shown.
    driver.act([&](QWidget *w) {
        title = w->windowTitle();
        auto *edit = w->findChild<QLineEdit *>("valueEdit");
        // The line edit starts empty for every row.
        QVERIFY(edit->text().isEmpty());
        edit->insert(typed);
        auto *box = w->findChild<QDialogButtonBox *>("buttonBox");
        box->button(button == "OK" ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
    });
    // Cancelling what was typed is confirmed first.
    if (button == "Cancel" && !typed.isEmpty())
        driver.pressButton("Да");
    // With the queued "Да" answering the cancel question, exec() returns for each row.
    const int result = dialog.exec();
    QVERIFY(driver.errors().isEmpty());
    QCOMPARE(result, int(button == "OK" ? QDialog::Accepted : QDialog::Rejected));
    QCOMPARE(title, QString("Введите название шаблона:"));
    QCOMPARE(dialog.value, value);
}

void TestTextDialogs::closeAsks_data()
{
    QTest::addColumn<bool>("memo");
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("change");
    QTest::addColumn<QString>("answer"); // empty: no question
    QTest::addColumn<bool>("closed");
    for (bool memo : {true, false}) {
        const char *name = memo ? "text" : "line";
        for (const char *how : {"Escape", "Отмена", "title bar"}) {
            // For each dialog and each way of closing: unchanged closes with no question, changed
            // and "Да" closes, and changed and "Нет" stays open.
            QTest::addRow("%s %s unchanged", name, how) << memo << how << false << "" << true;
            QTest::addRow("%s %s changed, Да", name, how) << memo << how << true << "Да" << true;
            QTest::addRow("%s %s changed, Нет", name, how) << memo << how << true << "Нет" << false;
        }
        // Pressing Enter at the question leaves the dialog open, as "Нет" does.
        QTest::addRow("%s Escape changed, Enter", name) << memo << "Escape" << true << "Enter" << false;
    }
}

void TestTextDialogs::closeAsks()
{
    QFETCH(bool, memo);
    QFETCH(QString, how);
    QFETCH(bool, change);
    QFETCH(QString, answer);
    QFETCH(bool, closed);
    TextMemoDialog memoDialog;
    memoDialog.setText("ул. Ленина");
    TextValDialog valueDialog;
    // One QDialog reference lets a single closeAndAnswer call serve both kinds; both dialogs are
    // built for every row, and only the chosen one is driven.
    QDialog &dialog = memo ? static_cast<QDialog &>(memoDialog) : valueDialog;

    const auto edit = [&](QWidget *w) {
        QWidget *editor = memo ? static_cast<QWidget *>(w->findChild<QTextEdit *>("textEdit"))
                               : w->findChild<QLineEdit *>("valueEdit");
        editor->setFocus();
        // Ctrl+End puts the cursor at the end of either editor, so ", 5" is appended.
        QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
        if (change)
            typeText(editor, ", 5");
    };
    const auto close = [&](QWidget *w) {
        if (how == "Escape")
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : w, Qt::Key_Escape);
        else if (how == "Отмена" && memo)
            QTest::mouseClick(w->findChild<QPushButton *>("buttonReject"), Qt::LeftButton);
        else if (how == "Отмена")
            QTest::mouseClick(w->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Cancel),
                              Qt::LeftButton);
        else
            w->close();
    };
    // The edit and close lambdas are handed over together with the expected answer and outcome, so
    // that closeAndAnswer can run them in its own order around the modal window.
    closeAndAnswer(dialog, edit, close, answer, closed);
    // A failed row or a closed dialog ends here. When the dialog stayed open, the typed ", 5" must
    // still be in it: "ул. Ленина, 5" in the memo, and ", 5" alone in the value dialog, which
    // starts empty.
    if (QTest::currentTestFailed() || closed)
        return;
    if (memo)
        QCOMPARE(memoDialog.text(), QString("ул. Ленина, 5"));
    else
        QCOMPARE(valueDialog.value, QString(", 5"));
}

// A caller that sets no title leaves a Russian one.
void TestTextDialogs::ownTitle()
{
    // Both dialogs are built as temporaries with no title set.
    QCOMPARE(TextValDialog().windowTitle(), QString("Velorix СПО - Значение"));
    QCOMPARE(TextMemoDialog().windowTitle(), QString("Velorix СПО - Текст"));
}

QTEST_MAIN(TestTextDialogs)
#include "tst_textdialogs.moc"
