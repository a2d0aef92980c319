/*
 * Drives NewDocDlg end to end over a fresh program folder for each test. init seeds two document
 * types, two templates and one ordinary document, and cleanup releases the folder. Tests find
 * widgets by object name, set values directly or by key clicks, then read the dialog's getters and
 * the docs table through DocFixture. Nested dialogs are answered by a ModalDriver: the template
 * name prompt, the document dialog opened to check a template, and message boxes. Its actions are
 * queued before the click that opens them, and then waitDone and errors() are checked. showOpen
 * drops the application modality so that only the driver's dialogs are modal.
 */
#include "core/base/globals.h"
#include "child.h"
#include "closedocdialog.h"
#include "contentrows.h"
#include "docfixture.h"
#include "gui/documents/newdocdlg.h"
#include "modaldriver.h"
#include "testprogramfolder.h"
#include "typetext.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>

namespace {

// Shorthands for the three widgets the tests use most, looked up by object name.
QListWidget *templatesOf(QWidget &w) { return child<QListWidget>(w, "templatesList"); }
QComboBox *typesOf(QWidget &w) { return child<QComboBox>(w, "docTypeCmb"); }
QTableWidget *tableOf(QWidget &w) { return child<QTableWidget>(w, "contentTable"); }

// Texts in row order, so comparisons also check the order.
QStringList listTexts(QListWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

// Starts from DocFixture::sampleDoc and marks it as a named template of the given type. The fixed
// group, issue date and duplicate flag are what createFromTemplate later expects in the dialog:
// "ЭК-1", 1 February 2023 and a checked box. The content comes from sampleDoc and supplies the
// table values checked there.
DocFixture::Doc templateDoc(const QString &name, int type)
{
    DocFixture::Doc doc = DocFixture::sampleDoc("Шаблонов");
    doc.isTemplate = 1;
    doc.templateName = name;
    doc.type = type;
    doc.group = "ЭК-1";
    doc.issue = "2023-02-01";
    doc.duplicate = 1;
    return doc;
}

// Names the template, then saves it from the document dialog after check(dialog).
void saveTemplateAs(ModalDriver &driver, const QString &name, std::function<void(QWidget *)> check)
{
    // The first queued action answers the name prompt, identified by its title. The second answers
    // the document dialog that follows it.
    driver.act([name](QWidget *prompt) {
        QCOMPARE(prompt->windowTitle(), QString("Введите название шаблона:"));
        prompt->findChild<QLineEdit *>("valueEdit")->setText(name);
        ModalDriver::clickButton(prompt, "OK");
    });
    driver.act([check](QWidget *dialog) {
        check(dialog);
        // Save is clicked only after check, so check may also change fields first; saveTemplate
        // sets the series there and expects it in the stored row.
        dialog->findChild<QPushButton *>("saveButton")->click();
    });
}

// Shown without its application modality, so that the driver sees only the
// dialogs it opens.
void showOpen(NewDocDlg &dialog)
{
    dialog.setWindowModality(Qt::NonModal);
    dialog.show();
}

} // namespace

class TestNewDocDlg : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup() { folder.reset(); }
    void initialState();
    void choosingTypeProposesDatesAndFields();
    void savedValues();
    void saveTemplate();
    void templateNotSaved_data();
    void templateNotSaved();
    void savingTemplateKeepsDialog_data();
    void savingTemplateKeepsDialog();
    void failedTemplateInsertIsShown();
    void createFromTemplate();
    void createFromTemplateOfSameTypeKeepsDates();
    void templateOfDeletedTypeIsNotSaved();
    void deleteTemplate();
    void closeAsksWhenFilledIn_data();
    void closeAsksWhenFilledIn();
    void typeChangeAsksBeforeLosingValues();

private:
    // Held through a pointer so that init can make a new folder, and so a new database, for each
    // test. cleanup releases it after the test's local dialog is gone.
    std::unique_ptr<TestProgramFolder> folder;
    // IDs of the two templates, in the order the list shows them.
    QList<int> templateIds;
};

void TestNewDocDlg::init()
{
    folder = std::make_unique<TestProgramFolder>();
    QVERIFY(folder->isValid());
    QVERIFY(DocFixture::addTypes());
    // The names match the two types DocFixture::addTypes adds, IDs 1 and 2.
    docTypeNames = {{1, "Диплом"}, {2, "Приложение"}};
    templateIds = {DocFixture::addDoc(templateDoc("Диплом ЭК", 1)),
                   DocFixture::addDoc(DocFixture::sampleDoc()),
                   DocFixture::addDoc(templateDoc("Приложение ЭК", 2))};
    // The middle insert is an ordinary document. Dropping its ID leaves templateIds[0] and [1]
    // aligned with list rows 0 and 1, and its presence lets initialState show that non-templates
    // are left out.
    templateIds.removeAt(1);
}

