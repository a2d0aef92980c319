/*
 * Qt Test suite that drives the document editing dialog, and in one test the new-document dialog,
 * through their setters and through widgets found by object name. It feeds them keyboard, mouse,
 * wheel and clipboard input, then compares what the getters and content() return after saving or
 * closing. init gives every test a fresh program folder with the fixture types and resets the
 * global docTypeNames to two entries, so a test that edits that map does not affect the next one.
 * The helpers in the anonymous namespace build the JSON a saved dialog is expected to return, and
 * read the tags and shown values of the content table. Questions raised by the dialog are answered
 * through a ModalDriver, which is set up before the action that raises them.
 */
#include "core/base/globals.h"
#include "gui/widgets/wheelguard.h"
#include "closedocdialog.h"
#include "docfixture.h"
#include "gui/documents/docdialog.h"
#include "gui/documents/newdocdlg.h"
#include "modaldriver.h"
#include "testprogramfolder.h"
#include "wheel.h"

#include <QCalendarWidget>
#include <QClipboard>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QMessageBox>
#include <QScrollBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>

namespace {

// Both lookups go by object name and return null when no child matches. The tests dereference the
// result unchecked, so these names must match the dialog's own.
QTableWidget *contentTableOf(QWidget &dialog) { return dialog.findChild<QTableWidget *>("contentTable"); }
QComboBox *typesOf(QWidget &dialog) { return dialog.findChild<QComboBox *>("docTypeCmb"); }

// Gives the row tags in table order, read from the Qt::UserRole data of column 0. Every row must
// have an item in column 0.
QStringList tableTags(QTableWidget *table)
{
    QStringList tags;
    for (int row = 0; row < table->rowCount(); ++row)
        tags << table->item(row, 0)->data(Qt::UserRole).toString();
    return tags;
}

// The sample diploma as a saved dialog gives it back: the "dd-MM-yyyy" date
// is stored "yyyy-MM-dd".
QJsonObject sampleAsSaved()
{
    DocContent content(DocFixture::sampleDoc().content);
    // The entry is edited as a local value and has to be written back with setEntry before json()
    // sees the new date.
    ContentEntry end = content.entry("#END");
    end.setDate(QDate(2024, 6, 28), "dd-MM-yyyy");
    content.setEntry("#END", end);
    return content.json();
}

// A fresh skeleton of the type as a saved dialog gives it back.
QJsonObject skeletonAsSaved(const FormFields &fields)
{
    // Each entry is reset by its type code to the value the dialog stores for an untouched field.
    // The date entries get today's date, so the expectation only holds when building it and saving
    // happen on the same day.
    DocContent content = DocContent::skeleton(fields);
    for (const QString &tag : content.tags()) {
        ContentEntry entry = content.entry(tag);
        if (entry.type() == 2)
            entry.setCounter(0);
        if (entry.type() == 1) {
            entry.setList(entry.list());
            entry.setText("");
        }
        if (entry.type() == 3)
            entry.setDate(QDate::currentDate(), entry.format());
        if (entry.type() == 4)
            entry.setTable(TableValue());
        content.setEntry(tag, entry);
    }
    return content.json();
}

namespace DocDialogState {
// What the value editors of a content table show.
QJsonObject values(QTableWidget *table)
{
    // Rows whose value cell has neither a combo box, a spin or date box, nor an item are recorded
    // as an empty string. The map is keyed by tag, so two rows with one tag would collapse into
    // one key.
    QJsonObject shown;
    for (int row = 0; row < table->rowCount(); ++row) {
        QWidget *editor = table->cellWidget(row, 1);
        QString text;
        if (auto *combo = qobject_cast<QComboBox *>(editor))
            text = combo->currentText();
        else if (auto *spin = qobject_cast<QAbstractSpinBox *>(editor))
            text = spin->text();
        else if (table->item(row, 1))
            text = table->item(row, 1)->text();
        shown.insert(table->item(row, 0)->data(Qt::UserRole).toString(), text);
    }
    return shown;
}
} // namespace DocDialogState

void save(QWidget &dialog)
{
    // A click only reaches a shown dialog, so every test calls show() before save().
    dialog.findChild<QPushButton *>("saveButton")->click();
}

} // namespace

class TestDocDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { WheelGuard::install(); }
    void init();
    // Dropping the folder after each test means init always starts from a new one, with freshly
    // added types.
    void cleanup() { folder.reset(); }
    void freshDialog();
    void typeAndContentOrder_data();
    void typeAndContentOrder();
    void handTypeChange_data();
    void handTypeChange();
    void wheelScrollsContentTable();
    void headerTakesWheelOnlyWithFocus_data();
    void headerTakesWheelOnlyWithFocus();
    void closeAsks_data();
    void closeAsks();
    void keyboardEditorSelectsValue();
    void valuesComeBackAsSaved();
    void unreadableDatesStayUntilChanged_data();
    void unreadableDatesStayUntilChanged();
    void rejectKeepsSetterValues();
    void noValidTypeKeepsDialogOpen_data();
    void noValidTypeKeepsDialogOpen();
    void pastedLineBreaksBecomeSpaces_data();
    void pastedLineBreaksBecomeSpaces();

private:
    // Owned by the test object; it is created in init and released in cleanup.
    std::unique_ptr<TestProgramFolder> folder;
};

void TestDocDialog::init()
{
    folder = std::make_unique<TestProgramFolder>();
    QVERIFY(folder->isValid());
    // Type ids 1 and 2 from the fixture are used by number throughout the tests, so both the form
    // types and the names map must hold them.
    QVERIFY(DocFixture::addTypes());
    docTypeNames = {{1, "Диплом"}, {2, "Приложение"}};
}

void TestDocDialog::freshDialog()
{
    // The names are given out of id order and with an extra id 7. The checks below prove that the
    // combo lists them sorted by id, 1, 2, 7, and starts on the first.
    docTypeNames = {{2, "Приложение"}, {1, "Диплом"}, {7, "Справка"}};
    DocDialog dialog;
    QCOMPARE(dialog.objectName(), QString("DocDialog"));
    QCOMPARE(dialog.windowTitle(), QString("Изменение документа"));
    QCOMPARE(dialog.size(), QSize(768, 696));
    // The dialog's own style sheet must follow the shared base sheet after a CRLF separator.
    QVERIFY(dialog.styleSheet().startsWith(baseStyleSheet + "\r\n"));
    QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));

    QComboBox *types = typesOf(dialog);
    QCOMPARE(types->count(), 3);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(types->itemData(i).toInt(), QList<int>({1, 2, 7}).at(i));
    QCOMPARE(types->itemText(2), QString("Справка"));
    QCOMPARE(types->currentIndex(), 0);
    QCOMPARE(contentTableOf(dialog)->rowCount(), 0);
    QVERIFY(dialog.content().isEmpty());

    for (const char *name : {"birthDateEdit", "issueDateEdit", "editDateEdit"}) {
        auto *edit = dialog.findChild<QDateEdit *>(name);
        QCOMPARE(edit->displayFormat(), QString("dd-MM-yyyy"));
        QVERIFY(edit->calendarPopup());
        QCOMPARE(edit->calendarWidget()->size(), QSize(400, 300));
    }
    QCOMPARE(dialog.findChild<QPushButton *>("saveButton")->height(), 32);
    QCOMPARE(dialog.findChild<QToolButton *>("closeButton")->text(), QString("ЗАКРЫТЬ"));
}

