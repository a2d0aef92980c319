// A clerk's day in the real windows, one step after another on one program
// folder: a document type, documents and a template, a blank laid out in the
// editor, the printed page, the register exchanged as .xlsx, an archive copy.
// Everything is done through the widgets a person uses, found by their object
// names; modal dialogs are handled by the modal driver and file choosers
// answered in advance.
//
// With VELORIX_SCREENSHOT_DIR set (run under xvfb-run with QT_QPA_PLATFORM=xcb
// to see real fonts), the windows are saved there as PNG files along the way.

#include "gui/widgets/filedialog.h"
#include "core/base/globals.h"
#include "gui/app/mainwindow.h"
#include "gui/blanks/blankwindow.h"
#include "gui/blanks/prinpreviewdialog.h"
#include "core/documents/doccontent.h"
#include "gui/documents/velorixtablebutton.h"
#include "child.h"
#include "exportfixture.h"
#include "modaldriver.h"
#include "pdftext.h"
#include "screenshots.h"
#include "testprogramfolder.h"
#include "typetext.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGraphicsPixmapItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSpinBox>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

using namespace PdfText;

namespace {

// Edits a cell in place: double click, type, Enter.
bool typeIntoCell(QTableWidget *table, int row, int column, const QString &text)
{
    // The item is looked up before anything is clicked, so a missing table or cell returns false
    // with a warning instead of crashing, and the caller's QVERIFY reports it.
    QTableWidgetItem *item = table ? table->item(row, column) : nullptr;
    if (!item) {
        qWarning("no cell %d, %d", row, column);
        return false;
    }
    // Laid out as shown, so that the click lands on the cell.
    QCoreApplication::processEvents();
    // The cell is scrolled into view first so that its visual rectangle lies inside the viewport;
    // the single click makes the cell current and the double click then opens its editor.
    table->scrollToItem(item);
    const QPoint at = table->visualItemRect(item).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, at);
    // Only a QLineEdit under the viewport counts as the editor, so a cell edited through another
    // kind of widget returns false here with the click position in the warning.
    auto *editor = table->viewport()->findChild<QLineEdit *>();
    if (!editor || !editor->isVisible()) {
        qWarning("no editor in cell %d, %d at %d, %d", row, column, at.x(), at.y());
        return false;
    }
    // Selecting everything first makes the typed text replace the old value rather than being
    // added to it.
    editor->selectAll();
    typeText(editor, text);
    // Kept before Enter so that the warning below can show what the editor held when the cell ends
    // up showing something else.
    const QString typed = editor->text();
    QTest::keyClick(editor, Qt::Key_Return);
    // The delegate commits from a queued call.
    QCoreApplication::processEvents();
    // A table refilled on the change has new items.
    item = table->item(row, column);
    // The item is read again because the refill may have replaced it; a missing item counts as an
    // empty cell.
    const QString shown = item ? item->text() : QString();
    if (shown != text)
        qWarning("cell %d, %d shows %s, typed %s", row, column, qPrintable(shown), qPrintable(typed));
    // Success needs the shown text to equal the requested text exactly, so a cell that reformats
    // its value fails here.
    return shown == text;
}

// Clears the edit with select-all plus Delete before typing, so the result is exactly the given
// text; the edit must not be null.
void typeInto(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    typeText(edit, text);
}

// Types into line edits of the widget, by object name.
void typeLines(QWidget *parent, const QList<QPair<QString, QString>> &lines)
{
    // Each pair is an object name followed by the text to type into the line edit with that name.
    for (const auto &line : lines)
        typeInto(child<QLineEdit>(parent, line.first), line.second);
}

void click(QWidget *parent, const QString &name)
{
    // A null result (no button of that name) is skipped silently, so a wrong name shows up only in
    // the checks that follow.
    if (auto *button = child<QAbstractButton>(parent, name))
        button->click();
}

// Returns the first row whose item in the given column holds the data under Qt::UserRole, or -1
// when there is none or the table is null; the steps pass record ids and field tags.
int rowOfData(QTableWidget *table, const QVariant &data, int column = 0)
{
    for (int row = 0; table && row < table->rowCount(); ++row) {
        if (table->item(row, column) && table->item(row, column)->data(Qt::UserRole) == data)
            return row;
    }
    return -1;
}

void chooseText(QComboBox *combo, const QString &text)
{
    // findText gives -1 for a missing text and setCurrentIndex(-1) clears the choice, so an
    // unknown text leaves the combo empty instead of failing.
    if (combo)
        combo->setCurrentIndex(combo->findText(text));
}

// Reads a whole docs row into a map keyed by column name; the map is empty when there is no such
// row or the query fails, which later checks use to prove a deletion.
QVariantMap docRow(int id)
{
    QSqlQuery query;
    query.prepare("SELECT * FROM docs WHERE ID = ?");
    query.addBindValue(id);
    QVariantMap row;
    if (query.exec() && query.next()) {
        const QSqlRecord record = query.record();
        for (int i = 0; i < record.count(); ++i)
            row.insert(record.fieldName(i), record.value(i));
    }
    return row;
}

// Returns the first ID matching the last name and the TEMPLATE flag, or -1; a template is found by
// an empty last name because it keeps no names of a person.
int docId(const QString &lastName, int isTemplate = 0)
{
    QSqlQuery query;
    query.prepare("SELECT ID FROM docs WHERE LNAME = ? AND TEMPLATE = ?");
    query.addBindValue(lastName);
    query.addBindValue(isTemplate);
    return query.exec() && query.next() ? query.value(0).toInt() : -1;
}

QJsonObject contentOf(int id)
{
    // Goes through DocContent so the checks compare the JSON object the program decodes from the
    // stored CONTENT column.
    return DocContent::fromStored(docRow(id).value("CONTENT")).json();
}

QJsonValue valueOf(const QJsonObject &content, const QString &tag)
{
    // Content is an object keyed by tag, each entry holding a "value"; a missing tag gives an
    // undefined QJsonValue.
    return content.value(tag).toObject().value("value");
}

// A drawn blank: a frame for each item of the layout, in 96-dpi pixels.
bool drawBlankPicture(const QString &path, const QList<QRectF> &boxes, const QSize &size)
{
    // The size passed in is 559 x 793, which is A5 at 96 dpi: 148 mm / 25.4 * 96 ≈ 559 and 210 mm
    // / 25.4 * 96 ≈ 793.
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(QColor(250, 246, 232));
    QPainter painter(&picture);
    painter.setPen(QPen(QColor(120, 140, 170), 2));
    // The outer frame is inset by 12 px, so on 559 x 793 it runs from 12,12 to 547,781.
    painter.drawRect(QRectF(picture.rect()).adjusted(12, 12, -12, -12));
    painter.setPen(QPen(QColor(150, 150, 150), 1, Qt::DashLine));
    for (const QRectF &box : boxes)
        painter.drawRect(box);
    painter.end();
    // Creates the folder first; false when either the folder or the PNG cannot be written.
    return QDir().mkpath(QFileInfo(path).path()) && picture.save(path);
}

