/*
 * Qt Test suite for the blank layout editor window, driven as a user would drive it and checked
 * against the database. Each test first stores a blank row with addBlank, giving it any CONTENT it
 * needs. It then opens that row through Editor and acts through toolbar actions, property-table
 * cells and editors, placeholder-tree double-clicks, keys, mouse events and ModalDriver. Results
 * are read from three places: the frame items in the scene, the JSON record each frame keeps under
 * Qt::UserRole, and the bytes stored in the blanks table. A ModalDriver must be told its answer
 * before the call that opens the dialog or question, since that call does not return until the
 * modal loop ends.
 */
#include "gui/widgets/dialoghelpers.h"
#include "gui/widgets/wheelguard.h"
#include "gui/blanks/blankitempicture.h"
#include "core/blanks/blankrecord.h"
#include "core/blanks/blankstore.h"
#include "gui/blanks/blankwindow.h"
#include "gui/blanks/prinpreviewdialog.h"
#include "core/blanks/qrencoder.h"
#include "gui/blanks/velorixview.h"
#include "badpictures.h"
#include "child.h"
#include "docfixture.h"
#include "modaldriver.h"
#include "pdftext.h"
#include "screenshots.h"
#include "testprogramfolder.h"
#include "wheel.h"

#include "core/base/orgdata.h"

#include <QAction>
#include <QPrinter>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QComboBox>
#include <QFontComboBox>
#include <QFontDatabase>
#include <QGraphicsPixmapItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStatusBar>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// A blank of form 1 ("Диплом" of the documents fixture, with the Table field
// "#SUBJ" and the Date field "#END"): A5 portrait, Times New Roman 11.
QVariant addBlank(const QVariant &content, int format = 2, int orientation = 1)
{
    // The row is written through BlankStore first so that it gets an id. CONTENT is then
    // overwritten by a raw UPDATE, so the column holds exactly the variant given: a compact blob,
    // an indented string, a null string, or broken JSON.
    BlankRecord blank;
    blank.name = "Приложение";
    blank.formId = 1;
    blank.paperFormat = format;
    blank.paperOrientation = orientation;
    blank.sizeWidth = 148;
    blank.sizeHeight = 210;
    // An invalid QVariant means the row could not be written. Editor would turn it into blank id
    // 0.
    if (!BlankStore().write(&blank))
        return {};
    QSqlQuery query;
    query.prepare("UPDATE blanks SET CONTENT = ? WHERE ID = ?");
    query.addBindValue(content);
    query.addBindValue(blank.id);
    // The id is returned only when the UPDATE ran. Otherwise the result is invalid, so a caller
    // cannot mistake a half-prepared row for a usable one.
    return query.exec() ? blank.id : QVariant();
}

// CONTENT as SQLite keeps it: its type and bytes.
QString rawContent(const QVariant &id)
{
    QSqlQuery query;
    // Comparing this string before and after catches a change of SQLite storage class as well as
    // of bytes: text and blob with the same bytes differ here. "no row" also makes a row that
    // moved or vanished visible.
    query.prepare("SELECT typeof(CONTENT) || ':' || hex(CONTENT) FROM blanks WHERE ID = ?");
    query.addBindValue(id);
    return query.exec() && query.next() ? query.value(0).toString() : QString("no row");
}

// Returns an empty array when the row is missing, when CONTENT does not parse (the document's
// object() is then empty), or when it has no "fields" array.
QJsonArray storedFields(const QVariant &id)
{
    QSqlQuery query;
    query.prepare("SELECT CONTENT FROM blanks WHERE ID = ?");
    query.addBindValue(id);
    if (!query.exec() || !query.next())
        return {};
    return QJsonDocument::fromJson(query.value(0).toByteArray()).object().value("fields").toArray();
}

QJsonObject json(const char *text)
{
    // Invalid text yields an empty object, not an error. The literals in this file are expected to
    // parse.
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// The keys whose values differ between two records.
QStringList changedKeys(const QJsonObject &before, const QJsonObject &after)
{
    // A key present only in after also counts, since before.value() gives an undefined value that
    // differs from it. The second loop adds keys that after dropped, and a key cannot be listed
    // twice because that loop skips keys after still has.
    QStringList keys;
    for (auto it = after.begin(); it != after.end(); ++it) {
        if (before.value(it.key()) != it.value())
            keys << it.key();
    }
    for (auto it = before.begin(); it != before.end(); ++it) {
        if (!after.contains(it.key()))
            keys << it.key();
    }
    // Sorting makes the result comparable with the literal, alphabetically ordered lists in
    // propertyEdits_data and columnLayout.
    keys.sort();
    return keys;
}

// Owns one editor window per test and wraps the lookups tests repeat: frames in the scene, their
// JSON records, property-table rows by id, and the placeholder tree. The window is destroyed with
// the Editor at the end of the test's scope.
struct Editor
{
    std::unique_ptr<BlankWindow> window;

    explicit Editor(const QVariant &blankId)
        : window(new BlankWindow)
    {
        // loadBlank reads blankId, so the id must be set first. The placeholder tree is filled
        // after loading, in the same order each test relies on.
        window->blankId = blankId.toInt();
        window->loadBlank();
        window->fillPlaceholderTree();
        // Not application-modal here, as the blank list makes it: the modal
        // driver would take it for a dialog.
        window->show();
        // Waits up to 30 s for the window to be mapped, so the key clicks, grabs and mouse events
        // that follow reach a shown widget.
        QVERIFY(QTest::qWaitForWindowExposed(window.get(), 30000));
    }

    QGraphicsScene *scene() const { return window->blankScene(); }
    void activate() const
    {
        // Needed before keyboard or wheel input: key clicks and focus changes reach only the
        // active window.
        QApplication::setActiveWindow(window.get());
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }

    // The action is looked up by its exact text on the toolbar "toolBarTop". Two-line buttons
    // carry a "\n" in their text, so callers pass strings such as "ДОБАВИТЬ\nТЕКСТ".
    QAction *action(const QString &text) const { return toolBarAction(window.get(), "toolBarTop", text); }
    void add(const QString &text) const { action(text)->trigger(); }

    // Layout frames, topmost first.
    QList<QGraphicsRectItem *> frames() const
    {
        QList<QGraphicsRectItem *> list;
        // DescendingOrder puts the topmost item first. A frame is a top-level rect item with at
        // least one child, which excludes the background pixmap and the pictures inside frames;
        // the item of type 7 still counts as a frame.
        for (QGraphicsItem *item : scene()->items(Qt::DescendingOrder)) {
            auto *frame = qgraphicsitem_cast<QGraphicsRectItem *>(item);
            if (frame && !frame->parentItem() && !frame->childItems().isEmpty())
                list << frame;
        }
        return list;
    }
    QGraphicsRectItem *selected() const
    {
        const QList<QGraphicsItem *> selection = scene()->selectedItems();
        // Null when nothing is selected or when the first selected item is not a rect item.
        return selection.isEmpty() ? nullptr : qgraphicsitem_cast<QGraphicsRectItem *>(selection.first());
    }
    static QJsonObject record(const QGraphicsItem *frame)
    {
        // Each frame keeps its field record as JSON bytes under Qt::UserRole. An item without such
        // data gives an empty object.
        return QJsonDocument::fromJson(frame->data(Qt::UserRole).toByteArray()).object();
    }

    QTableWidget *properties() const { return window->findChild<QTableWidget *>("propertiesWidget"); }
    int row(int id) const
    {
        // Each property row carries its id (a BlankWindow::Row* value) in column 0 under
        // Qt::UserRole. -1 means the row is not shown, as for a frame of unknown type, whose table
        // has no rows.
        for (int r = 0; r < properties()->rowCount(); ++r) {
            if (properties()->item(r, 0)->data(Qt::UserRole).toInt() == id)
                return r;
        }
        return -1;
    }
    QString label(int id) const { return properties()->item(row(id), 0)->text(); }
    QTableWidgetItem *cell(int id) const { return properties()->item(row(id), 1); }
    template<typename T>
    T *editor(int id) const
    {
        // A null result means the cell holds no widget of type T. outOfRangeBlankNumbers checks
        // for that.
        return qobject_cast<T *>(properties()->cellWidget(row(id), 1));
    }

    void accept() const { window->findChild<QPushButton *>("buttonAccept")->click(); }
    void reject() const { window->findChild<QPushButton *>("buttonReject")->click(); }
    // By the title bar or by "Отмена", the question answered by driver.
    void closeBy(bool titleBar, ModalDriver &driver) const
    {
        // Both ways of closing end in the same question, so the driver must be primed before the
        // call and must finish without errors.
        if (titleBar)
            window->close();
        else
            reject();
        QVERIFY(driver.waitDone());
        QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join('\n')));
    }

    QTreeWidgetItem *treeChild(const QString &group, const QString &label) const
    {
        auto *tree = window->findChild<QTreeWidget *>("blankTree");
        for (int g = 0; g < tree->topLevelItemCount(); ++g) {
            QTreeWidgetItem *top = tree->topLevelItem(g);
            // Only children of the top-level group whose text matches are searched. The first
            // child with the exact label wins, and null means there is no such pair.
            for (int c = 0; top->text(0) == group && c < top->childCount(); ++c) {
                if (top->child(c)->text(0) == label)
                    return top->child(c);
            }
        }
        return nullptr;
    }
};

// A text item with a fractional pos_x (100.5), so nudges can show whole numbers while the record
// keeps the fraction. Its extra key "note" must survive a round trip. Line spacing is stored as a
// string with a decimal comma.
const char *const textItem =
    R"({"type":0,"value":"#LNAME #FNAME","pos_x":100.5,"pos_y":80,"size_w":300,"size_h":40,"h_align":0,)"
    R"("v_align":1,"font":"Liberation Sans","font_size":14,"line_spacing":"1,5","f_cut":1,"note":"kept"})";
// Its stored 98 × 98 frame is smaller than the 101 × 101 symbol its value encodes, which
// qrFrameOutlineAbovePicture relies on.
const char *const qrItem = R"({"type":1,"value":"#LNAME #FNAME #MNAME","pos_x":400,"pos_y":300,"size_w":98,)"
                           R"("size_h":98,"h_align":2,"v_align":2,"font":"","font_size":11,"line_spacing":"1,0"})";
const char *const tableItem =
    R"({"type":2,"value":"#SUBJ","pos_x":40,"pos_y":400,"size_w":450,"size_h":200,"h_align":0,"v_align":0,)"
    R"("font":"Times New Roman","font_size":10,"line_spacing":"1,15","columns_width":[300,100],)"
    R"("columns_align":[0,2],"columns_align_vertical":[0,2],"row_from":1,"row_to":10})";
