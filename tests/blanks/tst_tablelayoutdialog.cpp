/*
 * Drives the table layout dialog, which edits three parallel JSON arrays (column widths, codes for
 * the column-1 combo, codes for the column-2 combo), and checks its form, how setColumns turns the
 * arrays into rows, and what columnWidths, columnAligns and columnVAligns return after "ОК" or
 * "Отмена". Small helpers find the "columnsTable" grid and its combos by position. runDialog hands
 * a scripted interaction to a ModalDriver before exec(), so the clicks and typing happen while the
 * dialog is modal. Each test gets its own test program folder, without a database, from init().
 * The base style sheet is loaded once beforehand because form() expects the dialog's sheet to
 * start with it.
 */
#include "core/base/globals.h"
#include "core/blanks/blankfield.h"
#include "gui/blanks/tablelayoutdialog.h"
#include "modaldriver.h"
#include "screenshots.h"
#include "testprogramfolder.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFont>
#include <QHeaderView>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Index i of each array belongs to row i of the dialog; aligns and vAligns may be shorter or
// longer than widths, and the tests cover both.
struct Arrays
{
    QJsonArray widths;
    // Codes shown by the combo in table column 1; combo index i is code i.
    QJsonArray aligns;
    // Codes shown by the combo in table column 2, indexed the same way.
    QJsonArray vAligns;
};

// Null when the dialog has no child named "columnsTable"; form() verifies it before the other
// helpers rely on it.
QTableWidget *table(QWidget *dialog)
{
    return dialog->findChild<QTableWidget *>("columnsTable");
}

// Null when the cell holds no widget or one that is not a QComboBox; callers dereference the
// result, so the row must exist.
QComboBox *combo(QWidget *dialog, int row, int column)
{
    return qobject_cast<QComboBox *>(table(dialog)->cellWidget(row, column));
}

QStringList rowTexts(QWidget *dialog, int row)
{
    QTableWidget *t = table(dialog);
    return {t->item(row, 0) ? t->item(row, 0)->text() : QStringLiteral("<none>"),
            combo(dialog, row, 1)->currentText(), combo(dialog, row, 2)->currentText()};
}

// Runs the dialog the way the layout editor does for one table item: no
// parent, setColumns, exec, the three arrays read back whatever the result.
Arrays runDialog(const Arrays &given, std::function<void(QWidget *)> interaction)
{
    // The interaction is registered before exec(), which blocks until the dialog closes; every
    // interaction in these tests ends with a button click for that reason.
    ModalDriver driver;
    driver.act(std::move(interaction));
    TableLayoutDialog dialog;
    dialog.setColumns(given.widths, given.aligns, given.vAligns);
    dialog.exec();
    // Driver errors are only printed; the arrays are still read back, so the caller's comparisons
    // decide the outcome.
    if (!driver.errors().isEmpty())
        qWarning() << driver.errors();
    // Read after exec() returns, whether the dialog was accepted or rejected.
    return {dialog.columnWidths(), dialog.columnAligns(), dialog.columnVAligns()};
}

// A mouse click, which moves the focus as a person's click does.
void clickOn(QWidget *dialog, const QString &text)
{
    // Matches by visible caption and takes the first match; the icon-only add and remove buttons
    // have empty text and are reached by object name instead.
    for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
        if (button->text() == text) {
            QTest::mouseClick(button, Qt::LeftButton);
            return;
        }
    }
    // Reached only when no caption matched; QFAIL records the failure and returns from clickOn.
    QFAIL(qPrintable("no button " + text));
}

// Types into the width cell of row; without confirm the editor stays open.
void typeWidth(QWidget *dialog, int row, const QString &text, bool confirm = true)
{
    QTableWidget *t = table(dialog);
    // Making the cell current before editItem lets the opened line edit take focus, so it is found
    // as the focus widget rather than by name.
    t->setCurrentCell(row, 0);
    t->editItem(t->item(row, 0));
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY(editor);
    // Selecting all first makes the typed text replace the old width: typing "75" over "100"
    // leaves "75".
    editor->selectAll();
    QTest::keyClicks(editor, text);
    // Return commits the editor into the item. With confirm false the text exists only in the open
    // editor: okAndCancel expects "ОК" still to save 64 for row 0, while "Отмена" drops it.
    if (confirm)
        QTest::keyClick(editor, Qt::Key_Return);
}

