/*
 * Runs the main window's document commands against a fresh program folder seeded by DocFixture:
 * create from a type or a template, copy, edit and delete, plus the register's keys and filters.
 * Each slot builds a MainWindow and arms a ModalDriver with callbacks and button answers for the
 * dialogs and boxes the next command opens. It then triggers the toolbar action or key, waits with
 * VERIFY_DRIVER, and compares database rows (DocFixture::ids, docRow, rawRow) and register lines.
 * Several slots open a second SQLite connection, through DatabaseLock or a "locker" connection, to
 * act as another copy of the program that holds a lock or saves a change in between.
 */
#include "core/base/globals.h"
#include "core/base/lockwait.h"
#include "gui/app/mainwindow.h"
#include "child.h"
#include "contentrows.h"
#include "databaselock.h"
#include "docfixture.h"
#include "lockwaits.h"
#include "modaldriver.h"
#include "screenshots.h"
#include "testprogramfolder.h"
#include "warninganswers.h"

#include <QMessageBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QSqlDatabase>
#include <QtTest>

namespace {

// The register is the QTableWidget named "docsWidget"; the slots look it up through this one
// place.
QTableWidget *registerOf(MainWindow &w) { return w.findChild<QTableWidget *>("docsWidget"); }

// The action is found by its visible text, so multi-line captions are passed with their "\n", as
// in "СОЗДАТЬ КОПИЮ\nДОКУМЕНТА".
void trigger(MainWindow &w, const QString &text)
{
    triggerToolBarAction(&w, "toolBar", text);
}

// Each register line carries its document ID in Qt::UserRole of column 0. Rows move when the table
// sorts or a copy is inserted, so slots find lines by ID; the result is -1 when no line has that
// ID.
int rowOfId(QTableWidget *table, int id)
{
    for (int row = 0; row < table->rowCount(); ++row) {
        if (table->item(row, 0)->data(Qt::UserRole).toInt() == id)
            return row;
    }
    return -1;
}

// Returns -1 when there is no current row; otherwise the ID stored in the current line's first
// cell.
int currentId(QTableWidget *table)
{
    const int row = table->currentRow();
    return row < 0 ? -1 : table->item(row, 0)->data(Qt::UserRole).toInt();
}

// The texts of the four visible columns: name, group, type and issue date, e.g. {"Егоров Егор
// Егорович", "ТМ-31", "Диплом", "2025-06-30"}. Every cell of the row must have an item.
QStringList lineOf(QTableWidget *table, int row)
{
    QStringList texts;
    for (int column = 0; column < 4; ++column)
        texts << table->item(row, column)->text();
    return texts;
}

// Writes column 1 of the contentTable row carrying the given tag, so it suits fields shown as
// plain items. Fields with a cell widget, such as #SCORE's spin box, are set through the widget
// instead.
void setCell(QWidget *dialog, const QString &tag, const QString &text)
{
    auto *table = dialog->findChild<QTableWidget *>("contentTable");
    table->item(rowOfTag(table, tag), 1)->setText(text);
}

void setLine(QWidget *dialog, const char *name, const QString &text)
{
    dialog->findChild<QLineEdit *>(name)->setText(text);
}

// Any message box that saving opens is modal, so the click returns only after the driver has
// answered it. That is why slots read the dialog's state on the line right after save.
void save(QWidget *dialog)
{
    dialog->findChild<QPushButton *>("saveButton")->click();
}

// A diploma for "Егоров Егор Егорович" of group ТМ-31 on blank 1158 024200.
void fillNewDiploma(QWidget *dialog)
{
    // Index 0 of the type box is the type the register then shows as "Диплом".
    dialog->findChild<QComboBox *>("docTypeCmb")->setCurrentIndex(0);
    setLine(dialog, "lnameEdit", "Егоров");
    setLine(dialog, "fnameEdit", "Егор");
    setLine(dialog, "mnameEdit", "Егорович");
    setLine(dialog, "groupEdit", "ТМ-31");
    setLine(dialog, "seriesEdit", "1158");
    setLine(dialog, "numberEdit", "024200");
}

// Each ID's whole row is added to the selection and made current in turn, so the last ID ends as
// the current line. Example: {docIds.at(3), docIds.at(2)} selects Григорьев and Васильев and
// leaves Васильев current.
void selectIds(QTableWidget *table, const QList<int> &ids)
{
    table->clearSelection();
    for (int id : ids)
        table->setCurrentCell(rowOfId(table, id), 0, QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// The content as a saved dialog gives it back: "dd-MM-yyyy" dates are stored "yyyy-MM-dd".
QJsonObject asSaved(const QJsonObject &stored)
{
    // Only entries of type 3, the dates, are touched: setting each from its own parsed date and
    // format yields the form the dialog stores. Every other entry goes back unchanged through
    // setEntry.
    DocContent content(stored);
    for (const QString &tag : content.tags()) {
        ContentEntry entry = content.entry(tag);
        if (entry.type() == 3)
            entry.setDate(entry.date(), entry.format());
        content.setEntry(tag, entry);
    }
    return content.json();
}

// Waits until the driver has used up its queued callbacks and answers, then fails with all
// collected errors, one per line. The do-while makes the macro a single statement. QVERIFY returns
// from the enclosing function, so the macro belongs directly in a slot, not inside a driver
// callback.
#define VERIFY_DRIVER(driver)                                                                                 \
    do {                                                                                                       \
        QVERIFY((driver).waitDone());                                                                          \
        QVERIFY2((driver).errors().isEmpty(), qPrintable((driver).errors().join('\n')));                      \
    } while (false)

} // namespace

// Slots with a _data twin run once per data row; init and cleanup wrap each run.
class TestDocCommands : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup() { folder.reset(); }
    void newDocumentFromType();
    void newDocumentFromTemplate();
    void copyDocument();
    void editDocument_data();
    void editDocument();
    void importedDocumentSavedUnchangedStaysAsStored();
    void deleteDocuments_data();
    void deleteDocuments();
    void deleteKeepsCurrentByIdWhenSorted();
    void deleteOnlyDocumentsAllOrNone();
    void deleteUnderWriteLockWaitsOnce();
    void withoutCurrentRowNothingHappens();
    void failedInsertIsShown();
    void editOfVanishedDocumentIsShown();
    void documentWithoutValidTypeIsNotDropped_data();
    void documentWithoutValidTypeIsNotDropped();
    void lockedDatabaseKeepsDialog_data();
    void lockedDatabaseKeepsDialog();
    void editAfterOtherCopySaved_data();
    void editAfterOtherCopySaved();
    void editAskedAgainAfterChangeDuringQuestion();
    void deleteAfterOtherCopySaved_data();
    void deleteAfterOtherCopySaved();
    void registerKeys();
    void enterInFilterApplies_data();
    void enterInFilterApplies();
    void failedFilterKeepsExportFilter();
    void clerkWalk();

private:
    // cleanup resets this pointer, dropping the folder and everything the slot wrote.
    std::unique_ptr<TestProgramFolder> folder;
    // Documents "Алексеев" .. "Дмитриев" (issue dates 2024-06-0N), then a template.
    QList<int> docIds;
    int templateId = 0;
};

// Loads the base style sheet once, before any slot runs; a failure here stops the whole class.
void TestDocCommands::initTestCase()
{
    QVERIFY(loadBaseStyleSheet());
}

// Five documents get issue dates that fall as the names rise, so sorting by date reverses the name
// order. The template Шаблонов follows with type 2, group ЭК-1, issue date 2023-02-01 and a
// skeleton of the supplement fields, the values newDocumentFromTemplate expects in a document made
// from it. addDoc gives -1 on failure, which the last line checks.
void TestDocCommands::init()
{
    folder = std::make_unique<TestProgramFolder>();
    QVERIFY(folder->isValid());
    QVERIFY(DocFixture::addTypes());
    docIds.clear();
    const QStringList names = {"Алексеев", "Борисов", "Васильев", "Григорьев", "Дмитриев"};
    for (int i = 0; i < names.size(); ++i) {
        DocFixture::Doc doc = DocFixture::sampleDoc(names.at(i));
        // Example: Алексеев (i = 0) gets 2024-06-05 and Дмитриев (i = 4) gets 2024-06-01.
        doc.issue = QString("2024-06-0%1").arg(5 - i);
        docIds << DocFixture::addDoc(doc);
    }
    DocFixture::Doc model = DocFixture::sampleDoc("Шаблонов");
    model.isTemplate = 1;
    model.templateName = "Диплом ЭК";
    model.group = "ЭК-1";
    model.type = 2;
    model.issue = "2023-02-01";
    model.content = DocContent::skeleton(DocFixture::supplementFields()).json();
    templateId = DocFixture::addDoc(model);
    QVERIFY(!docIds.contains(-1) && templateId > 0);
}

// The register starts with the five documents only, not the template.
void TestDocCommands::newDocumentFromType()
{
    MainWindow w;
    QTableWidget *table = registerOf(w);
    QCOMPARE(table->rowCount(), 5);

    ModalDriver driver;
    driver.act([](QWidget *dialog) {
        fillNewDiploma(dialog);
        dialog->findChild<QDateEdit *>("issueDateEdit")->setDate(QDate(2025, 6, 30));
        setCell(dialog, "#SPEC", "Технология машиностроения");
        save(dialog);
    });
    trigger(w, "СОЗДАТЬ ДОКУМЕНТ");
    VERIFY_DRIVER(driver);

    const QList<int> added = DocFixture::ids("LNAME = 'Егоров'");
    QCOMPARE(added.size(), 1);
    const int id = added.first();
    QVERIFY(id > templateId);
    // rawRow renders each column with its storage class ("integer:", "text:"), so these
    // comparisons also catch a value stored with the other class.
    const QStringList raw = DocFixture::rawRow(id);
    const QVariantMap row = DocFixture::docRow(id);
    QCOMPARE(raw.at(DocFixture::docColumns().indexOf("TEMPLATE")), QString("integer:30"));
    QCOMPARE(raw.at(DocFixture::docColumns().indexOf("TEMPLATE_NAME")), QString("text:"));
    QCOMPARE(raw.at(DocFixture::docColumns().indexOf("DOC_TYPE")), QString("integer:31"));
    QCOMPARE(row.value("FNAME").toString(), QString("Егор"));
    QCOMPARE(row.value("MNAME").toString(), QString("Егорович"));
    QCOMPARE(row.value("BLANK_SER").toString(), QString("1158"));
    QCOMPARE(row.value("BLANK_NO").toString(), QString("024200"));
    QCOMPARE(row.value("DOC_GROUP").toString(), QString("ТМ-31"));
    QCOMPARE(row.value("ISSUE_DATE").toString(), QString("2025-06-30"));
    // Values the clerk did not set come out as defaults: the edit date is today and the birth date
    // today minus 20 years.
    QCOMPARE(row.value("EDIT_DATE").toString(), QDate::currentDate().toString("yyyy-MM-dd"));
    QCOMPARE(row.value("BIRTH_DATE").toString(), QDate::currentDate().addYears(-20).toString("yyyy-MM-dd"));
    QCOMPARE(row.value("DUPLICATE").toInt(), 0);
    const QString content = row.value("CONTENT").toString();
    // The stored text is indented JSON with its keys in sorted order, so #END comes first.
    QVERIFY2(content.startsWith("{\n    \"#END\": {\n        \"format\": \"yyyy-MM-dd\","), qPrintable(content));
    const QJsonObject stored = DocContent::fromStored(content).json();
    QCOMPARE(stored.value("#SPEC").toObject().value("value"), QJsonValue("Технология машиностроения"));
    // The untouched counter #SCORE is stored as 0, and the date field #END as today's date in
    // yyyy-MM-dd.
    QCOMPARE(stored.value("#SCORE").toObject().value("value"), QJsonValue(0));
    QCOMPARE(stored.value("#END").toObject().value("value"), QJsonValue(QDate::currentDate().toString("yyyy-MM-dd")));

    // The new line joins the register as the current line, and sorting stays enabled afterwards.
    QCOMPARE(table->rowCount(), 6);
    const int line = rowOfId(table, id);
    QVERIFY(line >= 0);
    QCOMPARE(table->item(line, 0)->data(Qt::UserRole), QVariant(id));
    QCOMPARE(lineOf(table, line), QStringList({"Егоров Егор Егорович", "ТМ-31", "Диплом", "2025-06-30"}));
    QCOMPARE(table->currentRow(), line);
    QVERIFY(table->isSortingEnabled());
}

// The callback switches to the templates tab, takes the first template and creates from it; only
// the surname is typed.
void TestDocCommands::newDocumentFromTemplate()
{
    MainWindow w;
    ModalDriver driver;
    driver.act([](QWidget *dialog) {
        dialog->findChild<QTabWidget *>("newDocTab")->setCurrentIndex(1);
        dialog->findChild<QListWidget *>("templatesList")->setCurrentRow(0);
        dialog->findChild<QToolButton *>("createFromBtn")->click();
        setLine(dialog, "lnameEdit", "Егоров");
        save(dialog);
    });
    trigger(w, "СОЗДАТЬ ДОКУМЕНТ");
    VERIFY_DRIVER(driver);

    const QList<int> added = DocFixture::ids("LNAME = 'Егоров'");
    QCOMPARE(added.size(), 1);
    const QVariantMap row = DocFixture::docRow(added.first());
    // The new document takes type, group, issue date and content from the template, but it is no
    // template itself: TEMPLATE 0, empty template name, and empty first name and series.
    QCOMPARE(row.value("TEMPLATE"), QVariant(0));
    QCOMPARE(row.value("TEMPLATE_NAME"), QVariant(""));
    QCOMPARE(row.value("DOC_TYPE"), QVariant(2));
    QCOMPARE(row.value("DOC_GROUP"), QVariant("ЭК-1"));
    QCOMPARE(row.value("ISSUE_DATE"), QVariant("2023-02-01"));
    QCOMPARE(row.value("FNAME"), QVariant(""));
    QCOMPARE(row.value("BLANK_SER"), QVariant(""));
    QCOMPARE(DocContent::fromStored(row.value("CONTENT")).json(),
             QJsonObject({{"#HOURS", QJsonObject{{"name", "Часы"}, {"type", 2}, {"value", 0}}},
                          {"#SPEC", QJsonObject{{"name", "Специальность"}, {"type", 0}, {"value", ""}}}}));
    QTableWidget *table = registerOf(w);
    // The name column joins surname, first name and middle name with spaces, so two empty names
    // leave "Егоров  " with two trailing spaces.
    QCOMPARE(lineOf(table, table->currentRow()), QStringList({"Егоров  ", "ЭК-1", "Приложение", "2023-02-01"}));
    QCOMPARE(currentId(table), added.first());
    // The template is still a template.
    QCOMPARE(DocFixture::ids("TEMPLATE = 1"), QList<int>({templateId}));
}

// Sorting is turned off so that the inserted copy keeps its place and positions can be compared by
// row index.
void TestDocCommands::copyDocument()
{
    MainWindow w;
    QTableWidget *table = registerOf(w);
    table->setSortingEnabled(false);
    const int original = docIds.at(2);
    const QStringList before = DocFixture::rawRow(original);
    const int originalRow = rowOfId(table, original);
    table->setCurrentCell(originalRow, 0);

    ModalDriver driver;
    QString shown;
    driver.act([&shown](QWidget *dialog) {
        shown = dialog->findChild<QLineEdit *>("lnameEdit")->text() + "|"
            + dialog->findChild<QLineEdit *>("numberEdit")->text() + "|"
            + dialog->findChild<QDateEdit *>("birthDateEdit")->text();
        setLine(dialog, "numberEdit", "024999");
        save(dialog);
    });
    trigger(w, "СОЗДАТЬ КОПИЮ\nДОКУМЕНТА");
    VERIFY_DRIVER(driver);
    // The dialog opens filled with Васильев's values; the birth date shows as dd-MM-yyyy. Only the
    // blank number is then changed.
    QCOMPARE(shown, QString("Васильев|024117|06-05-2004"));

    QCOMPARE(DocFixture::rawRow(original), before);
    const QList<int> copies = DocFixture::ids("BLANK_NO = '024999'");
    QCOMPARE(copies.size(), 1);
    const int copy = copies.first();
    QVERIFY(copy > templateId);
    QVariantMap copied = DocFixture::docRow(copy);
    QVariantMap source = DocFixture::docRow(original);
    // Content is compared through asSaved, since saving rewrites its dates. The remaining columns
    // must match the source in everything except ID and BLANK_NO.
    QCOMPARE(DocContent::fromStored(copied.take("CONTENT")).json(), asSaved(DocFixture::sampleDoc().content));
    source.remove("CONTENT");
    for (const char *changed : {"ID", "BLANK_NO"}) {
        copied.remove(changed);
        source.remove(changed);
    }
    QCOMPARE(copied, source);

    // The copy stands directly above the copied line.
    QCOMPARE(table->rowCount(), 6);
    // The copy takes the original's row index and pushes the original down one line, and the copy
    // is current.
    QCOMPARE(rowOfId(table, copy), originalRow);
    QCOMPARE(rowOfId(table, original), originalRow + 1);
    QCOMPARE(table->currentRow(), originalRow);
    QCOMPARE(lineOf(table, originalRow), lineOf(table, originalRow + 1));
}

void TestDocCommands::editDocument_data()
{
    QTest::addColumn<bool>("doubleClick");
    QTest::newRow("toolbar") << false;
    QTest::newRow("double click") << true;
}

// Both data rows open the same document, one by the toolbar and one by a double click. The window
// is exposed first so the double click lands on a real cell.
void TestDocCommands::editDocument()
{
    QFETCH(bool, doubleClick);
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w, 30000));
    QTableWidget *table = registerOf(w);
    const int id = docIds.at(1);
    const QStringList templateBefore = DocFixture::rawRow(templateId);

    ModalDriver driver;
    driver.act([](QWidget *dialog) {
        setLine(dialog, "lnameEdit", "Борисова");
        setLine(dialog, "groupEdit", "ЭК-2");
        setLine(dialog, "numberEdit", "024555");
        dialog->findChild<QDateEdit *>("issueDateEdit")->setDate(QDate(2025, 7, 1));
        setCell(dialog, "#SPEC", "Экономика");
        save(dialog);
    });
    if (doubleClick) {
        const QRect cell = table->visualItemRect(table->item(rowOfId(table, id), 2));
        // A double click as a mouse sends it: press and release, then the double click.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    } else {
        table->setCurrentCell(rowOfId(table, id), 0);
        trigger(w, "РЕДАКТИРОВАТЬ\nДОКУМЕНТ");
    }
    VERIFY_DRIVER(driver);
    // A single dialog is seen, so the click before the double click opens nothing of its own.
    QCOMPARE(driver.seen().size(), 1);

    const QVariantMap row = DocFixture::docRow(id);
    QCOMPARE(row.value("LNAME"), QVariant("Борисова"));
    QCOMPARE(row.value("DOC_GROUP"), QVariant("ЭК-2"));
    QCOMPARE(row.value("ISSUE_DATE"), QVariant("2025-07-01"));
    QCOMPARE(row.value("TEMPLATE"), QVariant(0));
    QCOMPARE(row.value("TEMPLATE_NAME"), QVariant(""));
    QJsonObject expected = asSaved(DocFixture::sampleDoc().content);
    QJsonObject profession = expected.value("#SPEC").toObject();
    profession.insert("value", "Экономика");
    expected.insert("#SPEC", profession);
    QCOMPARE(DocContent::fromStored(row.value("CONTENT")).json(), expected);
    // In ID order the five documents come first and then the template, so no row was added or
    // lost; the template's row is unchanged byte for byte.
    QCOMPARE(DocFixture::ids(), QList<int>(docIds) << templateId);
    QCOMPARE(DocFixture::rawRow(templateId), templateBefore);

    // The line is rewritten in place from the stored values and stays current, and the register
    // still has 5 lines.
    const int line = rowOfId(table, id);
    QCOMPARE(lineOf(table, line), QStringList({"Борисова Пётр Сергеевич", "ЭК-2", "Диплом", "2025-07-01"}));
    QCOMPARE(table->currentRow(), line);
    QCOMPARE(table->rowCount(), 5);

    // The details pane shows the stored values.
    QTableWidget *pane = w.findChild<QTableWidget *>("contentWidget");
    QStringList shown;
    for (int r = 0; r < pane->rowCount(); ++r)
        shown << pane->item(r, 0)->text() + "=" + (pane->item(r, 1) ? pane->item(r, 1)->text() : QString());
    QVERIFY2(shown.contains("Номер=024555"), qPrintable(shown.join(", ")));
    QVERIFY2(shown.contains("Специальность=Экономика"), qPrintable(shown.join(", ")));
}