// Queues an action on the next modal widget that closes the widget even when
// a check inside the action fails, so that a failure never leaves it open.
void handle(ModalDriver &driver, std::function<void(QWidget *)> action)
{
    // A failing QVERIFY inside the action returns only from the action, so the code after it still
    // runs and closes the widget.
    driver.act([action](QWidget *widget) {
        // QPointer turns null if the action deleted the widget, so nothing is called on a
        // destroyed object.
        QPointer<QWidget> guard(widget);
        action(widget);
        if (guard && guard->isVisible()) {
            // Dialogs are rejected so that their exec() returns; other widgets, such as a window,
            // are closed.
            if (auto *dialog = qobject_cast<QDialog *>(guard.data()))
                dialog->reject();
            else
                guard->close();
        }
    });
}

// Waits for every queued action, then fails with the driver's collected errors; the
// do-while(false) makes the macro one statement, and QVERIFY inside returns from the calling test
// slot.
#define VERIFY_DRIVER(driver)                                                                                 \
    do {                                                                                                       \
        QVERIFY((driver).waitDone());                                                                          \
        QVERIFY2((driver).errors().isEmpty(), qPrintable((driver).errors().join('\n')));                      \
    } while (false)

// The type created in the first step, later picked by name in combos and compared with the
// register's type column.
const QString typeName = QStringLiteral("Приложение");
// The diploma type among the shipped records, which the shipped export template exports.
const QString diplomaType = QStringLiteral("Диплом о среднем профессиональном образовании");
const QString templateName = QStringLiteral("Приложение ТМ-31");
const QString blankName = QStringLiteral("Приложение А5");

// The layout, in scene pixels of the A5 blank (559 x 793).
const QRectF nameBox(40, 110, 480, 40);
// Like nameBox, these boxes serve three times: drawn on the picture, typed into the editor's
// properties, and converted to points to check the printed words.
const QRectF qualBox(40, 170, 480, 40);
const QRectF tableBox(40, 260, 480, 220);
// The QR box runs from 420,520 to 518,618, inside the 559-pixel width of the blank.
const QRectF qrBox(420, 520, 98, 98);

// One row of the table field: hours are an int here but stored as text in the document's content.
struct Subject
{
    QString name;
    int hours;
    QString mark;
};
// Three rows, entered through the table value dialog and expected back in the content, the export
// and the printed page.
const QList<Subject> subjects = {{"Математика", 144, "отлично"},
                                 {"Физика", 108, "хорошо"},
                                 {"Черчение", 72, "отлично"}};

} // namespace

// QtTest runs the private slots in the order declared, and each step builds on what the previous
// ones left in the shared folder, window and ids.
class TestClerksDay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void defineDocumentType();
    void createDocumentsAndTemplate();
    void layOutBlank();
    void printOntoBlank();
    void exportAndImportRegister();
    void archiveAndRestore();

private:
    // The main window's register table of documents.
    QTableWidget *docs() const { return child<QTableWidget>(window.get(), "docsWidget"); }
    bool selectDocument(int id);

    // The folder and the window live through all steps, created in initTestCase and destroyed in
    // cleanupTestCase.
    std::unique_ptr<TestProgramFolder> folder;
    std::unique_ptr<MainWindow> window;
    // Ids stay -1 until a step records them; later steps check them first and fail at once when an
    // earlier step did not get that far.
    int typeId = -1;
    int listId = -1;
    int firstDoc = -1;
    int secondDoc = -1;
    int blankId = -1;
};

void TestClerksDay::initTestCase()
{
    // Cleared at both ends of the run, around the file names the steps hand it in advance.
    fileDialog()->clear();
    QVERIFY(loadBaseStyleSheet());
    // Made with the shipped records, so the lists, types and export template the later steps rely
    // on already exist.
    folder = std::make_unique<TestProgramFolder>(TestProgramFolder::WithShippedRecords);
    QVERIFY(folder->isValid());
    window = std::make_unique<MainWindow>();
    // A fixed size gives the same layout, and so the same click positions and screenshots, on
    // every run.
    window->resize(1280, 800);
    window->show();
    // Up to 30 seconds for the first exposure of the main window.
    QVERIFY(QTest::qWaitForWindowExposed(window.get(), 30000));
}

void TestClerksDay::cleanupTestCase()
{
    // The window goes first, while the folder it was opened on still exists.
    window.reset();
    folder.reset();
    fileDialog()->clear();
}

// Returns false when the id is not a row of the register, for instance when a filter hides it, and
// true only when that row became current.
bool TestClerksDay::selectDocument(int id)
{
    QTableWidget *table = docs();
    const int row = rowOfData(table, id);
    if (row < 0)
        return false;
    table->setCurrentCell(row, 0);
    table->selectRow(row);
    return table->currentRow() == row;
}

