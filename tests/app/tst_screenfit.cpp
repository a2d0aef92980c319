// Runs under Xvfb with the screen size VELORIX_SCREEN (1280x720 unless set)
// and the xcb platform (see CMakeLists.txt): the offscreen platform of Qt 5
// has a fixed screen size.
// With VELORIX_WINDOW_MANAGER set, a window manager frames every window.
// With VELORIX_SCREENSHOT_DIR set, saves the screen with each window.
#include "core/base/globals.h"
#include "gui/app/mainwindow.h"
#include "gui/widgets/screenfit.h"
#include "core/blanks/blankfield.h"
#include "gui/blanks/blankformatdialog.h"
#include "gui/blanks/blankitembuilder.h"
#include "gui/blanks/tablelayoutdialog.h"
#include "docfixture.h"
#include "gui/documents/fieldeditdlg.h"
#include "gui/documents/formeditdlg.h"
#include "gui/documents/tablecolumformdialog.h"
#include "gui/documents/tablememodialog.h"
#include "gui/documents/textmemodialog.h"
#include "gui/documents/textvaldialog.h"
#include "modaldriver.h"
#include "screenshots.h"
#include "testprogramfolder.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QTableWidget>
#include <QToolBar>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

bool withWindowManager()
{
    return qEnvironmentVariableIsSet("VELORIX_WINDOW_MANAGER");
}

QRect availableArea()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// Whether the window manager has framed the window: before, its margins are
// none, or measured against a frame still being built (1 x 1), and Qt keeps
// them until the window is next configured; so they are asked for only once
// the window is mapped.
bool framed(const QWidget *window)
{
    if (!window->windowHandle() || !window->windowHandle()->isExposed())
        return false;
    if (!withWindowManager())
        return true;
    const QMargins m = window->windowHandle()->frameMargins();
    return !m.isNull() && m.left() >= 0 && m.top() >= 0 && m.right() >= 0 && m.bottom() >= 0;
}

// Every shown button of every shown top-level window that is not wholly on
// the screen's available area, or cut off by its window; toolbar actions moved
// into the toolbar's overflow menu count as cut off.
QStringList buttonsOffScreen()
{
    QStringList off;
    const QRect area = availableArea();
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || window->windowType() == Qt::Popup || window->windowType() == Qt::ToolTip)
            continue;
        const QString where = window->metaObject()->className() + QStringLiteral(" \"")
            + window->windowTitle() + QStringLiteral("\"");
        if (!area.contains(window->frameGeometry()))
            off << where + QStringLiteral(" frame %1,%2 %3x%4").arg(window->frameGeometry().x())
                               .arg(window->frameGeometry().y()).arg(window->frameGeometry().width())
                               .arg(window->frameGeometry().height());
        for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
            if (!button->isVisibleTo(window) || button->window() != window)
                continue;
            const QRect global(button->mapToGlobal(QPoint(0, 0)), button->size());
            const QString name = button->objectName().isEmpty() ? button->text() : button->objectName();
            if (!button->isVisible() || button->visibleRegion().boundingRect() != button->rect()
                || !area.contains(global))
                off << where + QStringLiteral(": ") + name.simplified();
        }
        for (QToolBar *toolBar : window->findChildren<QToolBar *>()) {
            for (QAction *action : toolBar->actions()) {
                QWidget *widget = toolBar->widgetForAction(action);
                if (!action->isSeparator() && (!widget || !widget->isVisible()))
                    off << where + QStringLiteral(": ") + action->text().simplified();
            }
        }
    }
    return off;
}

