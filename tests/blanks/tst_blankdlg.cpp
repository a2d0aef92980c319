/*
 * Tests BlankFormatDialog, which edits one blank's properties, and BlankDlg, which lists blanks
 * with an info pane, a background preview and add, edit, delete and layout actions. Every test
 * gets a fresh TestProgramFolder with two forms, which the tests refer to as IDs 1 and 2. Helpers
 * write blank rows straight through SQL and read them back through quote(), so stored values and
 * types are compared as text. Windows that open modally are handled by ModalDriver callbacks,
 * queued before the click that opens them. fileDialog() answers file requests from a queue, and
 * cleanup fails any test that leaves an answer unused.
 */
#include "gui/widgets/filedialog.h"
#include "gui/blanks/blankdlg.h"
#include "gui/blanks/blankformatdialog.h"
#include "gui/blanks/elidedcombobox.h"
#include "badpictures.h"
#include "child.h"
#include "modaldriver.h"
#include "screenshots.h"
#include "testprogramfolder.h"
#include "typetext.h"
#include "warninganswers.h"

#include <QMessageBox>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFontComboBox>
#include <QGraphicsTextItem>
#include <QGraphicsPixmapItem>
#include <QGraphicsView>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

namespace {

// The order must match the values given to insertBlank and the indices read from storedRow; for
// example, index 8 is SIZE_WIDTH.
const QStringList blankColumns = {"NAME",      "FORM_ID",        "PAPER_FORMAT", "PAPER_ORIENTATION", "PAGES",
                                  "FONT",      "FONT_SIZE",      "BACKGROUND_IMG", "SIZE_WIDTH",      "SIZE_HEIGHT",
                                  "OFFSET_X",  "OFFSET_Y",       "CONTENT"};

bool exec(const QString &sql, const QVariantList &values = {})
{
    return TestProgramFolder::exec(sql, values);
}

// A blanks row with every column given, in the order of blankColumns.
int insertBlank(const QVariantList &values)
{
    QStringList marks;
    for (int i = 0; i < blankColumns.size(); ++i)
        marks << "?";
    QSqlQuery query;
    // One placeholder per column, filled positionally from values. The row id is returned, or -1
    // with a warning when the insert fails.
    query.prepare("INSERT INTO blanks (" + blankColumns.join(", ") + ") VALUES (" + marks.join(", ") + ")");
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec()) {
        qWarning() << query.lastError().text();
        return -1;
    }
    return query.lastInsertId().toInt();
}

int insertSimpleBlank(const QString &name, const QVariant &formId = 1, const QVariant &background = QString())
{
    // Defaults: format 1, orientation 1, one page, font size 12, 210 by 297, CONTENT NULL.
    return insertBlank({name, formId, 1, 1, 1, "Liberation Serif", 12, background, 210, 297, 0, 0, QVariant()});
}

// Every column of the row as SQLite quotes it ('text', 42, NULL); empty when there is no row.
QStringList storedRow(const QVariant &id)
{
    QStringList parts;
    for (const QString &column : blankColumns)
        parts << "quote(" + column + ")";
    QSqlQuery query;
    // quote() keeps an empty string, NULL, a number and a numeric text apart when the results are
    // compared as text.
    query.prepare("SELECT " + parts.join(", ") + " FROM blanks WHERE ID = ?");
    query.addBindValue(id);
    QStringList row;
    if (!query.exec() || !query.next())
        return row;
    for (int i = 0; i < parts.size(); ++i)
        row << query.value(i).toString();
    return row;
}

QList<int> blankIds()
{
    QList<int> ids;
    // Ordered by ID, so the lists compared in the tests have a stable order.
    QSqlQuery query("SELECT ID FROM blanks ORDER BY ID");
    while (query.next())
        ids << query.value(0).toInt();
    return ids;
}

QStringList listTexts(BlankDlg &dialog)
{
    auto *list = dialog.findChild<QTableWidget *>("blanksWidget");
    QStringList texts;
    for (int row = 0; row < list->rowCount(); ++row)
        texts << list->item(row, 0)->text();
    return texts;
}

void selectBlank(BlankDlg &dialog, int id)
{
    auto *list = dialog.findChild<QTableWidget *>("blanksWidget");
    for (int row = 0; row < list->rowCount(); ++row) {
        // The blank's id sits in the UserRole data of column 0.
        if (list->item(row, 0)->data(Qt::UserRole).toInt() == id)
            list->selectRow(row);
    }
}

void doubleClickBlank(BlankDlg &dialog, int id)
{
    auto *list = dialog.findChild<QTableWidget *>("blanksWidget");
    for (int row = 0; row < list->rowCount(); ++row) {
        QTableWidgetItem *item = list->item(row, 0);
        if (item->data(Qt::UserRole).toInt() == id) {
            const QPoint centre = list->visualItemRect(item).center();
            // The single click makes the row current before the double click opens its properties.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centre);
            return;
        }
    }
    QFAIL("blank not listed");
}

QString paneText(BlankDlg &dialog, const char *name)
{
    return child<QLineEdit>(&dialog, name)->text();
}

QStringList paneTexts(BlankDlg &dialog)
{
    QStringList texts;
    // The seven pane fields, in the order emptyPane and the expected lists use.
    for (const char *name : {"formEdit", "formatEdit", "pagesEdit", "fontEdit", "backgroundEdit", "widthEdit",
                             "heightEdit"})
        texts << paneText(dialog, name);
    return texts;
}

QStringList emptyPane()
{
    // Seven empty strings, matching paneTexts when the pane has been cleared.
    return QVector<QString>(7).toList();
}

// What the preview says in place of a picture it could not read; empty when it
// says nothing.
QString previewNotice(BlankDlg &dialog)
{
    QGraphicsScene *scene = child<QGraphicsView>(&dialog, "backgroundView")->scene();
    for (QGraphicsItem *item : scene->items()) {
        if (auto *text = dynamic_cast<QGraphicsTextItem *>(item))
            return text->isVisible() ? text->toPlainText() : QString();
    }
    return QString();
}

QPixmap previewPixmap(BlankDlg &dialog)
{
    QGraphicsScene *scene = child<QGraphicsView>(&dialog, "backgroundView")->scene();
    for (QGraphicsItem *item : scene->items()) {
        // Returns a null pixmap when the scene holds no pixmap item.
        if (auto *pixmap = dynamic_cast<QGraphicsPixmapItem *>(item))
            return pixmap->pixmap();
    }
    return QPixmap();
}

bool writePicture(const QString &path, const QSize &size = QSize(300, 200))
{
    // 300 by 200 by default, the 3:2 ratio that infoPane checks after scaling.
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(200, 220, 255));
    return image.save(path);
}