void TestNewDocDlg::initialState()
{
    NewDocDlg dialog;
    QCOMPARE(dialog.objectName(), QString("NewDocDlg"));
    QCOMPARE(dialog.windowTitle(), QString("Новый документ"));
    // Fixed initial size, compared exactly.
    QCOMPARE(dialog.size(), QSize(619, 678));
    QCOMPARE(dialog.windowModality(), Qt::ApplicationModal);
    // The dialog's style sheet must begin with baseStyleSheet followed by CRLF.
    QVERIFY(dialog.styleSheet().startsWith(baseStyleSheet + "\r\n"));
    auto *tabs = child<QTabWidget>(dialog, "newDocTab");
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(tabs->tabText(0), QString("Создать документ"));
    QCOMPARE(tabs->tabText(1), QString("Шаблоны"));

    QCOMPARE(typesOf(dialog)->count(), 2);
    // No type is chosen at first. That is why the frame, the template button and save are disabled
    // while the template tab's buttons are not.
    QCOMPARE(typesOf(dialog)->currentIndex(), -1);
    QVERIFY(!child<QFrame>(dialog, "mainFrame")->isEnabled());
    QVERIFY(!child<QToolButton>(dialog, "addTemplateBtn")->isEnabled());
    QVERIFY(!child<QPushButton>(dialog, "saveButton")->isEnabled());
    QVERIFY(child<QToolButton>(dialog, "deleteTemplateBtn")->isEnabled());
    QVERIFY(child<QToolButton>(dialog, "createFromBtn")->isEnabled());
    QVERIFY(child<QToolButton>(dialog, "closeButton")->isEnabled());
    QCOMPARE(tableOf(dialog)->rowCount(), 0);
    QVERIFY(dialog.content().isEmpty());

    // Only templates, in the order of the query, with their IDs.
    QListWidget *list = templatesOf(dialog);
    QCOMPARE(listTexts(list), QStringList({"Диплом ЭК", "Приложение ЭК"}));
    // Qt::UserRole carries the docs row ID that delete and create use.
    QCOMPARE(list->item(0)->data(Qt::UserRole).toInt(), templateIds.at(0));
    QCOMPARE(list->item(1)->data(Qt::UserRole).toInt(), templateIds.at(1));
}

void TestNewDocDlg::choosingTypeProposesDatesAndFields()
{
    NewDocDlg dialog;
    typesOf(dialog)->setCurrentIndex(0);
    const QDate today = QDate::currentDate();
    QCOMPARE(child<QDateEdit>(dialog, "editDateEdit")->date(), today);
    QCOMPARE(child<QDateEdit>(dialog, "issueDateEdit")->date(), today);
    // Birth date defaults to twenty years before today; for example, 10 March 2025 gives 10 March
    // 2005.
    QCOMPARE(child<QDateEdit>(dialog, "birthDateEdit")->date(), today.addYears(-20));
    QVERIFY(child<QFrame>(dialog, "mainFrame")->isEnabled());
    QVERIFY(child<QToolButton>(dialog, "addTemplateBtn")->isEnabled());
    QVERIFY(child<QPushButton>(dialog, "saveButton")->isEnabled());
    QCOMPARE(dialog.content(), DocContent::skeleton(DocFixture::diplomaFields()).json());
    // The first type, ID 1, has six fields; the table shows one row per field.
    QCOMPARE(tableOf(dialog)->rowCount(), 6);

    // Another type keeps the dates entered and the values of the fields both
    // types have; nothing else was filled in, so nothing is asked.
    child<QDateEdit>(dialog, "birthDateEdit")->setDate(QDate(1999, 1, 1));
    // rowOfTag finds a field's row by tag; column 1 holds its value.
    tableOf(dialog)->item(rowOfTag(tableOf(dialog), "#SPEC"), 1)->setText("набрано");
    // The driver records any dialog that appears, so an empty seen() proves no question was asked.
    ModalDriver driver;
    typesOf(dialog)->setCurrentIndex(1);
    QVERIFY(driver.seen().isEmpty());
    QCOMPARE(child<QDateEdit>(dialog, "birthDateEdit")->date(), QDate(1999, 1, 1));
    QCOMPARE(child<QDateEdit>(dialog, "issueDateEdit")->date(), today);
    // The second type has two fields, #SPEC among them, so only the typed #SPEC value has to
    // survive.
    QCOMPARE(tableOf(dialog)->rowCount(), 2);
    QCOMPARE(tableOf(dialog)->item(rowOfTag(tableOf(dialog), "#SPEC"), 1)->text(), QString("набрано"));
}