// Negative position, zero width and negative height. These must load and be stored back unchanged.
const char *const emptyItem = R"({"type":0,"value":"пусто","pos_x":-20,"pos_y":5,"size_w":0,"size_h":-10})";
// An item type the editor has no properties for, with an unknown key "x". It must still become a
// frame and survive the round trip.
const char *const unknownItem = R"({"type":7,"value":"?","pos_x":10,"pos_y":10,"size_w":50,"size_h":50,"x":[1]})";

QByteArray layoutOf(const QList<const char *> &items)
{
    // The items are stored in the order given, which puts the first one topmost in the scene.
    QJsonArray fields;
    for (const char *item : items)
        fields << json(item);
    return QJsonDocument(QJsonObject{{"fields", fields}}).toJson(QJsonDocument::Compact);
}

} // namespace

// Lets propertyEdits_data carry the edit to perform as a data column.
Q_DECLARE_METATYPE(std::function<void(Editor &)>)

class TestBlankWindow : public QObject
{
    Q_OBJECT

private slots:
    // Installed once for the whole run, before any window exists.
    void initTestCase() { WheelGuard::install(); }
    void init();
    void cleanup();

    void roundTripKeepsKeysAndOrder();
    void cancelLeavesContentAlone_data();
    void cancelLeavesContentAlone();
    void closingAsksWhenChanged_data();
    void closingAsksWhenChanged();
    void typedValueSurvivesSelectionChange_data();
    void typedValueSurvivesSelectionChange();
    void fontChosenFromPopup();
    void propertiesTakeWheelOnlyWithFocus();
    void unknownItemCanBeDeleted();
    void gesturesRebuildOnlyTheChangedItem();
    void placeholderTree();
    void newItems_data();
    void newItems();
    void sheetAndBackground_data();
    void sheetAndBackground();
    void unreadableBackgroundIsExplained();
    void longTextShownCutAndSavedWhole();
    void propertyEdits_data();
    void propertyEdits();
    void unshownValuesAreKept();
    void fontSizeBoxShowsStoredSize_data();
    void fontSizeBoxShowsStoredSize();
    void typedGeometry_data();
    void typedGeometry();
    void fontFamilyAsStored();
    void columnLayout();
    void loadFailures_data();
    void loadFailures();
    void failedSaveKeepsWindow_data();
    void failedSaveKeepsWindow();
    void shownAsPrinted();
    void qrAtPrintSize();
    void outOfRangeBlankNumbers();
    void qrFrameOutlineAbovePicture();
    void newFrameFitsItsText();
    void printsInsideTheEditorsFrames();
    void resizeWithTheMouse();
    void keyboardGestures();
    void closingWithSelectionDoesNotCrash_data();
    void closingWithSelectionDoesNotCrash();

private:
    TestProgramFolder *folder = nullptr;
};

void TestBlankWindow::init()
{
    // Runs before every test function and every data row, so each starts from a new folder and has
    // the document types in place before addBlank writes its row.
    folder = new TestProgramFolder;
    QVERIFY(folder->isValid());
    QVERIFY(DocFixture::addTypes());
}

void TestBlankWindow::cleanup()
{
    // Deleting the folder after each row keeps rows and files from one test out of the next.
    delete folder;
    folder = nullptr;
}

void TestBlankWindow::roundTripKeepsKeysAndOrder()
{
    // Five items: two of them odd geometry or an unknown type, one carrying an unknown key.
    const QByteArray stored = layoutOf({textItem, qrItem, unknownItem, emptyItem, tableItem});
    const QVariant id = addBlank(stored);
    Editor editor(id);
    QVERIFY(editor.window->isLoaded());
    // The first stored item is the topmost one; the item of type 7 is a frame too.
    QCOMPARE(editor.frames().size(), 5);
    QCOMPARE(Editor::record(editor.frames().first()).value("value").toString(), QString("#LNAME #FNAME"));
    // No edit is made, so accepting must write an array equal to the stored one. That covers item
    // order and every key, including those the editor has no row for.
    editor.accept();
    QVERIFY(!editor.window->isVisible());

    const QJsonArray saved = storedFields(id);
    QCOMPARE(saved, QJsonDocument::fromJson(stored).object().value("fields").toArray());
}

void TestBlankWindow::cancelLeavesContentAlone_data()
{
    // CONTENT in three storage forms: indented JSON as text, compact JSON as a blob, and a null
    // string. Cancelling must leave each form and its bytes as they were.
    QTest::addColumn<QVariant>("content");
    QTest::addColumn<bool>("titleBar");
    QTest::newRow("indented text, Отмена")
        << QVariant(QString::fromUtf8(QJsonDocument::fromJson(layoutOf({textItem, qrItem})).toJson())) << false;
    QTest::newRow("compact blob, title bar") << QVariant(layoutOf({tableItem})) << true;
    QTest::newRow("never saved") << QVariant(QVariant::String) << false;
}

void TestBlankWindow::cancelLeavesContentAlone()
{
    QFETCH(QVariant, content);
    QFETCH(bool, titleBar);
    const QVariant id = addBlank(content);
    const QString before = rawContent(id);
    Editor editor(id);
    editor.add("ДОБАВИТЬ QR");
    editor.add("ДОБАВИТЬ\nТЕКСТ");
    // Writing a cell directly fires the table's change handling, so the blank now differs from
    // what was loaded.
    editor.cell(BlankWindow::RowText)->setText("изменено");
    ModalDriver driver;
    driver.pressButton("Да");
    // "Да" confirms closing without saving. The stored row is then compared as raw type and bytes.
    editor.closeBy(titleBar, driver);
    QVERIFY(!editor.window->isVisible());
    QCOMPARE(rawContent(id), before);
}

void TestBlankWindow::closingAsksWhenChanged_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("titleBar");
    // answer is a button's text or a key's name handed to the driver; closed tells whether the
    // window must be hidden afterwards.
    QTest::addColumn<QString>("answer"); // a button's text, a key's name, or empty: no question
    QTest::addColumn<bool>("closed");
    // "moved and back" expects no question, so the window must compare the layout with what was
    // loaded rather than count edits.
    QTest::newRow("unchanged, Отмена") << "none" << false << "" << true;
    QTest::newRow("unchanged, title bar") << "none" << true << "" << true;
    QTest::newRow("moved and back") << "moved back" << false << "" << true;
    QTest::newRow("added, Отмена, Да") << "added" << false << "Да" << true;
    QTest::newRow("added, title bar, Нет") << "added" << true << "Нет" << false;
    QTest::newRow("text typed, Enter") << "typed" << false << "Enter" << false;
    QTest::newRow("moved, Escape") << "moved" << true << "Escape" << false;
    QTest::newRow("font size, title bar, Да") << "property" << true << "Да" << true;
    QTest::newRow("editor still open, title bar, Нет") << "open editor" << true << "Нет" << false;
    QTest::newRow("deleted, Отмена, Нет") << "deleted" << false << "Нет" << false;
}