// An interaction that only closes the dialog with the named button, for runs that change nothing.
std::function<void(QWidget *)> press(const QString &button)
{
    return [button](QWidget *w) { clickOn(w, button); };
}

} // namespace

// Each private slot is a Qt Test function; a slot ending in _data supplies the rows for the slot
// of the same name.
class TestTableLayoutDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void form();
    void rowsShowTheArrays_data();
    void rowsShowTheArrays();
    void okAndCancel_data();
    void okAndCancel();
    void removingRows();
    void storedValuesItCannotShowAreKept();
    void editorRoundTrip();
    void screenshot();

private:
    // Replaced in init() so each test starts from a fresh folder, and released in cleanup().
    std::unique_ptr<TestProgramFolder> folder;
};

void TestTableLayoutDialog::initTestCase()
{
    // Loads baseStyleSheet, which form() expects as the prefix of the dialog's own style sheet.
    QVERIFY(loadBaseStyleSheet());
}

void TestTableLayoutDialog::init()
{
    // isValid() is checked right away so a broken folder stops the test before any dialog is
    // built.
    folder = std::make_unique<TestProgramFolder>(TestProgramFolder::WithoutDatabase);
    QVERIFY(folder->isValid());
}

void TestTableLayoutDialog::cleanup()
{
    folder.reset();
}

void TestTableLayoutDialog::form()
{
    TableLayoutDialog dialog;
    QCOMPARE(dialog.windowTitle(), QString("Колонки таблицы"));
    // The exact size can be compared because main() sets Qt::AA_Use96Dpi, which keeps pixel sizes
    // independent of the screen.
    QCOMPARE(dialog.size(), QSize(690, 435));
    QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
    // The base sheet comes first, followed by CRLF, so the dialog's own rules come later and take
    // precedence over it.
    QVERIFY(dialog.styleSheet().startsWith(baseStyleSheet + "\r\n"));

    QTableWidget *t = table(&dialog);
    QVERIFY(t);
    QCOMPARE(t->columnCount(), 3);
    QCOMPARE(t->rowCount(), 0);
    QCOMPARE(t->horizontalHeaderItem(0)->text(), QString("Ширина столбца"));
    QCOMPARE(t->horizontalHeaderItem(1)->text(), QString("Выравнивание по горизонтали"));
    QCOMPARE(t->horizontalHeaderItem(2)->text(), QString("Выравнивание по вертикали"));
    // Column 2 has no fixed width to check, because stretchLastSection makes it fill the rest of
    // the table.
    QCOMPARE(t->horizontalHeader()->sectionSize(0), 140);
    QCOMPARE(t->horizontalHeader()->sectionSize(1), 250);
    QVERIFY(t->horizontalHeader()->stretchLastSection());
    QVERIFY(!t->horizontalHeader()->cascadingSectionResizes());
    QCOMPARE(t->horizontalHeader()->minimumSectionSize(), 49);
    QVERIFY(t->verticalHeader()->isHidden());

    // Both icon buttons share empty text, an icon, a 32-pixel icon size and one style, so a single
    // loop checks them; QVERIFY2 names the button that is missing.
    const struct
    {
        const char *name;
        const char *toolTip;
    } iconButtons[] = {{"buttonAddCol", "Добавить строку"}, {"buttonRemoveCol", "Удалить строку"}};
    for (const auto &b : iconButtons) {
        auto *button = dialog.findChild<QPushButton *>(b.name);
        QVERIFY2(button, b.name);
        QVERIFY(button->text().isEmpty());
        QCOMPARE(button->toolTip(), QString::fromUtf8(b.toolTip));
        QVERIFY(!button->icon().isNull());
        QCOMPARE(button->iconSize(), QSize(32, 32));
        QCOMPARE(button->styleSheet(), QString(" background: #FFFFFF; border: 1px solid #7C99FF;"));
    }
    auto *accept = dialog.findChild<QPushButton *>("buttonAccept");
    auto *reject = dialog.findChild<QPushButton *>("buttonReject");
    QCOMPARE(accept->text(), QString("ОК"));
    QCOMPARE(accept->property("btnRole1").toString(), QString("accept"));
    QCOMPARE(reject->text(), QString("Отмена"));
    QCOMPARE(reject->property("btnRole1").toString(), QString("reject"));

    // A new row: empty width, "Слева", "Сверху"; the combos offer the three codes in order.
    dialog.findChild<QPushButton *>("buttonAddCol")->click();
    QCOMPARE(t->rowCount(), 1);
    QCOMPARE(rowTexts(&dialog, 0), QStringList({"", "Слева", "Сверху"}));
    // Only the width is an editable item; both alignments are combos placed as cell widgets.
    QCOMPARE(t->item(0, 0)->flags() & Qt::ItemIsEditable, Qt::ItemIsEditable);
    const QStringList h{"Слева", "Справа", "По центру"};
    const QStringList v{"Сверху", "Снизу", "По центру"};
    // Combo entry order is the code order: index 1 of the column-1 combo is stored as aligns code
    // 1, and likewise for the column-2 combo and vAligns.
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(combo(&dialog, 0, 1)->itemText(i), h.at(i));
        QCOMPARE(combo(&dialog, 0, 2)->itemText(i), v.at(i));
    }
    // Only one combo's count is compared; the loop has already read three entries from both.
    QCOMPARE(combo(&dialog, 0, 1)->count(), 3);
    QCOMPARE(combo(&dialog, 0, 1)->styleSheet(), QString("border: none"));
    QCOMPARE(combo(&dialog, 0, 2)->styleSheet(), QString("border: none"));
}