QAction *action(QWidget *window, const QString &text)
{
    for (QAction *candidate : window->findChildren<QAction *>()) {
        if (candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

bool closeWindow(QWidget *window)
{
    if (auto *dialog = qobject_cast<QDialog *>(window))
        dialog->reject();
    else
        window->close();
    return true;
}

} // namespace

class TestScreenFit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void windowsOfTheMainWindow_data();
    void windowsOfTheMainWindow();
    void smallDialogs();
    void boxesCentredOverParent_data();
    void boxesCentredOverParent();
    void centredWithTheReportedFrame_data();
    void centredWithTheReportedFrame();
    void fitsOnlyWhatIsTooLarge();
    void layoutItemsLargerThanTheScreen();

private:
    std::unique_ptr<TestProgramFolder> folder;
    std::unique_ptr<MainWindow> mainWindow;
};

void TestScreenFit::initTestCase()
{
    QVERIFY(loadBaseStyleSheet());
    ScreenFit::install();
    // The size the launcher gave the screen.
    const QString size = qEnvironmentVariable("VELORIX_SCREEN", QStringLiteral("1280x720"));
    const QString shown = QStringLiteral("%1x%2").arg(availableArea().width()).arg(availableArea().height());
    QVERIFY2(shown == size, qPrintable(QStringLiteral("screen ") + shown));
}

void TestScreenFit::init()
{
    folder = std::make_unique<TestProgramFolder>(TestProgramFolder::WithDatabase);
    QVERIFY(folder->isValid());
    QVERIFY(DocFixture::addTypes());
    QVERIFY(DocFixture::addDoc(DocFixture::sampleDoc()) > 0);
    QVERIFY(TestProgramFolder::exec(
        "INSERT INTO blanks (NAME, FORM_ID, PAPER_FORMAT, PAPER_ORIENTATION, FONT, FONT_SIZE, SIZE_WIDTH, "
        "SIZE_HEIGHT, OFFSET_X, OFFSET_Y, CONTENT) VALUES ('Диплом А4', 1, 1, 1, 'Liberation Serif', 11, 210, 297, "
        "0, 0, ?)",
        {R"({"fields":[{"type":0,"value":"#LNAME","pos_x":100,"pos_y":100,"size_w":300,"size_h":40}]})"}));
    mainWindow = std::make_unique<MainWindow>();
    mainWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(mainWindow.get()));
    // A window manager frames the window some time after it was mapped.
    QTRY_VERIFY_WITH_TIMEOUT(framed(mainWindow.get()), 20000);
    // The window is fitted again once framed.
    QTRY_VERIFY(availableArea().contains(mainWindow->frameGeometry()));
    mainWindow->findChild<QTableWidget *>("docsWidget")->setCurrentCell(0, 0);
}

void TestScreenFit::cleanup()
{
    mainWindow.reset();
    folder.reset();
}

void TestScreenFit::windowsOfTheMainWindow_data()
{
    // The action of the main window, then the way into a further window of
    // the one it opens (a button's object name), if any.
    QTest::addColumn<QString>("actionText");
    QTest::addColumn<QString>("innerButton");
    QTest::addColumn<QString>("screenshot");
    QTest::newRow("main window") << QString() << QString() << "mainwindow";
    QTest::newRow("new document") << "СОЗДАТЬ ДОКУМЕНТ" << QString() << "newdocdlg";
    QTest::newRow("document dialog") << "РЕДАКТИРОВАТЬ\nДОКУМЕНТ" << QString() << "docdialog";
    QTest::newRow("print preview") << "ПЕЧАТЬ" << QString() << "printpreview";
    QTest::newRow("blank list") << "БЛАНКИ" << QString() << "blankdlg";
    QTest::newRow("layout editor") << "БЛАНКИ" << "blankEditBtn" << "blankwindow";
    QTest::newRow("forms manager") << "ФОРМЫ" << QString() << "formsdlg";
    QTest::newRow("export dialog") << "ЭКСПОРТ\nИМПОРТ" << QString() << "exportdlg";
    QTest::newRow("organisation details") << "Смена данных организации" << QString() << "changeorgdatadlg";
}

void TestScreenFit::windowsOfTheMainWindow()
{
    QFETCH(QString, actionText);
    QFETCH(QString, innerButton);
    QFETCH(QString, screenshot);

    QStringList off;
    if (actionText.isEmpty()) {
        off = buttonsOffScreen();
        keepScreenGrab(screenshot);
        QVERIFY2(off.isEmpty(), qPrintable(off.join('\n')));
        return;
    }

    ModalDriver driver;
    QString innerClass;
    const auto look = [&](QWidget *window) {
        QTRY_VERIFY(window->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(framed(window), 20000);
        // The window is fitted again once framed.
        QTRY_VERIFY(availableArea().contains(window->frameGeometry()));
        off = buttonsOffScreen();
        keepScreenGrab(screenshot);
        closeWindow(window);
    };
    if (innerButton.isEmpty()) {
        driver.act(look);
    } else {
        driver.act([&](QWidget *window) {
            if (auto *list = window->findChild<QTableWidget *>("blanksWidget"))
                list->setCurrentCell(0, 0);
            window->findChild<QAbstractButton *>(innerButton)->click();
            closeWindow(window);
        });
        driver.act([&](QWidget *window) {
            innerClass = window->metaObject()->className();
            look(window);
        });
    }
    QAction *trigger = action(mainWindow.get(), actionText);
    QVERIFY(trigger);
    trigger->trigger();
    QVERIFY(driver.waitDone(20000));
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join('\n')));
    if (!innerButton.isEmpty())
        QCOMPARE(innerClass, QStringLiteral("BlankWindow"));
    QVERIFY2(off.isEmpty(), qPrintable(off.join('\n')));
}

// The dialogs that the windows above open in turn.
void TestScreenFit::smallDialogs()
{
    QJsonObject column;
    const QList<std::function<QDialog *(QWidget *)>> makers{
        [](QWidget *p) { return new FieldEditDlg(p); },
        [](QWidget *p) { return new FormEditDlg(p); },
        [&](QWidget *p) { return new TableColumFormDialog(column, p); },
        [](QWidget *p) { return new TableMemoDialog(p); },
        [](QWidget *p) { return new TextMemoDialog(p); },
        [](QWidget *p) { return new TextValDialog(p); },
        [](QWidget *p) { return new BlankFormatDialog(p); },
        [](QWidget *p) { return new TableLayoutDialog(p); },
    };
    for (const auto &make : makers) {
        std::unique_ptr<QDialog> dialog(make(mainWindow.get()));
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        QTRY_VERIFY_WITH_TIMEOUT(framed(dialog.get()), 20000);
        const QStringList off = buttonsOffScreen();
        QVERIFY2(off.isEmpty(), qPrintable(off.join('\n')));
    }
}

// Opened twice, each time framed, wholly on the screen and centred over the
// window that opened it (within a few pixels), unless fitting had to move it.
// A box of a window of the main window opens once that window was moved to
// the screen's corner, away from where the screen's centre would put it.
void TestScreenFit::boxesCentredOverParent_data()
{
    QTest::addColumn<QString>("actionText"); // empty: a field editor of the main window
    QTest::addColumn<QString>("innerButton"); // the button of the window the action opens
    QTest::newRow("delete question") << "УДАЛИТЬ ДОКУМЕНТ" << QString();
    QTest::newRow("document dialog") << "РЕДАКТИРОВАТЬ\nДОКУМЕНТ" << QString();
    QTest::newRow("export dialog") << "ЭКСПОРТ\nИМПОРТ" << QString();
    QTest::newRow("organisation details") << "Смена данных организации" << QString();
    QTest::newRow("field editor") << QString() << QString();
    QTest::newRow("field editor of the forms manager") << "ФОРМЫ" << "fldAddBtn";
    QTest::newRow("type editor") << "ФОРМЫ" << "addFrmBtn";
    QTest::newRow("blank properties") << "БЛАНКИ" << "blankAddBtn";
}

void TestScreenFit::boxesCentredOverParent()
{
    QFETCH(QString, actionText);
    QFETCH(QString, innerButton);
    const QRect area = availableArea();
    for (int opening = 1; opening <= 2; ++opening) {
        ModalDriver driver;
        QString problem;
        QWidget *opener = mainWindow.get();
        if (!innerButton.isEmpty()) {
            driver.act([&](QWidget *window) {
                if (auto *forms = window->findChild<QTableWidget *>("formsWidget"))
                    forms->setCurrentCell(0, 0);
                QTRY_VERIFY(window->isVisible());
                window->move(area.topLeft());
                if (QTest::qWaitFor([&]() { return window->frameGeometry().topLeft() == area.topLeft(); }, 20000))
                    opener = window;
                else
                    problem = QStringLiteral("the window that opens the box was not moved");
                window->findChild<QAbstractButton *>(innerButton)->click();
                closeWindow(window);
            });
        }
        driver.act([&](QWidget *window) {
            // Waited for, not verified here: the box must be closed whatever it shows.
            // The frame as the window manager reports it may lag behind.
            const auto offCentre = [&]() -> QString {
                if (!framed(window))
                    return QStringLiteral("opening %1: not framed").arg(opening);
                const QRect frame = window->frameGeometry();
                const QRect parent = opener->frameGeometry();
                const QPoint offset = frame.center() - parent.center();
                const bool fitted = frame.left() == area.left() || frame.right() == area.right()
                    || frame.top() == area.top() || frame.bottom() == area.bottom();
                if (!area.contains(frame) || (!fitted && (qAbs(offset.x()) > 4 || qAbs(offset.y()) > 4)))
                    return QStringLiteral("opening %1: frame %2,%3 %4x%5, opened over %6,%7 %8x%9")
                        .arg(opening).arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())
                        .arg(parent.x()).arg(parent.y()).arg(parent.width()).arg(parent.height());
                return QString();
            };
            const bool placed = QTest::qWaitFor([&]() { return window->isVisible() && offCentre().isEmpty(); }, 20000);
            if (!placed && problem.isEmpty())
                problem = window->isVisible() ? offCentre() : QStringLiteral("not shown");
            keepScreenGrab(QStringLiteral("%1-%2").arg(QString(QTest::currentDataTag()).replace(' ', '-')).arg(opening));
            if (auto *box = qobject_cast<QMessageBox *>(window))
                box->reject();
            else
                closeWindow(window);
        });
        if (actionText.isEmpty()) {
            FieldEditDlg editor(mainWindow.get());
            editor.exec();
        } else {
            QAction *trigger = action(mainWindow.get(), actionText);
            QVERIFY(trigger);
            trigger->trigger();
        }
        QVERIFY(driver.waitDone(20000));
        QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join('\n')));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
}