void TestBlankWindow::closingAsksWhenChanged()
{
    QFETCH(QString, change);
    QFETCH(bool, titleBar);
    QFETCH(QString, answer);
    QFETCH(bool, closed);
    const QVariant id = addBlank(layoutOf({textItem, qrItem}));
    const QString before = rawContent(id);
    Editor editor(id);
    QApplication::setActiveWindow(editor.window.get());
    QVERIFY(QTest::qWaitForWindowActive(editor.window.get()));
    // The topmost frame, the text item, is selected, so the property table and the key gestures
    // act on it.
    QGraphicsRectItem *frame = editor.frames().first();
    frame->setSelected(true);
    VelorixView *view = editor.window->blankView();
    if (change == "added") {
        editor.add("ДОБАВИТЬ QR");
    } else if (change == "typed") {
        editor.cell(BlankWindow::RowText)->setText("изменено");
    } else if (change == "moved" || change == "moved back") {
        // Shift with an arrow nudges the selected frame by one unit, as keyboardGestures shows.
        QTest::keyClick(view, Qt::Key_Right, Qt::ShiftModifier);
        if (change == "moved back")
            QTest::keyClick(view, Qt::Key_Left, Qt::ShiftModifier);
    } else if (change == "property") {
        editor.editor<QSpinBox>(BlankWindow::RowFontSize)->setValue(20);
    } else if (change == "open editor") {
        // Opens the cell's line editor and types into it without committing. The row expects this
        // uncommitted text to count as a change, and to be in the record once the question has
        // been answered.
        editor.properties()->editItem(editor.cell(BlankWindow::RowText));
        QTRY_VERIFY(qobject_cast<QLineEdit *>(QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
        QTest::keyClicks(QApplication::focusWidget(), " plus");
    } else if (change == "deleted") {
        QTest::keyClick(view, Qt::Key_Delete);
    }
    // Counted after the change, so a refusal can be checked to have kept exactly this many frames.
    const int frames = editor.frames().size();

    ModalDriver driver;
    if (!answer.isEmpty())
        driver.answer(answer);
    editor.closeBy(titleBar, driver);
    // At most one question per close. The title and text of that question are fixed.
    QCOMPARE(driver.seen().size(), answer.isEmpty() ? 0 : 1);
    if (!answer.isEmpty()) {
        QCOMPARE(driver.last().title, QString("Velorix СПО"));
        QCOMPARE(driver.last().text, QString("Закрыть без сохранения изменений?"));
    }
    QCOMPARE(editor.window->isVisible(), !closed);
    // Closing never writes, whether or not the window closed.
    QCOMPARE(rawContent(id), before);
    if (closed)
        return;

    // Still there to be saved, and then closed without a question.
    QCOMPARE(editor.frames().size(), frames);
    if (change == "open editor")
        QCOMPARE(Editor::record(frame).value("value").toString(), QString("#LNAME #FNAME plus"));
    // After a refusal, accepting must save and close without a second question: seen() stays at
    // one.
    editor.accept();
    QVERIFY(!editor.window->isVisible());
    QCOMPARE(driver.seen().size(), 1);
    QCOMPARE(storedFields(id).size(), frames);
    QVERIFY(rawContent(id) != before);
}

void TestBlankWindow::typedValueSurvivesSelectionChange_data()
{
    // The property row to type into, the text typed, the record key it lands in, and the toolbar
    // action pressed while the cell editor is still open.
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("action");
    QTest::newRow("text, ДОБАВИТЬ ТЕКСТ") << int(BlankWindow::RowText) << "New text" << "value"
                                          << "ДОБАВИТЬ\nТЕКСТ";
    QTest::newRow("X, ДОБАВИТЬ QR") << int(BlankWindow::RowX) << "123" << "pos_x" << "ДОБАВИТЬ QR";
    QTest::newRow("width, ДОБАВИТЬ ТАБЛИЦУ") << int(BlankWindow::RowWidth) << "250" << "size_w"
                                             << "ДОБАВИТЬ\nТАБЛИЦУ";
}

void TestBlankWindow::typedValueSurvivesSelectionChange()
{
    QFETCH(int, row);
    QFETCH(QString, typed);
    QFETCH(QString, key);
    QFETCH(QString, action);
    const QVariant id = addBlank(layoutOf({textItem}));
    Editor editor(id);
    QApplication::setActiveWindow(editor.window.get());
    QVERIFY(QTest::qWaitForWindowActive(editor.window.get()));
    QGraphicsRectItem *frame = editor.frames().first();
    frame->setSelected(true);

    QTableWidget *table = editor.properties();
    table->setCurrentItem(editor.cell(row));
    table->editItem(editor.cell(row));
    QTRY_VERIFY(qobject_cast<QLineEdit *>(QApplication::focusWidget()));
    auto *typing = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    // Selecting everything first makes the typed text replace the old value instead of adding to
    // it.
    typing->selectAll();
    QTest::keyClicks(typing, typed);
    // A toolbar button takes no focus: the cell editor is still open when
    // the new item takes the selection.
    editor.add(action);
    QVERIFY(!frame->isSelected());
    QCOMPARE(editor.frames().size(), 2);

    // Text stays a string; the X and width rows store numbers, "123" as 123.
    const QJsonValue expected = key == "value" ? QJsonValue(typed) : QJsonValue(typed.toInt());
    QCOMPARE(Editor::record(frame).value(key), expected);
    if (key == "pos_x")
        QCOMPARE(frame->pos().x(), 123.0);
    if (key == "size_w")
        QCOMPARE(frame->rect().width(), 250.0);
    editor.accept();
    QVERIFY(!editor.window->isVisible());
    const QJsonArray saved = storedFields(id);
    QCOMPARE(saved.size(), 2);
    QCOMPARE(saved.last().toObject().value(key).toDouble(), expected.isString() ? 0.0 : expected.toDouble());
    if (key == "value")
        QCOMPARE(saved.last().toObject().value(key), expected);
}

void TestBlankWindow::fontChosenFromPopup()
{
    const QVariant id = addBlank(layoutOf({textItem}));
    Editor editor(id);
    QGraphicsRectItem *frame = editor.frames().first();
    frame->setSelected(true);
    // The box shows the stored family as its text. Its current index, however, stands on another
    // entry, as the comment below says.
    auto *box = editor.editor<QFontComboBox>(BlankWindow::RowFont);
    QCOMPARE(box->currentText(), QString("Liberation Sans"));
    // The entry the box stands on behind its text (the application's font):
    // choosing it changes no index.
    const int hidden = box->currentIndex();
    QVERIFY(hidden >= 0);
    const QString family = box->itemText(hidden);
    QVERIFY2(family != "Liberation Sans", qPrintable(family));
    QCOMPARE(frame->childItems().first()->type(), int(BlankItemPicture::Type));
    // The frame's picture child records what it draws. Comparing these bytes before and after
    // shows whether the frame was redrawn.
    const QByteArray shownBefore =
        static_cast<BlankItemPicture *>(frame->childItems().first())->recording().data();

    box->showPopup();
    QAbstractItemView *list = box->view();
    QTRY_VERIFY(list->isVisible());
    QCOMPARE(list->currentIndex().row(), hidden);
    // Return on the entry the popup already stands on. The record and the drawing must still take
    // that family, although the box's index does not change.
    QTest::keyClick(list, Qt::Key_Return);
    QTRY_VERIFY(!list->isVisible());

    QCOMPARE(box->currentText(), family);
    QCOMPARE(Editor::record(frame).value("font").toString(), family);
    const QByteArray shownAfter = static_cast<BlankItemPicture *>(frame->childItems().first())->recording().data();
    QVERIFY(shownAfter != shownBefore);
    editor.accept();
    QCOMPARE(storedFields(id).first().toObject().value("font").toString(), family);
}

// The wheel over the property table scrolls it; a size or alignment the
// pointer rests on stays as it was until the clerk clicks into it.
void TestBlankWindow::propertiesTakeWheelOnlyWithFocus()
{
    const QVariant id = addBlank(layoutOf({textItem}));
    Editor editor(id);
    editor.activate();
    QGraphicsRectItem *frame = editor.frames().first();
    frame->setSelected(true);
    auto *size = editor.editor<QSpinBox>(BlankWindow::RowFontSize);
    auto *alignX = editor.editor<QComboBox>(BlankWindow::RowAlignX);
    QVERIFY(size && alignX);
    // 14 is textItem's stored font_size.
    QCOMPARE(size->value(), 14);
    const int align = alignX->currentIndex();
    editor.properties()->setFocus();
    // Two notches down and one up over each editor while the table holds focus: the test expects
    // none of them to change a value or the record.
    for (int notches : {-1, -1, 1}) {
        turnWheel(size, size->rect().center(), notches);
        turnWheel(alignX, alignX->rect().center(), notches);
    }
    QCOMPARE(size->value(), 14);
    QCOMPARE(alignX->currentIndex(), align);
    QCOMPARE(Editor::record(frame).value("font_size"), QJsonValue(14));
    QVERIFY(!size->hasFocus() && !alignX->hasFocus());

    // Clicking into the spin box's line edit gives it focus. After that one notch down must act:
    // 14 becomes 13 in the box and in the record at once.
    QTest::mouseClick(size->findChild<QLineEdit *>(), Qt::LeftButton);
    QTRY_VERIFY(size->hasFocus());
    turnWheel(size, size->rect().center(), -1);
    QCOMPARE(size->value(), 13);
    QCOMPARE(Editor::record(frame).value("font_size"), QJsonValue(13));
}

void TestBlankWindow::unknownItemCanBeDeleted()
{
    const QVariant id = addBlank(layoutOf({textItem, unknownItem}));
    Editor editor(id);
    VelorixView *view = editor.window->blankView();
    // The type 7 item spans 10..60 in both axes, so (35, 35) hits it and not textItem, which
    // starts at (100.5, 80).
    view->centerOn(35, 35);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->mapFromScene(QPointF(35, 35)));
    QGraphicsRectItem *kept = editor.selected();
    QVERIFY(kept);
    QCOMPARE(Editor::record(kept).value("type").toInt(), 7);
    QVERIFY(kept->isSelected());
    // Nothing to edit, and it stays where it was stored.
    QCOMPARE(editor.properties()->rowCount(), 0);
    QTest::keyClick(view, Qt::Key_Right, Qt::ShiftModifier);
    // Shift+Right does not move a frame of unknown type: it stays at its stored (10, 10).
    QCOMPARE(kept->pos(), QPointF(10, 10));
    // The arrow keys step through it like through any frame.
    QTest::keyClick(view, Qt::Key_Right);
    QVERIFY(!kept->isSelected());
    QTest::keyClick(view, Qt::Key_Left);
    QVERIFY(kept->isSelected());

    // After Delete only textItem remains, and it is stored as it was loaded.
    QTest::keyClick(view, Qt::Key_Delete);
    QCOMPARE(editor.frames().size(), 1);
    editor.accept();
    QVERIFY(!editor.window->isVisible());
    QCOMPARE(storedFields(id), QJsonArray({json(textItem)}));
}

void TestBlankWindow::gesturesRebuildOnlyTheChangedItem()
{
    const QVariant id = addBlank(layoutOf({textItem, tableItem, qrItem}));
    Editor editor(id);
    const QList<QGraphicsRectItem *> frames = editor.frames();
    QCOMPARE(frames.size(), 3);
    // The test's own mark on what each frame shows; a rebuilt child lacks it.
    const int mark = Qt::UserRole + 77;
    auto markAll = [&] {
        for (QGraphicsRectItem *frame : frames)
            frame->childItems().first()->setData(mark, true);
    };
    auto rebuilt = [&] {
        QList<int> indexes;
        for (int i = 0; i < frames.size(); ++i) {
            if (!frames.at(i)->childItems().first()->data(mark).toBool())
                indexes << i;
        }
        return indexes;
    };
    QGraphicsRectItem *text = frames.first();
    text->setSelected(true);
    VelorixView *view = editor.window->blankView();
    markAll();
    QTest::keyClick(view, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(view, Qt::Key_Down, Qt::ShiftModifier);
    // One unit right and one down from (100.5, 80). The table shows 101 while the position keeps
    // its fraction, and nudging rebuilds no picture.
    QCOMPARE(text->pos(), QPointF(101.5, 81));
    QCOMPARE(editor.cell(BlankWindow::RowX)->text(), QString("101"));
    QCOMPARE(rebuilt(), QList<int>());

    // A change of what it shows rebuilds the changed item alone.
    editor.editor<QSpinBox>(BlankWindow::RowFontSize)->setValue(16);
    QCOMPARE(rebuilt(), QList<int>({0}));
    markAll();
    editor.cell(BlankWindow::RowWidth)->setText("320");
    QCOMPARE(rebuilt(), QList<int>({0}));
    markAll();
    frames.at(1)->setSelected(true);
    text->setSelected(false);
    QCOMPARE(rebuilt(), QList<int>());
}

void TestBlankWindow::placeholderTree()
{
    const QVariant id = addBlank(QVariant(QVariant::String));
    Editor editor(id);
    auto *tree = editor.window->findChild<QTreeWidget *>("blankTree");
    QStringList shown;
    // Each group must start collapsed and carry no data in column 1. Each child is listed as
    // label=data, where data is column 1's Qt::UserRole value read as a string; in the third group
    // it has a number after a comma.
    for (int g = 0; g < tree->topLevelItemCount(); ++g) {
        QTreeWidgetItem *group = tree->topLevelItem(g);
        QVERIFY(!group->isExpanded());
        QVERIFY(group->data(1, Qt::UserRole).isNull());
        QStringList children;
        for (int c = 0; c < group->childCount(); ++c)
            children << group->child(c)->text(0) + '=' + group->child(c)->data(1, Qt::UserRole).toString();
        shown << group->text(0) + ": " + children.join(", ");
    }
    QCOMPARE(shown, QStringList({
        "Организация: Название огранизации ВП=#ORG_NAME_1, Название организации ПП=#ORG_NAME_2, "
        "Регион (область)=#ORG_REGION, Населённый пункт=#ORG_LOCALITY, Полное имя директора=#ORG_DIRECTOR, "
        "Сокращенное имя директора=#ORG_DIRECTOR_SHORT",
        "Основные поля: Фамилия=#LNAME, Имя=#FNAME, Отчество=#MNAME, Дата рождения=#BIRTH_DATE, "
        "Дата выдачи=#ISSUE_DATE, Дата изменения=#EDIT_DATE, Серия бланка=#BLANK_SER, Номер бланка=#BLANK_NO, "
        "Дубликат=#DUPLICATE",
        "Дополнительные поля: Специальность=#SPEC,0, Квалификация=#QUAL,1, Средний балл=#SCORE,2, "
        "Дата окончания=#END,3, Дисциплины=#SUBJ,4, Примечание=#NOTE,5"}));
    // A group row adds nothing.
    emit tree->itemDoubleClicked(tree->topLevelItem(0), 0);
    QVERIFY(editor.frames().isEmpty());
}

void TestBlankWindow::newItems_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("treeGroup");
    QTest::addColumn<QString>("expected");
    // The record a new text item gets, with its position removed: 200 × 50, both alignments 2, the
    // blank's font at size 11, line spacing "1,0", and no f_cut key.
    const QString text = R"({"type":0,"value":"#LNAME","size_w":200,"size_h":50,"h_align":2,"v_align":2,)"
                         R"("font":"Times New Roman","font_size":11,"line_spacing":"1,0"})";
    QTest::newRow("text") << "ДОБАВИТЬ\nТЕКСТ" << "" << text;
    // A table from the toolbar gets the value "#TABLE" and one 150-wide column. A table field from
    // the tree gets its own placeholder instead.
    QTest::newRow("table") << "ДОБАВИТЬ\nТАБЛИЦУ" << ""
                           << R"({"type":2,"value":"#TABLE","size_w":200,"size_h":50,"h_align":0,"v_align":0,)"
                              R"("font":"Times New Roman","font_size":11,"line_spacing":"1,0","columns_width":[150],)"
                              R"("columns_align":[0],"columns_align_vertical":[0],"row_from":1,"row_to":10})";
    // A new QR item is 101 × 101, the size of the symbol its default value encodes.
    QTest::newRow("qr") << "ДОБАВИТЬ QR" << ""
                        << R"({"type":1,"value":"#LNAME #FNAME #MNAME","size_w":101,"size_h":101,"h_align":2,)"
                           R"("v_align":2,"font":"Times New Roman","font_size":11,"line_spacing":"1,0"})";
    QTest::newRow("tree: Фамилия") << "Фамилия" << "Основные поля" << text;
    QTest::newRow("tree: table field") << "Дисциплины" << "Дополнительные поля"
                                       << R"({"type":2,"value":"#SUBJ","size_w":200,"size_h":50,"h_align":0,)"
                                          R"("v_align":0,"font":"Times New Roman","font_size":11,)"
                                          R"("line_spacing":"1,0","columns_width":[150],"columns_align":[0],)"
                                          R"("columns_align_vertical":[0],"row_from":1,"row_to":10})";
    QTest::newRow("tree: date field") << "Дата окончания" << "Дополнительные поля"
                                      << QString(text).replace("#LNAME", "#END");
    QTest::newRow("tree: organisation") << "Регион (область)" << "Организация"
                                        << QString(text).replace("#LNAME", "#ORG_REGION");
}

void TestBlankWindow::newItems()
{
    QFETCH(QString, action);
    QFETCH(QString, treeGroup);
    QFETCH(QString, expected);
    const QVariant id = addBlank(QVariant(QVariant::String));
    Editor editor(id);
    // An empty tree group means the row's action is a toolbar button; otherwise the tree child
    // with that label is double-clicked.
    if (treeGroup.isEmpty()) {
        editor.add(action);
    } else {
        QTreeWidgetItem *item = editor.treeChild(treeGroup, action);
        QVERIFY(item);
        emit editor.window->findChild<QTreeWidget *>("blankTree")->itemDoubleClicked(item, 0);
    }
    QCOMPARE(editor.frames().size(), 1);
    QCOMPARE(editor.selected(), editor.frames().first());
    // A table item shows one property row more than the others.
    QCOMPARE(editor.properties()->rowCount(), expected.contains("\"type\":2") ? 12 : 11);
    editor.accept();

    const QJsonArray saved = storedFields(id);
    QCOMPARE(saved.size(), 1);
    QJsonObject item = saved.first().toObject();
    // Placed near the top-left corner of the view, which shows the sheet's.
    const QPointF pos(item.take("pos_x").toDouble(), item.take("pos_y").toDouble());
    QVERIFY2(pos.x() >= 10 && pos.x() < 60 && pos.y() >= 10 && pos.y() < 60,
             qPrintable(QString("%1, %2").arg(pos.x()).arg(pos.y())));
    QCOMPARE(item, QJsonDocument::fromJson(expected.toUtf8()).object());
}

void TestBlankWindow::sheetAndBackground_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QSize>("blankMm");
    QTest::addColumn<QSizeF>("sheet");
    // Formats 0 and 1 give fixed sheets regardless of the blank's stored size, e.g. 297 mm at 96
    // dpi is 1122.5 px, expected as 1122. Format 42 uses the blank's own millimetres and does not
    // swap them for landscape, so 210 × 297 stays 793 × 1122.
    QTest::newRow("A4 landscape") << 1 << 0 << QSize(210, 297) << QSizeF(1122, 793);
    QTest::newRow("A3 portrait") << 0 << 1 << QSize(210, 297) << QSizeF(1122, 1587);
    QTest::newRow("custom wide, landscape") << 42 << 0 << QSize(297, 210) << QSizeF(1122, 793);
    QTest::newRow("custom tall, landscape") << 42 << 0 << QSize(210, 297) << QSizeF(793, 1122);
}