// A document as the import leaves it (no birth or issue date, a field date
// written "yyyy-MM-dd", a text with a carriage return and a non-breaking
// space) is stored byte for byte as before when it is opened, its text
// looked at, and saved.
void TestDocCommands::importedDocumentSavedUnchangedStaysAsStored()
{
    // #END gets its value as the raw string "2024-06-28" rather than through setDate. The note
    // gets a no-break space and a CR LF. Both must come back unchanged, as must the empty dates.
    DocFixture::Doc doc = DocFixture::sampleDoc("Импортов");
    doc.birth = "";
    doc.issue = "";
    DocContent content(doc.content);
    ContentEntry end = content.entry("#END");
    end.setValue("2024-06-28");
    content.setEntry("#END", end);
    ContentEntry note = content.entry("#NOTE");
    note.setText(QString::fromUtf8("г.\u00A0Москва,\r\nул. Ленина"));
    content.setEntry("#NOTE", note);
    doc.content = content.json();
    const int id = DocFixture::addDoc(doc);
    QVERIFY(id > 0);
    const QStringList before = DocFixture::rawRow(id);

    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w, 30000));
    QTableWidget *table = registerOf(w);
    table->setCurrentCell(rowOfId(table, id), 0);

    ModalDriver driver;
    driver.act([](QWidget *dialog) {
        auto *fields = dialog->findChild<QTableWidget *>("contentTable");
        // The note button opens a text window inside this callback; the queued ОК answer below
        // closes it before save runs.
        qobject_cast<QPushButton *>(fields->cellWidget(rowOfTag(fields, "#NOTE"), 1))->click();
        save(dialog);
    });
    driver.pressButton("ОК");
    trigger(w, "РЕДАКТИРОВАТЬ\nДОКУМЕНТ");
    VERIFY_DRIVER(driver);
    // Two modal windows are seen, the edit dialog and the note window, and the stored row matches
    // the raw row from before opening.
    QCOMPARE(driver.seen().size(), 2);
    QCOMPARE(DocFixture::rawRow(id), before);
}