// The values every dialog control shows, keyed by object name.
QVariantMap shownValues(QWidget *dialog)
{
    auto *form = child<QComboBox>(dialog, "comboBoxForm");
    auto *format = child<QComboBox>(dialog, "formatCombo");
    // A combo with no current item reports empty text, so a value kept but not listed shows as
    // empty here.
    return {{"title", dialog->windowTitle()},
            {"blankNameEdit", child<QLineEdit>(dialog, "blankNameEdit")->text()},
            {"comboBoxForm", form->currentIndex() < 0 ? QString() : form->currentText()},
            {"formatCombo", format->currentIndex() < 0 ? QString() : format->currentText()},
            {"landscapeButton", child<QRadioButton>(dialog, "landscapeButton")->isChecked()},
            {"pagesCombo", child<QComboBox>(dialog, "pagesCombo")->currentText()},
            {"fontComboBox", child<QFontComboBox>(dialog, "fontComboBox")->currentText()},
            {"spinBoxFontSize", child<QSpinBox>(dialog, "spinBoxFontSize")->value()},
            {"lineEditBG", child<QLineEdit>(dialog, "lineEditBG")->text()},
            {"widthSpin", child<QSpinBox>(dialog, "widthSpin")->value()},
            {"heigthSpin", child<QSpinBox>(dialog, "heigthSpin")->value()},
            {"spinBoxOffsetX", child<QSpinBox>(dialog, "spinBoxOffsetX")->value()},
            {"spinBoxOffsetY", child<QSpinBox>(dialog, "spinBoxOffsetY")->value()}};
}

void clickOk(QWidget *dialog)
{
    child<QPushButton>(dialog, "buttonAccept")->click();
}

} // namespace

class TestBlankDlg : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void newDialogDefaults();
    void settersHoldValuesInRange_data();
    void settersHoldValuesInRange();
    void keepsWhatItCannotShow();
    void userChoiceReplacesKeptValues();
    void backgroundChooser_data();
    void backgroundChooser();
    void overlongBackgroundPathIsRefused_data();
    void overlongBackgroundPathIsRefused();
    void overlongTypedPathIsRefusedOnOk_data();
    void overlongTypedPathIsRefusedOnOk();
    void returnMeansOk_data();
    void returnMeansOk();
    void longFormNameIsElided();

    void addWithDefaultsStoresNewBlankRow();
    void addWithoutFormsIsRefused_data();
    void addWithoutFormsIsRefused();
    void failedSaveReopensWithWhatWasTyped_data();
    void failedSaveReopensWithWhatWasTyped();
    void editRoundTripsEveryField();
    void editChangesEveryField();
    void editKeepsFormThatCannotBeListed_data();
    void editKeepsFormThatCannotBeListed();
    void editOfVanishedBlankIsReported();
    void editOfMissingRowShowsNoDialog();
    void deleteAsks_data();
    void deleteAsks();
    void deleteOfVanishedBlankIsReported();
    void listNames();
    void infoPane_data();
    void infoPane();
    void largePreviewKeptPerBlank();
    void unreadableBackgroundIsExplained();
    void layoutEditorWithoutCurrentRow();
    void layoutEditorOpensFromList();

private:
    TestProgramFolder *folder = nullptr;
};

void TestBlankDlg::init()
{
    folder = new TestProgramFolder;
    QVERIFY(folder->isValid());
    // The two forms that the tests use as IDs 1 and 2.
    QVERIFY(exec("INSERT INTO forms (FORM_NAME, FORM_FULLNAME, FIELDS) VALUES ('Диплом', 'Диплом', '{}')"));
    QVERIFY(exec("INSERT INTO forms (FORM_NAME, FORM_FULLNAME, FIELDS) VALUES ('Приложение', 'Приложение', '{}')"));
    // Drops any answers or requests left from an earlier test.
    fileDialog()->clear();
}

void TestBlankDlg::cleanup()
{
    // Each queued file-dialog answer must have been consumed by the test.
    QCOMPARE(fileDialog()->pendingAnswers(), 0);
    fileDialog()->clear();
    delete folder;
    folder = nullptr;
}

void TestBlankDlg::newDialogDefaults()
{
    BlankFormatDialog dialog;
    dialog.setForms({"Диплом", "Приложение"}, {1, 2});
    QCOMPARE(dialog.windowTitle(), QString("Добавление бланка"));
    QCOMPARE(child<QLineEdit>(&dialog, "lineEditBG")->placeholderText(), QString("Выбор фонового изображения"));
    QCOMPARE(dialog.blankName(), QString());
    QCOMPARE(dialog.formId(), QVariant(1));
    // The tests show 42 listed as "По размеру бланка" and orientation 0 as landscape.
    QCOMPARE(dialog.paperFormat(), 42);
    QCOMPARE(dialog.orientation(), 0);
    QCOMPARE(dialog.pages(), 1);
    // Not installed here: shown and given back as the family's name.
    QCOMPARE(dialog.fontFamily(), QString("Times New Roman"));
    QCOMPARE(dialog.fontSize(), 11);
    QCOMPARE(dialog.backgroundImage(), QString());
    QCOMPARE(dialog.blankWidth(), 297);
    QCOMPARE(dialog.blankHeight(), 210);
    QCOMPARE(dialog.offsetX(), 0);
    QCOMPARE(dialog.offsetY(), 0);

    auto *formats = child<QComboBox>(&dialog, "formatCombo");
    QStringList names;
    for (int i = 0; i < formats->count(); ++i)
        names << formats->itemText(i);
    QCOMPARE(names, QStringList({"По размеру бланка", "A3", "A4", "A5"}));
    // The pages choice is disabled with these defaults.
    QVERIFY(!child<QComboBox>(&dialog, "pagesCombo")->isEnabled());
}

void TestBlankDlg::settersHoldValuesInRange_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("fontSize");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("offset");
    QTest::newRow("inside") << 30 << 30 << 30 << 30;
    // Trace for "below": -1500 becomes font size 8, width and height 0, and offsets -999, so the
    // ranges are 8..56, 0..500 and -999..999.
    QTest::newRow("below") << -1500 << 8 << 0 << -999;
    QTest::newRow("above") << 1500 << 56 << 500 << 999;
    QTest::newRow("limits") << 500 << 56 << 500 << 500;
    QTest::newRow("zero") << 0 << 8 << 0 << 0;
}

void TestBlankDlg::settersHoldValuesInRange()
{
    QFETCH(int, value);
    QFETCH(int, fontSize);
    QFETCH(int, size);
    QFETCH(int, offset);
    BlankFormatDialog dialog;
    dialog.setFontSize(value);
    dialog.setBlankSize(value, value);
    dialog.setOffsets(value, value);
    QCOMPARE(dialog.fontSize(), fontSize);
    QCOMPARE(dialog.blankWidth(), size);
    QCOMPARE(dialog.blankHeight(), size);
    QCOMPARE(dialog.offsetX(), offset);
    QCOMPARE(dialog.offsetY(), offset);

    dialog.setBlankName(QString(200, QChar(0x0416)));
    // The name is cut to 150 characters, yet the window title keeps all 200.
    QCOMPARE(dialog.blankName(), QString(150, QChar(0x0416)));
    QCOMPARE(dialog.windowTitle(), "Редактирование бланка: " + QString(200, QChar(0x0416)));
    dialog.setBackgroundImage(QString(700, 'p'));
    // The background path is cut to 600 characters.
    QCOMPARE(dialog.backgroundImage(), QString(600, 'p'));
}