void TestBlankWindow::sheetAndBackground()
{
    QFETCH(int, format);
    QFETCH(int, orientation);
    QFETCH(QSize, blankMm);
    QFETCH(QSizeF, sheet);
    QImage picture(1000, 500, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    QVERIFY(picture.save(folder->filePath("blanks/bg.png")));
    const QVariant id = addBlank(QVariant(QVariant::String), format, orientation);
    QSqlQuery query;
    // The path uses a backslash, and the window must still find the picture. Sizes are written in
    // millimetres after addBlank.
    QVERIFY(query.exec(QString("UPDATE blanks SET BACKGROUND_IMG = 'blanks\\bg.png', SIZE_WIDTH = %1, "
                               "SIZE_HEIGHT = %2 WHERE ID = %3")
                           .arg(blankMm.width()).arg(blankMm.height()).arg(id.toInt())));
    Editor editor(id);
    QCOMPARE(editor.scene()->sceneRect(), QRectF(QPointF(0, 0), sheet));
    QGraphicsPixmapItem *background = nullptr;
    // The background is the only top-level pixmap item; the pixmaps that show QR symbols are
    // children of frames.
    for (QGraphicsItem *item : editor.scene()->items())
        if (item->type() == QGraphicsPixmapItem::Type && !item->parentItem())
            background = qgraphicsitem_cast<QGraphicsPixmapItem *>(item);
    QVERIFY(background);
    // Scaled to the blank's own size, keeping its aspect ratio.
    const int width = mmToPx(blankMm.width());
    QCOMPARE(background->pixmap().size(), QSize(width, width / 2));
}

void TestBlankWindow::unreadableBackgroundIsExplained()
{
    const QString huge = folder->filePath("blanks/huge.bmp");
    // Only a BMP header is written, declaring 14143 × 14143 pixels. The notice must name both the
    // path and that size.
    QVERIFY(BadPictures::writeBmpHeader(huge, QSize(14143, 14143)));
    const QVariant id = addBlank(QVariant(QVariant::String));
    QVERIFY(TestProgramFolder::exec("UPDATE blanks SET BACKGROUND_IMG = 'blanks/huge.bmp' WHERE ID = ?", {id}));
    Editor editor(id);
    auto *notice = editor.window->findChild<QLabel *>("backgroundNotice");
    QVERIFY(notice);
    QTRY_VERIFY(notice->isVisible());
    QVERIFY2(notice->text().contains(huge) && notice->text().contains("14143 × 14143"), qPrintable(notice->text()));

    // A readable picture says nothing.
    QImage picture(100, 50, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    QVERIFY(picture.save(folder->filePath("blanks/fine.png")));
    QVERIFY(TestProgramFolder::exec("UPDATE blanks SET BACKGROUND_IMG = 'blanks/fine.png' WHERE ID = ?", {id}));
    // A second editor opened on a readable picture must keep its notice hidden. The first editor
    // is still open at this point.
    Editor other(id);
    QVERIFY(other.window->findChild<QLabel *>("backgroundNotice")->isHidden());
}

// The editor opens a text of 2 MB (minutes before) within seconds: it lays
// out only its start and says so; saved, the text is whole. bench_longtext
// times the most a layout may hold.
void TestBlankWindow::longTextShownCutAndSavedWhole()
{
    // The 22-character phrase is repeated 2000000 / 22 + 1 = 90910 times, giving 2000020
    // characters, then cut to exactly 2000000.
    QString value = QStringLiteral("Иванов Пётр Сергеевич ").repeated(2'000'000 / 22 + 1);
    value.truncate(2'000'000);
    const QJsonObject field{{"type", 0}, {"value", value}, {"pos_x", 20}, {"pos_y", 20}, {"size_w", 300},
                            {"size_h", 40}};
    const QString stored =
        QString::fromUtf8(QJsonDocument(QJsonObject{{"fields", QJsonArray{field}}}).toJson(QJsonDocument::Compact));
    const QVariant id = addBlank(stored);
    QElapsedTimer timer;
    timer.start();
    Editor editor(id);
    // Minutes before, seconds now: a bound only for "not minutes".
    QVERIFY2(timer.elapsed() < 120'000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(editor.window->isLoaded());
    const QString said = editor.window->statusBar()->currentMessage();
    // The status message must name the length as the Russian locale formats it, with digit
    // grouping.
    QVERIFY2(said.contains("слишком длинный") && said.contains(QLocale(QLocale::Russian).toString(value.size())),
             qPrintable(said));
    editor.accept();
    // The whole 2000000 characters are stored back, not just the start that was laid out.
    QCOMPARE(storedFields(id).first().toObject().value("value").toString(), value);
}

void TestBlankWindow::propertyEdits_data()
{
    // Each row gives the stored item, the edit to perform, the exact sorted list of keys that must
    // change, and a JSON object of values those keys must then hold.
    QTest::addColumn<QString>("item");
    QTest::addColumn<std::function<void(Editor &)>>("edit");
    QTest::addColumn<QStringList>("changed");
    QTest::addColumn<QString>("check");

    const QStringList styleKeys{"f_cut", "font", "font_size", "h_align", "line_spacing", "v_align"};
    // A text item without the style keys: any style change writes all of them.
    const QString bare = R"({"type":0,"value":"Текст","pos_x":50.25,"pos_y":60,"size_w":200,"size_h":50})";
    QTest::newRow("alignment X")
        << bare << std::function<void(Editor &)>([](Editor &e) {
               e.editor<QComboBox>(BlankWindow::RowAlignX)->setCurrentIndex(1);
           })
        << styleKeys << R"({"h_align":1,"v_align":2,"font":"Times New Roman","font_size":11,"f_cut":0,)"
                        R"("line_spacing":"1,0"})";
    QTest::newRow("alignment Y")
        << QString(textItem) << std::function<void(Editor &)>([](Editor &e) {
               e.editor<QComboBox>(BlankWindow::RowAlignY)->setCurrentIndex(2);
           })
        << QStringList{"v_align"} << R"({"v_align":2})";
    QTest::newRow("font")
        << QString(textItem) << std::function<void(Editor &)>([](Editor &e) {
               e.editor<QFontComboBox>(BlankWindow::RowFont)->setCurrentText("DejaVu Serif");
               e.editor<QFontComboBox>(BlankWindow::RowFont)->setCurrentIndex(
                   e.editor<QFontComboBox>(BlankWindow::RowFont)->findText("DejaVu Serif"));
           })
        << QStringList{"font"} << R"({"font":"DejaVu Serif"})";
    QTest::newRow("font size")
        << QString(textItem) << std::function<void(Editor &)>([](Editor &e) {
               e.editor<QSpinBox>(BlankWindow::RowFontSize)->setValue(20);
           })
        << QStringList{"font_size"} << R"({"font_size":20})";
    QTest::newRow("line spacing")
        << QString(qrItem) << std::function<void(Editor &)>([](Editor &e) {
               e.editor<QComboBox>(BlankWindow::RowLineSpacing)->setCurrentText("2,0");
           })
        << QStringList{"f_cut", "line_spacing"} << R"({"line_spacing":"2,0","f_cut":0})";
    QTest::newRow("Росчерк")
        << QString(textItem) << std::function<void(Editor &)>([](Editor &e) {
               e.editor<QCheckBox>(BlankWindow::RowCut)->setChecked(false);
           })
        << QStringList{"f_cut"} << R"({"f_cut":0})";
    QTest::newRow("text")
        << bare << std::function<void(Editor &)>([](Editor &e) {
               e.cell(BlankWindow::RowText)->setText("#FNAME");
           })
        << QStringList{"pos_x", "value"} << R"({"value":"#FNAME","pos_x":50})";
    QTest::newRow("typed X")
        << bare << std::function<void(Editor &)>([](Editor &e) { e.cell(BlankWindow::RowX)->setText("120"); })
        << QStringList{"pos_x"} << R"({"pos_x":120})";
    QTest::newRow("typed height")
        << bare << std::function<void(Editor &)>([](Editor &e) { e.cell(BlankWindow::RowHeight)->setText("75"); })
        << QStringList{"pos_x", "size_h"} << R"({"pos_x":50,"size_h":75})";
}

void TestBlankWindow::propertyEdits()
{
    QFETCH(QString, item);
    QFETCH(std::function<void(Editor &)>, edit);
    QFETCH(QStringList, changed);
    QFETCH(QString, check);
    const QVariant id = addBlank(layoutOf({qPrintable(item)}));
    Editor editor(id);
    QGraphicsRectItem *frame = editor.frames().first();
    frame->setSelected(true);
    const QJsonObject before = Editor::record(frame);
    edit(editor);
    const QJsonObject after = Editor::record(frame);
    // Exactly these keys change, none more.
    QCOMPARE(changedKeys(before, after), changed);
    const QJsonObject expected = QJsonDocument::fromJson(check.toUtf8()).object();
    for (auto it = expected.begin(); it != expected.end(); ++it)
        QCOMPARE(after.value(it.key()), it.value());

    // And so it is stored, the geometry from the frame.
    editor.accept();
    QJsonObject saved = storedFields(id).first().toObject();
    // The stored geometry is replaced by the record's before comparing, because at save the
    // geometry is taken from the frame, and so may differ from the record.
    for (const char *key : {"pos_x", "pos_y", "size_w", "size_h"})
        saved.insert(key, after.value(key));
    QCOMPARE(saved, after);
}

void TestBlankWindow::unshownValuesAreKept()
{
    const QVariant id = addBlank(layoutOf({R"({"type":0,"value":"x","pos_x":10,"pos_y":10,"size_w":200,)"
                                           R"("size_h":50,"h_align":5,"v_align":1,"font":"Liberation Serif",)"
                                           R"("font_size":199.9,"line_spacing":"1,25","f_cut":2})"}));
    Editor editor(id);
    editor.frames().first()->setSelected(true);
    // h_align 5 matches no entry, so the box has no current index.
    QCOMPARE(editor.editor<QComboBox>(BlankWindow::RowAlignX)->currentIndex(), -1);
    // No whole number: it prints in the blank's size, and so the box shows.
    QCOMPARE(editor.editor<QSpinBox>(BlankWindow::RowFontSize)->value(), BlankRecord().fontSize);
    QCOMPARE(editor.editor<QComboBox>(BlankWindow::RowLineSpacing)->currentText(), QString("1,0"));
    // f_cut 2 prints no strike mark, and so the box shows.
    QVERIFY(!editor.editor<QCheckBox>(BlankWindow::RowCut)->isChecked());

    // Changing one editor writes only its own key. h_align 5, font_size 199.9, "1,25" and f_cut 2
    // stay as stored although no editor shows them.
    editor.editor<QComboBox>(BlankWindow::RowAlignY)->setCurrentIndex(0);
    QJsonObject record = Editor::record(editor.frames().first());
    QCOMPARE(record.value("v_align").toInt(), 0);
    QCOMPARE(record.value("h_align").toInt(), 5);
    QCOMPARE(record.value("font_size").toDouble(), 199.9);
    QCOMPARE(record.value("line_spacing").toString(), QString("1,25"));
    QCOMPARE(record.value("f_cut").toInt(), 2);

    // Each is written once its own editor is changed.
    editor.editor<QComboBox>(BlankWindow::RowLineSpacing)->setCurrentIndex(2);
    editor.editor<QSpinBox>(BlankWindow::RowFontSize)->setValue(12);
    record = Editor::record(editor.frames().first());
    QCOMPARE(record.value("line_spacing").toString(), QString("1,5"));
    QCOMPARE(record.value("font_size").toInt(), 12);
    QCOMPARE(record.value("h_align").toInt(), 5);
    QCOMPARE(record.value("f_cut").toInt(), 2);
}

void TestBlankWindow::fontSizeBoxShowsStoredSize_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("shown");
    QTest::newRow("small") << "6" << 6;
    QTest::newRow("one hundred") << "100" << 100;
    QTest::newRow("large") << "150" << 150;
    QTest::newRow("largest") << "200" << 200;
    // 250 is shown as 200, the largest size the rows expect.
    QTest::newRow("beyond the largest") << "250" << 200;
}

void TestBlankWindow::fontSizeBoxShowsStoredSize()
{
    QFETCH(QString, stored);
    QFETCH(int, shown);
    const QVariant id = addBlank(layoutOf({qPrintable(R"({"type":0,"value":"x","pos_x":10,"pos_y":10,"size_w":200,)"
                                                      R"("size_h":50,"font_size":)" + stored + "}")}));
    Editor editor(id);
    editor.frames().first()->setSelected(true);
    auto *box = editor.editor<QSpinBox>(BlankWindow::RowFontSize);
    QCOMPARE(box->maximum(), BlankField::maxFontSize);
    QCOMPARE(box->value(), shown);
    // Another property changed writes the size the box shows.
    editor.editor<QComboBox>(BlankWindow::RowAlignY)->setCurrentIndex(0);
    QCOMPARE(Editor::record(editor.frames().first()).value("font_size").toInt(), shown);
}

void TestBlankWindow::typedGeometry_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QRectF>("frame");
    QTest::addColumn<QString>("shown");
    const QRectF start(50, 60, 200, 50);
    // Text that is not a number leaves the frame and the record as they were, and the cell goes
    // back to the old value.
    QTest::newRow("not a number") << int(BlankWindow::RowX) << "abc" << start << "50";
    QTest::newRow("empty") << int(BlankWindow::RowWidth) << "" << start << "200";
    // A decimal comma is read, and 70.6 is rounded to 71 for both the frame and the cell.
    QTest::newRow("decimal comma") << int(BlankWindow::RowY) << "70,6" << QRectF(50, 71, 200, 50) << "71";
    QTest::newRow("negative position") << int(BlankWindow::RowX) << "-20" << QRectF(-20, 60, 200, 50) << "-20";
    // Width 0 and height 5 are raised to 30, and 3000 is cut to 1000. A position of 100000 is
    // rejected outright rather than bounded.
    QTest::newRow("width 0") << int(BlankWindow::RowWidth) << "0" << QRectF(50, 60, 30, 50) << "30";
    QTest::newRow("height 5") << int(BlankWindow::RowHeight) << "5" << QRectF(50, 60, 200, 30) << "30";
    QTest::newRow("width 3000") << int(BlankWindow::RowWidth) << "3000" << QRectF(50, 60, 1000, 50) << "1000";
    QTest::newRow("beyond any blank") << int(BlankWindow::RowY) << "100000" << start << "60";
    // Numbers to toDouble, but no place on a sheet.
    QTest::newRow("nan") << int(BlankWindow::RowX) << "nan" << start << "50";
    QTest::newRow("NaN height") << int(BlankWindow::RowHeight) << "NaN" << start << "50";
    QTest::newRow("inf") << int(BlankWindow::RowWidth) << "inf" << start << "200";
    QTest::newRow("-inf") << int(BlankWindow::RowY) << "-inf" << start << "60";
}

void TestBlankWindow::typedGeometry()
{
    QFETCH(int, row);
    QFETCH(QString, typed);
    QFETCH(QRectF, frame);
    QFETCH(QString, shown);
    const QVariant id = addBlank(layoutOf({R"({"type":0,"value":"x","pos_x":50,"pos_y":60,"size_w":200,"size_h":50})"}));
    Editor editor(id);
    QGraphicsRectItem *item = editor.frames().first();
    item->setSelected(true);
    const QJsonObject before = Editor::record(item);
    editor.cell(row)->setText(typed);
    QCOMPARE(QRectF(item->pos(), item->rect().size()), frame);
    QCOMPARE(editor.cell(row)->text(), shown);
    const QJsonObject after = Editor::record(item);
    // An unchanged frame must leave the record identical, which shows the typed text wrote
    // nothing.
    if (frame == QRectF(50, 60, 200, 50)) {
        QCOMPARE(after, before);
    } else {
        QCOMPARE(after.value("pos_x").toDouble(), frame.x());
        QCOMPARE(after.value("pos_y").toDouble(), frame.y());
        QCOMPARE(after.value("size_w").toDouble(), frame.width());
        QCOMPARE(after.value("size_h").toDouble(), frame.height());
    }
}

void TestBlankWindow::fontFamilyAsStored()
{
    // Times New Roman is not installed here; the machine substitutes another.
    QVERIFY(!QFontDatabase().families().contains("Times New Roman"));
    const QVariant id = addBlank(layoutOf({tableItem}));
    Editor editor(id);
    editor.frames().first()->setSelected(true);
    auto *box = editor.editor<QFontComboBox>(BlankWindow::RowFont);
    // The box shows the stored name rather than the substitute, and the family is written back
    // unchanged when another property is edited.
    QCOMPARE(box->currentText(), QString("Times New Roman"));
    editor.editor<QSpinBox>(BlankWindow::RowFontSize)->setValue(12);
    QCOMPARE(Editor::record(editor.frames().first()).value("font").toString(), QString("Times New Roman"));
}

void TestBlankWindow::columnLayout()
{
    const QVariant id = addBlank(layoutOf({tableItem}));
    Editor editor(id);
    editor.frames().first()->setSelected(true);
    QCOMPARE(editor.label(BlankWindow::RowColumns), QString("Столбцы"));
    auto *button = editor.editor<QPushButton>(BlankWindow::RowColumns);
    const QJsonObject before = Editor::record(editor.frames().first());

    ModalDriver driver;
    // Cancelling the columns dialog leaves the record as it was.
    driver.pressButton("Отмена");
    button->click();
    QVERIFY(driver.waitDone());
    QCOMPARE(Editor::record(editor.frames().first()), before);

    // Row 1's width becomes 120 and row 0's alignment index 1. Only columns_width and
    // columns_align change; columns_align_vertical keeps [0, 2].
    driver.act([](QWidget *dialog) {
        auto *columns = dialog->findChild<QTableWidget *>("columnsTable");
        columns->item(1, 0)->setText("120");
        qobject_cast<QComboBox *>(columns->cellWidget(0, 1))->setCurrentIndex(1);
        ModalDriver::clickButton(dialog, "ОК");
    });
    button->click();
    QVERIFY(driver.waitDone());
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join('\n')));
    QCOMPARE(driver.seen().last().title, QString("Колонки таблицы"));
    const QJsonObject after = Editor::record(editor.frames().first());
    QCOMPARE(changedKeys(before, after), QStringList({"columns_align", "columns_width"}));
    QCOMPARE(after.value("columns_width").toArray(), QJsonArray({300, 120}));
    QCOMPARE(after.value("columns_align").toArray(), QJsonArray({1, 2}));
    QCOMPARE(after.value("columns_align_vertical").toArray(), QJsonArray({0, 2}));
}