void TestDocDialog::typeAndContentOrder_data()
{
    QTest::addColumn<bool>("contentFirst");
    QTest::addColumn<int>("type");
    QTest::addColumn<QJsonObject>("saved");

    // With the type set first, the whole sample comes back for either type, only with the date
    // stored in ISO form. The table is not cut down to the fields of type 2.
    QTest::newRow("first type, then content") << false << 1 << sampleAsSaved();
    QTest::newRow("other type, then content") << false << 2 << sampleAsSaved();
    // The field both types have keeps its value.
    QJsonObject carried = skeletonAsSaved(DocFixture::supplementFields());
    QJsonObject profession = carried.value("#SPEC").toObject();
    profession.insert("value", "Программирование в компьютерных системах");
    carried.insert("#SPEC", profession);
    // Content loaded first and then switched to type 2 gives the supplement skeleton; only #SPEC
    // keeps the sample's text.
    QTest::newRow("content, then other type") << true << 2 << carried;
}

void TestDocDialog::typeAndContentOrder()
{
    QFETCH(bool, contentFirst);
    QFETCH(int, type);
    QFETCH(QJsonObject, saved);

    DocDialog dialog;
    const QJsonObject sample = DocFixture::sampleDoc().content;
    if (contentFirst) {
        dialog.setContent(sample);
        dialog.setDocType(type);
    } else {
        dialog.setDocType(type);
        dialog.setContent(sample);
    }
    // QJsonObject keys are sorted, so this also requires the table rows to be in sorted tag order.
    QCOMPARE(tableTags(contentTableOf(dialog)), saved.keys());
    dialog.show();
    save(dialog);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.docType(), type);
    QCOMPARE(dialog.content(), saved);
}

void TestDocDialog::handTypeChange_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<QString>("answer"); // empty: no question
    QTest::newRow("values lost, Да") << 1 << "Да";
    QTest::newRow("values lost, Нет") << 1 << "Нет";
    QTest::newRow("values lost, Enter") << 1 << "Enter";
    QTest::newRow("nothing lost") << 2 << "";
}

// The type chosen with the keyboard: shared fields keep their values; losing
// any other value is asked first, and "Нет" brings back the type shown.
void TestDocDialog::handTypeChange()
{
    QFETCH(int, from);
    QFETCH(QString, answer);
    DocDialog dialog;
    dialog.setDocType(from);
    // From type 1 the dialog holds the sample diploma; from type 2 it holds only defaults, so
    // switching away loses nothing and no question is expected.
    DocContent content = from == 1 ? DocContent(DocFixture::sampleDoc().content)
                                   : DocContent::skeleton(DocFixture::supplementFields());
    dialog.setContent(content.json());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTableWidget *table = contentTableOf(dialog);
    const int professionRow = tableTags(table).indexOf("#SPEC");
    // The shared field gets a value typed by hand, so the end check can tell that the value was
    // carried over rather than re-read from the sample.
    table->item(professionRow, 1)->setText("набрано вручную");

    ModalDriver driver;
    QComboBox *types = typesOf(dialog);
    if (!answer.isEmpty())
        driver.answer(answer);
    types->setFocus();
    // The combo is sorted by id, so Down moves from type 1 at index 0 to type 2, and Up moves from
    // type 2 back to type 1.
    QTest::keyClick(types, from == 1 ? Qt::Key_Down : Qt::Key_Up);
    QVERIFY(driver.waitDone());
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join('\n')));
    QCOMPARE(driver.seen().size(), answer.isEmpty() ? 0 : 1);
    if (!answer.isEmpty()) {
        QCOMPARE(driver.last().icon, int(QMessageBox::Warning));
            // The warning must list each field that type 1 has and type 2 lacks on a line of its
            // own. It must leave out Специальность, whose #SPEC entry both types share.
            for (const char *name : {"Квалификация", "Средний балл", "Дата окончания", "Дисциплины", "Примечание"})
            QVERIFY2(driver.last().text.contains(QString("\n") + name + "\n"), qPrintable(driver.last().text));
        QVERIFY(!driver.last().text.contains("Специальность"));
    }

    // Enter counts as not changed, the same as Нет, so the question's default button must keep the
    // type.
    const bool changed = answer.isEmpty() || answer == "Да";
    const int to = from == 1 ? 2 : 1;
    QCOMPARE(types->currentData().toInt(), changed ? to : from);
    save(dialog);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.docType(), changed ? to : from);
    // A completed change yields the new type's skeleton; a refused one yields the sample as saved.
    // In both cases #SPEC holds the hand-typed text.
    QJsonObject expected = changed ? skeletonAsSaved(to == 1 ? DocFixture::diplomaFields()
                                                             : DocFixture::supplementFields())
                                   : sampleAsSaved();
    QJsonObject typed = expected.value("#SPEC").toObject();
    typed.insert("value", "набрано вручную");
    expected.insert("#SPEC", typed);
    QCOMPARE(dialog.content(), expected);
}