void TestBlankDlg::keepsWhatItCannotShow()
{
    BlankFormatDialog dialog;
    dialog.setForms({"Диплом", "Приложение"}, {1, 2});
    // Form 9, format 7, orientation 5 and pages 6 have no entry in the controls. They are kept and
    // given back unchanged, so saving without touching them rewrites nothing.
    dialog.setFormId(9);
    dialog.setPaperFormat(7);
    dialog.setOrientation(5);
    dialog.setPages(6);
    dialog.setFontFamily("Гарнитура Школьная");
    const QVariantMap shown = shownValues(&dialog);
    QCOMPARE(shown.value("comboBoxForm").toString(), QString());
    QCOMPARE(shown.value("formatCombo").toString(), QString());
    // Orientation 5 shows as landscape while 5 itself is kept.
    QCOMPARE(shown.value("landscapeButton").toBool(), true);
    QCOMPARE(shown.value("pagesCombo").toString(), QString("1"));
    QCOMPARE(shown.value("fontComboBox").toString(), QString("Гарнитура Школьная"));

    QCOMPARE(dialog.formId(), QVariant(9));
    QCOMPARE(dialog.paperFormat(), 7);
    QCOMPARE(dialog.orientation(), 5);
    QCOMPARE(dialog.pages(), 6);
    QCOMPARE(dialog.fontFamily(), QString("Гарнитура Школьная"));

    // Values it can show replace the kept ones.
    dialog.setFormId(2);
    // 2 is a listed format, so it replaces the kept 7.
    dialog.setPaperFormat(2);
    dialog.setOrientation(1);
    dialog.setPages(3);
    QCOMPARE(dialog.formId(), QVariant(2));
    QCOMPARE(dialog.paperFormat(), 2);
    QCOMPARE(dialog.orientation(), 1);
    QCOMPARE(dialog.pages(), 3);

    // No list of forms at all: the stored form is kept.
    BlankFormatDialog unlisted;
    // Without a list of forms, the id is still kept and returned.
    unlisted.setFormId(2);
    QCOMPARE(unlisted.formId(), QVariant(2));
}

void TestBlankDlg::userChoiceReplacesKeptValues()
{
    BlankFormatDialog dialog;
    dialog.setForms({"Диплом", "Приложение"}, {1, 2});
    dialog.setFormId(9);
    dialog.setPaperFormat(7);
    dialog.setOrientation(5);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, 30000));

    // Down on a combo with no current item selects its first entry: form 1 and format 42.
    QTest::keyClick(child<QComboBox>(&dialog, "comboBoxForm"), Qt::Key_Down);
    QTest::keyClick(child<QComboBox>(&dialog, "formatCombo"), Qt::Key_Down);
    // Clicking the orientation already shown is a choice too.
    child<QRadioButton>(&dialog, "landscapeButton")->click();
    QCOMPARE(dialog.formId(), QVariant(1));
    QCOMPARE(dialog.paperFormat(), 42);
    // The click on landscape replaces the kept 5 with landscape's 0.
    QCOMPARE(dialog.orientation(), 0);
}

void TestBlankDlg::backgroundChooser_data()
{
    QTest::addColumn<QString>("where"); // "inside", "outside", "cancel"
    QTest::newRow("picture in blanks") << "inside";
    QTest::newRow("picture elsewhere") << "outside";
    QTest::newRow("cancelled") << "cancel";
}

void TestBlankDlg::backgroundChooser()
{
    QFETCH(QString, where);
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    // A picture under the program's blanks folder is stored relative to the program folder; one
    // elsewhere is stored as its absolute path.
    const QString inside = folder->filePath("blanks/диплом.png");
    const QString outside = elsewhere.filePath("скан.png");
    QVERIFY(writePicture(inside));
    QVERIFY(writePicture(outside));

    BlankFormatDialog dialog;
    dialog.setBackgroundImage("blanks/old.png");
    if (where == "cancel")
        fileDialog()->setNextCancelled();
    else
        fileDialog()->setNextFileName(where == "inside" ? inside : outside);
    child<QPushButton>(&dialog, "buttonSelectBGImg")->click();

    // The request made by the chooser, checked whichever way it was answered.
    const FileDialog::Request request = fileDialog()->lastRequest();
    QCOMPARE(request.kind, FileDialog::Request::Open);
    QCOMPARE(request.caption, QString("Фоновое изображение"));
    QCOMPARE(request.directory, folder->path() + "/blanks");
    QCOMPARE(request.filter, QString("Image Files (*.png *.jpg *.bmp)"));

    if (where == "inside")
        QCOMPARE(dialog.backgroundImage(), QString("blanks/диплом.png"));
    else if (where == "outside")
        QCOMPARE(dialog.backgroundImage(), outside);
    else
        QCOMPARE(dialog.backgroundImage(), QString("blanks/old.png"));
}

void TestBlankDlg::overlongBackgroundPathIsRefused_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("taken");
    QTest::newRow("600 characters") << 600 << true;
    QTest::newRow("601 characters") << 601 << false;
}

void TestBlankDlg::overlongBackgroundPathIsRefused()
{
    QFETCH(int, length);
    QFETCH(bool, taken);
    // Outside the program folder, so stored as chosen.
    const QString path = "/" + QString(length - 5, QChar(0x444)) + ".png";
    // 1 + (length - 5) + 4 characters gives exactly length.
    QCOMPARE(path.size(), length);
    BlankFormatDialog dialog;
    dialog.setBackgroundImage("blanks/old.png");
    fileDialog()->setNextFileName(path);
    ModalDriver driver;
    // Return closes the error box expected for 601 characters.
    if (!taken)
        driver.pressKey(Qt::Key_Return);
    child<QPushButton>(&dialog, "buttonSelectBGImg")->click();
    QVERIFY(driver.waitDone());
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join('\n')));
    QCOMPARE(driver.seen().size(), taken ? 0 : 1);
    if (!taken) {
        QCOMPARE(driver.last().title, QString("Ошибка"));
        QVERIFY2(driver.last().text.contains("длиннее 600 символов"), qPrintable(driver.last().text));
    }
    // A refused path leaves the old background untouched.
    QCOMPARE(dialog.backgroundImage(), taken ? path : QString("blanks/old.png"));
}

void TestBlankDlg::overlongTypedPathIsRefusedOnOk_data()
{
    QTest::addColumn<bool>("pasted");
    QTest::addColumn<int>("length");
    for (bool pasted : {false, true}) {
        const char *how = pasted ? "pasted" : "typed";
        QTest::addRow("%s, 600 characters", how) << pasted << 600;
        QTest::addRow("%s, 601 characters", how) << pasted << 601;
    }
    QTest::addRow("pasted, 5000 characters") << true << 5000;
}