void TestTableLayoutDialog::rowsShowTheArrays_data()
{
    QTest::addColumn<QJsonArray>("widths");
    QTest::addColumn<QJsonArray>("aligns");
    QTest::addColumn<QJsonArray>("vAligns");
    QTest::addColumn<QList<QStringList>>("rows");

    // Width 150 with codes 0 and 0 is what editorRoundTrip reads from a new table item.
    QTest::newRow("new table item") << QJsonArray{150} << QJsonArray{0} << QJsonArray{0}
                                    << QList<QStringList>{{"150", "Слева", "Сверху"}};
    // Rows follow widths. With aligns {2}, row 0 gets code 2 and row 1 the first entry. An empty
    // vAligns leaves both rows on the first vertical entry.
    QTest::newRow("short alignment arrays")
        << QJsonArray{100, 200} << QJsonArray{2} << QJsonArray{}
        << QList<QStringList>{{"100", "По центру", "Сверху"}, {"200", "Слева", "Сверху"}};
    QTest::newRow("every code") << QJsonArray{10, 20, 30} << QJsonArray{0, 1, 2} << QJsonArray{2, 1, 0}
                                << QList<QStringList>{{"10", "Слева", "По центру"},
                                                      {"20", "Справа", "Снизу"},
                                                      {"30", "По центру", "Сверху"}};
    // Alignment entries beyond the widths get no row.
    QTest::newRow("longer alignment arrays") << QJsonArray{90} << QJsonArray{1, 2, 2} << QJsonArray{1, 1}
                                             << QList<QStringList>{{"90", "Справа", "Снизу"}};
    // An empty widths array gives no rows, even though both alignment arrays hold an entry.
    QTest::newRow("no columns") << QJsonArray{} << QJsonArray{1} << QJsonArray{1} << QList<QStringList>{};
    // What a row cannot show: a fraction, text, an unknown code.
    QTest::newRow("values it cannot show")
        << QJsonArray{150.5, "abc"} << QJsonArray{5, -1} << QJsonArray{"1", 7}
        << QList<QStringList>{{"0", "", "Сверху"}, {"0", "", ""}};
}