void TestDocDialog::wheelScrollsContentTable()
{
    // A type with more fields than the table shows.
    FormFields fields;
    // Thirty-six fields, with tags like #A00 to #C11. The zero padding keeps the sorted row order
    // numeric, and the count is enough to overflow the table.
    for (int i = 0; i < 12; ++i) {
        fields.append(DocFixture::listField(QString("#A%1").arg(i, 2, 10, QChar('0')), "Список", 1));
        fields.append(DocFixture::field(QString("#B%1").arg(i, 2, 10, QChar('0')), "Число", 2));
        fields.append(DocFixture::dateField(QString("#C%1").arg(i, 2, 10, QChar('0')), "Дата", "dd.MM.yyyy"));
    }
    const int type = DocFixture::addType("Ведомость", fields);
    docTypeNames.insert(type, "Ведомость");
    DocContent content = DocContent::skeleton(fields, QDate(2024, 6, 28));
    // Non-default values, "Техник" and 5, make any change by a stray wheel event visible in the
    // comparison below.
    for (const QString &tag : content.tags()) {
        ContentEntry entry = content.entry(tag);
        if (entry.type() == 1)
            entry.setText("Техник");
        if (entry.type() == 2)
            entry.setCounter(5);
        content.setEntry(tag, entry);
    }

    DocDialog dialog;
    dialog.setDocType(type);
    dialog.setContent(content.json());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.activateWindow();
    QTableWidget *table = contentTableOf(dialog);
    QScrollBar *bar = table->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    const QJsonObject before = DocDialogState::values(table);

    // The pointer rests over the value column while the wheel turns down and back up.
    const QPoint pointer(table->columnWidth(0) + 40, table->viewport()->height() / 2);
    // childAt may hit the inner line edit of a spin or combo box rather than the box itself, hence
    // the parent checks.
    QVERIFY(qobject_cast<QAbstractSpinBox *>(table->viewport()->childAt(pointer)->parentWidget())
            || qobject_cast<QComboBox *>(table->viewport()->childAt(pointer)->parentWidget())
            || qobject_cast<QComboBox *>(table->viewport()->childAt(pointer)));
    // The clerk clicks a field name first: the table has the focus, no editor has it.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
    QTRY_VERIFY(table->hasFocus());
    // Eight notches down and three back up: the bar must move both ways while every value stays as
    // it was.
    for (int i = 0; i < 8; ++i)
        turnWheel(table->viewport(), pointer, -1);
    QVERIFY(bar->value() > 0);
    const int down = bar->value();
    for (int i = 0; i < 3; ++i)
        turnWheel(table->viewport(), pointer, 1);
    QVERIFY(bar->value() < down);
    QCOMPARE(DocDialogState::values(table), before);

    // Over the type list the wheel changes nothing either.
    QComboBox *types = typesOf(dialog);
    QCOMPARE(types->focusPolicy(), Qt::StrongFocus);
    // One notch down and one up; with a net of zero this only checks the combo once more, since a
    // change in each direction would cancel out.
    turnWheel(types, types->rect().center(), -1);
    turnWheel(types, types->rect().center(), 1);
    QCOMPARE(types->currentData().toInt(), type);

    // An editor the user clicked into takes the wheel.
    QWidget *under = table->viewport()->childAt(pointer);
    // Resolves an inner child to its spin or combo box, so the focus policy and the focus check
    // apply to the editor itself.
    QWidget *editor = qobject_cast<QAbstractSpinBox *>(under->parentWidget()) || qobject_cast<QComboBox *>(under->parentWidget())
        ? under->parentWidget() : under;
    QCOMPARE(editor->focusPolicy(), Qt::StrongFocus);
    QTest::mouseClick(under, Qt::LeftButton, Qt::NoModifier, under->rect().center());
    QTRY_VERIFY(editor->hasFocus() || editor->isAncestorOf(QApplication::focusWidget()));
    const int scrolled = bar->value();
    // Once an editor has focus the wheel must change its value and leave the scroll bar where it
    // was.
    turnWheel(table->viewport(), pointer, -1);
    QCOMPARE(bar->value(), scrolled);
    QVERIFY(DocDialogState::values(table) != before);
}