void TestBlankDlg::overlongTypedPathIsRefusedOnOk()
{
    QFETCH(bool, pasted);
    QFETCH(int, length);
    const QString path = "/" + QString(length - 5, QChar(0x444)) + ".png";
    BlankFormatDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *edit = child<QLineEdit>(&dialog, "lineEditBG");
    edit->setFocus();
    if (pasted) {
        QApplication::clipboard()->setText(path);
        edit->paste();
    } else {
        typeText(edit, path);
    }
    // The limit the dialog declares; the tests show its message naming 600.
    const bool fits = length <= BlankFormatDialog::maxBackgroundPathLength;
    ModalDriver driver;
    // Return closes the expected error box.
    if (!fits)
        driver.pressKey(Qt::Key_Return);
    clickOk(&dialog);
    QVERIFY(driver.waitDone());
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join('\n')));
    QCOMPARE(driver.seen().size(), fits ? 0 : 1);
    // Nothing is cut: the whole path is taken, or refused and kept in the field.
    QCOMPARE(edit->text(), path);
    if (fits) {
        // A path that fits is taken whole and the dialog is accepted.
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.backgroundImage(), path);
    } else {
        QVERIFY2(driver.last().text.contains("длиннее 600 символов"), qPrintable(driver.last().text));
        QVERIFY(dialog.isVisible());
        // Refused: the dialog stays open and its result is still the initial Rejected.
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }
}

void TestBlankDlg::returnMeansOk_data()
{
    QTest::addColumn<QString>("field");
    for (const char *name : {"blankNameEdit", "comboBoxForm", "formatCombo", "landscapeButton", "fontComboBox",
                             "spinBoxFontSize", "lineEditBG", "widthSpin", "heigthSpin", "spinBoxOffsetX",
                             "spinBoxOffsetY"})
        QTest::newRow(name) << QString(name);
}

void TestBlankDlg::returnMeansOk()
{
    QFETCH(QString, field);
    BlankFormatDialog dialog;
    dialog.setForms({"Диплом", "Приложение"}, {1, 2});
    // Taken only if the picture chooser were opened.
    fileDialog()->setNextCancelled();
    dialog.show();
    // The window must be active for key events to reach its focus widget.
    QApplication::setActiveWindow(&dialog);
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    auto *widget = dialog.findChild<QWidget *>(field);
    QVERIFY(widget);
    widget->setFocus(Qt::TabFocusReason);
    // Focus may land on a child, such as the editable font combo's line edit.
    QTRY_VERIFY(widget->hasFocus() || widget->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // The cancel queued for the picture chooser must still be pending, proving Return did not open
    // the chooser; it is cleared so cleanup passes.
    QCOMPARE(fileDialog()->pendingAnswers(), 1);
    fileDialog()->clear();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

void TestBlankDlg::longFormNameIsElided()
{
    // Four copies of the phrase, trimmed, far too long to show whole.
    const QString longName =
        QString("Приложение к диплому о среднем профессиональном образовании с отличием ").repeated(4).trimmed();
    BlankFormatDialog dialog;
    dialog.setForms({longName, "Диплом"}, {1, 2});
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *name = child<QLineEdit>(&dialog, "blankNameEdit");
    auto *form = child<ElidedComboBox>(&dialog, "comboBoxForm");
    // The dialog must fit within a width of 1366 pixels, both as shown and at its minimum.
    QVERIFY2(dialog.frameGeometry().width() <= 1366, qPrintable(QString::number(dialog.frameGeometry().width())));
    QVERIFY2(dialog.minimumSizeHint().width() <= 1366, qPrintable(QString::number(dialog.minimumSizeHint().width())));
    // The name keeps its larger share of the row, also in a narrow dialog.
    for (int width : {dialog.width(), dialog.minimumSizeHint().width()}) {
        dialog.resize(width, dialog.height());
        QTRY_COMPARE(dialog.width(), width);
        QVERIFY2(name->width() >= form->width(), qPrintable(QString("%1 %2").arg(name->width()).arg(form->width())));
        QVERIFY2(name->width() >= 150, qPrintable(QString::number(name->width())));
        // Elided text ends with the ellipsis character U+2026.
        QVERIFY(form->shownText().endsWith(QChar(0x2026)));
        QVERIFY(form->shownText().size() < longName.size() / 2);
    }
    // A short name is shown whole.
    form->setCurrentIndex(1);
    QCOMPARE(form->shownText(), QString("Диплом"));
    form->setCurrentIndex(0);
    dialog.resize(714, 288);
    // A fixed size, so the kept screenshot does not vary between runs.
    QVERIFY(keepScreenshot(&dialog, "blank-properties-long-form"));
}

void TestBlankDlg::addWithDefaultsStoresNewBlankRow()
{
    BlankDlg dialog;
    dialog.show();
    ModalDriver driver;
    QVariantMap shown;
    // Records what the new-blank dialog shows, then accepts it unchanged.
    driver.act([&](QWidget *properties) {
        shown = shownValues(properties);
        clickOk(properties);
    });
    child<QToolButton>(&dialog, "blankAddBtn")->click();
    QVERIFY(driver.waitDone());
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join('\n')));
    QCOMPARE(driver.seen().size(), 1);
    QCOMPARE(driver.last().className, QString("BlankFormatDialog"));
    QCOMPARE(shown.value("title").toString(), QString("Добавление бланка"));
    QCOMPARE(shown.value("comboBoxForm").toString(), QString("Диплом"));

    const QList<int> ids = blankIds();
    QCOMPARE(ids.size(), 1);
    // The defaults as stored: an empty name rather than NULL, the first form, format 42,
    // orientation 0, and CONTENT NULL.
    QCOMPARE(storedRow(ids.first()), QStringList({"''", "1", "42", "0", "1", "'Times New Roman'", "11", "''",
                                                  "297", "210", "0", "0", "NULL"}));
    // A blank with an empty name is listed as "Бланк" followed by its id.
    QCOMPARE(listTexts(dialog), QStringList({QString("Бланк %1").arg(ids.first())}));
    // The new blank is selected and shown.
    QCOMPARE(paneText(dialog, "formEdit"), QString("Диплом"));
    QCOMPARE(paneText(dialog, "formatEdit"), QString("По размеру бланка"));
    QVERIFY(child<QRadioButton>(&dialog, "landscapeButton")->isChecked());
}

void TestBlankDlg::addWithoutFormsIsRefused_data()
{
    QTest::addColumn<QString>("breakForms");
    QTest::addColumn<QString>("message");
    // Renaming the table makes listing forms fail, while deleting the rows leaves an empty list;
    // each case gives its own message, and no row is added.
    QTest::newRow("forms not listed") << "ALTER TABLE forms RENAME TO forms_lost"
                                      << "Не удалось получить список форм документов: бланк не может быть добавлен";
    QTest::newRow("no forms") << "DELETE FROM forms"
                              << "Нет ни одной формы документа: бланк не может быть добавлен";
}