void TestNewDocDlg::savedValues()
{
    NewDocDlg dialog;
    showOpen(dialog);
    // Index 1 selects the type with ID 2, as docType() confirms below.
    typesOf(dialog)->setCurrentIndex(1);
    child<QLineEdit>(dialog, "lnameEdit")->setText("Иванов");
    child<QLineEdit>(dialog, "fnameEdit")->setText("Пётр");
    child<QLineEdit>(dialog, "seriesEdit")->setText("1158");
    child<QLineEdit>(dialog, "numberEdit")->setText("024117");
    child<QLineEdit>(dialog, "groupEdit")->setText("ТМ-21");
    child<QCheckBox>(dialog, "duplicateCheck")->setChecked(true);
    child<QDateEdit>(dialog, "issueDateEdit")->setDate(QDate(2024, 6, 30));
    QTableWidget *table = tableOf(dialog);
    // Number fields are edited through a QSpinBox cell widget, not a table item.
    qobject_cast<QSpinBox *>(table->cellWidget(rowOfTag(table, "#HOURS"), 1))->setValue(3400);
    table->item(rowOfTag(table, "#SPEC"), 1)->setText("Сварочное производство");

    child<QPushButton>(dialog, "saveButton")->click();
    // Save accepts the dialog directly, since no modal answer is queued.
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.docType(), 2);
    QCOMPARE(dialog.lastName(), QString("Иванов"));
    QCOMPARE(dialog.firstName(), QString("Пётр"));
    QCOMPARE(dialog.middleName(), QString());
    QCOMPARE(dialog.blankSeries(), QString("1158"));
    QCOMPARE(dialog.blankNumber(), QString("024117"));
    QCOMPARE(dialog.group(), QString("ТМ-21"));
    QCOMPARE(dialog.duplicate(), 1);
    // Getters return dates as yyyy-MM-dd text, while the editors show dd-MM-yyyy.
    QCOMPARE(dialog.issueDate(), QString("2024-06-30"));
    // A date never touched keeps its default of twenty years back.
    QCOMPARE(dialog.birthDate(), QDate::currentDate().addYears(-20).toString("yyyy-MM-dd"));
    QCOMPARE(dialog.content().value("#HOURS").toObject().value("value"), QJsonValue(3400));
    QCOMPARE(dialog.content().value("#SPEC").toObject().value("value"), QJsonValue("Сварочное производство"));
}