void TestDocDialog::headerTakesWheelOnlyWithFocus_data()
{
    QTest::addColumn<bool>("newDocument");
    QTest::newRow("document dialog") << false;
    QTest::newRow("new-document dialog") << true;
}

// The document dialog opens with the surname to type; the pointer resting on
// the header's date or type while the wheel turns changes neither.
void TestDocDialog::headerTakesWheelOnlyWithFocus()
{
    QFETCH(bool, newDocument);
    std::unique_ptr<QDialog> dialog;
    if (newDocument) {
        dialog = std::make_unique<NewDocDlg>();
    } else {
        auto *docDialog = new DocDialog;
        docDialog->setDocType(1);
        docDialog->setBirthDate("2004-05-17");
        docDialog->setContent(DocFixture::sampleDoc().content);
        dialog.reset(docDialog);
    }
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    // The window is made active explicitly, so the focus checks below do not depend on the window
    // manager.
    QApplication::setActiveWindow(dialog.get());
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    auto *surname = dialog->findChild<QLineEdit *>("lnameEdit");
    // The new-document dialog enables the names once a type is chosen.
    if (newDocument)
        QVERIFY(!surname->isEnabled());
    else
        QTRY_COMPARE(QApplication::focusWidget(), surname);
    QWidget *focused = QApplication::focusWidget();

    auto *birth = dialog->findChild<QDateEdit *>("birthDateEdit");
    QComboBox *types = typesOf(*dialog);
    const QDate date = birth->date();
    const int type = types->currentIndex();
    // The notches add up to +1, so a widget that took the wheel would end on a different date or
    // type.
    for (int notches : {-1, 1, 1}) {
        turnWheel(birth, birth->rect().center(), notches);
        turnWheel(types, types->rect().center(), notches);
    }
    QCOMPARE(birth->date(), date);
    QCOMPARE(types->currentIndex(), type);
    // The wheel must not move focus either, whether focus sat on the surname or elsewhere.
    QCOMPARE(QApplication::focusWidget(), focused);
    if (newDocument)
        return;

    // Clicked into, the date takes the wheel.
    QTest::mouseClick(birth->findChild<QLineEdit *>(), Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
    QTRY_VERIFY(birth->hasFocus());
    turnWheel(birth, birth->rect().center(), 1);
    QVERIFY(birth->date() != date);
    dialog->hide();
}

void TestDocDialog::closeAsks_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("change");
    QTest::addColumn<QString>("answer"); // empty: no question
    QTest::addColumn<bool>("closed");
    // Three ways of closing times three cases, plus one Enter row: ten rows in all. The Enter row
    // keeps the dialog open, so the default button must be Нет.
    for (const char *how : {"Escape", "ЗАКРЫТЬ", "title bar"}) {
        QTest::addRow("%s unchanged", how) << how << false << "" << true;
        QTest::addRow("%s changed, Да", how) << how << true << "Да" << true;
        QTest::addRow("%s changed, Нет", how) << how << true << "Нет" << false;
    }
    QTest::newRow("Escape changed, Enter") << "Escape" << true << "Enter" << false;
}

