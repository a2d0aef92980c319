/*
 * Tests how the organisation details are loaded and saved, and the ChangeOrgDataDlg dialog that
 * edits them. The details live in the global orgData and in a JSON file at orgDataPath. init
 * deletes that file's folder and resets the global before every case, so no case sees another's
 * file. Steps to take inside a modal window are handed to ModalDriver with act, and answers to a
 * later message box with pressButton, before the blocking exec or trigger. The case then checks
 * the windows the driver saw, the global, and the file as readFile parses it.
 */
#include "gui/app/changeorgdatadlg.h"
#include "core/base/globals.h"
#include "gui/app/mainwindow.h"
#include "core/base/orgdata.h"
#include "child.h"
#include "closedocdialog.h"
#include "modaldriver.h"
#include "screenshots.h"
#include "testfiles.h"
#include "testprogramfolder.h"
#include "typetext.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

// Registers OrgData as a QVariant type, which Qt needs before the type can travel through the
// meta-type system.
Q_DECLARE_METATYPE(OrgData)

namespace {

// A full set of five non-empty values. Tests set it before an action, so a value the action left
// alone can be told from one it replaced or cleared.
OrgData sample()
{
    return {"Государственное колледж", "о колледже", "Тверская область", "г. Тверь",
            "Иванов Иван Иванович"};
}

// Gives the five members in one fixed order. The expected lists in load_data follow this order,
// and so does the field index in pastedLinesBecomeOneLine: 2 is region, 3 locality, 4 director.
QStringList fields(const OrgData &d)
{
    return {d.nameFormat1, d.nameFormat2, d.region, d.locality, d.director};
}

// Reads the file straight from disk rather than through loadOrgData, so checks see what was
// written and not what the global holds. A file that cannot be opened gives an empty object, and
// so does an array or invalid JSON, because QJsonDocument::object() returns an empty object for
// those.
QJsonObject readFile()
{
    QFile file(orgDataPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

// Each private slot is one Qt Test case. Qt runs them in declaration order and calls init before
// each one.
class TestOrgData : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void load_data();
    void load();
    void saveRoundTrip();
    void saveFailureIsReported_data();
    void saveFailureIsReported();
    void dialogStoresTypedValues();
    void pastedLinesBecomeOneLine_data();
    void pastedLinesBecomeOneLine();
    void dialogShowsFileValues();
    void dialogCloseKeepsFile();
    void dialogCloseAsks_data();
    void dialogCloseAsks();
    void dialogForm();
    void tabLeavesNameFields();
    void menuOpensDialog();
};

// Every case starts on a clean machine: no "VelorixCollege" folder at all.
void TestOrgData::init()
{
    // The path must lie under XDG_DATA_HOME before anything is deleted, so the removal below
    // reaches only the test's own data folder.
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    QVERIFY2(!xdg.isEmpty() && orgDataPath == xdg + "/VelorixCollege/orgData.json",
             qPrintable(orgDataPath));
    const QString folder = QFileInfo(orgDataPath).absolutePath();
    // saveFailureIsReported can leave a plain file where the folder should be. removeRecursively
    // does not remove files, so the file is removed first.
    QFile::remove(folder);
    QDir(folder).removeRecursively();
    QVERIFY(!QFileInfo::exists(folder));
    // Clears the values the previous case put in memory.
    orgData = OrgData();
}

void TestOrgData::load_data()
{
    QTest::addColumn<QByteArray>("file"); // empty: no file
    QTest::addColumn<bool>("asFolder");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QStringList>("expected");

    // Rows in which the load fails expect these sample values to be left untouched.
    const QStringList before = fields(sample());
    QTest::newRow("missing file keeps values") << QByteArray() << false << false << before;
    // A directory at the file's own path cannot be opened as a file, so loadOrgData returns false.
    QTest::newRow("unreadable keeps values") << QByteArray() << true << false << before;
    QTest::newRow("all five")
        << QByteArray(R"({"nameFormat1":"А","nameFormat2":"Б","region":"В","locality":"Г","director":"Д"})")
        << false << true << QStringList{"А", "Б", "В", "Г", "Д"};
    // Values are kept exactly as stored, spaces included. Keys that are absent become empty
    // strings.
    QTest::newRow("only region") << QByteArray(R"({"region": " Тверская "})") << false << true
                                 << QStringList{"", "", " Тверская ", "", ""};
    // Values of the wrong JSON type read as empty rather than converted: 5, null and an array all
    // give "".
    QTest::newRow("non-string values") << QByteArray(R"({"nameFormat1":5,"director":null,"region":["x"]})")
                                       << false << true << QStringList{"", "", "", "", ""};
    // Unlike a missing or unopenable file, a file that opens but holds an array or non-JSON counts
    // as loaded (true). It still clears all five fields.
    QTest::newRow("array") << QByteArray(R"(["region"])") << false << true << QStringList{"", "", "", "", ""};
    QTest::newRow("garbage") << QByteArray("not json") << false << true << QStringList{"", "", "", "", ""};
}

void TestOrgData::load()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, asFolder);
    QFETCH(bool, loaded);
    QFETCH(QStringList, expected);
    // The sample values are set first, so the failing rows can show that loading left them alone.
    orgData = sample();
    if (asFolder)
        QVERIFY(QDir().mkpath(orgDataPath));
    else if (!file.isEmpty())
        QVERIFY(writeFile(orgDataPath, file));
    // The return value tells a file that was read apart from one that could not be opened.
    QCOMPARE(loadOrgData(), loaded);
    QCOMPARE(fields(orgData), expected);
}