void TestNewDocDlg::saveTemplate()
{
    NewDocDlg dialog;
    showOpen(dialog);
    typesOf(dialog)->setCurrentIndex(1);
    child<QLineEdit>(dialog, "groupEdit")->setText("ТМ-21");
    // A last name is typed so that the test can show the template copy leaves it out, while the
    // dialog keeps it.
    child<QLineEdit>(dialog, "lnameEdit")->setText("не для шаблона");
    child<QDateEdit>(dialog, "issueDateEdit")->setDate(QDate(2024, 6, 30));
    QTableWidget *table = tableOf(dialog);
    qobject_cast<QSpinBox *>(table->cellWidget(rowOfTag(table, "#HOURS"), 1))->setValue(3400);
    table->item(rowOfTag(table, "#SPEC"), 1)->setText("Сварочное производство");
    // Captured before the template round trip, to prove the dialog's own content is unchanged
    // afterwards.
    const QJsonObject ownContent = dialog.content();

    ModalDriver driver;
    QString shownName, shownGroup, shownIssue, shownProfession;
    int shownType = -1;
    saveTemplateAs(driver, "Сварщики", [&](QWidget *check) {
        shownName = check->findChild<QLineEdit *>("lnameEdit")->text();
        shownGroup = check->findChild<QLineEdit *>("groupEdit")->text();
        shownIssue = check->findChild<QDateEdit *>("issueDateEdit")->text();
        shownType = check->findChild<QComboBox *>("docTypeCmb")->currentData().toInt();
        QTableWidget *checkTable = check->findChild<QTableWidget *>("contentTable");
        shownProfession = checkTable->item(rowOfTag(checkTable, "#SPEC"), 1)->text();
        // Set in the document dialog, not in the main one. It shows up as BLANK_SER in the stored
        // row, so the template takes its values from that dialog.
        check->findChild<QLineEdit *>("seriesEdit")->setText("1158");
    });
    child<QToolButton>(dialog, "addTemplateBtn")->click();
    QVERIFY(driver.waitDone());
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join('\n')));

    // The document dialog showed what was entered, without the names.
    QCOMPARE(shownName, QString());
    QCOMPARE(shownGroup, QString("ТМ-21"));
    // The check dialog shows the issue date as dd-MM-yyyy, while the row stores 2024-06-30.
    QCOMPARE(shownIssue, QString("30-06-2024"));
    QCOMPARE(shownType, 2);
    QCOMPARE(shownProfession, QString("Сварочное производство"));

    const QList<int> added = DocFixture::ids("TEMPLATE = 1 AND TEMPLATE_NAME = 'Сварщики'");
    QCOMPARE(added.size(), 1);
    const QVariantMap row = DocFixture::docRow(added.first());
    QCOMPARE(row.value("TEMPLATE").toInt(), 1);
    QCOMPARE(row.value("DOC_TYPE").toInt(), 2);
    QCOMPARE(row.value("DOC_GROUP").toString(), QString("ТМ-21"));
    QCOMPARE(row.value("ISSUE_DATE").toString(), QString("2024-06-30"));
    QCOMPARE(row.value("BLANK_SER").toString(), QString("1158"));
    QCOMPARE(row.value("LNAME").toString(), QString());
    // The duplicate box was never checked, so the row stores 0.
    QCOMPARE(row.value("DUPLICATE").toInt(), 0);
    const QString stored = row.value("CONTENT").toString();
    // The stored content must be indented multi-line JSON, not compact.
    QVERIFY2(stored.contains("\n    \"#HOURS\": {"), qPrintable(stored));
    // Only the second type's two fields are stored, each with its name, type and value.
    QCOMPARE(DocContent::fromStored(stored).json(),
             QJsonObject({{"#HOURS", QJsonObject{{"name", "Часы"}, {"type", 2}, {"value", 3400}}},
                          {"#SPEC", QJsonObject{{"name", "Специальность"}, {"type", 0},
                                                {"value", "Сварочное производство"}}}}));

    // Appended at the end with its ID; the first tab is as it was.
    QListWidget *list = templatesOf(dialog);
    QCOMPARE(listTexts(list), QStringList({"Диплом ЭК", "Приложение ЭК", "Сварщики"}));
    QCOMPARE(list->item(2)->data(Qt::UserRole).toInt(), added.first());
    // Appending does not select the new entry.
    QCOMPARE(list->currentRow(), -1);
    QCOMPARE(dialog.content(), ownContent);
    QCOMPARE(child<QLineEdit>(dialog, "lnameEdit")->text(), QString("не для шаблона"));
    QCOMPARE(table->item(rowOfTag(table, "#SPEC"), 1)->text(), QString("Сварочное производство"));
}

void TestNewDocDlg::templateNotSaved_data()
{
    QTest::addColumn<bool>("cancelName");
    // Escape on the name prompt ends it there: one dialog seen.
    QTest::newRow("name prompt cancelled") << true;
    // OK on the prompt, then ЗАКРЫТЬ on the document dialog: two dialogs seen, and in both cases
    // no row and no list entry is added.
    QTest::newRow("document dialog closed") << false;
}

void TestNewDocDlg::templateNotSaved()
{
    QFETCH(bool, cancelName);
    NewDocDlg dialog;
    showOpen(dialog);
    typesOf(dialog)->setCurrentIndex(0);
    const QList<int> before = DocFixture::ids();

    ModalDriver driver;
    if (cancelName) {
        driver.pressKey(Qt::Key_Escape);
    } else {
        driver.pressButton("OK");
        driver.pressButton("ЗАКРЫТЬ");
    }
    child<QToolButton>(dialog, "addTemplateBtn")->click();
    QVERIFY(driver.waitDone());
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join('\n')));
    QCOMPARE(driver.seen().size(), cancelName ? 1 : 2);
    QCOMPARE(DocFixture::ids(), before);
    QCOMPARE(templatesOf(dialog)->count(), 2);
}

void TestNewDocDlg::savingTemplateKeepsDialog_data()
{
    QTest::addColumn<bool>("saved");
    QTest::newRow("template saved") << true;
    QTest::newRow("document dialog closed") << false;
}