void TestDocDialog::closeAsks()
{
    QFETCH(QString, how);
    QFETCH(bool, change);
    QFETCH(QString, answer);
    QFETCH(bool, closed);
    DocDialog dialog;
    dialog.setLastName("Иванов");
    dialog.setDocType(1);
    dialog.setContent(DocFixture::sampleDoc().content);

    // The callback edits #SCORE in the open dialog only when the row asks for a change.
    closeDocDialog(dialog, [&](QWidget *w) {
        if (change) {
            auto *table = w->findChild<QTableWidget *>("contentTable");
            qobject_cast<QSpinBox *>(table->cellWidget(tableTags(table).indexOf("#SCORE"), 1))->setValue(3);
        }
    }, how, answer, closed);
    // A failing check inside closeDocDialog returns only from that helper, so the test has to stop
    // here itself.
    if (QTest::currentTestFailed())
        return;
    // A refused close leaves the dialog open with the edit, and content() must then report the new
    // score.
    if (!closed)
        QCOMPARE(dialog.content().value("#SCORE").toObject().value("value"), QJsonValue(3));
}

// Tab from a name into a value selects the value, so what is typed replaces it.
void TestDocDialog::keyboardEditorSelectsValue()
{
    DocDialog dialog;
    dialog.setDocType(2);
    dialog.setContent(DocContent::skeleton(DocFixture::supplementFields()).json());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.activateWindow();
    QTableWidget *table = contentTableOf(dialog);
    // #HOURS sorts first among the supplement's tags, so row 0 holds its spin box starting at 0.
    QCOMPARE(tableTags(table).first(), QString("#HOURS"));
    auto *hours = qobject_cast<QSpinBox *>(table->cellWidget(0, 1));
    QCOMPARE(hours->value(), 0);
    table->setFocus();
    table->setCurrentCell(0, 0);
    // Tab from the name cell in row 0 has to put focus into that row's value editor with its text
    // selected. Typing then replaces the 0 instead of being added to it.
    QTest::keyClick(table, Qt::Key_Tab);
    QTRY_VERIFY(hours->hasFocus());
    QTest::keyClicks(QApplication::focusWidget(), "36");
    QCOMPARE(hours->value(), 36);
}

void TestDocDialog::valuesComeBackAsSaved()
{
    DocDialog dialog;
    dialog.setBlankSeries("1158");
    dialog.setBlankNumber("024117");
    dialog.setFirstName("Пётр");
    dialog.setLastName("Иванов");
    // Leading and trailing spaces of a name given to a setter are kept unchanged through saving.
    dialog.setMiddleName(" Сергеевич ");
    dialog.setBirthDate("");
    dialog.setDocType(2);
    dialog.setGroup("ТМ-21");
    dialog.setIssueDate("2024-06-30");
    // Month 13 cannot be shown by the date editor, yet editDate() keeps returning the stored text.
    dialog.setEditDate("2024-13-01");
    // Any non-zero count checks the box. The getter reports 2 until saving and 1 after it, because
    // saving turns a checked box into 1.
    dialog.setDuplicate(2);
    dialog.setContent({});

    QCOMPARE(dialog.findChild<QDateEdit *>("issueDateEdit")->text(), QString("30-06-2024"));
    QVERIFY(dialog.findChild<QCheckBox *>("duplicateCheck")->isChecked());
    QCOMPARE(dialog.duplicate(), 2);
    QCOMPARE(dialog.editDate(), QString("2024-13-01"));

    dialog.show();
    save(dialog);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.blankSeries(), QString("1158"));
    QCOMPARE(dialog.blankNumber(), QString("024117"));
    QCOMPARE(dialog.firstName(), QString("Пётр"));
    QCOMPARE(dialog.lastName(), QString("Иванов"));
    QCOMPARE(dialog.middleName(), QString(" Сергеевич "));
    QCOMPARE(dialog.docType(), 2);
    QCOMPARE(dialog.group(), QString("ТМ-21"));
    QCOMPARE(dialog.issueDate(), QString("2024-06-30"));
    // Texts that do not read come back as stored, not as the dates the editors showed.
    QCOMPARE(dialog.birthDate(), QString());
    QCOMPARE(dialog.editDate(), QString("2024-13-01"));
    QCOMPARE(dialog.duplicate(), 1);
    QVERIFY(dialog.content().isEmpty());
}