void TestTableLayoutDialog::rowsShowTheArrays()
{
    QFETCH(QJsonArray, widths);
    QFETCH(QJsonArray, aligns);
    QFETCH(QJsonArray, vAligns);
    QFETCH(QList<QStringList>, rows);

    TableLayoutDialog dialog;
    // Filling again replaces the rows of an earlier call.
    dialog.setColumns({1, 2, 3, 4}, {}, {});
    dialog.setColumns(widths, aligns, vAligns);
    // The row count follows widths alone, whatever the lengths of the alignment arrays.
    QCOMPARE(table(&dialog)->rowCount(), rows.size());
    for (int row = 0; row < rows.size(); ++row)
        QCOMPARE(rowTexts(&dialog, row), rows.at(row));
    // Until "ОК" the dialog gives back exactly what it was given.
    QCOMPARE(dialog.columnWidths(), widths);
    QCOMPARE(dialog.columnAligns(), aligns);
    QCOMPARE(dialog.columnVAligns(), vAligns);
}

// action is a comma-separated script of steps, run in order on the arrays {100, 200}, {2}, {0};
// button names the caption that closes the dialog.
void TestTableLayoutDialog::okAndCancel_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QJsonArray>("widths");
    QTest::addColumn<QJsonArray>("aligns");
    QTest::addColumn<QJsonArray>("vAligns");

    // After "ОК", both alignment arrays are as long as widths. Row 1's missing aligns entry
    // becomes 0 and vAligns gains a 0, giving {2, 0} and {0, 0}.
    QTest::newRow("ok unchanged pads the alignments")
        << "" << "ОК" << QJsonArray{100, 200} << QJsonArray{2, 0} << QJsonArray{0, 0};
    QTest::newRow("cancel gives back what it was given")
        << "" << "Отмена" << QJsonArray{100, 200} << QJsonArray{2} << QJsonArray{0};
    // Added rows, chosen codes and typed widths are all dropped by "Отмена", and the short arrays
    // come back unpadded.
    QTest::newRow("cancel after changes") << "add,align,type 75" << "Отмена" << QJsonArray{100, 200}
                                          << QJsonArray{2} << QJsonArray{0};
    // A row added without a typed width is saved as width 0 with codes 0 and 0.
    QTest::newRow("added row without width")
        << "add" << "ОК" << QJsonArray{100, 200, 0} << QJsonArray{2, 0, 0} << QJsonArray{0, 0, 0};
    QTest::newRow("typed width") << "type 75" << "ОК" << QJsonArray{75, 200} << QJsonArray{2, 0}
                                 << QJsonArray{0, 0};
    QTest::newRow("width still being typed") << "still typing 64" << "ОК" << QJsonArray{64, 200}
                                             << QJsonArray{2, 0} << QJsonArray{0, 0};
    QTest::newRow("width still being typed, cancel") << "still typing 64" << "Отмена" << QJsonArray{100, 200}
                                                     << QJsonArray{2} << QJsonArray{0};
    // 12.5 and 12px are not integers, so row 0 is saved with width 0 instead of its old 100.
    QTest::newRow("width with a decimal point") << "type 12.5" << "ОК" << QJsonArray{0, 200}
                                                << QJsonArray{2, 0} << QJsonArray{0, 0};
    QTest::newRow("width with letters") << "type 12px" << "ОК" << QJsonArray{0, 200} << QJsonArray{2, 0}
                                        << QJsonArray{0, 0};
    // align sets row 0's column-1 combo and row 1's column-2 combo to index 1, so aligns becomes
    // {1, 0} and vAligns becomes {0, 1}.
    QTest::newRow("alignments chosen") << "align" << "ОК" << QJsonArray{100, 200} << QJsonArray{1, 0}
                                       << QJsonArray{0, 1};
    // Removing row 0 drops its entries from all three arrays, leaving 200 with codes 0 and 0.
    QTest::newRow("first row removed") << "remove" << "ОК" << QJsonArray{200} << QJsonArray{0}
                                       << QJsonArray{0};
    QTest::newRow("all rows removed") << "remove,remove" << "ОК" << QJsonArray{} << QJsonArray{}
                                      << QJsonArray{};
}