void TestDocCommands::deleteDocuments_data()
{
    // addWarningAnswerRows supplies the answer and deleted columns that the slot fetches.
    addWarningAnswerRows("deleted");
}

void TestDocCommands::deleteDocuments()
{
    QFETCH(QString, answer);
    QFETCH(bool, deleted);
    MainWindow w;
    QTableWidget *table = registerOf(w);
    // Sorted by name and then frozen, the rows are Алексеев to Дмитриев in order. The selection is
    // rows 1 and 3, with Григорьев current.
    table->sortByColumn(0, Qt::AscendingOrder);
    table->setSortingEnabled(false);
    selectIds(table, {docIds.at(1), docIds.at(3)});
    const QStringList templateBefore = DocFixture::rawRow(templateId);

    ModalDriver driver;
    driver.answer(answer);
    trigger(w, "УДАЛИТЬ ДОКУМЕНТ");
    VERIFY_DRIVER(driver);
    QCOMPARE(driver.last().title, QString("Velorix СПО"));
    QCOMPARE(driver.last().text, QString("Удалить выбранные документы?"));
    QCOMPARE(driver.last().icon, int(QMessageBox::Warning));
    // The question defaults to Нет, so Enter alone deletes nothing.
    QCOMPARE(driver.last().defaultButton, QString("Нет"));

    const QList<int> kept = deleted ? QList<int>({docIds.at(0), docIds.at(2), docIds.at(4)}) : docIds;
    QCOMPARE(DocFixture::ids("TEMPLATE = 0"), kept);
    QCOMPARE(DocFixture::rawRow(templateId), templateBefore);
    QCOMPARE(table->rowCount(), kept.size());
    if (deleted) {
        // The current line was the fourth; the next kept one below it is current.
        QCOMPARE(currentId(table), docIds.at(4));
        QCOMPARE(w.cursor().shape(), Qt::ArrowCursor);
    } else {
        // The refused deletion keeps the selection: 2 lines of 4 columns give 8 items.
        QCOMPARE(table->selectedItems().size(), 8);
    }
}