void TestScreenFit::centredWithTheReportedFrame_data()
{
    QTest::addColumn<QPoint>("movedTo"); // null: not moved by the program
    QTest::newRow("not moved") << QPoint();
    QTest::newRow("moved by the program") << QPoint(40, 30);
}

// The first window shown has no framed window to take its frame from: it is
// centred on the screen once the window manager reports its frame, unless
// the program has moved it meanwhile.
void TestScreenFit::centredWithTheReportedFrame()
{
    QFETCH(QPoint, movedTo);
    mainWindow->hide();
    QWidget window;
    window.resize(600, 400);
    window.show();
    if (!movedTo.isNull())
        window.move(movedTo);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY_WITH_TIMEOUT(framed(&window), 20000);
    if (!movedTo.isNull()) {
        // Moved before the frame was known, the window's client rectangle
        // stands there; after, its frame.
        QTRY_VERIFY2(window.geometry().topLeft() == movedTo || window.pos() == movedTo,
                     qPrintable(QStringLiteral("window %1,%2, frame %3,%4").arg(window.geometry().x())
                                    .arg(window.geometry().y()).arg(window.x()).arg(window.y())));
        return;
    }
    const auto offset = [&]() { return window.frameGeometry().center() - availableArea().center(); };
    QTRY_VERIFY2(qAbs(offset().x()) <= 1 && qAbs(offset().y()) <= 1,
                 qPrintable(QStringLiteral("frame %1,%2 %3x%4").arg(window.frameGeometry().x())
                                .arg(window.frameGeometry().y()).arg(window.frameGeometry().width())
                                .arg(window.frameGeometry().height())));
}