void TestBlankWindow::loadFailures_data()
{
    QTest::addColumn<QString>("breakIt");
    QTest::addColumn<QString>("message");
    // Moving the row to ID 99 makes the blank's own id find nothing. rawContent(99) then follows
    // the moved row.
    QTest::newRow("query fails") << "ALTER TABLE blanks RENAME TO blanks_gone" << "Не удалось прочитать бланк";
    QTest::newRow("row missing") << "UPDATE blanks SET ID = 99" << "Бланк не найден";
    QTest::newRow("unparsable content") << "UPDATE blanks SET CONTENT = '{\"fields\": [{\"type\": 0,'"
                                        << "Макет бланка повреждён";
    QTest::newRow("fields not an array") << "UPDATE blanks SET CONTENT = '{\"fields\": 3}'"
                                         << "Макет бланка повреждён";
    // A recursive query builds n empty objects joined by commas, giving {"fields":[{},{},…]} with
    // n items: BlankLayout::maxFields + 1 in one row, 100000 in the other.
    const QString items = "UPDATE blanks SET CONTENT = (WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                          "FROM n WHERE i < %1) SELECT '{\"fields\":[' || group_concat('{}', ',') || ']}' FROM n)";
    QTest::newRow("too many items") << items.arg(BlankLayout::maxFields + 1) << "Макет бланка повреждён";
    QTest::newRow("hostile number of items") << items.arg(100000) << "Макет бланка повреждён";
}