// The template is collected from a copy: the dialog's date editors keep what
// and how they show, and its own document is still saved as always.
void TestNewDocDlg::savingTemplateKeepsDialog()
{
    QFETCH(bool, saved);
    NewDocDlg dialog;
    showOpen(dialog);
    typesOf(dialog)->setCurrentIndex(0);
    child<QDateEdit>(dialog, "issueDateEdit")->setDate(QDate(2024, 6, 30));
    QTableWidget *table = tableOf(dialog);
    // The #END field is edited through a QDateEdit cell widget.
    auto *end = qobject_cast<QDateEdit *>(table->cellWidget(rowOfTag(table, "#END"), 1));
    QVERIFY(end);
    end->setDate(QDate(2024, 6, 28));
    QCOMPARE(end->displayFormat(), QString("dd-MM-yyyy"));
    const QJsonObject ownContent = dialog.content();
    // Texts of the three date editors, kept so that their shown text can be compared after the
    // round trip.
    const QStringList dateEdits{"issueDateEdit", "birthDateEdit", "editDateEdit"};
    QStringList shown;
    for (const QString &name : dateEdits)
        shown << child<QDateEdit>(dialog, qPrintable(name))->text();

    ModalDriver driver;
    QString shownEnd;
    const auto readEnd = [&shownEnd](QWidget *check) {
        QTableWidget *checkTable = check->findChild<QTableWidget *>("contentTable");
        shownEnd = qobject_cast<QDateEdit *>(checkTable->cellWidget(rowOfTag(checkTable, "#END"), 1))->text();
    };
    if (saved) {
        saveTemplateAs(driver, "Выпуск 2024", readEnd);
    } else {
        driver.pressButton("OK");
        driver.act([&readEnd](QWidget *check) {
            readEnd(check);
            ModalDriver::clickButton(check, "ЗАКРЫТЬ");
        });
    }
    child<QToolButton>(dialog, "addTemplateBtn")->click();
    QVERIFY(driver.waitDone());
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join('\n')));
    // The copy shown in the document dialog displays #END as 2024-06-28, while the main dialog's
    // editor below still shows 28-06-2024 in dd-MM-yyyy.
    QCOMPARE(shownEnd, QString("2024-06-28"));
    QCOMPARE(templatesOf(dialog)->count(), saved ? 3 : 2);

    QCOMPARE(end->displayFormat(), QString("dd-MM-yyyy"));
    QCOMPARE(end->text(), QString("28-06-2024"));
    QCOMPARE(end->date(), QDate(2024, 6, 28));
    QStringList shownAfter;
    for (const QString &name : dateEdits) {
        QCOMPARE(child<QDateEdit>(dialog, qPrintable(name))->displayFormat(), QString("dd-MM-yyyy"));
        shownAfter << child<QDateEdit>(dialog, qPrintable(name))->text();
    }
    QCOMPARE(shownAfter, shown);
    QCOMPARE(dialog.content(), ownContent);

    // Saving the dialog's own document afterwards stores #END in yyyy-MM-dd format and returns the
    // issue date as 2024-06-30.
    child<QPushButton>(dialog, "saveButton")->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    const ContentEntry savedEnd = DocContent(dialog.content()).entry("#END");
    QCOMPARE(savedEnd.format(), QString("yyyy-MM-dd"));
    QCOMPARE(savedEnd.text(), QString("2024-06-28"));
    QCOMPARE(dialog.issueDate(), QString("2024-06-30"));
}