void TestDocCommands::deleteKeepsCurrentByIdWhenSorted()
{
    MainWindow w;
    QTableWidget *table = registerOf(w);
    // By issue date: Дмитриев (06-01), Григорьев, Васильев, Борисов, Алексеев (06-05).
    table->sortByColumn(3, Qt::AscendingOrder);
    // Ascending issue dates put Дмитриев (docIds 4) at row 0 and Алексеев at row 4.
    QCOMPARE(rowOfId(table, docIds.at(4)), 0);

    ModalDriver driver;
    driver.pressButton("Да");
    selectIds(table, {docIds.at(3), docIds.at(2)});
    QCOMPARE(table->currentRow(), 2);
    trigger(w, "УДАЛИТЬ ДОКУМЕНТ");
    VERIFY_DRIVER(driver);
    // Deleting Григорьев and Васильев leaves Дмитриев, Борисов, Алексеев. Борисов followed the
    // current line, so it becomes current at row 1, found by ID after the rows shifted.
    QCOMPARE(currentId(table), docIds.at(1));
    QCOMPARE(table->currentRow(), 1);

    // Deleting the last lines leaves no current line.
    driver.pressButton("Да");
    // Борисов and Алексеев are now the last two lines; with no kept line below them, the register
    // ends with no current line and an empty selection.
    selectIds(table, {docIds.at(1), docIds.at(0)});
    trigger(w, "УДАЛИТЬ ДОКУМЕНТ");
    VERIFY_DRIVER(driver);
    QCOMPARE(DocFixture::ids("TEMPLATE = 0"), QList<int>({docIds.at(4)}));
    QCOMPARE(table->currentRow(), -1);
    QVERIFY(table->selectedItems().isEmpty());

    // A current line that is not deleted stays current.
    QVERIFY(DocFixture::addDoc(DocFixture::sampleDoc("Яковлев")) > 0);
    // Яковлев is added and the register reloaded. Дмитриев is then selected while Яковлев is made
    // current without selecting it, so only Дмитриев is deleted and Яковлев stays current.
    w.loadDocs(QString(), {});
    driver.pressButton("Да");
    selectIds(table, {docIds.at(4)});
    table->setCurrentCell(rowOfId(table, DocFixture::ids("LNAME = 'Яковлев'").first()), 0,
                          QItemSelectionModel::NoUpdate);
    trigger(w, "УДАЛИТЬ ДОКУМЕНТ");
    VERIFY_DRIVER(driver);
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(table->item(table->currentRow(), 0)->text(), QString("Яковлев Пётр Сергеевич"));
}

// One deletion refused: no document of the selection is deleted, and the
// box names every one of them.
void TestDocCommands::deleteOnlyDocumentsAllOrNone()
{
    MainWindow w;
    QTableWidget *table = registerOf(w);
    // A line whose ID has become a template's never deletes the template.
    selectIds(table, {docIds.at(3)});
    // The line still selects Григорьев's row, but its stored ID now names the template. The Да
    // answer must not delete the template, and the reload afterwards restores the true IDs.
    table->item(rowOfId(table, docIds.at(3)), 0)->setData(Qt::UserRole, templateId);
    ModalDriver driver;
    driver.pressButton("Да");
    trigger(w, "УДАЛИТЬ ДОКУМЕНТ");
    VERIFY_DRIVER(driver);
    QCOMPARE(DocFixture::ids("TEMPLATE = 1"), QList<int>({templateId}));
    w.loadDocs(QString(), {});

    QSqlQuery trigger1;
    // The trigger aborts only the deletion of Васильев (docIds 2). Deleting the four selected
    // documents must then roll back completely, with the box naming all four and then the SQLite
    // message.
    QVERIFY(trigger1.exec(QString("CREATE TRIGGER keep_one BEFORE DELETE ON docs WHEN OLD.ID = %1 "
                                  "BEGIN SELECT RAISE(ABORT, 'удаление запрещено'); END")
                              .arg(docIds.at(2))));
    selectIds(table, {docIds.at(0), docIds.at(1), docIds.at(2), docIds.at(4)});
    driver.pressButton("Да");
    driver.pressButton("OK");
    // ignoreMessage also fails the slot unless the deletion logs these two debug lines.
    QTest::ignoreMessage(QtDebugMsg, "error delete from docs");
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("удаление запрещено"));
    trigger(w, "УДАЛИТЬ ДОКУМЕНТ");
    VERIFY_DRIVER(driver);
    QCOMPARE(driver.last().title, QString("Ошибка"));
    QVERIFY2(driver.last().text.startsWith("Не удалось удалить документы. Ни один из них не удалён:\n"
                                           "Алексеев Пётр Сергеевич\nБорисов Пётр Сергеевич\n"
                                           "Васильев Пётр Сергеевич\nДмитриев Пётр Сергеевич\n"
                                           "удаление запрещено"),
             qPrintable(driver.last().text));
    QCOMPARE(DocFixture::ids("TEMPLATE = 0"), docIds);
    QCOMPARE(table->rowCount(), 5);
}

// Another copy holds the write lock: the selection waits for it once, not
// once per document, and nothing of it is deleted.
void TestDocCommands::deleteUnderWriteLockWaitsOnce()
{
    // The program waits 100 ms for a lock. The other connection's BEGIN IMMEDIATE holds the write
    // lock for the whole deletion.
    QVERIFY(installLockWait(QSqlDatabase::database(), 100));
    MainWindow w;
    QTableWidget *table = registerOf(w);
    selectIds(table, {docIds.at(0), docIds.at(1), docIds.at(2), docIds.at(3)});
    DatabaseLock otherCopy(folder->filePath("docs.db"), "other copy");
    QVERIFY(otherCopy.exec("BEGIN IMMEDIATE"));

    ModalDriver driver;
    driver.pressButton("Да");
    driver.pressButton("OK");
    LockWaits waits;
    trigger(w, "УДАЛИТЬ ДОКУМЕНТ");
    VERIFY_DRIVER(driver);
    // LockWaits counts the waits, and one wait covers the whole selection of four.
    QCOMPARE(waits.count(), 1);
    QVERIFY2(driver.last().text.startsWith("Не удалось удалить документы. Ни один из них не удалён:\n"
                                           "Алексеев Пётр Сергеевич\n"),
             qPrintable(driver.last().text));
    QVERIFY2(driver.last().text.contains("\nГригорьев Пётр Сергеевич\nБаза данных занята"),
             qPrintable(driver.last().text));
    // The other connection rolls back before the rows are counted; all five documents and lines
    // remain.
    QVERIFY(otherCopy.exec("ROLLBACK"));
    QCOMPARE(DocFixture::ids("TEMPLATE = 0"), docIds);
    QCOMPARE(table->rowCount(), 5);
}