void TestBlankWindow::loadFailures()
{
    QFETCH(QString, breakIt);
    QFETCH(QString, message);
    const QVariant id = addBlank(layoutOf({textItem}));
    QSqlQuery query;
    QVERIFY2(query.exec(breakIt), qPrintable(query.lastError().text()));
    // For the moved row this is its content; otherwise it is "no row", also when the table has
    // been renamed.
    const QString before = rawContent(99);
    // After the rename, reading by id would fail anyway, so that comparison is skipped.
    const QString storedBefore = breakIt.startsWith("ALTER") ? QString() : rawContent(id);

    ModalDriver driver;
    // The error is shown while Editor's constructor is still loading, so Escape has to be arranged
    // before the Editor exists.
    driver.pressKey(Qt::Key_Escape);
    Editor editor(id);
    QVERIFY(driver.waitDone());
    QCOMPARE(driver.seen().size(), 1);
    QCOMPARE(driver.last().title, QString("Ошибка"));
    QVERIFY2(driver.last().text.startsWith(message), qPrintable(driver.last().text));
    QVERIFY(!editor.window->isLoaded());

    // Nothing can be added or accepted, and accepting writes nothing.
    QVERIFY(!editor.action("ДОБАВИТЬ\nТЕКСТ")->isEnabled());
    QVERIFY(!editor.window->findChild<QTreeWidget *>("blankTree")->isEnabled());
    auto *accept = editor.window->findChild<QPushButton *>("buttonAccept");
    QVERIFY(!accept->isEnabled());
    // Calls the accept slot directly, past the disabled button, to show that accepting after a
    // failed load writes nothing.
    QMetaObject::invokeMethod(editor.window.get(), "on_buttonAccept_clicked");
    QCOMPARE(rawContent(99), before);
    if (!storedBefore.isEmpty())
        QCOMPARE(rawContent(id), storedBefore);
}

void TestBlankWindow::failedSaveKeepsWindow_data()
{
    QTest::addColumn<QString>("breakIt");
    QTest::addColumn<QString>("message");
    // The trigger aborts every UPDATE on blanks. The second row deletes all rows, so the save
    // finds no row to update.
    QTest::newRow("statement fails")
        << "CREATE TRIGGER refuse BEFORE UPDATE ON blanks BEGIN SELECT RAISE(ABORT, 'locked'); END"
        << "Ошибка сохранения бланка: SQL Error";
    QTest::newRow("row deleted meanwhile") << "DELETE FROM blanks"
                                           << "Ошибка сохранения бланка: бланк не найден в базе данных";
}

void TestBlankWindow::failedSaveKeepsWindow()
{
    QFETCH(QString, breakIt);
    QFETCH(QString, message);
    const QVariant id = addBlank(layoutOf({textItem}));
    Editor editor(id);
    editor.add("ДОБАВИТЬ QR");
    QSqlQuery query;
    QVERIFY2(query.exec(breakIt), qPrintable(query.lastError().text()));

    ModalDriver driver;
    // "OK" dismisses the error box; the window must stay open with both frames.
    driver.pressButton("OK");
    editor.accept();
    QVERIFY(driver.waitDone());
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join('\n')));
    QCOMPARE(driver.last().title, QString("Ошибка"));
    QCOMPARE(driver.last().text, message);
    QVERIFY(editor.window->isVisible());
    QCOMPARE(editor.frames().size(), 2);

    // Once the database takes it again, the edits are saved.
    if (breakIt.startsWith("CREATE")) {
        // Once the trigger is dropped, a second accept saves both frames and closes. The deleted
        // row gets no such retry.
        QVERIFY(query.exec("DROP TRIGGER refuse"));
        editor.accept();
        QVERIFY(!editor.window->isVisible());
        QCOMPARE(storedFields(id).size(), 2);
    }
}

// Where the picture a frame shows puts ink, in frame coordinates.
static QRectF drawnText(const QGraphicsRectItem *frame)
{
    const auto *picture = qgraphicsitem_cast<const BlankItemPicture *>(frame->childItems().value(0));
    if (!picture)
        return {};
    // A 50-unit margin on each side lets ink that spills out of the frame still be found.
    const QRect area = frame->rect().toAlignedRect().adjusted(-50, -50, 50, 50);
    QImage image(area.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        // Translating by the area's corner puts frame coordinates onto the image, with the frame's
        // origin 50 pixels in from the image's corner.
        painter.translate(-area.topLeft());
        painter.drawPicture(0, 0, picture->recording());
    }
    QRect ink;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Every pixel darker than gray 128 grows the ink rectangle. An empty rectangle means
            // there is no ink or no picture child.
            if (qGray(image.pixel(x, y)) < 128)
                ink |= QRect(x, y, 1, 1);
        }
    }
    // Shifted back into frame coordinates.
    return QRectF(ink.translated(area.topLeft()));
}

void TestBlankWindow::shownAsPrinted()
{
    // This test program runs at 144 logical dpi; the scene stays 96 dpi.
    if (qEnvironmentVariable("QT_FONT_DPI") != "144")
        QSKIP("needs a logical DPI of 144");
    // No alignment stored: centred, as the print preview places it.
    const QVariant id = addBlank(layoutOf({R"({"type":0,"value":"HHHH","pos_x":100,"pos_y":100,"size_w":400,)"
                                           R"("size_h":100,"font":"Liberation Serif","font_size":20})"}));
    // The frame is 400 × 100 with no alignment keys; both boxes must show the centred entry.
    Editor editor(id);
    QGraphicsRectItem *frame = editor.frames().first();
    frame->setSelected(true);
    QCOMPARE(editor.editor<QComboBox>(BlankWindow::RowAlignX)->currentText(), QString("По центру"));
    QCOMPARE(editor.editor<QComboBox>(BlankWindow::RowAlignY)->currentText(), QString("По центру"));

    // A pixel size does not depend on the screen's DPI, so this reference stays the same at 144
    // dpi.
    QFont reference("Liberation Serif");
    reference.setPixelSize(1000);
    // 20 pt on a 96-dpi scene.
    const qreal expectedWidth = QFontMetricsF(reference).horizontalAdvance("HHHH") / 1000.0 * 20 * 96 / 72;
    const QRectF text = drawnText(frame);
    QVERIFY2(qAbs(text.width() / expectedWidth - 1) < 0.1,
             qPrintable(QString("%1 vs %2").arg(text.width()).arg(expectedWidth)));
    // The text's centre must lie near the frame's centre (200, 50): within 3 horizontally and 6
    // vertically.
    QVERIFY2(qAbs(text.center().x() - 200) < 3 && qAbs(text.center().y() - 50) < 6,
             qPrintable(QString("%1, %2").arg(text.center().x()).arg(text.center().y())));

    // Left and bottom, as chosen.
    editor.editor<QComboBox>(BlankWindow::RowAlignX)->setCurrentIndex(0);
    // Index 0 of the X box and index 1 of the Y box move the text to the left edge and at least 15
    // units lower.
    editor.editor<QComboBox>(BlankWindow::RowAlignY)->setCurrentIndex(1);
    const QRectF moved = drawnText(frame);
    QVERIFY2(moved.left() < 15 && moved.bottom() > text.bottom() + 15, qPrintable(QString("%1, %2").arg(moved.left()).arg(moved.bottom())));
}