void TestBlankDlg::addWithoutFormsIsRefused()
{
    QFETCH(QString, breakForms);
    QFETCH(QString, message);
    QVERIFY(exec(breakForms));
    BlankDlg dialog;
    dialog.show();
    ModalDriver driver;
    // The only window expected is the error box, which this answers.
    driver.pressButton("OK");
    child<QToolButton>(&dialog, "blankAddBtn")->click();
    QVERIFY(driver.waitDone());
    // Lets events queued by the closed box run before the checks.
    QTest::qWait(100);
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join('\n')));
    QCOMPARE(driver.seen().size(), 1);
    QCOMPARE(driver.last().title, QString("Ошибка"));
    QCOMPARE(driver.last().text, message);
    QCOMPARE(blankIds(), QList<int>());
}

void TestBlankDlg::failedSaveReopensWithWhatWasTyped_data()
{
    QTest::addColumn<bool>("adding");
    QTest::newRow("add") << true;
    QTest::newRow("edit") << false;
}

void TestBlankDlg::failedSaveReopensWithWhatWasTyped()
{
    QFETCH(bool, adding);
    const int existing = adding ? -1 : insertSimpleBlank("Старое имя");
    // The trigger aborts the INSERT when adding or the UPDATE when editing, so the first save
    // fails.
    QVERIFY(exec(QString("CREATE TRIGGER refuse BEFORE %1 ON blanks BEGIN SELECT RAISE(ABORT, 'disk full'); END")
                     .arg(adding ? "INSERT" : "UPDATE")));
    BlankDlg dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, 30000));

    ModalDriver driver;
    // The first properties dialog: a name holding both quote kinds, and width 148, then OK.
    driver.act([](QWidget *properties) {
        auto *name = child<QLineEdit>(properties, "blankNameEdit");
        name->clear();
        typeText(name, "Аттестат 'О\"Нил'");
        child<QSpinBox>(properties, "widthSpin")->setValue(148);
        clickOk(properties);
    });
    // Answers the error box of the failed save.
    driver.pressButton("OK"); // the save error
    QVariantMap reopened;
    // The dialog reopens with what was typed; the trigger is dropped before OK, so this save
    // succeeds.
    driver.act([&](QWidget *properties) {
        reopened = shownValues(properties);
        QVERIFY(exec("DROP TRIGGER refuse"));
        clickOk(properties);
    });
    if (adding)
        child<QToolButton>(&dialog, "blankAddBtn")->click();
    else
        doubleClickBlank(dialog, existing);
    QVERIFY(driver.waitDone());
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join('\n')));
    // Three windows in order: properties, error, reopened properties.
    QCOMPARE(driver.seen().size(), 3);
    QCOMPARE(driver.seen().at(1).title, QString("Ошибка"));
    QCOMPARE(driver.seen().at(1).text, QString("Ошибка cохранения бланка: SQL Error"));
    QCOMPARE(driver.seen().at(2).className, QString("BlankFormatDialog"));
    QCOMPARE(reopened.value("blankNameEdit").toString(), QString("Аттестат 'О\"Нил'"));
    QCOMPARE(reopened.value("widthSpin").toInt(), 148);

    const QList<int> ids = blankIds();
    QCOMPARE(ids.size(), 1);
    const QStringList row = storedRow(ids.first());
    // quote() doubles the single quotes; the double quote is stored as it is.
    QCOMPARE(row.at(0), QString("'Аттестат ''О\"Нил'''"));
    QCOMPARE(row.at(8), QString("148"));
    QCOMPARE(listTexts(dialog), QStringList({"Аттестат 'О\"Нил'"}));
}

void TestBlankDlg::editRoundTripsEveryField()
{
    const QString name = "Диплом \"СПО\" с отличием 'красный'";
    // Out-of-range values go in directly: font size 60, width 800, height -3, offsets -1500 and
    // 1200, plus a backslash path.
    const int id = insertBlank({name, 2, 1, 1, 1, "Гарнитура Школьная", 60, "blanks\\диплом.png", 800, -3,
                                -1500, 1200, "{\"fields\":[]}"});
    BlankDlg dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, 30000));
    ModalDriver driver;
    QVariantMap shown;
    driver.act([&](QWidget *properties) {
        shown = shownValues(properties);
        clickOk(properties);
    });
    doubleClickBlank(dialog, id);
    QVERIFY(driver.waitDone());
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join('\n')));

    // Trace: the values are clamped to 56, 500, 0, -999 and 999; form 2 shows as its name; format
    // 1 shows as A4; orientation 1 leaves landscape unchecked.
    const QVariantMap expected = {{"title", "Редактирование бланка: " + name},
                                  {"blankNameEdit", name},
                                  {"comboBoxForm", "Приложение"},
                                  {"formatCombo", "A4"},
                                  {"landscapeButton", false},
                                  {"pagesCombo", "1"},
                                  {"fontComboBox", "Гарнитура Школьная"},
                                  {"spinBoxFontSize", 56},
                                  {"lineEditBG", "blanks\\диплом.png"},
                                  {"widthSpin", 500},
                                  {"heigthSpin", 0},
                                  {"spinBoxOffsetX", -999},
                                  {"spinBoxOffsetY", 999}};
    QCOMPARE(shown, expected);
    // Accepting without changes still writes the clamped values back, while the backslash path and
    // CONTENT stay as stored.
    QCOMPARE(storedRow(id), QStringList({"'Диплом \"СПО\" с отличием ''красный'''", "2", "1", "1", "1",
                                         "'Гарнитура Школьная'", "56", "'blanks\\диплом.png'", "500", "0", "-999",
                                         "999", "'{\"fields\":[]}'"}));
}

void TestBlankDlg::editChangesEveryField()
{
    const int id = insertBlank({"Справка", 1, 42, 0, 1, "Liberation Serif", 11, "", 297, 210, 0, 0, QVariant()});
    QVERIFY(writePicture(folder->filePath("blanks/справка.png")));
    BlankDlg dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, 30000));
    ModalDriver driver;
    driver.act([&](QWidget *properties) {
        auto *name = child<QLineEdit>(properties, "blankNameEdit");
        name->selectAll();
        typeText(name, "Справка об обучении");
        // Down moves from form 1 to form 2; End picks the last format, stored as 2.
        QTest::keyClick(child<QComboBox>(properties, "comboBoxForm"), Qt::Key_Down);
        QTest::keyClick(child<QComboBox>(properties, "formatCombo"), Qt::Key_End);
        child<QRadioButton>(properties, "portraitButton")->click();
        auto *font = child<QFontComboBox>(properties, "fontComboBox");
        font->lineEdit()->selectAll();
        typeText(font->lineEdit(), "PT Astra Serif");
        child<QSpinBox>(properties, "spinBoxFontSize")->setValue(14);
        // Queued just before the click that consumes it.
        fileDialog()->setNextFileName(folder->filePath("blanks/справка.png"));
        child<QPushButton>(properties, "buttonSelectBGImg")->click();
        child<QSpinBox>(properties, "widthSpin")->setValue(148);
        child<QSpinBox>(properties, "heigthSpin")->setValue(210);
        child<QSpinBox>(properties, "spinBoxOffsetX")->setValue(-3);
        child<QSpinBox>(properties, "spinBoxOffsetY")->setValue(4);
        clickOk(properties);
    });
    doubleClickBlank(dialog, id);
    QVERIFY(driver.waitDone());
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join('\n')));
    // The stored row takes every change, and CONTENT stays NULL.
    QCOMPARE(storedRow(id), QStringList({"'Справка об обучении'", "2", "2", "1", "1", "'PT Astra Serif'", "14",
                                         "'blanks/справка.png'", "148", "210", "-3", "4", "NULL"}));
    // The list shows the new name and the pane the new values.
    QCOMPARE(listTexts(dialog), QStringList({"Справка об обучении"}));
    // The pane shows the font as family and size in sp, and the sizes in мм.
    QCOMPARE(paneTexts(dialog), QStringList({"Приложение", "A5", "1", "PT Astra Serif (14 sp)", "blanks/справка.png",
                                             "148 мм", "210 мм"}));
    QVERIFY(child<QRadioButton>(&dialog, "portraitButton")->isChecked());
    // The chosen picture exists, so the preview shows it.
    QVERIFY(!previewPixmap(dialog).isNull());
}