// ФОРМЫ: a value list, a type with a list field and a table field.
void TestClerksDay::defineDocumentType()
{
    // Handlers are taken one per modal in the order the modals appear, including those opened from
    // inside another handler; the toolbar trigger below opens the first.
    ModalDriver driver;
    // Captures by reference so that listId and typeId land in the test's fields.
    handle(driver, [&](QWidget *dlg) {
        QCOMPARE(dlg->windowTitle(), QString("Формы и списки"));
        // The list of qualifications, on the second tab.
        child<QTabWidget>(dlg, "mainTab")->setCurrentIndex(1);
        auto *lists = child<QTableWidget>(dlg, "listsWidget");
        auto *items = child<QTableWidget>(dlg, "itemsWidget");
        // The shipped lists come first; the new one is the last row.
        const int shippedLists = lists->rowCount();
        click(dlg, "addListBtn");
        QCOMPARE(lists->rowCount(), shippedLists + 1);
        QVERIFY(typeIntoCell(lists, shippedLists, 0, "Квалификации"));
        // The new list's id, later compared with the "list" of the qualification field.
        listId = lists->item(shippedLists, 0)->data(Qt::UserRole).toInt();
        // Made current so that the items added next belong to the new list.
        lists->setCurrentCell(shippedLists, 0);
        for (const QString &item : QStringList{"Техник", "Техник-технолог"}) {
            click(dlg, "listItemAddBtn");
            // Each added item appears as the last row of the items table, which is where it is
            // typed.
            QVERIFY(typeIntoCell(items, items->rowCount() - 1, 0, item));
        }
        keepScreenshot(dlg, "clerksday-1-lists");

        // The type, then its fields; each field editor is the next modal.
        child<QTabWidget>(dlg, "mainTab")->setCurrentIndex(0);
        auto *forms = child<QTableWidget>(dlg, "formsWidget");
        const int shippedForms = forms->rowCount();
        // The form editor this opens is the second handler, which names the type before the row is
        // checked.
        click(dlg, "addFrmBtn");
        QCOMPARE(forms->rowCount(), shippedForms + 1);
        typeId = forms->item(shippedForms, 0)->data(Qt::UserRole).toInt();
        forms->setCurrentCell(shippedForms, 0);
        // Each click opens one field editor, handled in order by the #spec, #QUAL and #SUBJ
        // handlers below.
        click(dlg, "fldAddBtn");
        click(dlg, "fldAddBtn");
        click(dlg, "fldAddBtn");
        QCOMPARE(child<QTableWidget>(dlg, "fieldsWidget")->rowCount(), 3);
        keepScreenshot(dlg, "clerksday-1-type");
        click(dlg, "buttonAccept");
    });
    handle(driver, [](QWidget *edit) {
        QCOMPARE(edit->windowTitle(), QString("Форма"));
        typeInto(child<QLineEdit>(edit, "typeEdit"), typeName);
        typeInto(child<QLineEdit>(edit, "nameEdit"), "Приложение к диплому о среднем профессиональном образовании");
        click(edit, "buttonAccept");
    });
    // Builds a handler part that fills tag, name and field type; the steps pair index 1 with a
    // value list and index 4 with table columns.
    auto field = [](const QString &tag, const QString &name, int type) {
        return [tag, name, type](QWidget *edit) {
            typeInto(child<QLineEdit>(edit, "tagEdit"), tag);
            typeInto(child<QLineEdit>(edit, "nameEdit"), name);
            child<QComboBox>(edit, "typeCombo")->setCurrentIndex(type);
        };
    };
    handle(driver, [field](QWidget *edit) {
        // Typed in lower case; the stored tag is expected as "#SPEC".
        field("#spec", "Специальность", 0)(edit);
        click(edit, "buttonAccept");
    });
    handle(driver, [field](QWidget *edit) {
        field("#QUAL", "Квалификация", 1)(edit);
        // Links the field to the list made in the first handler, by its name.
        chooseText(child<QComboBox>(edit, "listCombo"), "Квалификации");
        click(edit, "buttonAccept");
    });
    handle(driver, [field](QWidget *edit) {
        field("#SUBJ", "Дисциплины", 4)(edit);
        auto *columns = child<QTableWidget>(edit, "tableFieldsWidget");
        for (int i = 0; i < 3; ++i)
            click(edit, "buttonAddTableRow");
        QCOMPARE(columns->rowCount(), 3);
        QVERIFY(typeIntoCell(columns, 0, 0, "Дисциплина"));
        QVERIFY(typeIntoCell(columns, 1, 0, "Часы"));
        QVERIFY(typeIntoCell(columns, 2, 0, "Оценка"));
        // Column 1 of the column table holds a type combo; the entry with data 2 is chosen, stored
        // as typeID "2" for the hours column.
        auto *hoursType = qobject_cast<QComboBox *>(columns->cellWidget(1, 1));
        QVERIFY(hoursType);
        hoursType->setCurrentIndex(hoursType->findData(2));
        // The column's own properties: the column dialog is the next modal.
        qobject_cast<QPushButton *>(columns->cellWidget(0, 2))->click();
        keepScreenshot(edit, "clerksday-1-field");
        click(edit, "buttonAccept");
    });
    handle(driver, [](QWidget *column) {
        QCOMPARE(column->windowTitle(), QString("Доп.параметры"));
        child<QSpinBox>(column, "spinBoxWidthInEditor")->setValue(220);
        click(column, "buttonAccept");
    });
    // Opens the forms dialog; every queued handler runs inside this call chain before
    // VERIFY_DRIVER.
    toolBarAction(window.get(), "toolBarTop", "ФОРМЫ")->trigger();
    VERIFY_DRIVER(driver);

    // Stored as defined, and offered at once by the register's type filter.
    QSqlQuery query;
    query.prepare("SELECT FORM_NAME, FIELDS FROM forms WHERE ID = ?");
    query.addBindValue(typeId);
    QVERIFY(query.exec() && query.next());
    QCOMPARE(query.value(0).toString(), typeName);
    // FIELDS is JSON text holding an object with a "fields" array, one entry per field in the
    // order added.
    const QJsonArray fields = QJsonDocument::fromJson(query.value(1).toByteArray()).object().value("fields").toArray();
    QCOMPARE(fields.size(), 3);
    QCOMPARE(fields.at(0).toObject().value("tag").toString(), QString("#SPEC"));
    QCOMPARE(fields.at(1).toObject().value("list").toInt(), listId);
    const QJsonArray columns = fields.at(2).toObject().value("content").toArray();
    QCOMPARE(columns.size(), 3);
    // The width is stored as the text "220", not a number.
    QCOMPARE(columns.at(0).toObject().value("edtColumnW").toString(), QString("220"));
    QCOMPARE(columns.at(1).toObject().value("typeID").toString(), QString("2"));
    // The program's map of type names is updated at once, without a restart.
    QCOMPARE(docTypeNames.value(typeId), typeName);
    QVERIFY(child<QComboBox>(window.get(), "filterTypeCmb")->findText(typeName) >= 0);
}