void TestDocDialog::unreadableDatesStayUntilChanged_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QDate>("chosen");
    QTest::addColumn<QString>("saved");

    // Each row's text is given to all three date setters. Unread texts and ISO texts come back
    // unchanged; a date picked in the editors is saved in ISO form.
    QTest::newRow("empty") << "" << QDate() << "";
    QTest::newRow("impossible month") << "2024-13-01" << QDate() << "2024-13-01";
    QTest::newRow("other form") << "05.03.2001" << QDate() << "05.03.2001";
    QTest::newRow("readable") << "2001-03-05" << QDate() << "2001-03-05";
    QTest::newRow("empty, then chosen") << "" << QDate(2001, 3, 5) << "2001-03-05";
    QTest::newRow("other form, then chosen") << "05.03.2001" << QDate(2024, 6, 28) << "2024-06-28";
}

// A document opened and saved unchanged keeps its dates, also those that the
// editors cannot show; a date the user chooses replaces them.
void TestDocDialog::unreadableDatesStayUntilChanged()
{
    QFETCH(QString, stored);
    QFETCH(QDate, chosen);
    QFETCH(QString, saved);

    DocDialog dialog;
    dialog.setBirthDate(stored);
    dialog.setDocType(1);
    dialog.setIssueDate(stored);
    dialog.setEditDate(stored);
    dialog.setContent({});
    // A chosen date is set on all three editors, which counts as a change and replaces what was
    // stored.
    if (chosen.isValid()) {
        for (const char *name : {"birthDateEdit", "issueDateEdit", "editDateEdit"})
            dialog.findChild<QDateEdit *>(name)->setDate(chosen);
    }
    dialog.show();
    save(dialog);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.birthDate(), saved);
    QCOMPARE(dialog.issueDate(), saved);
    QCOMPARE(dialog.editDate(), saved);
}

void TestDocDialog::rejectKeepsSetterValues()
{
    DocDialog dialog;
    dialog.setLastName("Иванов");
    dialog.setDocType(2);
    dialog.setGroup("ТМ-21");
    dialog.setIssueDate("2024-06-30");
    dialog.setDuplicate(0);
    dialog.setBlankSeries("1158");

    ModalDriver driver;
    // The callback edits four widgets and presses ЗАКРЫТЬ; the close is then confirmed with Да.
    driver.act([](QWidget *w) {
        w->findChild<QLineEdit *>("lnameEdit")->setText("Петров");
        w->findChild<QLineEdit *>("groupEdit")->setText("ЭК-1");
        w->findChild<QComboBox *>("docTypeCmb")->setCurrentIndex(0);
        w->findChild<QCheckBox *>("duplicateCheck")->setChecked(true);
        w->findChild<QToolButton *>("closeButton")->click();
    });
    driver.pressButton("Да");
    // After a rejected dialog the getters must return the setter values, not what the widgets were
    // showing when it closed.
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join('\n')));
    QCOMPARE(dialog.lastName(), QString("Иванов"));
    QCOMPARE(dialog.docType(), 2);
    QCOMPARE(dialog.group(), QString("ТМ-21"));
    QCOMPARE(dialog.issueDate(), QString("2024-06-30"));
    QCOMPARE(dialog.duplicate(), 0);
    QCOMPARE(dialog.blankSeries(), QString("1158"));
}

void TestDocDialog::noValidTypeKeepsDialogOpen_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("message");
    QTest::newRow("type no form lists") << 99 << "Не выбран тип документа. Выберите тип документа.";
    QTest::newRow("type deleted meanwhile") << 2 << "Тип документа «Приложение» удалён. Выберите другой тип документа.";
}