void TestTableLayoutDialog::okAndCancel()
{
    QFETCH(QString, action);
    QFETCH(QString, button);
    QFETCH(QJsonArray, widths);
    QFETCH(QJsonArray, aligns);
    QFETCH(QJsonArray, vAligns);

    const Arrays given{{100, 200}, {2}, {0}};
    const Arrays got = runDialog(given, [&](QWidget *w) {
        // SkipEmptyParts turns an empty action into no steps, so those rows only press the button.
        for (const QString &step : action.split(',', Qt::SkipEmptyParts)) {
            if (step == "add") {
                w->findChild<QPushButton *>("buttonAddCol")->click();
            } else if (step == "remove") {
                // Removal needs a current row, so row 0 is made current on each step:
                // "remove,remove" removes 100 and then 200.
                table(w)->setCurrentCell(0, 0);
                w->findChild<QPushButton *>("buttonRemoveCol")->click();
            } else if (step == "align") {
                combo(w, 0, 1)->setCurrentIndex(1);
                combo(w, 1, 2)->setCurrentIndex(1);
            } else if (step.startsWith("type ")) {
                // mid(5) strips "type " and mid(13) strips "still typing ", leaving only the text
                // to type.
                typeWidth(w, 0, step.mid(5));
            } else if (step.startsWith("still typing ")) {
                typeWidth(w, 0, step.mid(13), false);
            }
        }
        // Closing with the data row's button lets exec() in runDialog return.
        clickOn(w, button);
    });
    QCOMPARE(got.widths, widths);
    QCOMPARE(got.aligns, aligns);
    QCOMPARE(got.vAligns, vAligns);
}

void TestTableLayoutDialog::removingRows()
{
    TableLayoutDialog dialog;
    dialog.setColumns({10, 20, 30}, {0, 1, 2}, {2, 1, 0});
    QTableWidget *t = table(&dialog);
    auto *remove = dialog.findChild<QPushButton *>("buttonRemoveCol");

    // No current row: nothing happens.
    t->setCurrentCell(-1, -1);
    QCOMPARE(t->currentRow(), -1);
    remove->click();
    QCOMPARE(t->rowCount(), 3);

    // The row that moves up becomes current.
    t->setCurrentCell(0, 1);
    remove->click();
    QCOMPARE(t->rowCount(), 2);
    // The current column resets to 0 even though column 1 was current before the removal.
    QCOMPARE(t->currentRow(), 0);
    QCOMPARE(t->currentColumn(), 0);
    QCOMPARE(rowTexts(&dialog, 0), QStringList({"20", "Справа", "Снизу"}));

    // Removing the last row leaves no current cell.
    t->setCurrentCell(1, 0);
    remove->click();
    QCOMPARE(t->rowCount(), 1);
    QCOMPARE(t->currentRow(), -1);
    // Removing the row below leaves row 0 as it was.
    QCOMPARE(rowTexts(&dialog, 0), QStringList({"20", "Справа", "Снизу"}));
}

void TestTableLayoutDialog::storedValuesItCannotShowAreKept()
{
    // A fraction or text for a width and alignment codes outside 0 to 2 come
    // back as stored after "ОК" unless their own cell was changed; they used
    // to come back as 0 and -1.
    const Arrays stored{{150.5, "abc", 120}, {5, 1, -1}, {7, 2}};
    Arrays got = runDialog(stored, press("ОК"));
    QCOMPARE(got.widths, stored.widths);
    QCOMPARE(got.aligns, stored.aligns);
    // Only the missing vAligns entry is padded with 0. The out-of-range 7 stays, and widths and
    // aligns, already three long, come back as stored.
    QCOMPARE(got.vAligns, (QJsonArray{7, 2, 0}));

    // Changing one cell writes that cell only.
    got = runDialog(stored, [](QWidget *w) {
        typeWidth(w, 1, "90");
        combo(w, 0, 1)->setCurrentIndex(2);
        clickOn(w, "ОК");
    });
    QCOMPARE(got.widths, (QJsonArray{150.5, 90, 120}));
    QCOMPARE(got.aligns, (QJsonArray{2, 1, -1}));
    QCOMPARE(got.vAligns, (QJsonArray{7, 2, 0}));

    // Kept values follow their rows when a row above is removed.
    got = runDialog(stored, [](QWidget *w) {
        // Removing row 2 first and then row 0 leaves only the middle row, whose "abc", 1 and 2
        // must come back unchanged.
        table(w)->setCurrentCell(2, 0);
        w->findChild<QPushButton *>("buttonRemoveCol")->click();
        table(w)->setCurrentCell(0, 0);
        w->findChild<QPushButton *>("buttonRemoveCol")->click();
        clickOn(w, "ОК");
    });
    QCOMPARE(got.widths, (QJsonArray{"abc"}));
    QCOMPARE(got.aligns, (QJsonArray{1}));
    QCOMPARE(got.vAligns, (QJsonArray{2}));
}