void TestOrgData::saveRoundTrip()
{
    orgData = sample();
    // Leading and trailing spaces show that saving does not trim the values.
    orgData.region = "  с пробелами  ";
    QString error;
    QVERIFY2(saveOrgData(&error), qPrintable(error));
    QVERIFY(error.isEmpty());

    QFile file(orgDataPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The bytes must equal Qt's own indented re-serialisation of the parsed object, so nothing
    // else is written around the JSON.
    QCOMPARE(bytes, QJsonDocument(QJsonDocument::fromJson(bytes).object()).toJson());
    // Checks the four-space indentation and that Cyrillic text is written as itself rather than
    // escaped.
    QVERIFY(bytes.contains("\n    \"director\": \"Иванов Иван Иванович\""));
    // QJsonObject sorts its keys, so this checks for exactly these five keys and no extra ones.
    QCOMPARE(readFile().keys(), (QStringList{"director", "locality", "nameFormat1", "nameFormat2", "region"}));
    // No temporary file is left beside it.
    QCOMPARE(QDir(QFileInfo(orgDataPath).absolutePath()).entryList(QDir::Files | QDir::Hidden),
             QStringList{"orgData.json"});

    // Saving, clearing and loading again must bring back every field that was written.
    const QStringList saved = fields(orgData);
    orgData = OrgData();
    QVERIFY(loadOrgData());
    QCOMPARE(fields(orgData), saved);
}

// Two ways to make the write fail: the folder's path is taken by a file, or the file's path is
// taken by a directory.
void TestOrgData::saveFailureIsReported_data()
{
    QTest::addColumn<bool>("folderIsFile");
    QTest::newRow("VelorixCollege is a file") << true;
    QTest::newRow("orgData.json is a folder") << false;
}

// The dialog reports a file that cannot be written; the values stay in memory.
void TestOrgData::saveFailureIsReported()
{
    QFETCH(bool, folderIsFile);
    const QString folder = QFileInfo(orgDataPath).absolutePath();
    // An empty file opened for writing takes the folder's name, so the folder cannot be created.
    if (folderIsFile) {
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    } else {
        QVERIFY(QDir().mkpath(orgDataPath));
    }

    // Inside the dialog the steps type a director and click save. "OK" then dismisses the error
    // box that follows.
    ModalDriver driver;
    driver.act([](QWidget *w) {
        child<QLineEdit>(w, "lineEditOrgDirector")->setText("Петров Пётр");
        child<QPushButton>(w, "saveButton")->click();
    });
    driver.pressButton("OK");
    ChangeOrgDataDlg dlg;
    // The dialog is still accepted even though the save failed.
    QCOMPARE(dlg.exec(), int(QDialog::Accepted));
    QVERIFY(driver.waitDone());
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join('\n')));
    // Exactly two windows are expected: the dialog, then the error box.
    QCOMPARE(driver.seen().size(), 2);
    QCOMPARE(driver.last().title, QString("Ошибка"));
    QVERIFY(driver.last().text.startsWith("Не удалось сохранить данные организации в файл "));
    QVERIFY(driver.last().text.contains(QDir::toNativeSeparators(orgDataPath)));
    QCOMPARE(orgData.director, QString("Петров Пётр"));
    // Neither blocker produced a real file at the path.
    QVERIFY(!QFileInfo(orgDataPath).isFile());
}

