// The look the base style sheet gives: placeholder texts, tabs, menus. With
// VELORIX_SCREENSHOT_DIR set, saves what is checked (run under xvfb-run with
// QT_QPA_PLATFORM=xcb to look at it).
#include "core/base/globals.h"
#include "gui/app/mainwindow.h"
#include "gui/widgets/placeholderpalette.h"
#include "gui/app/startup.h"
#include "gui/blanks/blankformatdialog.h"
#include "gui/documents/fieldeditdlg.h"
#include "gui/exchange/exportdlg.h"
#include "screenshots.h"
#include "testprogramfolder.h"

#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTabBar>
#include <QTranslator>
#include <QtTest>

#include <memory>

namespace {

// The darkest neutral grey drawn inside the edit's border (its text).
int darkestGrey(QWidget *edit)
{
    const QImage image = edit->grab().toImage();
    int darkest = 255;
    for (int y = 4; y < image.height() - 4; ++y) {
        for (int x = 4; x < image.width() - 4; ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() == c.green() && c.green() == c.blue())
                darkest = qMin(darkest, c.red());
        }
    }
    return darkest;
}

} // namespace

class TestBaseStyle : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void placeholderIsGrey_data();
    void placeholderIsGrey();
    void printDialogTabsShowTheirText();
    void menuHasFrameAndHighlight();
};

void TestBaseStyle::initTestCase()
{
    QVERIFY(loadBaseStyleSheet());
    PlaceholderPalette::install();
}

void TestBaseStyle::placeholderIsGrey_data()
{
    QTest::addColumn<QString>("dialogName");
    QTest::addColumn<QString>("editName");
    QTest::addColumn<QString>("placeholder");
    QTest::newRow("field tag") << "FieldEditDlg" << "tagEdit" << "#TAG_NAME";
    QTest::newRow("blank name") << "BlankFormatDialog" << "blankNameEdit" << "Название бланка";
    QTest::newRow("template path") << "ExportDlg" << "tmpPathEdit" << "Укажите путь шаблона";
}

void TestBaseStyle::placeholderIsGrey()
{
    QFETCH(QString, dialogName);
    QFETCH(QString, editName);
    QFETCH(QString, placeholder);
    TestProgramFolder folder(TestProgramFolder::WithShippedRecords);
    QVERIFY(folder.isValid());
    // Under the main window, whose own style sheet colours every widget too.
    MainWindow window;
    std::unique_ptr<QDialog> dialog;
    if (dialogName == "FieldEditDlg")
        dialog = std::make_unique<FieldEditDlg>(&window);
    else if (dialogName == "BlankFormatDialog")
        dialog = std::make_unique<BlankFormatDialog>(&window);
    else
        dialog = std::make_unique<ExportDlg>(&window);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));

    auto *edit = dialog->findChild<QLineEdit *>(editName);
    QVERIFY(edit);
    QCOMPARE(edit->placeholderText(), placeholder);
    edit->clear();
    QCOMPARE(edit->palette().color(QPalette::Text), QColor(0x40, 0x40, 0x40));
    QCOMPARE(edit->palette().color(QPalette::PlaceholderText), PlaceholderPalette::colour());
    keepScreenshot(edit, "placeholder-" + editName);
    QVERIFY2(darkestGrey(edit) >= 0x80, qPrintable(QString::number(darkestGrey(edit))));

    // A typed value keeps the text colour, and a later repolish (the style
    // sheet set again) keeps the grey.
    edit->setText("Значение");
    QVERIFY(darkestGrey(edit) < 0x60);
    dialog->setStyleSheet(dialog->styleSheet() + QStringLiteral("\r\n"));
    edit->clear();
    QCOMPARE(edit->palette().color(QPalette::PlaceholderText), PlaceholderPalette::colour());
}

// Qt's print dialog, opened over a window of the program, inherits the tab
// rule; every tab is wide enough for its text in the rule's font.
void TestBaseStyle::printDialogTabsShowTheirText()
{
    QVERIFY(loadQtTranslation());
    // A desktop font smaller than the rule's, as Windows' 9 pt Segoe UI.
    const QFont desktopFont = QApplication::font();
    QFont small(QStringLiteral("Liberation Sans"));
    small.setPointSize(9);
    QApplication::setFont(small);
    const auto restore = qScopeGuard([&] { QApplication::setFont(desktopFont); });
    QWidget host;
    host.setStyleSheet(baseStyleSheet);
    QPrinter printer;
    QPrintDialog print(&printer, &host);
    print.show();
    QVERIFY(QTest::qWaitForWindowExposed(&print));
    // The tabs show once the options are opened.
    for (QPushButton *button : print.findChildren<QPushButton *>()) {
        if (button->text().contains(QStringLiteral(">>")))
            button->click();
    }
    const QList<QTabBar *> bars = print.findChildren<QTabBar *>();
    QVERIFY(!bars.isEmpty());
    QFont tabFont(QStringLiteral("Roboto"));
    tabFont.setPixelSize(14);
    const QFontMetrics metrics(tabFont);
    QStringList texts;
    for (QTabBar *bar : bars) {
        QVERIFY(bar->isVisible());
        for (int i = 0; i < bar->count(); ++i) {
            const QString text = bar->tabText(i).remove('&');
            texts << text;
            // Beside the rule's right margin, some air on both sides of the text.
            const int room = bar->tabRect(i).width() - 12 - 8;
            QVERIFY2(room >= metrics.horizontalAdvance(text),
                     qPrintable(QStringLiteral("%1: %2 < %3").arg(text).arg(room).arg(metrics.horizontalAdvance(text))));
        }
    }
    QVERIFY2(texts.contains(QStringLiteral("Параметры")), qPrintable(texts.join('|')));
    keepScreenshot(&print, "printdialog");
    qDeleteAll(qApp->findChildren<QTranslator *>());
}

// The "Настройки" menu of the main window: a frame around it and a highlight
// on the entry under the pointer, so that it does not melt into the toolbar.
void TestBaseStyle::menuHasFrameAndHighlight()
{
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *menu = window.findChild<QMenu *>("menu");
    QVERIFY(menu);
    QCOMPARE(menu->title(), QStringLiteral("Настройки"));
    menu->popup(window.mapToGlobal(QPoint(10, 30)));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    menu->setActiveAction(menu->actions().first());
    keepScreenshot(menu, "menu");

    const QImage image = menu->grab().toImage();
    const QColor frame(0x7C, 0x99, 0xFF);
    QCOMPARE(image.pixelColor(0, image.height() / 2), frame);
    QCOMPARE(image.pixelColor(image.width() - 1, image.height() / 2), frame);
    QCOMPARE(image.pixelColor(image.width() / 2, 0), frame);
    QCOMPARE(image.pixelColor(image.width() / 2, image.height() - 1), frame);
    // The highlighted entry, away from its text.
    const QRect entry = menu->actionGeometry(menu->actions().first());
    QCOMPARE(image.pixelColor(entry.left() + 3, entry.center().y()), frame);
    menu->close();
}

QTEST_MAIN(TestBaseStyle)
#include "tst_basestyle.moc"