void TestTableLayoutDialog::editorRoundTrip()
{
    // The arrays of a new table item go through the record and back.
    BlankField field = BlankField::newItem(BlankItemType::Table, QRectF(10, 10, 0, 0), "#TABLE", QFont().family(),
                                           QFont().pointSize());
    // The record is held by reference only long enough to copy the three arrays out before the
    // dialog runs.
    const QJsonObject &record = field.object();
    const Arrays given{record.value("columns_width").toArray(), record.value("columns_align").toArray(),
                       record.value("columns_align_vertical").toArray()};
    QCOMPARE(given.widths, (QJsonArray{150}));
    const Arrays got = runDialog(given, [](QWidget *w) {
        // runDialog's dialog is local, so its rows can only be inspected from inside the
        // interaction.
        QCOMPARE(rowTexts(w, 0), QStringList({"150", "Слева", "Сверху"}));
        w->findChild<QPushButton *>("buttonAddCol")->click();
        typeWidth(w, 1, "80");
        combo(w, 1, 1)->setCurrentIndex(2);
        clickOn(w, "ОК");
    });
    // Writing the arrays back and reading them through the typed getters checks that the dialog's
    // output is in a form the field parses.
    field.set("columns_width", got.widths);
    field.set("columns_align", got.aligns);
    field.set("columns_align_vertical", got.vAligns);
    QCOMPARE(field.columnsWidth(), (QVector<int>{150, 80}));
    QCOMPARE(field.columnsAlign(), (QVector<int>{0, 2}));
    // Both rows end with vertical code 0: row 0 keeps its code, and the added row has the default.
    QCOMPARE(field.columnsAlignVertical(), (QVector<int>{0, 0}));
}

// With VELORIX_SCREENSHOT_DIR set, saves the dialog (run under xvfb-run with
// QT_QPA_PLATFORM=xcb to look at it).
void TestTableLayoutDialog::screenshot()
{
    // Skipped unless a screenshot folder is configured, so ordinary runs need no visible window.
    if (screenshotFolder().isEmpty())
        QSKIP("VELORIX_SCREENSHOT_DIR is not set");
    TableLayoutDialog dialog;
    dialog.setColumns({150, 80, 240}, {0, 2, 1}, {0, 2, 1});
    // One row is added so the image also shows a new row's defaults.
    dialog.findChild<QPushButton *>("buttonAddCol")->click();
    dialog.show();
    // Waits up to 30 seconds for the window to be exposed before it is grabbed.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, 30000));
    QVERIFY(keepScreenshot(&dialog, "tablelayoutdialog"));
}

int main(int argc, char *argv[])
{
    // Set before QApplication is constructed; a fixed 96 DPI keeps the pixel sizes checked in
    // form() stable, which is why main is written out instead of using QTEST_MAIN.
    QCoreApplication::setAttribute(Qt::AA_Use96Dpi);
    QApplication app(argc, argv);
    TestTableLayoutDialog test;
    // QTEST_SET_MAIN_SOURCE_PATH records the source directory that QFINDTESTDATA searches.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_tablelayoutdialog.moc"