void TestNewDocDlg::failedTemplateInsertIsShown()
{
    // Any insert into docs is aborted with the given message, so saving a template must fail.
    QSqlQuery trigger;
    QVERIFY(trigger.exec(
        "CREATE TRIGGER no_insert BEFORE INSERT ON docs BEGIN SELECT RAISE(ABORT, 'вставка запрещена'); END"));
    NewDocDlg dialog;
    showOpen(dialog);
    typesOf(dialog)->setCurrentIndex(1);

    // The failure is shown while the document dialog is open, which stays.
    ModalDriver driver;
    bool stayedOpen = false;
    driver.act([](QWidget *prompt) {
        prompt->findChild<QLineEdit *>("valueEdit")->setText("Сварщики");
        ModalDriver::clickButton(prompt, "OK");
    });
    // Clicks save, records whether the document dialog is still visible, then closes it through
    // its own close button.
    driver.act([&stayedOpen](QWidget *check) {
        check->findChild<QPushButton *>("saveButton")->click();
        stayedOpen = check->isVisible();
        check->findChild<QToolButton *>("closeButton")->click();
    });
    // The third queued action answers the error box that the refused insert raises.
    driver.pressButton("OK");
    child<QToolButton>(dialog, "addTemplateBtn")->click();
    QVERIFY(driver.waitDone());
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join('\n')));
    QVERIFY(stayedOpen);
    // Three dialogs were seen: the prompt, the document dialog and the error box. The error box is
    // last, with the trigger's message after the fixed prefix.
    QCOMPARE(driver.seen().size(), 3);
    QCOMPARE(driver.last().title, QString("Ошибка"));
    QVERIFY2(driver.last().text.startsWith("Не удалось сохранить шаблон: вставка запрещена"),
             qPrintable(driver.last().text));
    QCOMPARE(templatesOf(dialog)->count(), 2);
}

void TestNewDocDlg::createFromTemplate()
{
    NewDocDlg dialog;
    showOpen(dialog);
    // A last name typed before creating from the template must survive it.
    child<QLineEdit>(dialog, "lnameEdit")->setText("Петров");
    child<QTabWidget>(dialog, "newDocTab")->setCurrentIndex(1);
    // Row 0 is the type 1 template "Диплом ЭК".
    templatesOf(dialog)->setCurrentRow(0);
    child<QToolButton>(dialog, "createFromBtn")->click();

    const QDate today = QDate::currentDate();
    // Creating switches back to the first tab and selects the template's type.
    QCOMPARE(child<QTabWidget>(dialog, "newDocTab")->currentIndex(), 0);
    QCOMPARE(typesOf(dialog)->currentData().toInt(), 1);
    QVERIFY(child<QFrame>(dialog, "mainFrame")->isEnabled());
    QVERIFY(child<QPushButton>(dialog, "saveButton")->isEnabled());
    QCOMPARE(child<QLineEdit>(dialog, "groupEdit")->text(), QString("ЭК-1"));
    QCOMPARE(child<QDateEdit>(dialog, "issueDateEdit")->date(), QDate(2023, 2, 1));
    QCOMPARE(child<QDateEdit>(dialog, "editDateEdit")->date(), today);
    // The edit and birth dates get the defaults a newly chosen type gets.
    QCOMPARE(child<QDateEdit>(dialog, "birthDateEdit")->date(), today.addYears(-20));
    QVERIFY(child<QCheckBox>(dialog, "duplicateCheck")->isChecked());
    // Names, series and number are never taken from a template.
    QCOMPARE(child<QLineEdit>(dialog, "lnameEdit")->text(), QString("Петров"));
    QCOMPARE(child<QLineEdit>(dialog, "fnameEdit")->text(), QString());
    QCOMPARE(child<QLineEdit>(dialog, "seriesEdit")->text(), QString());

    QTableWidget *table = tableOf(dialog);
    QCOMPARE(table->rowCount(), 6);
    // Values come from sampleDoc's content, stored in the template.
    QCOMPARE(table->item(rowOfTag(table, "#SPEC"), 1)->text(), QString("Программирование в компьютерных системах"));
    QCOMPARE(qobject_cast<QSpinBox *>(table->cellWidget(rowOfTag(table, "#SCORE"), 1))->value(), 4);
    QCOMPARE(qobject_cast<QComboBox *>(table->cellWidget(rowOfTag(table, "#QUAL"), 1))->currentText(),
             QString("Техник-программист"));
    QCOMPARE(qobject_cast<QDateEdit *>(table->cellWidget(rowOfTag(table, "#END"), 1))->date(), QDate(2024, 6, 28));

    child<QPushButton>(dialog, "saveButton")->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.docType(), 1);
    QCOMPARE(dialog.group(), QString("ЭК-1"));
    QCOMPARE(dialog.issueDate(), QString("2023-02-01"));
    QCOMPARE(dialog.duplicate(), 1);
    QCOMPARE(dialog.lastName(), QString("Петров"));
    // The expected content is the template's own content with #END's date given in dd-MM-yyyy
    // format. Both are compared after save.
    DocContent expected(templateDoc("", 1).content);
    ContentEntry end = expected.entry("#END");
    end.setDate(QDate(2024, 6, 28), "dd-MM-yyyy");
    expected.setEntry("#END", end);
    QCOMPARE(dialog.content(), expected.json());
}