// With no current item and no selection, copy, edit and delete open nothing within 100 ms, and all
// 6 rows remain.
void TestDocCommands::withoutCurrentRowNothingHappens()
{
    MainWindow w;
    QTableWidget *table = registerOf(w);
    table->setCurrentItem(nullptr);
    table->clearSelection();
    ModalDriver driver;
    trigger(w, "СОЗДАТЬ КОПИЮ\nДОКУМЕНТА");
    trigger(w, "РЕДАКТИРОВАТЬ\nДОКУМЕНТ");
    trigger(w, "УДАЛИТЬ ДОКУМЕНТ");
    QTest::qWait(100);
    QVERIFY2(driver.seen().isEmpty(), qPrintable(driver.errors().join('\n')));
    QCOMPARE(DocFixture::ids().size(), 6);
}

void TestDocCommands::failedInsertIsShown()
{
    QSqlQuery trigger1;
    // The trigger aborts every insert into docs, so both a new document and a copy fail at the
    // write.
    QVERIFY(trigger1.exec(
        "CREATE TRIGGER no_insert BEFORE INSERT ON docs BEGIN SELECT RAISE(ABORT, 'вставка запрещена'); END"));
    MainWindow w;
    QTableWidget *table = registerOf(w);
    const QStringList current = lineOf(table, table->currentRow());

    // The error box comes while the dialog is open; it stays with its values.
    ModalDriver driver;
    bool stayedOpen = false;
    QString nameAfter;
    driver.act([&](QWidget *dialog) {
        dialog->findChild<QComboBox *>("docTypeCmb")->setCurrentIndex(0);
        setLine(dialog, "lnameEdit", "Егоров");
        save(dialog); // the error box is answered inside
        stayedOpen = dialog->isVisible();
        nameAfter = dialog->findChild<QLineEdit *>("lnameEdit")->text();
        // Closing the changed dialog asks "Закрыть без сохранения изменений?"; the queued Да drops
        // it.
        dialog->findChild<QToolButton *>("closeButton")->click(); // "Да": drop the document
    });
    driver.pressButton("OK");
    driver.pressButton("Да");
    trigger(w, "СОЗДАТЬ ДОКУМЕНТ");
    VERIFY_DRIVER(driver);
    QVERIFY(stayedOpen);
    QCOMPARE(nameAfter, QString("Егоров"));
    // Three windows are seen: the dialog, the error box and the close question. The register keeps
    // its 5 lines and its current line.
    QCOMPARE(driver.seen().size(), 3);
    QCOMPARE(driver.seen().at(1).title, QString("Ошибка"));
    QVERIFY2(driver.seen().at(1).text.startsWith("Не удалось сохранить документ: вставка запрещена"),
             qPrintable(driver.seen().at(1).text));
    QCOMPARE(driver.last().text, QString("Закрыть без сохранения изменений?"));
    QCOMPARE(table->rowCount(), 5);
    QCOMPARE(lineOf(table, table->currentRow()), current);

    // A copy is refused the same way; unchanged, it closes without a question.
    stayedOpen = false;
    driver.act([&](QWidget *dialog) {
        save(dialog);
        stayedOpen = dialog->isVisible();
        dialog->findChild<QToolButton *>("closeButton")->click();
    });
    driver.pressButton("OK");
    trigger(w, "СОЗДАТЬ КОПИЮ\nДОКУМЕНТА");
    VERIFY_DRIVER(driver);
    QVERIFY(stayedOpen);
    QCOMPARE(driver.last().title, QString("Ошибка"));
    // The copy adds two windows, the dialog and the error box, but no close question, since
    // nothing in it was changed.
    QCOMPARE(driver.seen().size(), 5);
    QCOMPARE(table->rowCount(), 5);
    QCOMPARE(DocFixture::ids().size(), 6);
}

// The document is deleted behind the register after it was read, so the dialog opens with empty
// fields; the type and a name are filled in before saving.
void TestDocCommands::editOfVanishedDocumentIsShown()
{
    MainWindow w;
    QTableWidget *table = registerOf(w);
    const int id = docIds.at(0);
    table->setCurrentCell(rowOfId(table, id), 0);
    const QStringList line = lineOf(table, table->currentRow());
    QSqlQuery query;
    QVERIFY(query.exec(QString("DELETE FROM docs WHERE ID = %1").arg(id)));

    ModalDriver driver;
    QString shownName;
    bool stayedOpen = false;
    driver.act([&](QWidget *dialog) {
        shownName = dialog->findChild<QLineEdit *>("lnameEdit")->text();
        dialog->findChild<QComboBox *>("docTypeCmb")->setCurrentIndex(0);
        setLine(dialog, "lnameEdit", "Новый");
        save(dialog);
        stayedOpen = dialog->isVisible();
        dialog->findChild<QToolButton *>("closeButton")->click();
    });
    driver.pressButton("OK");
    driver.pressButton("Да");
    trigger(w, "РЕДАКТИРОВАТЬ\nДОКУМЕНТ");
    VERIFY_DRIVER(driver);
    QCOMPARE(shownName, QString());
    QVERIFY(stayedOpen);
    QCOMPARE(driver.seen().at(1).title, QString("Ошибка"));
    QCOMPARE(driver.seen().at(1).text,
             QString("Документ не найден в базе данных, изменения не сохранены. Возможно, он был удалён."));
    // The failed save changes nothing in the register: the stale line stays as read, and 4
    // documents remain in the database.
    QCOMPARE(lineOf(table, rowOfId(table, id)), line);
    QCOMPARE(DocFixture::ids("TEMPLATE = 0").size(), 4);
}

void TestDocCommands::documentWithoutValidTypeIsNotDropped_data()
{
    // typeDeleted chooses DOC_TYPE 2, whose form is deleted after the window has loaded; otherwise
    // 99, which never had a form.
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("typeDeleted");
    QTest::newRow("edit, type never listed") << "РЕДАКТИРОВАТЬ\nДОКУМЕНТ" << false;
    QTest::newRow("edit, type deleted meanwhile") << "РЕДАКТИРОВАТЬ\nДОКУМЕНТ" << true;
    QTest::newRow("copy, type never listed") << "СОЗДАТЬ КОПИЮ\nДОКУМЕНТА" << false;
}