// On a clean machine the folder is created; names are simplified, the rest kept as typed.
void TestOrgData::dialogStoresTypedValues()
{
    ModalDriver driver;
    driver.act([](QWidget *w) {
        auto *name1 = child<QPlainTextEdit>(w, "textEditOrgName1");
        name1->setFocus();
        // Name one is typed as "  государственное   бюджетное", Return, "\tучреждение ", Return,
        // "колледж". The expected value below joins it into "государственное бюджетное учреждение
        // колледж": lines are merged and every run of whitespace becomes one space.
        typeText(name1, "  государственное   бюджетное");
        QTest::keyClick(name1, Qt::Key_Return);
        typeText(name1, "\tучреждение ");
        QTest::keyClick(name1, Qt::Key_Return);
        typeText(name1, "колледж");
        typeText(child<QPlainTextEdit>(w, "textEditOrgName2"), " о колледже ");
        typeText(child<QLineEdit>(w, "lineEditOrgRegion"), "  Тверская  область ");
        typeText(child<QLineEdit>(w, "lineEditOrgLocality"), " г. Тверь");
        typeText(child<QLineEdit>(w, "lineEditOrgDirector"), "Иванов  Иван Иванович ");
        QTest::mouseClick(child<QPushButton>(w, "saveButton"), Qt::LeftButton);
    });
    ChangeOrgDataDlg dlg;
    QCOMPARE(dlg.exec(), int(QDialog::Accepted));
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join('\n')));
    // The last window seen is the dialog itself, so no error box followed the save.
    QCOMPARE(driver.last().title, QString("Смена данных"));

    // Only the two name fields are simplified (" о колледже " becomes "о колледже"). Region,
    // locality and director keep their doubled, leading and trailing spaces.
    const QStringList expected{"государственное бюджетное учреждение колледж", "о колледже",
                               "  Тверская  область ", " г. Тверь", "Иванов  Иван Иванович "};
    QCOMPARE(fields(orgData), expected);
    const QJsonObject file = readFile();
    // The file holds exactly the five keys.
    QCOMPARE(file.size(), 5);
    QCOMPARE(file.value("nameFormat1").toString(), expected[0]);
    QCOMPARE(file.value("nameFormat2").toString(), expected[1]);
    QCOMPARE(file.value("region").toString(), expected[2]);
    QCOMPARE(file.value("locality").toString(), expected[3]);
    QCOMPARE(file.value("director").toString(), expected[4]);
}