void TestNewDocDlg::createFromTemplateOfSameTypeKeepsDates()
{
    NewDocDlg dialog;
    // Type 1 is chosen and dates are set before the template of that same type is applied.
    typesOf(dialog)->setCurrentIndex(0);
    child<QDateEdit>(dialog, "birthDateEdit")->setDate(QDate(1999, 1, 1));
    child<QDateEdit>(dialog, "editDateEdit")->setDate(QDate(2025, 2, 2));
    child<QCheckBox>(dialog, "duplicateCheck")->setChecked(false);
    templatesOf(dialog)->setCurrentRow(0);
    child<QToolButton>(dialog, "createFromBtn")->click();

    // With the type unchanged, birth and edit dates stay as entered. The issue date and the
    // duplicate flag, unchecked just before, are taken from the template.
    QCOMPARE(child<QDateEdit>(dialog, "birthDateEdit")->date(), QDate(1999, 1, 1));
    QCOMPARE(child<QDateEdit>(dialog, "editDateEdit")->date(), QDate(2025, 2, 2));
    QCOMPARE(child<QDateEdit>(dialog, "issueDateEdit")->date(), QDate(2023, 2, 1));
    QVERIFY(child<QCheckBox>(dialog, "duplicateCheck")->isChecked());
    QCOMPARE(tableOf(dialog)->item(rowOfTag(tableOf(dialog), "#SPEC"), 1)->text(),
             QString("Программирование в компьютерных системах"));
}

void TestNewDocDlg::templateOfDeletedTypeIsNotSaved()
{
    // Type 99 is not among the types in docTypeNames, and this third template appears as row 2.
    DocFixture::Doc orphan = templateDoc("Тип удалён", 99);
    QVERIFY(DocFixture::addDoc(orphan) > 0);
    NewDocDlg dialog;
    showOpen(dialog);
    typesOf(dialog)->setCurrentIndex(0);
    templatesOf(dialog)->setCurrentRow(2);
    child<QToolButton>(dialog, "createFromBtn")->click();
    // No type matches, so none is selected, yet the template's group is still filled in.
    QCOMPARE(typesOf(dialog)->currentIndex(), -1);
    QCOMPARE(child<QLineEdit>(dialog, "groupEdit")->text(), QString("ЭК-1"));

    ModalDriver driver;
    // The error box that save raises is answered with OK. The dialog stays open and is not
    // accepted.
    driver.pressButton("OK");
    child<QPushButton>(dialog, "saveButton")->click();
    QVERIFY(driver.waitDone());
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join('\n')));
    QCOMPARE(driver.last().title, QString("Ошибка"));
    QCOMPARE(driver.last().text, QString("Не выбран тип документа. Выберите тип документа."));
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

void TestNewDocDlg::deleteTemplate()
{
    // The first ordinary document and its raw row, kept to prove it is never touched.
    const int documentId = DocFixture::ids("TEMPLATE = 0").first();
    const QStringList document = DocFixture::rawRow(documentId);
    NewDocDlg dialog;
    showOpen(dialog);
    QListWidget *list = templatesOf(dialog);

    ModalDriver driver; // no question is asked
    list->setCurrentRow(0);
    child<QToolButton>(dialog, "deleteTemplateBtn")->click();
    QCOMPARE(listTexts(list), QStringList({"Приложение ЭК"}));
    QCOMPARE(DocFixture::ids("TEMPLATE = 1"), QList<int>({templateIds.at(1)}));

    // An entry whose ID is a document's never deletes that document.
    list->item(0)->setData(Qt::UserRole, documentId);
    list->setCurrentRow(0);
    child<QToolButton>(dialog, "deleteTemplateBtn")->click();
    QCOMPARE(DocFixture::rawRow(documentId), document);
    QCOMPARE(DocFixture::ids("TEMPLATE = 1"), QList<int>({templateIds.at(1)}));

    // Without a current entry nothing happens.
    list->setCurrentRow(-1);
    child<QToolButton>(dialog, "deleteTemplateBtn")->click();
    child<QToolButton>(dialog, "createFromBtn")->click();
    QCOMPARE(typesOf(dialog)->currentIndex(), -1);
    // Gives any message box time to appear before checking that none did.
    QTest::qWait(100);
    QVERIFY2(driver.seen().isEmpty(), qPrintable(driver.errors().join('\n')));
}