void TestDocCommands::documentWithoutValidTypeIsNotDropped()
{
    QFETCH(QString, command);
    QFETCH(bool, typeDeleted);
    QSqlQuery query;
    // The UPDATE runs before the window is built, so the register reads the changed type. The
    // forms row is deleted only afterwards.
    QVERIFY(query.exec(QString("UPDATE docs SET DOC_TYPE = %1 WHERE ID = %2").arg(typeDeleted ? 2 : 99).arg(docIds.at(0))));
    MainWindow w;
    if (typeDeleted)
        QVERIFY(query.exec("DELETE FROM forms WHERE ID = 2"));
    QTableWidget *table = registerOf(w);
    table->setCurrentCell(rowOfId(table, docIds.at(0)), 0);
    const QStringList before = DocFixture::rawRow(docIds.at(0));

    ModalDriver driver;
    bool stayedOpen = false;
    driver.act([&stayedOpen](QWidget *dialog) {
        setLine(dialog, "lnameEdit", "Изменён");
        save(dialog);
        stayedOpen = dialog->isVisible();
        dialog->findChild<QToolButton *>("closeButton")->click();
    });
    driver.pressButton("OK");
    driver.pressButton("Да"); // close without saving the changed name
    trigger(w, command);
    VERIFY_DRIVER(driver);
    QVERIFY(stayedOpen);
    QCOMPARE(driver.seen().size(), 3);
    QCOMPARE(driver.seen().at(1).title, QString("Ошибка"));
    // The deleted type is named by the form name the window read earlier, «Приложение».
    QCOMPARE(driver.seen().at(1).text, typeDeleted
                 ? QString("Тип документа «Приложение» удалён. Выберите другой тип документа.")
                 : QString("Не выбран тип документа. Выберите тип документа."));
    // The refused save leaves the row byte for byte and adds no copy: 6 rows in the database, 5
    // lines.
    QCOMPARE(DocFixture::rawRow(docIds.at(0)), before);
    QCOMPARE(DocFixture::ids().size(), 6);
    QCOMPARE(table->rowCount(), 5);
}

void TestDocCommands::lockedDatabaseKeepsDialog_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("new") << "СОЗДАТЬ ДОКУМЕНТ";
    QTest::newRow("copy") << "СОЗДАТЬ КОПИЮ\nДОКУМЕНТА";
    QTest::newRow("edit") << "РЕДАКТИРОВАТЬ\nДОКУМЕНТ";
}

// Another program holds docs.db locked: the error comes while the dialog is
// open, which keeps every value; once the lock is gone, saving again works.
void TestDocCommands::lockedDatabaseKeepsDialog()
{
    QFETCH(QString, command);
    // The program waits a little for a lock, not the driver's five seconds.
    QVERIFY(installLockWait(QSqlDatabase::database(), 200));
    MainWindow w;
    QTableWidget *table = registerOf(w);
    table->setCurrentCell(rowOfId(table, docIds.at(2)), 0);
    const int rowsBefore = table->rowCount();
    const QString connection = "locker";
    {
        // The locker connection uses a busy timeout of 0, so its statements never wait on a lock
        // themselves. It lives in a block because the query and connection objects must be gone
        // before removeDatabase is called.
        QSqlDatabase locker = QSqlDatabase::addDatabase("QSQLITE", connection);
        locker.setDatabaseName(folder->filePath("docs.db"));
        locker.setConnectOptions("QSQLITE_BUSY_TIMEOUT=0");
        QVERIFY(locker.open());
        QSqlQuery lock(locker);

        ModalDriver driver;
        bool locked = false;
        int lockWaits = 0;
        bool stayedOpen = false;
        QString nameAfter;
        QString scoreAfter;
        driver.act([&](QWidget *dialog) {
            if (command == "СОЗДАТЬ ДОКУМЕНТ")
                fillNewDiploma(dialog);
            setLine(dialog, "lnameEdit", "Заблокированный");
            auto *content = dialog->findChild<QTableWidget *>("contentTable");
            auto *score = qobject_cast<QSpinBox *>(content->cellWidget(rowOfTag(content, "#SCORE"), 1));
            score->setValue(3);
            // The exclusive lock is taken only after the fields are filled, so the first save hits
            // it. It is released by the ROLLBACK, and the second save then goes through.
            locked = lock.exec("BEGIN EXCLUSIVE");
            {
                LockWaits waits;
                save(dialog); // the error box is answered inside
                lockWaits = waits.count();
            }
            stayedOpen = dialog->isVisible();
            nameAfter = dialog->findChild<QLineEdit *>("lnameEdit")->text();
            scoreAfter = score->text();
            lock.exec("ROLLBACK");
            save(dialog);
        });
        driver.pressButton("OK");
        trigger(w, command);
        VERIFY_DRIVER(driver);
        QVERIFY(locked);
        // One wait for the save, not one for the type check and another for the write.
        QCOMPARE(lockWaits, 1);
        QVERIFY(stayedOpen);
        QCOMPARE(nameAfter, QString("Заблокированный"));
        QCOMPARE(scoreAfter, QString("3"));
        QCOMPARE(driver.seen().size(), 2);
        QCOMPARE(driver.last().title, QString("Ошибка"));
        QVERIFY2(driver.last().text.contains("database is locked"), qPrintable(driver.last().text));
        // The reason in Russian first, the driver's text after it.
        QVERIFY2(driver.last().text.startsWith("Не удалось сохранить документ: База данных занята"),
                 qPrintable(driver.last().text));
    }
    QSqlDatabase::removeDatabase(connection);

    // The second save stored one document with the counter 3 from the spin box.
    const QList<int> stored = DocFixture::ids("LNAME = 'Заблокированный'");
    QCOMPARE(stored.size(), 1);
    QCOMPARE(DocContent::fromStored(DocFixture::docRow(stored.first()).value("CONTENT")).entry("#SCORE").counter(), 3);
    // New and copy add a line, 5 → 6; edit keeps 5. The stored document is current either way.
    QCOMPARE(table->rowCount(), rowsBefore + (command == "РЕДАКТИРОВАТЬ\nДОКУМЕНТ" ? 0 : 1));
    QCOMPARE(currentId(table), stored.first());
}

void TestDocCommands::editAfterOtherCopySaved_data()
{
    QTest::addColumn<QString>("otherChange"); // a statement of the other copy, the ID bound
    QTest::addColumn<QString>("named");       // the fields the question names
    QTest::addColumn<bool>("clerkTypes");     // the clerk changes the last name too
    QTest::newRow("group, nothing typed here")
        << "UPDATE docs SET DOC_GROUP = 'ТМ-99' WHERE ID = ?" << "Группа" << false;
    QTest::newRow("group and number, the name typed here")
        << "UPDATE docs SET DOC_GROUP = 'ТМ-99', BLANK_NO = '000001' WHERE ID = ?" << "Номер, Группа" << true;
    QTest::newRow("a content field")
        << "UPDATE docs SET CONTENT = replace(CONTENT, 'Программирование', 'Экономика') WHERE ID = ?"
        << "Специальность" << false;
}

// Two copies of the program, one document: copy A opens it, copy B saves a
// change, A saves. A is asked first, with the fields B changed; Нет keeps the
// dialog open with the clerk's values and B's change stored, Да writes A's.
void TestDocCommands::editAfterOtherCopySaved()
{
    QFETCH(QString, otherChange);
    QFETCH(QString, named);
    QFETCH(bool, clerkTypes);
    MainWindow w;
    QTableWidget *table = registerOf(w);
    const int id = docIds.at(1);
    table->setCurrentCell(rowOfId(table, id), 0);
    const QVariantMap before = DocFixture::docRow(id);
    DatabaseLock otherCopy(folder->filePath("docs.db"), "other copy");

    ModalDriver driver;
    QVariantMap afterNo;
    bool openAfterNo = false;
    QString nameAfterNo;
    driver.act([&](QWidget *dialog) {
        // The other copy's statement runs inside the callback, after the dialog has read the row,
        // so the save finds a row that changed since.
        QVERIFY(otherCopy.exec(otherChange, {id}));
        if (clerkTypes)
            setLine(dialog, "lnameEdit", "Борисова");
        save(dialog); // the question, answered "Нет"
        afterNo = DocFixture::docRow(id);
        openAfterNo = dialog->isVisible();
        nameAfterNo = dialog->findChild<QLineEdit *>("lnameEdit")->text();
        save(dialog); // the question again, answered "Да"
    });
    driver.pressButton("Нет");
    driver.pressButton("Да");
    trigger(w, "РЕДАКТИРОВАТЬ\nДОКУМЕНТ");
    VERIFY_DRIVER(driver);
    // Three windows are seen: the dialog and two questions with the same text, since nothing
    // changed between the Нет and the Да.
    QCOMPARE(driver.seen().size(), 3);
    const ModalDriver::Seen question = driver.seen().at(1);
    QCOMPARE(question.title, QString("Velorix СПО"));
    QCOMPARE(question.defaultButton, QString("Нет"));
    QVERIFY2(question.text.contains("Изменены поля: " + named + "."), qPrintable(question.text));
    QCOMPARE(driver.seen().at(2).text, question.text);

    QVERIFY(openAfterNo);
    QCOMPARE(nameAfterNo, clerkTypes ? QString("Борисова") : QString("Борисов"));
    // After Нет the row differs from before because of the other copy's change, while the surname
    // typed here was not written.
    QVERIFY(afterNo != before); // "Нет" wrote nothing: the other copy's change stands
    QVERIFY(afterNo.value("LNAME") == before.value("LNAME"));

    // "Да": the dialog's values, as it read them and as the clerk typed them.
    const QVariantMap after = DocFixture::docRow(id);
    // Да writes the dialog's values as read, so the group, number and specialty changed by the
    // other copy return to their first values.
    QCOMPARE(after.value("DOC_GROUP"), before.value("DOC_GROUP"));
    QCOMPARE(after.value("BLANK_NO"), before.value("BLANK_NO"));
    QCOMPARE(DocContent::fromStored(after.value("CONTENT")).entry("#SPEC").text(),
             QString("Программирование в компьютерных системах"));
    QCOMPARE(after.value("LNAME"), clerkTypes ? QVariant("Борисова") : before.value("LNAME"));
}