// A line copied from a spreadsheet or a pasted paragraph is stored as one
// line, as the document fields store it.
void TestOrgData::pastedLinesBecomeOneLine_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("key"); // in the file
    QTest::addColumn<int>("field"); // of fields()
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("stored");
    // The rows expect each run of tabs and line breaks to become one space inside the text and
    // nothing at its ends. "Тверская\r\nобласть\n" becomes "Тверская область".
    QTest::newRow("region") << "lineEditOrgRegion" << "region" << 2 << "Тверская\r\nобласть\n" << "Тверская область";
    QTest::newRow("locality") << "lineEditOrgLocality" << "locality" << 3 << "\tг.\tТверь" << "г. Тверь";
    // Plain spaces are kept: the double space after "Иванов" survives, while "\n\n\t" collapses to
    // one space.
    QTest::newRow("director") << "lineEditOrgDirector" << "director" << 4 << "Иванов  Иван\n\n\tИванович"
                              << "Иванов  Иван Иванович";
}

void TestOrgData::pastedLinesBecomeOneLine()
{
    QFETCH(QString, edit);
    QFETCH(QString, key);
    QFETCH(int, field);
    QFETCH(QString, pasted);
    QFETCH(QString, stored);
    ModalDriver driver;
    // Captures by reference because the steps need the fetched edit name and pasted text.
    driver.act([&](QWidget *w) {
        auto *line = child<QLineEdit>(w, edit);
        // Clearing first makes the result hold only the pasted text.
        line->clear();
        // Pasting through the clipboard runs the edit's paste path, unlike setText.
        QApplication::clipboard()->setText(pasted);
        line->paste();
        QTest::mouseClick(child<QPushButton>(w, "saveButton"), Qt::LeftButton);
    });
    ChangeOrgDataDlg dlg;
    QCOMPARE(dlg.exec(), int(QDialog::Accepted));
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join('\n')));
    QCOMPARE(fields(orgData).at(field), stored);
    QCOMPARE(readFile().value(key).toString(), stored);
}

// Opening the dialog reads the file again, whatever is in memory.
void TestOrgData::dialogShowsFileValues()
{
    orgData = sample();
    // Memory holds the sample values, while the file holds other values and lacks two keys. The
    // dialog must show the file's values, with the missing ones empty rather than taken from
    // memory.
    QVERIFY(writeFile(orgDataPath,
                      R"({"nameFormat1": "Колледж\nпервый", "region": " Область ", "director": "Сидоров С."})"));
    ChangeOrgDataDlg dlg;
    // The line break stored in name one is shown as is in the editor.
    QCOMPARE(child<QPlainTextEdit>(&dlg, "textEditOrgName1")->toPlainText(), QString("Колледж\nпервый"));
    QCOMPARE(child<QPlainTextEdit>(&dlg, "textEditOrgName2")->toPlainText(), QString());
    QCOMPARE(child<QLineEdit>(&dlg, "lineEditOrgRegion")->text(), QString(" Область "));
    QCOMPARE(child<QLineEdit>(&dlg, "lineEditOrgLocality")->text(), QString());
    QCOMPARE(child<QLineEdit>(&dlg, "lineEditOrgDirector")->text(), QString("Сидоров С."));
    // Constructing the dialog also replaces the global with the file's values.
    QCOMPARE(orgData.director, QString("Сидоров С."));
}

void TestOrgData::dialogCloseKeepsFile()
{
    // The sample values are saved first, so it is visible whether the closing dialog overwrote
    // them.
    orgData = sample();
    QVERIFY(saveOrgData());
    ModalDriver driver;
    driver.act([](QWidget *w) {
        child<QLineEdit>(w, "lineEditOrgRegion")->setText("другой регион");
        child<QToolButton>(w, "closeButton")->click();
    });
    // "Да" answers the question asked because region was changed, which agrees to drop the change.
    driver.pressButton("Да");
    ChangeOrgDataDlg dlg;
    QCOMPARE(dlg.exec(), int(QDialog::Rejected));
    QVERIFY(driver.errors().isEmpty());
    // Neither the file nor the global takes the discarded region.
    QCOMPARE(readFile().value("region").toString(), sample().region);
    QCOMPARE(orgData.region, sample().region);

    // Reopened, it shows what was saved.
    ChangeOrgDataDlg again;
    QCOMPARE(child<QLineEdit>(&again, "lineEditOrgRegion")->text(), sample().region);
    QCOMPARE(child<QPlainTextEdit>(&again, "textEditOrgName1")->toPlainText(), sample().nameFormat1);
}