void TestBlankDlg::editKeepsFormThatCannotBeListed_data()
{
    QTest::addColumn<QString>("breakForms");
    QTest::addColumn<QString>("message"); // of the box before the dialog; empty for none
    // When listing forms fails, an error box comes before the properties dialog. A deleted form
    // brings no box and simply goes unlisted.
    QTest::newRow("forms not listed") << "ALTER TABLE forms RENAME TO forms_lost"
                                      << "Не удалось получить список форм документов: форма бланка не изменится";
    QTest::newRow("form deleted") << "DELETE FROM forms WHERE ID = 2" << "";
}

void TestBlankDlg::editKeepsFormThatCannotBeListed()
{
    QFETCH(QString, breakForms);
    QFETCH(QString, message);
    // Form 2, format 7, orientation 5 and pages 6, none of which the dialog can show.
    const int id = insertBlank({"Приложение", 2, 7, 5, 6, "Liberation Serif", 11, "", 297, 210, 0, 0, QVariant()});
    QVERIFY(exec(breakForms));
    BlankDlg dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, 30000));
    ModalDriver driver;
    if (!message.isEmpty())
        driver.pressButton("OK");
    QVariantMap shown;
    driver.act([&](QWidget *properties) {
        shown = shownValues(properties);
        auto *name = child<QLineEdit>(properties, "blankNameEdit");
        name->selectAll();
        typeText(name, "Приложение к диплому");
        clickOk(properties);
    });
    doubleClickBlank(dialog, id);
    QVERIFY(driver.waitDone());
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join('\n')));
    if (!message.isEmpty()) {
        QCOMPARE(driver.seen().first().title, QString("Ошибка"));
        QCOMPARE(driver.seen().first().text, message);
    }
    QCOMPARE(driver.seen().last().className, QString("BlankFormatDialog"));
    // The unlistable form and format show as empty.
    QCOMPARE(shown.value("comboBoxForm").toString(), QString());
    QCOMPARE(shown.value("formatCombo").toString(), QString());
    // Renaming changes nothing else: form, format, orientation and pages as stored.
    QCOMPARE(storedRow(id).mid(0, 5), QStringList({"'Приложение к диплому'", "2", "7", "5", "6"}));
}

void TestBlankDlg::editOfVanishedBlankIsReported()
{
    const int id = insertSimpleBlank("Удаляемый");
    const int other = insertSimpleBlank("Другой");
    BlankDlg dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, 30000));
    ModalDriver driver;
    driver.act([&](QWidget *properties) {
        // Deleted elsewhere while the properties are open.
        QVERIFY(exec("DELETE FROM blanks WHERE ID = ?", {id}));
        clickOk(properties);
    });
    // Answers the save error that follows.
    driver.pressButton("OK");
    doubleClickBlank(dialog, id);
    QVERIFY(driver.waitDone());
    QTest::qWait(100);
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join('\n')));
    // Only the properties dialog and the error box appear.
    QCOMPARE(driver.seen().size(), 2);
    QCOMPARE(driver.last().title, QString("Ошибка"));
    QCOMPARE(driver.last().text, QString("Ошибка cохранения бланка: не найден бланк"));
    QCOMPARE(blankIds(), QList<int>({other}));
    QCOMPARE(listTexts(dialog), QStringList({"Другой"}));
    // The list reloads without the deleted blank, and the pane is cleared.
    QCOMPARE(paneTexts(dialog), emptyPane());
}

void TestBlankDlg::editOfMissingRowShowsNoDialog()
{
    const int id = insertSimpleBlank("Удалён в другой программе");
    const int other = insertSimpleBlank("Другой");
    BlankDlg dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, 30000));
    selectBlank(dialog, id);
    // Deleted after the list was loaded, so the row is still listed when it is double-clicked.
    QVERIFY(exec("DELETE FROM blanks WHERE ID = ?", {id}));
    ModalDriver driver;
    driver.pressButton("OK");
    doubleClickBlank(dialog, id);
    QVERIFY(driver.waitDone());
    QTest::qWait(100);
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join('\n')));
    // Only the error box appears; no properties dialog opens.
    QCOMPARE(driver.seen().size(), 1);
    QCOMPARE(driver.last().title, QString("Ошибка"));
    QCOMPARE(driver.last().text, QString("Ошибка редактирования бланка: не найден бланк"));
    QCOMPARE(listTexts(dialog), QStringList({"Другой"}));
    QCOMPARE(paneTexts(dialog), emptyPane());
    QCOMPARE(blankIds(), QList<int>({other}));
}

void TestBlankDlg::deleteAsks_data()
{
    // Adds rows holding the answer given to the warning box and whether it deletes.
    addWarningAnswerRows("deleted");
}

void TestBlankDlg::deleteAsks()
{
    QFETCH(QString, answer);
    QFETCH(bool, deleted);
    const int first = insertSimpleBlank("Первый");
    const int second = insertSimpleBlank("Второй", 2);
    BlankDlg dialog;
    dialog.show();
    selectBlank(dialog, second);
    QCOMPARE(paneText(dialog, "formEdit"), QString("Приложение"));

    ModalDriver driver;
    driver.answer(answer);
    child<QToolButton>(&dialog, "blankDeleteBtn")->click();
    QVERIFY(driver.waitDone());
    QTest::qWait(100);
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join('\n')));
    QCOMPARE(driver.seen().size(), 1);
    QCOMPARE(driver.last().title, QString("Velorix СПО"));
    QCOMPARE(driver.last().text, QString("Удалить бланк?"));
    QCOMPARE(driver.last().icon, int(QMessageBox::Warning));
    // No is the default button, so pressing Return keeps the blank.
    QCOMPARE(driver.last().defaultButton, QString("Нет"));
    QCOMPARE(blankIds(), deleted ? QList<int>({first}) : QList<int>({first, second}));
    QCOMPARE(listTexts(dialog), deleted ? QStringList({"Первый"}) : QStringList({"Первый", "Второй"}));
    // No stale values of the deleted blank.
    QCOMPARE(paneText(dialog, "formEdit"), deleted ? QString() : QString("Приложение"));
    QCOMPARE(paneText(dialog, "fontEdit"), deleted ? QString() : QString("Liberation Serif (12 sp)"));
    // A cleared pane shows no orientation either.
    QCOMPARE(child<QRadioButton>(&dialog, "portraitButton")->isChecked(), !deleted);
    // insertSimpleBlank stores orientation 1, which shows portrait; a cleared pane unchecks both
    // buttons.
    QVERIFY(!child<QRadioButton>(&dialog, "landscapeButton")->isChecked());
}