// The other copy saves again while the question about its first change is
// open: "Да" to the first question writes nothing over the second change,
// which is asked about in its turn.
void TestDocCommands::editAskedAgainAfterChangeDuringQuestion()
{
    MainWindow w;
    QTableWidget *table = registerOf(w);
    const int id = docIds.at(1);
    table->setCurrentCell(rowOfId(table, id), 0);
    const QVariantMap before = DocFixture::docRow(id);
    DatabaseLock otherCopy(folder->filePath("docs.db"), "other copy");

    ModalDriver driver;
    driver.act([&](QWidget *dialog) {
        QVERIFY(otherCopy.exec("UPDATE docs SET DOC_GROUP = 'ТМ-99' WHERE ID = ?", {id}));
        setLine(dialog, "lnameEdit", "Борисова");
        save(dialog);
    });
    // This callback handles the question box. The other copy changes BLANK_NO while the box is
    // open, and then Да is clicked.
    driver.act([&](QWidget *question) {
        QVERIFY(otherCopy.exec("UPDATE docs SET BLANK_NO = '000001' WHERE ID = ?", {id}));
        ModalDriver::clickButton(question, "Да");
    });
    driver.pressButton("Да");
    trigger(w, "РЕДАКТИРОВАТЬ\nДОКУМЕНТ");
    VERIFY_DRIVER(driver);
    // The save after the first Да finds the newer change and asks again, naming only Номер; the
    // queued Да writes the dialog's values over both changes.
    QCOMPARE(driver.seen().size(), 3);
    QVERIFY2(driver.seen().at(1).text.contains("Изменены поля: Группа."), qPrintable(driver.seen().at(1).text));
    QVERIFY2(driver.seen().at(2).text.contains("Изменены поля: Номер."), qPrintable(driver.seen().at(2).text));
    const QVariantMap after = DocFixture::docRow(id);
    QCOMPARE(after.value("LNAME"), QVariant("Борисова"));
    QCOMPARE(after.value("DOC_GROUP"), before.value("DOC_GROUP"));
    QCOMPARE(after.value("BLANK_NO"), before.value("BLANK_NO"));
}

void TestDocCommands::deleteAfterOtherCopySaved_data()
{
    QTest::addColumn<QString>("answer");
    QTest::newRow("Да deletes it too") << "Да";
    QTest::newRow("Нет keeps it") << "Нет";
}

// The other copy changes one of the selected documents after the register
// was read: the deletion names it and asks before deleting it as well.
void TestDocCommands::deleteAfterOtherCopySaved()
{
    QFETCH(QString, answer);
    MainWindow w;
    QTableWidget *table = registerOf(w);
    selectIds(table, {docIds.at(1), docIds.at(3)});
    DatabaseLock otherCopy(folder->filePath("docs.db"), "other copy");
    // Григорьев (docIds 3) becomes Гусев in group ТМ-99 after the register was read; Борисов stays
    // untouched.
    QVERIFY(otherCopy.exec("UPDATE docs SET DOC_GROUP = 'ТМ-99', LNAME = 'Гусев' WHERE ID = ?", {docIds.at(3)}));

    ModalDriver driver;
    driver.pressButton("Да");
    driver.pressButton(answer);
    trigger(w, "УДАЛИТЬ ДОКУМЕНТ");
    VERIFY_DRIVER(driver);
    // Two boxes are seen: the usual question, then one naming Гусев with the changed fields ФИО
    // and Группа. Борисов is not named, and the second box defaults to Нет.
    QCOMPARE(driver.seen().size(), 2);
    const QString text = driver.last().text;
    QVERIFY2(text.contains("\nГусев Пётр Сергеевич: ФИО, Группа\n"), qPrintable(text));
    QVERIFY2(!text.contains("Борисов"), qPrintable(text));
    QCOMPARE(driver.last().defaultButton, QString("Нет"));

    QList<int> kept = {docIds.at(0), docIds.at(2), docIds.at(4)};
    // Нет keeps Гусев; it is inserted at index 2 so that the list stays in ID order.
    if (answer == "Нет")
        kept.insert(2, docIds.at(3));
    QCOMPARE(DocFixture::ids("TEMPLATE = 0"), kept);
    QCOMPARE(table->rowCount(), kept.size());
}

// Enter or a double click on a line opens it; Delete deletes the selected ones.
void TestDocCommands::registerKeys()
{
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.activateWindow();
    QTableWidget *table = registerOf(w);
    // The window is activated and focus waited for before each key, because the dialogs and boxes
    // take focus away.
    QApplication::setActiveWindow(&w);
    table->setFocus();
    QTRY_VERIFY(table->hasFocus());
    table->setCurrentCell(rowOfId(table, docIds.at(1)), 1);

    ModalDriver driver;
    QStringList opened;
    auto noteName = [&opened](QWidget *dialog) {
        opened << dialog->findChild<QLineEdit *>("lnameEdit")->text();
        dialog->findChild<QToolButton *>("closeButton")->click();
    };
    driver.act(noteName);
    QTest::keyClick(table, Qt::Key_Return);
    VERIFY_DRIVER(driver);
    driver.act(noteName);
    QApplication::setActiveWindow(&w);
    table->setFocus();
    QTRY_VERIFY(table->hasFocus());
    QTest::keyClick(table, Qt::Key_Enter, Qt::KeypadModifier);
    VERIFY_DRIVER(driver);
    const int row = rowOfId(table, docIds.at(3));
    driver.act(noteName);
    const QPoint cell = table->visualRect(table->model()->index(row, 2)).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell);
    VERIFY_DRIVER(driver);
    // Return and keypad Enter both open Борисов; the double click opens Григорьев's line.
    QCOMPARE(opened, QStringList({"Борисов", "Борисов", "Григорьев"}));

    // Delete asks, Нет keeps, Да deletes.
    selectIds(table, {docIds.at(0), docIds.at(3)});
    QApplication::setActiveWindow(&w);
    table->setFocus();
    QTRY_VERIFY(table->hasFocus());
    driver.pressButton("Нет");
    QTest::keyClick(table, Qt::Key_Delete);
    VERIFY_DRIVER(driver);
    QCOMPARE(driver.last().text, QString("Удалить выбранные документы?"));
    QCOMPARE(DocFixture::ids("TEMPLATE = 0").size(), 5);
    driver.pressButton("Да");
    QApplication::setActiveWindow(&w);
    table->setFocus();
    QTRY_VERIFY(table->hasFocus());
    QTest::keyClick(table, Qt::Key_Delete);
    VERIFY_DRIVER(driver);
    QCOMPARE(DocFixture::ids("TEMPLATE = 0"), QList<int>({docIds.at(1), docIds.at(2), docIds.at(4)}));
    // Five windows are seen: three dialogs and two delete questions. Алексеев and Григорьев are
    // gone.
    QCOMPARE(driver.seen().size(), 5);

    // Delete in a filter field edits the text, it deletes no document.
    auto *name = w.findChild<QLineEdit *>("filterNameEdit");
    name->setText("Бор");
    name->setFocus();
    name->setCursorPosition(0);
    QTest::keyClick(name, Qt::Key_Delete);
    // With the cursor at 0, Delete removes the "Б" of "Бор", and no question or deletion follows.
    QCOMPARE(name->text(), QString("ор"));
    QCOMPARE(DocFixture::ids("TEMPLATE = 0").size(), 3);
    QCOMPARE(driver.seen().size(), 5);
}