// СОЗДАТЬ ДОКУМЕНТ: a filled document, saved also as a template; a second
// document started from the template.
void TestClerksDay::createDocumentsAndTemplate()
{
    // Needs the type made by defineDocumentType.
    QVERIFY(typeId > 0);
    ModalDriver driver;
    // The table button below opens the table value dialog, and addTemplateBtn opens the name
    // prompt and then the template's own document dialog; the handlers after this one take them in
    // that order.
    handle(driver, [&](QWidget *dlg) {
        chooseText(child<QComboBox>(dlg, "docTypeCmb"), typeName);
        typeLines(dlg, {{"lnameEdit", "Егоров"}, {"fnameEdit", "Егор"}, {"mnameEdit", "Егорович"},
                        {"groupEdit", "ТМ-31"}, {"seriesEdit", "1158"}, {"numberEdit", "024200"}});
        child<QDateEdit>(dlg, "issueDateEdit")->setDate(QDate(2025, 6, 30));
        auto *content = child<QTableWidget>(dlg, "contentTable");
        // One row per field of the new type; rows carry their tag under Qt::UserRole.
        QCOMPARE(content->rowCount(), 3);
        QVERIFY(typeIntoCell(content, rowOfData(content, "#SPEC"), 1, "Технология машиностроения"));
        auto *qual = qobject_cast<QComboBox *>(content->cellWidget(rowOfData(content, "#QUAL"), 1));
        QVERIFY(qual);
        chooseText(qual, "Техник-технолог");
        auto *table = qobject_cast<VelorixTableButton *>(content->cellWidget(rowOfData(content, "#SUBJ"), 1));
        QVERIFY(table);
        table->click(); // the table value dialog, below
        // After the value dialog is accepted the button holds the three subject rows.
        QCOMPARE(table->rows.size(), subjects.size());
        keepScreenshot(dlg, "clerksday-2-new-document");
        // Kept as a template too: its name, then the document dialog to check it.
        click(dlg, "addTemplateBtn");
        QCOMPARE(child<QListWidget>(dlg, "templatesList")->count(), 1);
        click(dlg, "saveButton");
    });
    handle(driver, [](QWidget *value) {
        auto *rows = child<QTableWidget>(value, "tableWidget");
        for (int i = 0; i < subjects.size(); ++i) {
            // With nothing selected, the added row is expected at index i, the end of the table.
            value->findChild<QTableWidget *>("tableWidget")->clearSelection();
            click(value, "buttonAddRow");
            QVERIFY(typeIntoCell(rows, i, 0, subjects.at(i).name));
            // The hours column, typed as 2 earlier, is a spin box cell widget rather than a text
            // cell.
            qobject_cast<QSpinBox *>(rows->cellWidget(i, 1))->setValue(subjects.at(i).hours);
            QVERIFY(typeIntoCell(rows, i, 2, subjects.at(i).mark));
        }
        keepScreenshot(value, "clerksday-2-table-value");
        click(value, "buttonAccept");
    });
    handle(driver, [](QWidget *prompt) {
        QCOMPARE(prompt->windowTitle(), QString("Введите название шаблона:"));
        typeInto(child<QLineEdit>(prompt, "valueEdit"), templateName);
        // The prompt's button is found by its text.
        ModalDriver::clickButton(prompt, "OK");
    });
    handle(driver, [](QWidget *check) {
        // The template keeps no names of a person.
        QCOMPARE(child<QLineEdit>(check, "lnameEdit")->text(), QString());
        // The group is kept in the template, while the names are not.
        QCOMPARE(child<QLineEdit>(check, "groupEdit")->text(), QString("ТМ-31"));
        click(check, "saveButton");
    });
    toolBarAction(window.get(), "toolBar", "СОЗДАТЬ ДОКУМЕНТ")->trigger();
    VERIFY_DRIVER(driver);

    // TEMPLATE defaults to 0, so only the document, not the template, matches.
    firstDoc = docId("Егоров");
    QVERIFY(firstDoc > 0);
    // The template is the only row with TEMPLATE 1 and an empty last name.
    const int templateId = docId("", 1);
    QVERIFY(templateId > 0);
    QCOMPARE(docRow(templateId).value("TEMPLATE_NAME").toString(), templateName);
    QJsonObject content = contentOf(firstDoc);
    QCOMPARE(valueOf(content, "#SPEC").toString(), QString("Технология машиностроения"));
    QCOMPARE(valueOf(content, "#QUAL").toString(), QString("Техник-технолог"));
    QJsonArray expectedRows;
    for (const Subject &s : subjects)
        expectedRows << QJsonArray{s.name, QString::number(s.hours), s.mark};
    QCOMPARE(valueOf(content, "#SUBJ").toArray(), expectedRows);
    QCOMPARE(valueOf(contentOf(templateId), "#SUBJ").toArray(), expectedRows);

    // The second document, from the template.
    handle(driver, [&](QWidget *dlg) {
        // The second tab lists templates; after createFromBtn fills the dialog, the first tab is
        // shown again to type the new person.
        child<QTabWidget>(dlg, "newDocTab")->setCurrentIndex(1);
        auto *templates = child<QListWidget>(dlg, "templatesList");
        QCOMPARE(templates->count(), 1);
        QCOMPARE(templates->item(0)->text(), templateName);
        templates->setCurrentRow(0);
        keepScreenshot(dlg, "clerksday-2-templates");
        click(dlg, "createFromBtn");
        child<QTabWidget>(dlg, "newDocTab")->setCurrentIndex(0);
        // Group, issue date and field values are not typed: they must come from the template, as
        // checked below.
        typeLines(dlg, {{"lnameEdit", "Егорова"}, {"fnameEdit", "Ева"}, {"mnameEdit", "Егоровна"},
                        {"seriesEdit", "1158"}, {"numberEdit", "024201"}});
        click(dlg, "saveButton");
    });
    toolBarAction(window.get(), "toolBar", "СОЗДАТЬ ДОКУМЕНТ")->trigger();
    VERIFY_DRIVER(driver);

    secondDoc = docId("Егорова");
    // A later document gets a larger id.
    QVERIFY(secondDoc > firstDoc);
    const QVariantMap second = docRow(secondDoc);
    QCOMPARE(second.value("DOC_TYPE").toInt(), typeId);
    QCOMPARE(second.value("DOC_GROUP").toString(), QString("ТМ-31"));
    // The date is stored as ISO text.
    QCOMPARE(second.value("ISSUE_DATE").toString(), QString("2025-06-30"));
    QCOMPARE(second.value("BLANK_NO").toString(), QString("024201"));
    QCOMPARE(second.value("TEMPLATE").toInt(), 0);
    content = contentOf(secondDoc);
    QCOMPARE(valueOf(content, "#QUAL").toString(), QString("Техник-технолог"));
    QCOMPARE(valueOf(content, "#SUBJ").toArray(), expectedRows);

    // Both in the register, the new one current; the details pane shows its values.
    QTableWidget *table = docs();
    // Three docs rows exist but the register shows two, so the template is not listed.
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->currentRow(), rowOfData(table, secondDoc));
    // Column 0 joins last, first and middle name.
    QCOMPARE(table->item(table->currentRow(), 0)->text(), QString("Егорова Ева Егоровна"));
    QCOMPARE(table->item(table->currentRow(), 2)->text(), typeName);
    // Column 1 of the details pane holds the values; a row without an item counts as empty text.
    auto *details = child<QTableWidget>(window.get(), "contentWidget");
    QStringList shown;
    for (int row = 0; row < details->rowCount(); ++row)
        shown << (details->item(row, 1) ? details->item(row, 1)->text() : QString());
    QVERIFY2(shown.contains("Техник-технолог") && shown.contains("Технология машиностроения"),
             qPrintable(shown.join(" | ")));
    keepScreenshot(window.get(), "clerksday-2-register");
}