void TestBlankDlg::deleteOfVanishedBlankIsReported()
{
    const int id = insertSimpleBlank("Последний");
    BlankDlg dialog;
    dialog.show();
    selectBlank(dialog, id);
    // Removed behind the list, which still shows the row.
    QVERIFY(exec("DELETE FROM blanks"));
    ModalDriver driver;
    // The confirmation is answered yes, then the error box OK.
    driver.pressButton("Да");
    driver.pressButton("OK");
    child<QToolButton>(&dialog, "blankDeleteBtn")->click();
    QVERIFY(driver.waitDone());
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join('\n')));
    QCOMPARE(driver.seen().size(), 2);
    QCOMPARE(driver.last().title, QString("Ошибка"));
    QCOMPARE(driver.last().text, QString("Ошибка удаления бланка: не найден бланк"));
    QCOMPARE(listTexts(dialog), QStringList());
    QCOMPARE(paneTexts(dialog), emptyPane());
}

void TestBlankDlg::listNames()
{
    const int unnamed = insertSimpleBlank("");
    // A null string binds as NULL, unlike the empty name above; both are listed as "Бланк"
    // followed by the id.
    const int nullName = insertBlank({QVariant(QVariant::String), 1, 1, 1, 1, "", 11, "", 1, 1, 0, 0, QVariant()});
    insertSimpleBlank("Бланк \"О'Нил\"");
    BlankDlg dialog;
    QCOMPARE(dialog.loadBlanks(), true);
    QCOMPARE(listTexts(dialog), QStringList({QString("Бланк %1").arg(unnamed), QString("Бланк %1").arg(nullName),
                                             "Бланк \"О'Нил\""}));
    auto *list = child<QTableWidget>(&dialog, "blanksWidget");
    // Rows follow the ids, so the first inserted blank comes first.
    QCOMPARE(list->item(0, 0)->data(Qt::UserRole).toInt(), unnamed);
    QCOMPARE(list->horizontalHeaderItem(0)->text(), QString("Бланки"));
    QCOMPARE(dialog.windowTitle(), QString("Velorix СПО - Список бланков"));
    // The reject button exists but is hidden.
    QVERIFY(!child<QPushButton>(&dialog, "buttonReject")->isVisibleTo(&dialog));
}

void TestBlankDlg::infoPane_data()
{
    QTest::addColumn<QVariantList>("row");
    QTest::addColumn<QStringList>("pane");
    QTest::addColumn<bool>("portrait");
    QTest::addColumn<bool>("preview");
    // %1 is replaced by the path of a picture outside the program folder.
    QTest::newRow("relative picture")
        << QVariantList{"Диплом", 1, 1, 1, 2, "Liberation Serif", 12, "blanks/скан.png", 210, 297, 0, 0, QVariant()}
        << QStringList{"Диплом", "A4", "2", "Liberation Serif (12 sp)", "blanks/скан.png", "210 мм", "297 мм"}
        << true << true;
    QTest::newRow("windows separators")
        << QVariantList{"Диплом", 2, 0, 0, 1, "Roboto", 9, "blanks\\скан.png", 420, 297, 0, 0, QVariant()}
        << QStringList{"Приложение", "A3", "1", "Roboto (9 sp)", "blanks\\скан.png", "420 мм", "297 мм"} << false
        << true;
    QTest::newRow("absolute picture")
        << QVariantList{"Диплом", 1, 42, 1, 1, "Roboto", 9, "%1", 100, 50, 0, 0, QVariant()}
        << QStringList{"Диплом", "По размеру бланка", "1", "Roboto (9 sp)", "%1", "100 мм", "50 мм"} << true << true;
    QTest::newRow("unknown form and format, orientation 2")
        << QVariantList{"Диплом", 99, 5, 2, 1, "Roboto", 9, "blanks/нет.png", 100, 50, 0, 0, QVariant()}
        << QStringList{"Неизвестная", "Неизвестный", "1", "Roboto (9 sp)", "blanks/нет.png", "100 мм", "50 мм"} << true
        << false;
}

void TestBlankDlg::infoPane()
{
    QFETCH(QVariantList, row);
    QFETCH(QStringList, pane);
    QFETCH(bool, portrait);
    QFETCH(bool, preview);
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const QString outside = elsewhere.filePath("скан вне папки.png");
    QVERIFY(writePicture(outside));
    QVERIFY(writePicture(folder->filePath("blanks/скан.png")));
    // The placeholder is replaced in both the row and the expected pane, since the temporary path
    // is known only at run time.
    row[7] = row.at(7).toString().replace("%1", outside);
    pane.replaceInStrings("%1", outside);

    // A blank without a background, selected at the end to show that the preview clears.
    const int plain = insertSimpleBlank("Без фона", 1);
    const int id = insertBlank(row);
    BlankDlg dialog;
    dialog.resize(989, 785);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, 30000));
    selectBlank(dialog, id);
    QCOMPARE(paneTexts(dialog), pane);
    QCOMPARE(child<QRadioButton>(&dialog, "portraitButton")->isChecked(), portrait);
    QCOMPARE(child<QRadioButton>(&dialog, "landscapeButton")->isChecked(), !portrait);
    const QPixmap shown = previewPixmap(dialog);
    QCOMPARE(!shown.isNull(), preview);
    if (preview) {
        // Scaled into the view, keeping the picture's 3:2.
        const QSize view = child<QGraphicsView>(&dialog, "backgroundView")->viewport()->size();
        // Scaled to fit: one side fills the view.
        QVERIFY(shown.width() == view.width() || shown.height() == view.height());
        // 3:2 means width × 2 equals height × 3, within 3 to allow for rounding.
        QVERIFY(qAbs(shown.width() * 2 - shown.height() * 3) <= 3);
    }

    // Another blank without a picture clears the preview.
    selectBlank(dialog, plain);
    QCOMPARE(paneText(dialog, "backgroundEdit"), QString());
    QVERIFY(previewPixmap(dialog).isNull());
}