void TestBlankWindow::qrAtPrintSize()
{
    const QVariant id = addBlank(layoutOf({qrItem}));
    Editor editor(id);
    QPixmap printed;
    makeQrPixmap("#LNAME #FNAME #MNAME", printed);
    QGraphicsRectItem *frame = editor.frames().first();
    auto qrSize = [frame] {
        auto *qr = qgraphicsitem_cast<QGraphicsPixmapItem *>(frame->childItems().value(0));
        return qr ? qr->pixmap().size() : QSize();
    };
    // The shown symbol's pixmap has the size the printed one has, whatever the frame's size.
    QCOMPARE(qrSize(), printed.size());

    frame->setSelected(true);
    // Widening the frame to 150 leaves the symbol's size unchanged. A new text changes it to the
    // size of that text's symbol.
    editor.cell(BlankWindow::RowWidth)->setText("150");
    QCOMPARE(frame->rect().width(), 150.0);
    QCOMPARE(qrSize(), printed.size());
    editor.cell(BlankWindow::RowText)->setText("Иванов");
    makeQrPixmap("Иванов", printed);
    QCOMPARE(qrSize(), printed.size());
    editor.add("ДОБАВИТЬ QR");
    makeQrPixmap("#LNAME #FNAME #MNAME", printed);
    // A new QR item shows the symbol of its default value.
    QCOMPARE(qgraphicsitem_cast<QGraphicsPixmapItem *>(editor.selected()->childItems().value(0))->pixmap().size(),
             printed.size());
}

void TestBlankWindow::qrFrameOutlineAbovePicture()
{
    // A stored frame smaller than its symbol: 98 x 98, the symbol 101 x 101.
    const QVariant id = addBlank(layoutOf({qrItem}));
    Editor editor(id);
    QGraphicsRectItem *frame = editor.frames().first();
    QCOMPARE(frame->rect().width(), 98.0);
    frame->setSelected(true);
    VelorixView *view = editor.window->blankView();
    view->centerOn(frame);
    QApplication::processEvents();
    const QImage shot = view->viewport()->grab().toImage();
    keepScreenshot(editor.window.get(), "editor_selected_qr");

    // The frame's right edge runs through the symbol's white border, and shows.
    const QRect edge =
        view->mapFromScene(frame->mapToScene(QRectF(frame->rect().right() - 1, 20, 2, 60))).boundingRect();
    int dark = 0;
    for (int y = edge.top(); y <= edge.bottom(); ++y) {
        for (int x = edge.left(); x <= edge.right(); ++x)
            dark += shot.rect().contains(x, y) && qGray(shot.pixel(x, y)) < 128 ? 1 : 0;
    }
    QVERIFY2(dark >= 30, qPrintable(QString::number(dark)));

    // A new frame holds its whole symbol.
    editor.add("ДОБАВИТЬ QR");
    QPixmap symbol;
    makeQrPixmap("#LNAME #FNAME #MNAME", symbol);
    QCOMPARE(symbol.size(), QSize(101, 101));
    // A new QR frame starts at the symbol's own size, 101 × 101, with its rect at the origin.
    QCOMPARE(editor.selected()->rect(), QRectF(QPointF(0, 0), QSizeF(symbol.size())));

    // Delete with nothing selected still deletes nothing.
    editor.scene()->clearSelection();
    const int items = editor.scene()->items().size();
    // With nothing selected, Delete leaves the scene's item count unchanged.
    QTest::keyClick(view, Qt::Key_Delete);
    QCOMPARE(editor.scene()->items().size(), items);
}

void TestBlankWindow::outOfRangeBlankNumbers()
{
    // Numbers no blank can have, as another program may store them: bounded
    // before the sheet and the fonts are sized, and stored back unchanged.
    const char *const hugeText = R"({"type":0,"value":"#LNAME","pos_x":10,"pos_y":10,"size_w":300,"size_h":60,)"
                                 R"("font_size":2000000000})";
    const char *const hugeTable = R"({"type":2,"value":"#SUBJ","pos_x":10,"pos_y":100,"size_w":400,"size_h":300,)"
                                  R"("font_size":1e300,"columns_width":[2000000000,1e300],"row_from":1e300})";
    const QVariant id = addBlank(layoutOf({hugeText, hugeTable}), 42, 0);
    QSqlQuery query;
    // Format 42 takes the blank's own size, here 2e9 mm, and the blank's font size is set to 2e9
    // too. The sheet must be bounded to a square of BlankRecord::maxSizeMm.
    QVERIFY(query.exec(QString("UPDATE blanks SET SIZE_WIDTH = 2000000000, SIZE_HEIGHT = 2000000000, "
                               "FONT_SIZE = 2000000000 WHERE ID = %1").arg(id.toInt())));
    const QJsonArray before = storedFields(id);
    Editor editor(id);
    QVERIFY(editor.window->isLoaded());
    const qreal side = mmToPx(BlankRecord::maxSizeMm);
    QCOMPARE(editor.scene()->sceneRect(), QRectF(0, 0, side, side));
    QCOMPARE(editor.frames().size(), 2);
    editor.add("ДОБАВИТЬ\nТЕКСТ");
    // A new text takes the blank's font size, bounded to BlankField::maxFontSize.
    QCOMPARE(Editor::record(editor.selected()).value("font_size").toInt(), BlankField::maxFontSize);
    editor.scene()->clearSelection();
    // The bottommost frame is the table item with a font size of 1e300; it must still get a spin
    // box.
    editor.frames().last()->setSelected(true);
    QVERIFY(editor.editor<QSpinBox>(BlankWindow::RowFontSize));
    editor.accept();
    QJsonArray after = storedFields(id);
    QCOMPARE(after.size(), 3);
    // The new item is topmost and so stored first. Removing it lines the other two up with the
    // records read before opening, whose out-of-range values must come back unchanged.
    after.removeFirst();
    for (int i = 0; i < 2; ++i) {
        for (const char *key : {"font_size", "columns_width", "row_from"})
            QCOMPARE(after.at(i).toObject().value(key), before.at(i).toObject().value(key));
    }
}

void TestBlankWindow::newFrameFitsItsText()
{
    const QVariant id = addBlank(QVariant(QVariant::String));
    QSqlQuery query;
    // Without a WHERE the font applies to every blank row, which here is just the one.
    QVERIFY(query.exec("UPDATE blanks SET FONT = 'Liberation Sans', FONT_SIZE = 28"));
    Editor editor(id);
    QTreeWidgetItem *item = editor.treeChild("Организация", "Сокращенное имя директора");
    emit editor.window->findChild<QTreeWidget *>("blankTree")->itemDoubleClicked(item, 0);
    QGraphicsRectItem *frame = editor.selected();
    QVERIFY(frame);
    const QRectF text = drawnText(frame);
    // The drawn text is over 250 units wide and lies inside the new frame, so the frame was sized
    // to fit its text in the blank's font size 28.
    QVERIFY2(text.width() > 250, qPrintable(QString::number(text.width())));
    QVERIFY2(QRectF(frame->rect()).contains(text), qPrintable(QString("%1 in %2").arg(text.width()).arg(frame->rect().width())));
    QCOMPARE(Editor::record(frame).value("font_size").toInt(), 28);
}

// Types the frame's place and size into the property table.
static void placeSelected(Editor &editor, const QRect &rect)
{
    // Each setText is a separate edit, applied in the order X, Y, width, height.
    editor.cell(BlankWindow::RowX)->setText(QString::number(rect.x()));
    editor.cell(BlankWindow::RowY)->setText(QString::number(rect.y()));
    editor.cell(BlankWindow::RowWidth)->setText(QString::number(rect.width()));
    editor.cell(BlankWindow::RowHeight)->setText(QString::number(rect.height()));
}

static QVariant addBackground(TestProgramFolder *folder, const QVariant &id)
{
    // A pre-printed blank: boxes and captions in red.
    QImage picture(mmToPx(148), mmToPx(210), QImage::Format_RGB32);
    picture.fill(QColor(0xFF, 0xFB, 0xF0));
    {
        QPainter painter(&picture);
        painter.setPen(QPen(QColor(0xC0, 0x30, 0x30), 2));
        painter.drawRect(20, 20, mmToPx(148) - 40, mmToPx(210) - 40);
        for (int y = 120; y < 700; y += 110)
            painter.drawLine(40, y, mmToPx(148) - 40, y);
        painter.drawText(QRect(40, 30, 480, 40), Qt::AlignCenter, "ПРИЛОЖЕНИЕ К ДИПЛОМУ");
    }
    picture.save(folder->filePath("blanks/supplement.png"));
    // The blank's id is returned once the background is set, and an invalid QVariant if the update
    // failed.
    return TestProgramFolder::exec("UPDATE blanks SET BACKGROUND_IMG = 'blanks/supplement.png' WHERE ID = ?", {id})
        ? id
        : QVariant();
}