// БЛАНКИ: a blank for the type with a drawn picture, laid out in the editor.
void TestClerksDay::layOutBlank()
{
    QVERIFY(typeId > 0);
    // Stored relative to the folder as "blanks/приложение.png", as checked after the step.
    const QString picture = folder->filePath("blanks/приложение.png");
    QVERIFY(drawBlankPicture(picture, {nameBox, qualBox, tableBox, qrBox}, QSize(559, 793)));

    ModalDriver driver;
    // The properties dialog and then the layout editor follow as the next two handlers; the check
    // after the run expects the editor as the third modal seen.
    handle(driver, [&](QWidget *list) {
        click(list, "blankAddBtn");
        auto *blanks = child<QTableWidget>(list, "blanksWidget");
        // No blank exists before, so the new one is row 0.
        QCOMPARE(blanks->rowCount(), 1);
        blankId = blanks->item(0, 0)->data(Qt::UserRole).toInt();
        blanks->setCurrentCell(0, 0);
        blanks->selectRow(0);
        keepScreenshot(list, "clerksday-3-blank-list");
        click(list, "blankEditBtn");
        click(list, "buttonAccept");
    });
    handle(driver, [&](QWidget *properties) {
        typeInto(child<QLineEdit>(properties, "blankNameEdit"), blankName);
        chooseText(child<QComboBox>(properties, "comboBoxForm"), typeName);
        chooseText(child<QComboBox>(properties, "formatCombo"), "A5");
        click(properties, "portraitButton");
        // The chooser's answer is set before the button that asks for it.
        fileDialog()->setNextFileName(picture);
        click(properties, "buttonSelectBGImg");
        // 148 x 210 mm, the A5 portrait size of the picture drawn above.
        child<QSpinBox>(properties, "widthSpin")->setValue(148);
        child<QSpinBox>(properties, "heigthSpin")->setValue(210);
        keepScreenshot(properties, "clerksday-3-blank-properties");
        click(properties, "buttonAccept");
    });
    handle(driver, [&](QWidget *widget) {
        auto *editor = qobject_cast<BlankWindow *>(widget);
        QVERIFY(editor);
        QVERIFY(editor->isLoaded());
        // Made larger, as a clerk does with a blank to lay out.
        editor->resize(1280, 900);
        auto *props = child<QTableWidget>(editor, "propertiesWidget");
        // Finds the property row by its id under Qt::UserRole and types into column 1; a failed
        // QVERIFY2 here leaves only this lambda, but the test still fails.
        auto set = [props](BlankWindow::PropertyRowId id, const QString &text) {
            const int row = rowOfData(props, int(id));
            QVERIFY2(row >= 0, qPrintable(QString::number(id)));
            QVERIFY2(typeIntoCell(props, row, 1, text), qPrintable(text));
        };
        // QString::number(40.0) gives "40", so the stored numbers compare as whole values.
        auto place = [&set](const QRectF &box) {
            set(BlankWindow::RowX, QString::number(box.x()));
            set(BlankWindow::RowY, QString::number(box.y()));
            set(BlankWindow::RowWidth, QString::number(box.width()));
            set(BlankWindow::RowHeight, QString::number(box.height()));
        };
        // Toolbar entries are found by their text, including the line break in the label.
        auto add = [editor](const QString &text) { toolBarAction(editor, "toolBarTop", text)->trigger(); };

        add("ДОБАВИТЬ\nТЕКСТ");
        set(BlankWindow::RowText, "#LNAME #FNAME #MNAME");
        place(nameBox);
        // The qualification from the tree of placeholders.
        auto *tree = child<QTreeWidget>(editor, "blankTree");
        QTreeWidgetItem *qual = nullptr;
        // With several matches the last one is used.
        for (QTreeWidgetItem *item : tree->findItems("Квалификация", Qt::MatchExactly | Qt::MatchRecursive))
            qual = item;
        QVERIFY(qual);
        tree->scrollToItem(qual);
        const QPoint at = tree->visualItemRect(qual).center();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
        // A double click on a placeholder adds a text item holding its tag, which becomes current;
        // four items are stored in the end, with the name and qualification apart.
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(props->item(rowOfData(props, int(BlankWindow::RowText)), 1)->text(), QString("#QUAL"));
        place(qualBox);
        add("ДОБАВИТЬ\nТАБЛИЦУ");
        set(BlankWindow::RowText, "#SUBJ");
        place(tableBox);
        // Three columns: the column layout dialog is the next modal.
        qobject_cast<QPushButton *>(props->cellWidget(rowOfData(props, int(BlankWindow::RowColumns)), 1))->click();
        add("ДОБАВИТЬ QR");
        set(BlankWindow::RowText, "#LNAME #BLANK_SER #BLANK_NO");
        place(qrBox);
        // Scrolled back so the screenshot shows the property names.
        props->horizontalScrollBar()->setValue(0);
        keepScreenshot(editor, "clerksday-3-layout-editor");
        click(editor, "buttonAccept");
    });
    handle(driver, [](QWidget *columns) {
        QCOMPARE(columns->windowTitle(), QString("Колонки таблицы"));
        auto *table = child<QTableWidget>(columns, "columnsTable");
        // A new table starts with one column; two more make three, and 280 + 100 + 100 = 480 fills
        // the table box's width.
        QCOMPARE(table->rowCount(), 1);
        click(columns, "buttonAddCol");
        click(columns, "buttonAddCol");
        QCOMPARE(table->rowCount(), 3);
        QVERIFY(typeIntoCell(table, 0, 0, "280"));
        QVERIFY(typeIntoCell(table, 1, 0, "100"));
        QVERIFY(typeIntoCell(table, 2, 0, "100"));
        click(columns, "buttonAccept");
    });
    toolBarAction(window.get(), "toolBarTop", "БЛАНКИ")->trigger();
    VERIFY_DRIVER(driver);
    // Confirms the editor was the third modal, after the list and the properties.
    QCOMPARE(driver.seen().at(2).className, QString("BlankWindow"));

    QSqlQuery query;
    query.prepare("SELECT NAME, FORM_ID, PAPER_FORMAT, BACKGROUND_IMG, CONTENT FROM blanks WHERE ID = ?");
    query.addBindValue(blankId);
    QVERIFY(query.exec() && query.next());
    QCOMPARE(query.value(0).toString(), blankName);
    QCOMPARE(query.value(1).toInt(), typeId);
    QCOMPARE(query.value(3).toString(), QString("blanks/приложение.png"));
    // CONTENT is JSON with a "fields" array of laid-out items.
    const QJsonArray items = QJsonDocument::fromJson(query.value(4).toByteArray()).object().value("fields").toArray();
    QCOMPARE(items.size(), 4);
    QStringList values;
    for (const QJsonValue &item : items) {
        const QJsonObject o = item.toObject();
        // One string per item, e.g. "0 #QUAL 40,170 480x40", so a single comparison checks type,
        // text, place and size.
        values << QString("%1 %2 %3,%4 %5x%6")
                      .arg(o.value("type").toInt())
                      .arg(o.value("value").toString())
                      .arg(o.value("pos_x").toDouble())
                      .arg(o.value("pos_y").toDouble())
                      .arg(o.value("size_w").toDouble())
                      .arg(o.value("size_h").toDouble());
        // Only the table item, type 2, carries column widths.
        if (o.value("type").toInt() == 2)
            QCOMPARE(o.value("columns_width").toArray(), QJsonArray({280, 100, 100}));
    }
    // Sorted so that the order of items in the array does not matter.
    values.sort();
    QCOMPARE(values, QStringList({"0 #LNAME #FNAME #MNAME 40,110 480x40", "0 #QUAL 40,170 480x40",
                                  "1 #LNAME #BLANK_SER #BLANK_NO 420,520 98x98", "2 #SUBJ 40,260 480x220"}));
}