void TestScreenFit::fitsOnlyWhatIsTooLarge()
{
    QWidget small;
    small.resize(640, 400);
    small.show();
    QVERIFY(QTest::qWaitForWindowExposed(&small));
    QCOMPARE(small.size(), QSize(640, 400));
    QTRY_VERIFY(availableArea().contains(small.frameGeometry()));

    QWidget large;
    large.resize(1600, 500);
    large.move(-300, 600);
    large.show();
    QVERIFY(QTest::qWaitForWindowExposed(&large));
    QTRY_VERIFY(availableArea().contains(large.frameGeometry()));
    QCOMPARE(large.height(), 500);

    // A widget embedded in a scene is sized by its item, not by the screen.
    QGraphicsScene scene;
    auto *embedded = new QLabel("Таблица");
    embedded->resize(1500, 900);
    QGraphicsProxyWidget *proxy = scene.addWidget(embedded);
    QGraphicsView view(&scene);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY(embedded->isVisible());
    QCOMPARE(embedded->size(), QSize(1500, 900));
    QCOMPARE(proxy->size(), QSizeF(1500, 900));
}

void TestScreenFit::layoutItemsLargerThanTheScreen()
{
    // Text and table items of a layout as the editor and the preview build
    // them, each larger than the 1280 x 720 screen.
    BlankItemBuilder builder("Liberation Serif", 11);
    QGraphicsScene scene(0, 0, 3000, 3000);
    const QRectF textRect(10, 10, 1500, 900);
    const QRectF tableRect(20, 1000, 1600, 1200);
    const BlankField text = BlankField::newItem(BlankItemType::Text, textRect, "Текст", "Liberation Serif", 11);
    BlankField table = BlankField::newItem(BlankItemType::Table, tableRect, "#SUBJ", "Liberation Serif", 11);
    table.set("f_cut", 1);
    QGraphicsProxyWidget *textItem = builder.textItem("Текст", text, builder.itemFont(text));
    BlankItemBuilder::TableItem tableItem = builder.tableItem(2, table, builder.itemFont(table));
    tableItem.table->setRowCount(1);
    builder.setCell(tableItem.table, 0, 0, "Математика", table, builder.itemFont(table));
    BlankItemBuilder::finishTable(tableItem, table);
    for (auto [item, rect] : {std::pair(textItem, textRect), std::pair(tableItem.container, tableRect)}) {
        item->setGeometry(rect);
        scene.addItem(item);
    }
    QGraphicsView view(&scene);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(textItem->size(), textRect.size());
    QCOMPARE(tableItem.container->size(), tableRect.size());

    // Each embedded widget is shown at the size of its proxy, wider and taller
    // than the screen, and asks the window system for no window of its own.
    int widgets = 0;
    for (QGraphicsItem *item : scene.items()) {
        auto *proxy = dynamic_cast<QGraphicsProxyWidget *>(item);
        if (!proxy || !proxy->widget())
            continue;
        ++widgets;
        QWidget *widget = proxy->widget();
        QVERIFY(widget->isVisible());
        QCOMPARE(QSizeF(widget->size()), proxy->size());
        QVERIFY2(!widget->windowHandle(), widget->metaObject()->className());
    }
    QCOMPARE(widgets, 3); // the text's label, the table and its Z strike mark
    QVERIFY(tableItem.table->width() > 1280);
    QVERIFY(tableItem.container->size().height() > 720);
}

QTEST_MAIN(TestScreenFit)
#include "tst_screenfit.moc"