void TestOrgData::dialogCloseAsks_data()
{
    // how is the way of closing, passed to closeDocDialog.
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("field"); // typed into; empty: nothing typed
    QTest::addColumn<QString>("answer"); // empty: no question
    QTest::addColumn<bool>("closed");
    // With nothing typed, closing asks no question and the dialog closes. With a change, "Да"
    // closes it, while "Нет" and Enter keep it open.
    QTest::newRow("ЗАКРЫТЬ unchanged") << "ЗАКРЫТЬ" << "" << "" << true;
    QTest::newRow("Escape unchanged") << "Escape" << "" << "" << true;
    QTest::newRow("ЗАКРЫТЬ name, Да") << "ЗАКРЫТЬ" << "textEditOrgName1" << "Да" << true;
    QTest::newRow("ЗАКРЫТЬ region, Нет") << "ЗАКРЫТЬ" << "lineEditOrgRegion" << "Нет" << false;
    QTest::newRow("Escape director, Enter") << "Escape" << "lineEditOrgDirector" << "Enter" << false;
    QTest::newRow("title bar locality, Нет") << "title bar" << "lineEditOrgLocality" << "Нет" << false;
}

// What was typed is dropped only when the clerk agrees; kept, it can still be saved.
void TestOrgData::dialogCloseAsks()
{
    QFETCH(QString, how);
    QFETCH(QString, field);
    QFETCH(QString, answer);
    QFETCH(bool, closed);
    orgData = sample();
    QVERIFY(saveOrgData());
    ChangeOrgDataDlg dlg;
    // Types "ё" into the named field. Rows without a field change nothing.
    const auto edit = [&](QWidget *w) {
        if (field.isEmpty())
            return;
        auto *editor = w->findChild<QWidget *>(field);
        editor->setFocus();
        typeText(editor, "ё");
    };
    closeDocDialog(dlg, edit, how, answer, closed);
    // Stops here when closing already failed, so the file checks do not add failures of their own.
    if (QTest::currentTestFailed())
        return;
    const QJsonObject stored = readFile();
    // nameFormat2 is left out because no row types into it.
    const QStringList keys{"nameFormat1", "region", "locality", "director"};
    const QStringList editors{"textEditOrgName1", "lineEditOrgRegion", "lineEditOrgLocality", "lineEditOrgDirector"};
    const QStringList before{sample().nameFormat1, sample().region, sample().locality, sample().director};
    for (int i = 0; i < keys.size(); ++i) {
        // "ё" is expected in the file only for the field typed into, and only when the dialog
        // stayed open. In every other case the field is expected to keep its sample value.
        const bool typed = !closed && editors.at(i) == field;
        QCOMPARE(stored.value(keys.at(i)).toString(), typed ? before.at(i) + "ё" : before.at(i));
    }
}