// ПЕЧАТЬ: the first document onto the blank, printed to a PDF file.
void TestClerksDay::printOntoBlank()
{
    // Needs the blank and the first document from the earlier steps.
    QVERIFY(blankId > 0 && firstDoc > 0);
    QVERIFY(selectDocument(firstDoc));
    const QString pdf = folder->filePath("Егоров.pdf");
    ModalDriver driver;
    handle(driver, [&](QWidget *preview) {
        // The blank for the document's type is preselected.
        QCOMPARE(child<QComboBox>(preview, "comboBoxBlank")->currentText(), blankName);
        // The picture shows in the preview; the page is printed without it.
        QVERIFY(!child<QCheckBox>(preview, "checkPrintBG")->isChecked());
        keepScreenshot(preview, "clerksday-4-print-preview");
        click(preview, "buttonPrint");
    });
    handle(driver, [&](QWidget *print) {
        auto *printers = child<QComboBox>(print, "printers");
        QVERIFY(printers);
        // Qt's print dialog lists the printers, then printing to a PDF file.
        const int toFile = printers->findText("PDF", Qt::MatchContains);
        // Without an entry containing "PDF" the last printer is taken.
        printers->setCurrentIndex(toFile >= 0 ? toFile : printers->count() - 1);
        auto *file = child<QLineEdit>(print, "filename");
        QVERIFY(file);
        file->setText(pdf);
        auto *buttons = print->findChild<QDialogButtonBox *>();
        QVERIFY(buttons);
        buttons->button(QDialogButtonBox::Ok)->click();
    });
    toolBarAction(window.get(), "toolBar", "ПЕЧАТЬ")->trigger();
    VERIFY_DRIVER(driver);
    // The preview was the first modal, before Qt's print dialog.
    QCOMPARE(driver.seen().first().className, QString("PrinPreviewDialog"));
    QVERIFY(QFileInfo(pdf).size() > 0);

    // A5 portrait, every word inside the frame laid out for it.
    const QString info = run("pdfinfo", {pdf});
    // A5 in points is 148 / 25.4 * 72 ≈ 419.5 by 210 / 25.4 * 72 ≈ 595.3, so the width may print
    // as 419 or 420.
    QVERIFY2(info.contains(QRegularExpression("Page size:\\s+4(19|20)(\\.[0-9]+)? x 595(\\.[0-9]+)? pts")), qPrintable(info));
    QVERIFY2(info.contains(QRegularExpression("Pages:\\s+1\\n")), qPrintable(info));
    // Converts a layout box from scene pixels to PDF points with ptPerPx, scaling position and
    // size alike.
    auto paper = [](const QRectF &box) { return QRectF(box.topLeft() * ptPerPx, box.size() * ptPerPx); };
    const QList<Word> words = pdfWords(pdf);
    QStringList expected = {"Егоров", "Егор", "Егорович", "Техник-технолог"};
    for (const Subject &s : subjects)
        expected << s.name << QString::number(s.hours) << s.mark;
    QStringList found;
    // Names must fall in the name box and the qualification in its box; any other word counts as a
    // table word, so a word printed anywhere else fails.
    for (const Word &word : words) {
        QRectF frame;
        if (QStringList({"Егоров", "Егор", "Егорович"}).contains(word.text))
            frame = nameBox;
        else if (word.text == "Техник-технолог")
            frame = qualBox;
        else
            frame = tableBox;
        QVERIFY2(paper(frame).contains(word.box),
                 qPrintable(QString("%1 at %2,%3").arg(word.text).arg(word.box.x()).arg(word.box.y())));
        found << word.text;
    }
    // And every expected word must have been printed at least once.
    for (const QString &text : expected)
        QVERIFY2(found.contains(text), qPrintable(text + " not printed: " + found.join(' ')));

    // The QR Code as a 600-dpi printer puts it on paper.
    int exitCode = -1;
    // Searched in the QR box grown 50 px each way, from 370,470 with a size of 198 x 198 scene
    // pixels.
    const QString decoded = decodeQr(pdf, paper(qrBox.adjusted(-50, -50, 50, 50)), &exitCode);
    QCOMPARE(exitCode, 0);
    // The QR text is "#LNAME #BLANK_SER #BLANK_NO" with the first document's values joined by
    // spaces.
    QCOMPARE(decoded.trimmed(), QString("Егоров 1158 024200"));
    const QString keep = screenshotFolder();
    // The printed page is kept as a PNG only when a screenshot folder is set.
    if (!keep.isEmpty())
        run("pdftoppm", {"-r", "96", "-png", "-singlefile", pdf, keep + "/clerksday-4-printed"});
}