void TestBlankDlg::largePreviewKeptPerBlank()
{
    const QString file = folder->filePath("blanks/большой.png");
    // Far larger than the view.
    QVERIFY(writePicture(file, QSize(4000, 3000)));
    const int plain = insertSimpleBlank("Без фона");
    const int large = insertSimpleBlank("Скан", 1, "blanks/большой.png");
    BlankDlg dialog;
    dialog.resize(989, 785);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    selectBlank(dialog, large);
    // Decoded at the size of the view, not at the picture's own.
    const QSize view = child<QGraphicsView>(&dialog, "backgroundView")->viewport()->size();
    const QSize shown = previewPixmap(dialog).size();
    // The preview is no larger than the view in either direction.
    QVERIFY2(shown.width() <= view.width() && shown.height() <= view.height(),
             qPrintable(QStringLiteral("%1 x %2").arg(shown.width()).arg(shown.height())));
    QVERIFY(shown.width() == view.width() || shown.height() == view.height());

    // Selected again, the blank shows the picture it decoded: the file is not
    // read again while it stays unchanged...
    const QDateTime modified = QFileInfo(file).lastModified();
    {
        // Overwrites the picture with bytes that are not a picture, then restores the old
        // modification time.
        QFile garbled(file);
        QVERIFY(garbled.open(QIODevice::WriteOnly));
        garbled.write("no picture");
        QVERIFY(garbled.flush());
        QVERIFY(garbled.setFileTime(modified, QFileDevice::FileModificationTime));
    }
    selectBlank(dialog, plain);
    QVERIFY(previewPixmap(dialog).isNull());
    selectBlank(dialog, large);
    // Same size as before: the cached pixmap was reused, and the garbled file was not read.
    QCOMPARE(previewPixmap(dialog).size(), shown);

    // ...and read again once it changes.
    {
        QFile garbled(file);
        // Opening with ReadWrite keeps the garbled content; only the time moves on.
        QVERIFY(garbled.open(QIODevice::ReadWrite));
        QVERIFY(garbled.setFileTime(modified.addSecs(10), QFileDevice::FileModificationTime));
    }
    selectBlank(dialog, plain);
    selectBlank(dialog, large);
    // The changed time forces a fresh read, which fails on the garbled bytes.
    QVERIFY(previewPixmap(dialog).isNull());
}

void TestBlankDlg::unreadableBackgroundIsExplained()
{
    const QString cut = folder->filePath("blanks/cut.png");
    QVERIFY(BadPictures::writeTruncatedPng(cut));
    // A PNG header claiming 20000 by 20000 and interlacing.
    QVERIFY(BadPictures::writePngHeader(folder->filePath("blanks/huge.png"), QSize(20000, 20000), true));
    QVERIFY(writePicture(folder->filePath("blanks/fine.png")));
    const int truncated = insertSimpleBlank("Обрезанный", 1, "blanks/cut.png");
    const int interlaced = insertSimpleBlank("Огромный", 1, "blanks/huge.png");
    const int fine = insertSimpleBlank("Хороший", 1, "blanks/fine.png");
    const int plain = insertSimpleBlank("Без фона");
    BlankDlg dialog;
    dialog.resize(989, 785);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    selectBlank(dialog, truncated);
    QVERIFY(previewPixmap(dialog).isNull());
    QVERIFY2(previewNotice(dialog).contains(cut) && previewNotice(dialog).contains("обрезан"),
             qPrintable(previewNotice(dialog)));
    // The background field's tooltip repeats the notice.
    QCOMPARE(child<QLineEdit>(&dialog, "backgroundEdit")->toolTip(), previewNotice(dialog));
    selectBlank(dialog, interlaced);
    QVERIFY2(previewNotice(dialog).contains("20000 × 20000"), qPrintable(previewNotice(dialog)));
    selectBlank(dialog, fine);
    QVERIFY(!previewPixmap(dialog).isNull());
    QCOMPARE(previewNotice(dialog), QString());
    selectBlank(dialog, plain);
    QCOMPARE(previewNotice(dialog), QString());
    selectBlank(dialog, truncated);
    // Coming back to the cut picture shows its notice again.
    QVERIFY(previewNotice(dialog).contains("обрезан"));
}

void TestBlankDlg::layoutEditorWithoutCurrentRow()
{
    insertSimpleBlank("Диплом");
    BlankDlg dialog;
    dialog.show();
    ModalDriver driver;
    // No row is current, so the click opens nothing.
    child<QToolButton>(&dialog, "blankEditBtn")->click();
    QTest::qWait(100);
    QVERIFY(driver.seen().isEmpty());
    QVERIFY(dialog.isVisible());
}

void TestBlankDlg::layoutEditorOpensFromList()
{
    const int first = insertSimpleBlank("Диплом");
    const int second = insertSimpleBlank("Приложение", 2);
    BlankDlg dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, 30000));
    selectBlank(dialog, second);

    ModalDriver driver;
    bool clickReturned = false;
    bool waiting = false;
    Qt::WindowModality modality = Qt::NonModal;
    driver.act([&](QWidget *editor) {
        // True when the editor shows before click() returns, that is, when it runs modally inside
        // the click.
        waiting = !clickReturned;
        modality = editor->windowModality();
        // Adds one text field to the layout.
        triggerToolBarAction(editor, "toolBarTop", "ДОБАВИТЬ\nТЕКСТ");
        // The list stays behind the editor.
        QVERIFY(!dialog.isActiveWindow());
        // Accepting writes the layout.
        child<QPushButton>(editor, "buttonAccept")->click();
    });
    child<QToolButton>(&dialog, "blankEditBtn")->click();
    clickReturned = true;
    QVERIFY(driver.waitDone());
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join('\n')));
    QCOMPARE(driver.seen().size(), 1);
    QCOMPARE(driver.last().className, QString("BlankWindow"));
    QVERIFY(waiting);
    QCOMPARE(modality, Qt::ApplicationModal);

    // The editor wrote the layout of the selected blank only.
    QSqlQuery content("SELECT ID, CONTENT FROM blanks ORDER BY ID");
    QVERIFY(content.next());
    QCOMPARE(content.value(0).toInt(), first);
    // The other blank's CONTENT stays NULL.
    QVERIFY(content.value(1).isNull());
    QVERIFY(content.next());
    QCOMPARE(content.value(0).toInt(), second);
    const QJsonArray fields = QJsonDocument::fromJson(content.value(1).toByteArray()).object().value("fields").toArray();
    QCOMPARE(fields.size(), 1);
    // The one field written is the text field, of type 0.
    QCOMPARE(fields.at(0).toObject().value("type").toInt(), 0);

    // Back in the list, which shows the edited blank and stays usable.
    QVERIFY(dialog.isVisible());
    QCOMPARE(listTexts(dialog), QStringList({"Диплом", "Приложение"}));
    // The edited blank remains the current row after the editor closes.
    QCOMPARE(child<QTableWidget>(&dialog, "blanksWidget")->currentRow(), 1);
    QCOMPARE(paneText(dialog, "formEdit"), QString("Приложение"));
    selectBlank(dialog, first);
    QCOMPARE(paneText(dialog, "formEdit"), QString("Диплом"));
}

QTEST_MAIN(TestBlankDlg)
#include "tst_blankdlg.moc"