void TestOrgData::dialogForm()
{
    // The base style sheet must be loaded before construction, because the dialog's own sheet is
    // expected to start with it followed by "\r\n".
    QVERIFY(loadBaseStyleSheet());
    ChangeOrgDataDlg dlg;
    QCOMPARE(dlg.windowTitle(), QString("Смена данных"));
    QVERIFY(!(dlg.windowFlags() & Qt::WindowContextHelpButtonHint));
    QVERIFY(dlg.styleSheet().startsWith(baseStyleSheet + "\r\n"));
    for (const char *name : {"lineEditOrgRegion", "lineEditOrgLocality", "lineEditOrgDirector"})
        QCOMPARE(child<QLineEdit>(&dlg, name)->maxLength(), 500);
    auto *save = child<QPushButton>(&dlg, "saveButton");
    auto *close = child<QToolButton>(&dlg, "closeButton");
    QCOMPARE(save->text(), QString("СОХРАНИТЬ"));
    QCOMPARE(close->text(), QString("ЗАКРЫТЬ"));
    // Both buttons carry a btnRole1 property with the values checked here.
    QCOMPARE(save->property("btnRole1").toString(), QString("accept"));
    QCOMPARE(close->property("btnRole1").toString(), QString("cancel"));
    QCOMPARE(child<QLineEdit>(&dlg, "lineEditOrgRegion")->toolTip(),
             child<QLineEdit>(&dlg, "lineEditOrgLocality")->toolTip());
    // Region and locality share one tooltip text, which contains ").\nЗаполняется".
    QVERIFY(child<QLineEdit>(&dlg, "lineEditOrgLocality")->toolTip().contains(").\nЗаполняется"));

    dlg.show();
    // Heights are checked only after the window is shown and laid out. The wait allows up to 30
    // seconds for that.
    QVERIFY(QTest::qWaitForWindowExposed(&dlg, 30000));
    QCOMPARE(child<QPlainTextEdit>(&dlg, "textEditOrgName1")->height(), 50);
    // Keeps an image of the shown dialog under the name "changeorgdatadlg".
    keepScreenshot(&dlg, "changeorgdatadlg");
}

// "Настройки" / "Смена данных организации" runs the dialog modally over the main window.
// A name is one line: Tab moves on instead of typing a tab.
void TestOrgData::tabLeavesNameFields()
{
    ChangeOrgDataDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    // Activates the window so focus and key clicks reach it. Focus changes can arrive later, hence
    // the QTRY_VERIFY waits.
    dlg.activateWindow();
    auto *first = dlg.findChild<QPlainTextEdit *>("textEditOrgName1");
    auto *second = dlg.findChild<QPlainTextEdit *>("textEditOrgName2");
    const QString firstText = first->toPlainText();
    const QString secondText = second->toPlainText();
    first->setFocus();
    QTRY_VERIFY(first->hasFocus());
    QTest::keyClick(first, Qt::Key_Tab);
    QTRY_VERIFY(second->hasFocus());
    QTest::keyClick(second, Qt::Key_Tab);
    QTRY_VERIFY(dlg.findChild<QLineEdit *>("lineEditOrgRegion")->hasFocus());
    // The texts are unchanged, so Tab inserted no tab character.
    QCOMPARE(first->toPlainText(), firstText);
    QCOMPARE(second->toPlainText(), secondText);
}

void TestOrgData::menuOpensDialog()
{
    // MainWindow is built only after the program folder is checked as valid.
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    MainWindow window;
    window.show();
    auto *action = window.findChild<QAction *>("menuAction_LocalChangeOrgData");
    QVERIFY(action);

    ModalDriver driver;
    QWidget *parent = nullptr;
    // Records the dialog's parent widget so the test can check that the main window owns it.
    driver.act([&parent](QWidget *w) {
        parent = w->parentWidget();
        child<QLineEdit>(w, "lineEditOrgDirector")->setText("Сидоров Сидор");
        child<QPushButton>(w, "saveButton")->click();
    });
    // The menu action, not a direct construction, opens the dialog.
    action->trigger();
    QVERIFY(driver.waitDone());
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join('\n')));
    // Only the dialog is seen, so the save raised no error box.
    QCOMPARE(driver.seen().size(), 1);
    QCOMPARE(driver.last().className, QString("ChangeOrgDataDlg"));
    QCOMPARE(parent, &window);
    QCOMPARE(readFile().value("director").toString(), QString("Сидоров Сидор"));
    // No ChangeOrgDataDlg is left as a child of the window once it has closed.
    QVERIFY(window.findChildren<ChangeOrgDataDlg *>().isEmpty());
}

QTEST_MAIN(TestOrgData)
#include "tst_orgdata.moc"