// ЭКСПОРТ ИМПОРТ: the register to .xlsx and back. The shipped template
// exports the shipped diploma type: two diplomas are made for it first, the
// second as a copy of the first.
void TestClerksDay::exportAndImportRegister()
{
    // Handlers are reused: the same driver takes a new queue for each trigger.
    ModalDriver driver;
    handle(driver, [&](QWidget *dlg) {
        chooseText(child<QComboBox>(dlg, "docTypeCmb"), diplomaType);
        typeLines(dlg, {{"lnameEdit", "Соколов"}, {"fnameEdit", "Илья"}, {"mnameEdit", "Андреевич"},
                        {"groupEdit", "ТМ-31"}, {"seriesEdit", "115824"}, {"numberEdit", "0001234"}});
        child<QDateEdit>(dlg, "issueDateEdit")->setDate(QDate(2025, 6, 30));
        child<QDateEdit>(dlg, "birthDateEdit")->setDate(QDate(2005, 3, 14));
        auto *content = child<QTableWidget>(dlg, "contentTable");
        // The diploma type's shipped fields, found by tag.
        QVERIFY(typeIntoCell(content, rowOfData(content, "#SPEC_CODE"), 1, "15.02.08"));
        QVERIFY(typeIntoCell(content, rowOfData(content, "#SPEC_NAME"), 1, "Технология машиностроения"));
        QVERIFY(typeIntoCell(content, rowOfData(content, "#SNILS"), 1, "123-456-789 00"));
        auto *sex = qobject_cast<QComboBox *>(content->cellWidget(rowOfData(content, "#SEX"), 1));
        QVERIFY(sex);
        chooseText(sex, "Мужской");
        click(dlg, "saveButton");
    });
    toolBarAction(window.get(), "toolBar", "СОЗДАТЬ ДОКУМЕНТ")->trigger();
    VERIFY_DRIVER(driver);
    const int first = docId("Соколов");
    QVERIFY(first > 0);
    // Made current so that the copy action copies this diploma.
    QVERIFY(selectDocument(first));
    handle(driver, [&](QWidget *dlg) {
        typeLines(dlg, {{"lnameEdit", "Соколова"}, {"fnameEdit", "Анна"}, {"mnameEdit", "Андреевна"},
                        {"numberEdit", "0001235"}});
        // The copy is marked as a duplicate, exported as "Дубликат" against "Оригинал" for the
        // first.
        child<QCheckBox>(dlg, "duplicateCheck")->setChecked(true);
        auto *content = child<QTableWidget>(dlg, "contentTable");
        // No check on the cast here; chooseText ignores a null combo.
        chooseText(qobject_cast<QComboBox *>(content->cellWidget(rowOfData(content, "#SEX"), 1)), "Женский");
        QVERIFY(typeIntoCell(content, rowOfData(content, "#SNILS"), 1, "987-654-321 00"));
        click(dlg, "saveButton");
    });
    toolBarAction(window.get(), "toolBar", "СОЗДАТЬ КОПИЮ\nДОКУМЕНТА")->trigger();
    VERIFY_DRIVER(driver);
    const int second = docId("Соколова");
    QVERIFY(second > first);

    // The export into the shipped template's workbook.
    const QString workbook = folder->filePath("exports/реестр.xlsx");
    handle(driver, [&](QWidget *dlg) {
        auto *templates = child<QTableWidget>(dlg, "templatesWidget");
        QVERIFY(templates->rowCount() >= 1);
        templates->setCurrentCell(0, 0);
        keepScreenshot(dlg, "clerksday-5-export");
        // The save location is answered before the export button asks for it.
        fileDialog()->setNextFileName(workbook);
        click(dlg, "exportButton");
    });
    // Queued after the handler, for the message that follows the export; its title is checked
    // below.
    driver.pressButton("OK");
    toolBarAction(window.get(), "toolBarTop", "ЭКСПОРТ\nИМПОРТ")->trigger();
    VERIFY_DRIVER(driver);
    QCOMPARE(driver.last().title, QString("Экспорт данных"));

    // One row per diploma under the header, the other types left out, as
    // openpyxl reads the workbook.
    const QJsonObject book = ExportFixture::dump(workbook);
    QVERIFY(!book.isEmpty());
    QStringList rows;
    // Row 1 is the header; rows 2 and 3 hold the diplomas and rows 4 and 5 must be empty, proving
    // the documents of the other type were left out.
    for (int row = 2; row <= 5; ++row) {
        QStringList cells;
        for (const char *column : {"R", "S", "T", "U", "V", "W", "C", "G", "H", "I", "K", "L"})
            cells << ExportFixture::text(book, column + QString::number(row));
        rows << cells.join('|');
    }
    // Dates appear as dd.MM.yyyy, and the copy keeps the birth date of the first diploma.
    QCOMPARE(rows, QStringList({"Соколов|Илья|Андреевич|14.03.2005|Мужской|123-456-789 00|Оригинал|115824|0001234|"
                                "30.06.2025|15.02.08|Технология машиностроения",
                                "Соколова|Анна|Андреевна|14.03.2005|Женский|987-654-321 00|Дубликат|115824|0001235|"
                                "30.06.2025|15.02.08|Технология машиностроения",
                                "|||||||||||", "|||||||||||"}));

    // The register filtered to one student exports her diploma only.
    const QString filtered = folder->filePath("exports/Соколова.xlsx");
    // Applying the name filter leaves one row, so the export follows what the register shows.
    typeInto(child<QLineEdit>(window.get(), "filterNameEdit"), "Соколова");
    click(window.get(), "filterApplyBtn");
    QCOMPARE(docs()->rowCount(), 1);
    handle(driver, [&](QWidget *dlg) {
        child<QTableWidget>(dlg, "templatesWidget")->setCurrentCell(0, 0);
        fileDialog()->setNextFileName(filtered);
        click(dlg, "exportButton");
    });
    driver.pressButton("OK");
    toolBarAction(window.get(), "toolBarTop", "ЭКСПОРТ\nИМПОРТ")->trigger();
    VERIFY_DRIVER(driver);
    const QJsonObject one = ExportFixture::dump(filtered);
    QCOMPARE(ExportFixture::text(one, "R2"), QString("Соколова"));
    // Nothing under the single exported row.
    QCOMPARE(ExportFixture::text(one, "R3"), QString());
    click(window.get(), "filterResetBtn");
    QCOMPARE(child<QLineEdit>(window.get(), "filterNameEdit")->text(), QString());

    // Both deleted from the register, then imported back from the workbook.
    const QVariantMap exported[] = {docRow(first), docRow(second)};
    QTableWidget *table = docs();
    table->clearSelection();
    for (int id : {first, second})
        table->setCurrentCell(rowOfData(table, id), 0, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Answers the delete confirmation.
    driver.pressButton("Да");
    toolBarAction(window.get(), "toolBar", "УДАЛИТЬ ДОКУМЕНТ")->trigger();
    VERIFY_DRIVER(driver);
    QVERIFY(docRow(first).isEmpty() && docRow(second).isEmpty());
    // Row count after the deletion, the base for the import check.
    const int lines = table->rowCount();

    handle(driver, [&](QWidget *dlg) {
        child<QTableWidget>(dlg, "templatesWidget")->setCurrentCell(0, 0);
        // The import starts at row 2, below the header.
        QCOMPARE(child<QLineEdit>(dlg, "fromRow")->text(), QString("2"));
        chooseText(child<QComboBox>(dlg, "formCombo"), diplomaType);
        fileDialog()->setNextFileName(workbook);
        click(dlg, "importButton");
    });
    driver.pressButton("OK");
    toolBarAction(window.get(), "toolBarTop", "ЭКСПОРТ\nИМПОРТ")->trigger();
    VERIFY_DRIVER(driver);
    QCOMPARE(fileDialog()->lastRequest().caption, QString("Укажите шаблон для импорта"));
    QCOMPARE(driver.last().title, QString("Импорт данных"));
    QCOMPARE(driver.last().text, QString("Импортировано документов: 2"));

    // The register grows by exactly the two imported documents.
    QCOMPARE(table->rowCount(), lines + 2);
    const int imported[] = {docId("Соколов"), docId("Соколова")};
    for (int i = 0; i < 2; ++i) {
        // Imported documents get new ids, above every earlier one.
        QVERIFY(imported[i] > second);
        QVERIFY2(rowOfData(table, imported[i]) >= 0, qPrintable(QString::number(imported[i])));
        const QVariantMap row = docRow(imported[i]);
        // Compared as text so that stored types do not matter.
        for (const char *column : {"LNAME", "FNAME", "MNAME", "BIRTH_DATE", "BLANK_SER", "BLANK_NO", "ISSUE_DATE",
                                   "DUPLICATE", "DOC_TYPE", "TEMPLATE"})
            QCOMPARE(row.value(column).toString(), exported[i].value(column).toString());
        const QJsonObject content = DocContent::fromStored(row.value("CONTENT")).json();
        const QJsonObject before = DocContent::fromStored(exported[i].value("CONTENT")).json();
        for (const char *tag : {"#SEX", "#SNILS", "#SPEC_CODE", "#SPEC_NAME"})
            QCOMPARE(valueOf(content, tag), valueOf(before, tag));
    }
    keepScreenshot(window.get(), "clerksday-5-imported");
}

// СОХРАНИТЬ В АРХИВ, a change, ЗАГРУЗИТЬ ИЗ АРХИВА: the document as it was.
void TestClerksDay::archiveAndRestore()
{
    QVERIFY(firstDoc > 0);
    // The whole row as archived, to compare after the restore.
    const QVariantMap before = docRow(firstDoc);
    const int lines = docs()->rowCount();
    const QString archive = folder->filePath("storage/конец дня.vlx");
    ModalDriver driver;
    // For the message confirming the archive was saved.
    driver.pressButton("OK");
    fileDialog()->setNextFileName(archive);
    toolBarAction(window.get(), "toolBarTop", "СОХРАНИТЬ\nВ АРХИВ")->trigger();
    VERIFY_DRIVER(driver);
    // The message shows the path with native separators.
    QCOMPARE(driver.last().text, "Архив базы данных сохранён в файл\n" + QDir::toNativeSeparators(archive));
    QVERIFY(QFileInfo(archive).size() > 0);

    // The group changed and the document deleted by mistake... the second one.
    QVERIFY(selectDocument(firstDoc));
    // Changes only the group through the edit dialog.
    handle(driver, [](QWidget *dlg) {
        typeInto(child<QLineEdit>(dlg, "groupEdit"), "ТМ-41");
        click(dlg, "saveButton");
    });
    toolBarAction(window.get(), "toolBar", "РЕДАКТИРОВАТЬ\nДОКУМЕНТ")->trigger();
    VERIFY_DRIVER(driver);
    QCOMPARE(docRow(firstDoc).value("DOC_GROUP").toString(), QString("ТМ-41"));
    // The values of the fields stay as they were.
    const QJsonObject kept = DocContent::fromStored(before.value("CONTENT")).json();
    // The edit keeps every field value as it was.
    for (const char *tag : {"#SPEC", "#QUAL", "#SUBJ"})
        QCOMPARE(valueOf(contentOf(firstDoc), tag), valueOf(kept, tag));
    QVERIFY(selectDocument(secondDoc));
    // Answers the delete confirmation.
    driver.pressButton("Да");
    toolBarAction(window.get(), "toolBar", "УДАЛИТЬ ДОКУМЕНТ")->trigger();
    VERIFY_DRIVER(driver);
    QVERIFY(docRow(secondDoc).isEmpty());
    QCOMPARE(docs()->rowCount(), lines - 1);

    // "Да" confirms replacing the database, then "OK" closes the result message, in that order.
    driver.pressButton("Да");
    driver.pressButton("OK");
    fileDialog()->setNextFileName(archive);
    toolBarAction(window.get(), "toolBarTop", "ЗАГРУЗИТЬ\nИЗ АРХИВА")->trigger();
    VERIFY_DRIVER(driver);
    // The count reported is the register's size when archived, before the deletion.
    QVERIFY2(driver.last().text.startsWith("База данных заменена архивом конец дня.vlx.\nДокументов в реестре: "
                                           + QString::number(lines) + "."),
             qPrintable(driver.last().text));
    // The whole row, group "ТМ-31" included, is back as archived.
    QCOMPARE(docRow(firstDoc), before);
    QVERIFY(!docRow(secondDoc).isEmpty());
    QTableWidget *table = docs();
    QCOMPARE(table->rowCount(), lines);
    const int row = rowOfData(table, firstDoc);
    QVERIFY(row >= 0);
    QCOMPARE(table->item(row, 1)->text(), QString("ТМ-31"));
    QCOMPARE(table->item(row, 2)->text(), typeName);
    // The restored database is the one in use: the blank is still there to print on.
    QSqlQuery blanks("SELECT COUNT(*) FROM blanks");
    // The blank laid out earlier is in the restored database.
    QVERIFY(blanks.next());
    QCOMPARE(blanks.value(0).toInt(), 1);
    QVERIFY(selectDocument(secondDoc));
    keepScreenshot(window.get(), "clerksday-6-restored");

    // The restored blank, with its picture, is offered for the restored document.
    QString blankShown;
    bool pictureShown = false;
    handle(driver, [&](QWidget *preview) {
        blankShown = child<QComboBox>(preview, "comboBoxBlank")->currentText();
        // The preview's scene, to find the sheet picture among its items.
        auto *scene = qobject_cast<PrinPreviewDialog *>(preview)->previewScene();
        // The picture covers the sheet; the QR Code is the only other picture.
        for (QGraphicsItem *item : scene->items())
            pictureShown = pictureShown
                || (item->type() == QGraphicsPixmapItem::Type && item->sceneBoundingRect().width() > 500);
        // Rejected, so nothing is printed.
        click(preview, "buttonReject");
    });
    toolBarAction(window.get(), "toolBar", "ПЕЧАТЬ")->trigger();
    VERIFY_DRIVER(driver);
    QCOMPARE(blankShown, blankName);
    QVERIFY(pictureShown);
}

// Runs the slots in declaration order, as the steps require.
QTEST_MAIN(TestClerksDay)
#include "tst_clerksday.moc"