void TestNewDocDlg::closeAsksWhenFilledIn_data()
{
    QTest::addColumn<QString>("fill");
    QTest::addColumn<QString>("how");
    // Rows in which nothing or only a type or template was set close without a question. A typed
    // name or value asks, and Нет or Enter keeps the dialog open.
    QTest::addColumn<QString>("answer"); // empty: no question
    QTest::addColumn<bool>("closed");
    QTest::newRow("nothing, Escape") << "" << "Escape" << "" << true;
    QTest::newRow("type only, Escape") << "type" << "Escape" << "" << true;
    QTest::newRow("from a template, ЗАКРЫТЬ") << "template" << "ЗАКРЫТЬ" << "" << true;
    QTest::newRow("name typed, Escape, Нет") << "name" << "Escape" << "Нет" << false;
    QTest::newRow("name typed, Escape, Enter") << "name" << "Escape" << "Enter" << false;
    QTest::newRow("name typed, ЗАКРЫТЬ, Да") << "name" << "ЗАКРЫТЬ" << "Да" << true;
    QTest::newRow("hours typed, title bar, Да") << "hours" << "title bar" << "Да" << true;
}

// Escape, ЗАКРЫТЬ or the title bar on a filled-in new document ask first.
void TestNewDocDlg::closeAsksWhenFilledIn()
{
    QFETCH(QString, fill);
    QFETCH(QString, how);
    QFETCH(QString, answer);
    QFETCH(bool, closed);
    NewDocDlg dialog;
    dialog.setWindowModality(Qt::NonModal);
    closeDocDialog(dialog, [&](QWidget *w) {
        // "template" applies the first template. Any other non-empty fill first picks a type with
        // the Down key, then the name or hours row types its value; the hours row sets #SCORE to
        // 4.
        if (fill == "template") {
            templatesOf(*w)->setCurrentRow(0);
            child<QToolButton>(*w, "createFromBtn")->click();
        } else if (!fill.isEmpty()) {
            QTest::keyClick(typesOf(*w), Qt::Key_Down);
        }
        if (fill == "name")
            typeText(child<QLineEdit>(*w, "lnameEdit"), "Егоров");
        if (fill == "hours") {
            QTableWidget *table = tableOf(*w);
            qobject_cast<QSpinBox *>(table->cellWidget(rowOfTag(table, "#SCORE"), 1))->setValue(4);
        }
    }, how, answer, closed);
    // closeDocDialog reports through QTest. After a failure the getters below would be
    // meaningless.
    if (QTest::currentTestFailed())
        return;
    // When the dialog stays open, the typed name is still there.
    if (!closed)
        QCOMPARE(dialog.lastName(), QString("Егоров"));
}

// A value typed for a field the next type lacks is asked about; Нет keeps it.
void TestNewDocDlg::typeChangeAsksBeforeLosingValues()
{
    NewDocDlg dialog;
    showOpen(dialog);
    QComboBox *types = typesOf(dialog);
    // Focus lets the Down key move the combo from no selection to the first type.
    types->setFocus();
    QTest::keyClick(types, Qt::Key_Down); // Диплом
    QTableWidget *table = tableOf(dialog);
    qobject_cast<QSpinBox *>(table->cellWidget(rowOfTag(table, "#SCORE"), 1))->setValue(5);
    table->item(rowOfTag(table, "#SPEC"), 1)->setText("Сварочное производство");

    ModalDriver driver;
    // The answer is queued before the key click that raises the question.
    driver.pressButton("Нет");
    QTest::keyClick(types, Qt::Key_Down); // Приложение
    QVERIFY(driver.waitDone());
    QCOMPARE(driver.seen().size(), 1);
    // The question names the field about to be lost; after Нет, the first type, its six rows and
    // the score stay.
    QVERIFY2(driver.last().text.contains("Средний балл"), qPrintable(driver.last().text));
    QCOMPARE(types->currentData().toInt(), 1);
    QCOMPARE(table->rowCount(), 6);
    QCOMPARE(qobject_cast<QSpinBox *>(table->cellWidget(rowOfTag(table, "#SCORE"), 1))->value(), 5);

    // With Да, the second type is applied. Its two rows keep the #SPEC text, since both types have
    // that field.
    driver.pressButton("Да");
    QTest::keyClick(types, Qt::Key_Down);
    QVERIFY(driver.waitDone());
    QCOMPARE(types->currentData().toInt(), 2);
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->item(rowOfTag(table, "#SPEC"), 1)->text(), QString("Сварочное производство"));
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join('\n')));
}

QTEST_MAIN(TestNewDocDlg)
#include "tst_newdocdlg.moc"