void TestDocDialog::noValidTypeKeepsDialogOpen()
{
    QFETCH(int, type);
    QFETCH(QString, message);

    DocDialog dialog;
    dialog.setDocType(type);
    dialog.setContent(DocFixture::sampleDoc().content);
    QSqlQuery query;
    // Type 2 is deleted after the dialog has loaded its types, in both rows. In the row for type
    // 99 this only removes a type that is not selected.
    QVERIFY(query.exec("DELETE FROM forms WHERE ID = 2"));

    ModalDriver driver;
    driver.pressButton("OK");
    dialog.show();
    save(dialog);
    QVERIFY(driver.waitDone());
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join('\n')));
    QCOMPARE(driver.seen().size(), 1);
    QCOMPARE(driver.last().title, QString("Ошибка"));
    QCOMPARE(driver.last().text, message);
    // The error leaves the dialog open and unaccepted.
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    // The values shown are still there to be saved with a valid type.
    QCOMPARE(contentTableOf(dialog)->rowCount(), 6);

    // Index 0 is type 1, which still exists, so this save must pass without a second message.
    typesOf(dialog)->setCurrentIndex(0);
    save(dialog);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.docType(), 1);
    QCOMPARE(driver.seen().size(), 1);
}

void TestDocDialog::pastedLineBreaksBecomeSpaces_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("stored");
    // Tabs and line breaks inside the text become one space per run; at the ends they are dropped.
    // Plain spaces stay as typed, as the first and last rows show.
    QTest::newRow("surname") << "lnameEdit" << "  Алексеев\nПетров\tСидоров  " << "  Алексеев Петров Сидоров  ";
    QTest::newRow("first name, spreadsheet cell") << "fnameEdit" << "Пётр\r\n" << "Пётр";
    QTest::newRow("middle name") << "mnameEdit" << "\t\nСергеевич\n\n" << "Сергеевич";
    QTest::newRow("group") << "groupEdit" << "ТМ-21\r\n\r\nТМ-22" << "ТМ-21 ТМ-22";
    // U+2028, the Unicode line separator, counts as a line break too.
    QTest::newRow("series, line separator") << "seriesEdit" << QString::fromUtf8("11\u202858") << "11 58";
    QTest::newRow("number") << "numberEdit" << "024117\r" << "024117";
    QTest::newRow("one line stays") << "lnameEdit" << " Иванов  " << " Иванов  ";
}

// A one-line field stores what was pasted as one line.
void TestDocDialog::pastedLineBreaksBecomeSpaces()
{
    QFETCH(QString, edit);
    QFETCH(QString, pasted);
    QFETCH(QString, stored);
    DocDialog dialog;
    dialog.setDocType(1);
    dialog.setContent(DocFixture::sampleDoc().content);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *line = dialog.findChild<QLineEdit *>(edit);
    line->setFocus();
    line->selectAll();
    QApplication::clipboard()->setText(pasted);
    QTest::keyClick(line, Qt::Key_V, Qt::ControlModifier);
    // The line edit still shows the pasted text unchanged; the conversion happens on saving.
    QCOMPARE(line->text(), pasted);
    save(dialog);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // Maps each edit's object name to the getter for the value it saves, so a single row column
    // picks both.
    const QHash<QString, QString> values{
        {"lnameEdit", dialog.lastName()},     {"fnameEdit", dialog.firstName()},
        {"mnameEdit", dialog.middleName()},   {"groupEdit", dialog.group()},
        {"seriesEdit", dialog.blankSeries()}, {"numberEdit", dialog.blankNumber()}};
    QCOMPARE(values.value(edit), stored);
}

// QTEST_MAIN creates the application object that the widgets need and runs every private slot in
// declaration order.
QTEST_MAIN(TestDocDialog)
#include "tst_docdialog.moc"