void TestDocCommands::enterInFilterApplies_data()
{
    QTest::addColumn<QString>("field");
    QTest::newRow("name") << "filterNameEdit";
    QTest::newRow("group") << "filterGroupEdit";
    QTest::newRow("from date") << "fromDate";
    QTest::newRow("to date") << "toDate";
}

// Enter in a filter field applies the filters, as ПРИМЕНИТЬ does.
void TestDocCommands::enterInFilterApplies()
{
    QFETCH(QString, field);
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.activateWindow();
    // The name filter is only typed here; Return in any of the four fields, dates included, must
    // apply it.
    w.findChild<QLineEdit *>("filterNameEdit")->setText("Бор");
    QWidget *target = w.findChild<QWidget *>(field);
    QVERIFY(target);
    target->setFocus();
    QTRY_VERIFY(target->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTableWidget *table = registerOf(w);
    // Only Борисов matches "Бор"; it becomes current, and the window holds an export filter query.
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(currentId(table), docIds.at(1));
    QVERIFY(!w.filterQuery().isEmpty());
}

// The register cannot be read for a new filter: it keeps its rows, and the
// next export keeps selecting them, not the filter that was not applied.
void TestDocCommands::failedFilterKeepsExportFilter()
{
    QVERIFY(installLockWait(QSqlDatabase::database(), 50));
    MainWindow w;
    auto *name = w.findChild<QLineEdit *>("filterNameEdit");
    auto *apply = w.findChild<QToolButton *>("filterApplyBtn");
    name->setText("Бор");
    apply->click();
    const QString applied = w.filterQuery();
    // The applied name filter is kept as the LIKE pattern "%Бор%".
    QCOMPARE(w.filterValues(), QVariantList({"%Бор%"}));

    DatabaseLock lock(folder->filePath("docs.db"));
    QVERIFY(lock.lock());
    ModalDriver driver;
    driver.pressButton("OK");
    name->setText("Вас");
    w.findChild<QCheckBox *>("dateCheck")->setChecked(true);
    // With the database locked and 50 ms of lock wait, reading for the new filter fails, and the
    // queued OK answers the error box.
    apply->click();
    VERIFY_DRIVER(driver);
    QVERIFY2(driver.last().text.startsWith("Не удалось прочитать реестр документов."), qPrintable(driver.last().text));
    QCOMPARE(registerOf(w)->rowCount(), 1);
    QCOMPARE(currentId(registerOf(w)), docIds.at(1));
    // The register keeps the Борисов line, and the export filter keeps the applied query and
    // values, not those for "Вас" and the date check.
    QCOMPARE(w.filterQuery(), applied);
    QCOMPARE(w.filterValues(), QVariantList({"%Бор%"}));
}

// A clerk's round: create, edit, copy, delete; every step is kept as a
// picture to look at.
void TestDocCommands::clerkWalk()
{
    // A QVERIFY inside the lambda returns from the lambda only, so a failed screenshot is recorded
    // but the walk goes on. The short waits let widgets repaint before a shot.
    auto shoot = [](QWidget *widget, const QString &name) { QVERIFY(keepScreenshot(widget, name)); };
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w, 30000));
    QTableWidget *table = registerOf(w);
    shoot(&w, "1-register");

    ModalDriver driver;
    driver.act([&](QWidget *dialog) {
        // The templates tab is only shown for the picture; the document is then made on tab 0 from
        // the type, with #SCORE 5 and the first #QUAL choice.
        auto *tabs = dialog->findChild<QTabWidget *>("newDocTab");
        tabs->setCurrentIndex(1);
        dialog->findChild<QListWidget *>("templatesList")->setCurrentRow(0);
        QTest::qWait(50);
        shoot(dialog, "2-templates");
        tabs->setCurrentIndex(0);
        fillNewDiploma(dialog);
        setCell(dialog, "#SPEC", "Технология машиностроения");
        auto *content = dialog->findChild<QTableWidget *>("contentTable");
        qobject_cast<QSpinBox *>(content->cellWidget(rowOfTag(content, "#SCORE"), 1))->setValue(5);
        qobject_cast<QComboBox *>(content->cellWidget(rowOfTag(content, "#QUAL"), 1))->setCurrentIndex(0);
        QTest::qWait(50);
        shoot(dialog, "2-new-document");
        save(dialog);
    });
    trigger(w, "СОЗДАТЬ ДОКУМЕНТ");
    VERIFY_DRIVER(driver);
    // value(0, -1) gives -1 when no Егоров row exists, so the comparison fails instead of reading
    // past the list.
    const int created = DocFixture::ids("LNAME = 'Егоров'").value(0, -1);
    QCOMPARE(currentId(table), created);
    QTest::qWait(50);
    shoot(&w, "3-created");

    driver.act([&](QWidget *dialog) {
        setLine(dialog, "groupEdit", "ТМ-32");
        QTest::qWait(50);
        shoot(dialog, "4-edit");
        save(dialog);
    });
    trigger(w, "РЕДАКТИРОВАТЬ\nДОКУМЕНТ");
    VERIFY_DRIVER(driver);
    QCOMPARE(DocFixture::docRow(created).value("DOC_GROUP"), QVariant("ТМ-32"));

    driver.act([&](QWidget *dialog) {
        setLine(dialog, "fnameEdit", "Ева");
        setLine(dialog, "mnameEdit", "Егоровна");
        setLine(dialog, "lnameEdit", "Егорова");
        setLine(dialog, "numberEdit", "024201");
        save(dialog);
    });
    trigger(w, "СОЗДАТЬ КОПИЮ\nДОКУМЕНТА");
    VERIFY_DRIVER(driver);
    // The copy gets a new name and number, and its ID comes after the created document.
    const int copy = DocFixture::ids("LNAME = 'Егорова'").value(0, -1);
    QVERIFY(copy > created);
    QTest::qWait(50);
    shoot(&w, "5-copied");

    selectIds(table, {docIds.at(0), docIds.at(1)});
    driver.act([&](QWidget *box) {
        shoot(box, "6-delete-question");
        ModalDriver::clickButton(box, "Да");
    });
    trigger(w, "УДАЛИТЬ ДОКУМЕНТ");
    VERIFY_DRIVER(driver);
    // Seven documents (five, the created one and its copy) less Алексеев and Борисов leave 5
    // lines.
    QCOMPARE(table->rowCount(), 5);
    QCOMPARE(rowOfId(table, docIds.at(0)), -1);
    QTest::qWait(50);
    shoot(&w, "7-deleted");
}

QTEST_MAIN(TestDocCommands)
#include "tst_doccommands.moc"