void TestBlankWindow::printsInsideTheEditorsFrames()
{
    // Sample organisation data for the printed document; reset at the end of the test.
    orgData = OrgData{"Колледжа связи", "Колледже связи имени А. С. Попова", "Регион", "Город", "Иванов Иван Иванович"};
    const QVariant id = addBackground(folder, addBlank(QVariant(QVariant::String)));
    QVERIFY(id.isValid());
    QList<QRectF> frames;
    QRectF check;
    {
        Editor editor(id);
        editor.add("ДОБАВИТЬ\nТЕКСТ");
        editor.cell(BlankWindow::RowText)->setText("#LNAME #FNAME #MNAME");
        placeSelected(editor, QRect(60, 80, 420, 40));

        emit editor.window->findChild<QTreeWidget *>("blankTree")->itemDoubleClicked(
            editor.treeChild("Основные поля", "Дата выдачи"), 0);
        placeSelected(editor, QRect(300, 140, 200, 40));
        editor.editor<QComboBox>(BlankWindow::RowAlignX)->setCurrentIndex(1);

        emit editor.window->findChild<QTreeWidget *>("blankTree")->itemDoubleClicked(
            editor.treeChild("Организация", "Название организации ПП"), 0);
        placeSelected(editor, QRect(60, 200, 260, 90));
        editor.editor<QComboBox>(BlankWindow::RowLineSpacing)->setCurrentText("1,5");
        editor.editor<QComboBox>(BlankWindow::RowAlignY)->setCurrentIndex(0);
        editor.editor<QSpinBox>(BlankWindow::RowFontSize)->setValue(14);

        emit editor.window->findChild<QTreeWidget *>("blankTree")->itemDoubleClicked(
            editor.treeChild("Дополнительные поля", "Дисциплины"), 0);
        placeSelected(editor, QRect(60, 330, 440, 120));
        // In the columns dialog, column 0 gets width 300, a second column is added with width 100
        // and alignment index 2, then "ОК" is pressed.
        ModalDriver driver;
        driver.act([](QWidget *dialog) {
            auto *columns = dialog->findChild<QTableWidget *>("columnsTable");
            columns->item(0, 0)->setText("300");
            dialog->findChild<QPushButton *>("buttonAddCol")->click();
            columns->item(1, 0)->setText("100");
            qobject_cast<QComboBox *>(columns->cellWidget(1, 1))->setCurrentIndex(2);
            ModalDriver::clickButton(dialog, "ОК");
        });
        editor.editor<QPushButton>(BlankWindow::RowColumns)->click();
        QVERIFY(driver.waitDone());
        QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join('\n')));

        editor.add("ДОБАВИТЬ QR");
        placeSelected(editor, QRect(400, 560, 98, 98));

        // A text without placeholders: where the editor draws it, it prints.
        editor.add("ДОБАВИТЬ\nТЕКСТ");
        editor.cell(BlankWindow::RowText)->setText("ПРОВЕРКА");
        placeSelected(editor, QRect(60, 480, 300, 60));
        editor.editor<QComboBox>(BlankWindow::RowAlignX)->setCurrentIndex(1);
        editor.editor<QComboBox>(BlankWindow::RowAlignY)->setCurrentIndex(1);
        // The ink of the placeholder-free text, moved into scene coordinates by the frame's
        // position.
        check = drawnText(editor.selected()).translated(editor.selected()->pos());

        // Geometry is read from the frames themselves, topmost first; six frames are expected.
        for (QGraphicsRectItem *frame : editor.frames())
            frames << QRectF(frame->pos(), frame->rect().size());
        editor.scene()->clearSelection();
        editor.frames().at(3)->setSelected(true);
        editor.window->resize(1200, 860);
        editor.window->findChild<QTreeWidget *>("blankTree")->expandAll();
        keepScreenshot(editor.window.get(), "blankwindow-editor");

        editor.accept();
        QVERIFY(!editor.window->isVisible());
    }
    QCOMPARE(frames.size(), 6);

    const int docId = DocFixture::addDoc(DocFixture::sampleDoc());
    const QString pdf = folder->filePath("laid-out.pdf");
    // A sample document is printed through the saved layout into a PDF, whose words are then
    // extracted with their boxes.
    QVERIFY(PdfText::printToPdf(docId, pdf));
    keepScreenshotFile(pdf, "laid-out.pdf");

    const QList<PdfText::Word> words = PdfText::pdfWords(pdf);
    QStringList texts;
    for (const PdfText::Word &word : words) {
        texts << word.text;
        bool inside = false;
        for (const QRectF &frame : frames) {
            // Frame pixels are scaled to PDF points, and each printed word must lie inside at
            // least one frame.
            const QRectF paper(frame.topLeft() * PdfText::ptPerPx, frame.size() * PdfText::ptPerPx);
            inside = inside || paper.contains(word.box);
        }
        QVERIFY2(inside, qPrintable(word.text));
    }
    for (const char *expected : {"Иванов", "Пётр", "Сергеевич", "2024", "Попова", "Математика", "Физика", "5"})
        QVERIFY2(texts.contains(QString::fromUtf8(expected)), qPrintable(texts.join(' ')));
    const PdfText::Word printedCheck = PdfText::findWord(words, "ПРОВЕРКА");
    const QRectF printedPx(printedCheck.box.topLeft() / PdfText::ptPerPx, printedCheck.box.size() / PdfText::ptPerPx);
    // The printed check word must sit within 3 px of where the editor drew it horizontally, and
    // cover its drawn height within 1 px.
    QVERIFY2(qAbs(printedPx.left() - check.left()) < 3 && qAbs(printedPx.right() - check.right()) < 3
                 && printedPx.top() - 1 < check.top() && printedPx.bottom() + 1 > check.bottom(),
             qPrintable(QString("printed %1,%2 %3x%4, shown %5,%6 %7x%8").arg(printedPx.x()).arg(printedPx.y())
                            .arg(printedPx.width()).arg(printedPx.height()).arg(check.x()).arg(check.y())
                            .arg(check.width()).arg(check.height())));
    orgData = OrgData();
}

void TestBlankWindow::resizeWithTheMouse()
{
    const QVariant id = addBackground(folder, addBlank(layoutOf({textItem, qrItem, tableItem})));
    Editor editor(id);
    editor.window->resize(1400, 800);
    VelorixView *view = editor.window->blankView();
    QGraphicsRectItem *frame = editor.frames().first();
    QCOMPARE(Editor::record(frame).value("value").toString(), QString("#LNAME #FNAME"));
    QWidget *viewport = view->viewport();
    // Maps a point in the frame's coordinates to viewport pixels through the scene.
    auto at = [&](const QPointF &itemPoint) { return view->mapFromScene(frame->mapToScene(itemPoint)); };
    auto send = [&](QEvent::Type type, const QPoint &pos, Qt::MouseButtons buttons) {
        // Events are sent straight to the viewport. The held-buttons argument carries the drag
        // state, and the release passes no held button.
        QMouseEvent event(type, pos, viewport->mapToGlobal(pos), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
    };
    view->centerOn(frame);
    QTest::qWait(50);

    // Grab the right edge, 3 units inside it, and pull it 120 units further.
    const QPoint press = at(QPointF(frame->rect().width() - 3, 20));
    send(QEvent::MouseButtonPress, press, Qt::LeftButton);
    QCOMPARE(editor.selected(), frame);
    // On press, the table still shows the stored width.
    QCOMPARE(editor.cell(BlankWindow::RowWidth)->text(), QString("300"));
    for (int dx = 20; dx <= 120; dx += 20)
        send(QEvent::MouseMove, press + QPoint(dx, 0), Qt::LeftButton);
    QCOMPARE(frame->rect().width(), 420.0);
    keepScreenshot(editor.window.get(), "blankwindow-resizing");
    send(QEvent::MouseButtonRelease, press + QPoint(120, 0), Qt::NoButton);

    // On release the table shows the new size and the text is laid out in it.
    QCOMPARE(editor.cell(BlankWindow::RowWidth)->text(), QString("420"));
    // The picture child is rebuilt at the new size: 420 wide, with textItem's height of 40.
    QCOMPARE(frame->childItems().value(0)->boundingRect(), QRectF(0, 0, 420, 40));
    // The record catches up when the layout is saved.
    QCOMPARE(Editor::record(frame).value("size_w").toDouble(), 300.0);
    editor.accept();
    QCOMPARE(storedFields(id).first().toObject().value("size_w").toDouble(), 420.0);
}

void TestBlankWindow::keyboardGestures()
{
    const QVariant id = addBlank(layoutOf({textItem, qrItem, tableItem}));
    Editor editor(id);
    VelorixView *view = editor.window->blankView();
    QList<QGraphicsRectItem *> frames = editor.frames();
    frames.first()->setSelected(true);
    view->setFocus();

    // Shift and an arrow nudge the frame; the table follows, the record waits for the save.
    QTest::keyClick(view, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(view, Qt::Key_Down, Qt::ShiftModifier);
    // (100.5, 80) plus one unit each way. The table rounds for display while the record keeps
    // 100.5 until the save.
    QCOMPARE(frames.first()->pos(), QPointF(101.5, 81));
    QCOMPARE(editor.cell(BlankWindow::RowX)->text(), QString("101"));
    QCOMPARE(editor.cell(BlankWindow::RowY)->text(), QString("81"));
    QCOMPARE(Editor::record(frames.first()).value("pos_x").toDouble(), 100.5);

    // An arrow alone selects the next frame down the stack, and the table shows it.
    QTest::keyClick(view, Qt::Key_Right);
    // Without Shift, Right selects the next frame down, here the QR item, and the table switches
    // to it.
    QCOMPARE(editor.selected(), frames.at(1));
    QCOMPARE(editor.cell(BlankWindow::RowText)->text(), QString("#LNAME #FNAME #MNAME"));

    // Delete removes it; the table empties.
    QTest::keyClick(view, Qt::Key_Delete);
    QCOMPARE(editor.frames().size(), 2);
    QCOMPARE(editor.properties()->rowCount(), 0);
    editor.accept();
    const QJsonArray saved = storedFields(id);
    QCOMPARE(saved.size(), 2);
    // The saved position keeps its fraction, 101.5. The deleted QR item is gone, leaving the table
    // item second.
    QCOMPARE(saved.at(0).toObject().value("pos_x").toDouble(), 101.5);
    QCOMPARE(saved.at(1).toObject().value("value").toString(), QString("#SUBJ"));
}

void TestBlankWindow::closingWithSelectionDoesNotCrash_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("Принять") << "buttonAccept";
    QTest::newRow("Отмена") << "buttonReject";
}

void TestBlankWindow::closingWithSelectionDoesNotCrash()
{
    QFETCH(QString, button);
    const QVariant id = addBlank(QVariant(QVariant::String));
    Editor editor(id);
    editor.add("ДОБАВИТЬ QR");
    QVERIFY(editor.selected());
    ModalDriver driver;
    // Only the cancel path asks a question, since a frame was added.
    if (button == "buttonReject")
        driver.pressButton("Да");
    editor.window->findChild<QPushButton *>(button)->click();
    QVERIFY(driver.waitDone());
    QVERIFY(!editor.window->isVisible());
    // As the blank list does on return; the frame is still selected.
    QVERIFY(editor.selected());
    // Destroys the window while a frame is still selected. The test passes if this does not crash.
    editor.window.reset();
}

int main(int argc, char *argv[])
{
    // The scene must not depend on the screen: run at a logical DPI other than
    // 96 (screenshots are taken at the DPI given).
    if (!qEnvironmentVariableIsSet("QT_FONT_DPI"))
        qputenv("QT_FONT_DPI", "144");
    QApplication app(argc, argv);
    TestBlankWindow test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_blankwindow.moc"
