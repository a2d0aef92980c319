/*
 * Tests the main window and its document register: title, toolbars, menu and widget setup, the
 * look given by the style sheet, register rows against the docs table, the filter controls and the
 * SQL they store, sorting and how it survives refills, failure paths, and the RegisterItem and
 * SortingGuard helpers. Each window test first creates a TestProgramFolder, fills its database
 * from fixtureDocs or the sort fixture, and only then builds MainWindow, which reads the database
 * while it is built. The helpers in the anonymous namespaces map rows back to document IDs through
 * Qt::UserRole on column 0 and check each cell against a fresh SQL query.
 */
#include "core/base/globals.h"
#include "gui/app/mainwindow.h"
#include "gui/app/registeritem.h"
#include "gui/widgets/sortingguard.h"
#include "core/base/version.h"
#include "modaldriver.h"
#include "screenshots.h"
#include "testprogramfolder.h"

#include <QCheckBox>
#include <QCollator>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QSplitter>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace {

// One fixture document; type is a forms ID (1 or 2), and 99 matches no form.
struct DocRow
{
    QString lname, fname, mname, group;
    int type;
    QString issueDate;
    // Nonzero marks a template, which the register must never list.
    int isTemplate;
};

// IDs 1..8 in this order; 7 is a template, 6 has a type no form defines.
const QList<DocRow> fixtureDocs = {
    {"Иванов", "Пётр", "Сергеевич", "ТМ-21", 1, "2025-06-30", 0},
    {"иванова", "Анна", "Олеговна", "тм-22", 2, "2025-07-01", 0},
    {"Smith", "John", "", "EN-1", 1, "2025-01-01", 0},
    {"SMITHSON", "Jane", "", "en-2", 2, "2024-12-31", 0},
    {"Д'Артаньян", "Шарль", "", "ТМ-21", 1, "2025-03-15", 0},
    {"Петров", "Илья", "Ильич", "ЭК-1", 99, "2025-05-05", 0},
    {"Шаблонов", "Иван", "", "ТМ-21", 1, "2025-06-30", 1},
    {"Сидоров", "Алексей", "Петрович", "ЭК-1", 2, "2025-02-10", 0},
};
// Every fixture ID except template 7, in ascending order to match registerIds.
const QList<int> allDocumentIds = {1, 2, 3, 4, 5, 6, 8};

// Inserts the two forms and the eight documents; returns false if any insert fails or if a
// document does not get the next ID, so fixture IDs always follow the order of fixtureDocs.
bool fillFixture()
{
    QSqlQuery query;
    // Two forms, expected to take IDs 1 and 2 that the documents use as DOC_TYPE.
    if (!query.exec("INSERT INTO forms (FORM_NAME, FORM_FULLNAME, FIELDS) VALUES "
                    "('Диплом', 'Диплом о среднем профессиональном образовании', '{\"fields\":[]}'), "
                    "('Приложение', 'Приложение к диплому', '{\"fields\":[]}')"))
        return false;
    int expectedId = 0;
    for (const DocRow &doc : fixtureDocs) {
        query.prepare("INSERT INTO docs (BLANK_SER, BLANK_NO, FNAME, LNAME, MNAME, BIRTH_DATE, DOC_TYPE, "
                      "DOC_GROUP, ISSUE_DATE, EDIT_DATE, DUPLICATE, TEMPLATE, TEMPLATE_NAME, CONTENT) "
                      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?)");
        // Bind order must follow the placeholders; DUPLICATE is fixed at 0 in the statement and
        // not bound. The blank number 24000 + index is distinct per document, and EDIT_DATE reuses
        // the issue date.
        for (const QVariant &v : QVariantList{"1158", QString::number(24000 + expectedId), doc.fname, doc.lname,
                                              doc.mname, "2004-05-06", doc.type, doc.group, doc.issueDate,
                                              doc.issueDate, doc.isTemplate,
                                              doc.isTemplate ? "Шаблон диплома" : "", "{}"})
            query.addBindValue(v);
        // The pre-increment makes the first document expect ID 1, the second 2, and so on.
        if (!query.exec() || query.lastInsertId().toInt() != ++expectedId)
            return false;
    }
    return true;
}

QTableWidget *registerOf(MainWindow &w) { return w.findChild<QTableWidget *>("docsWidget"); }

// IDs are sorted so the comparison holds whatever sort order the table currently shows.
QList<int> registerIds(MainWindow &w)
{
    QList<int> ids;
    QTableWidget *table = registerOf(w);
    for (int row = 0; row < table->rowCount(); ++row)
        ids << table->item(row, 0)->data(Qt::UserRole).toInt();
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Runs a stored statement with positional binds and returns its sorted IDs.
QList<int> idsOfStatement(const QString &statement, const QVariantList &values)
{
    QSqlQuery query;
    query.prepare(statement);
    for (const QVariant &v : values)
        query.addBindValue(v);
    QList<int> ids;
    // A failed query gives {-1}, which no real ID list equals, so the comparison fails visibly.
    if (!query.exec())
        return {-1};
    while (query.next())
        ids << query.value("ID").toInt();
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Every row shows the four cells of the document whose ID it holds.
void verifyRowsMatchDocuments(QTableWidget *table)
{
    // QVERIFY here returns only from this helper, so callers check QTest::currentTestFailed()
    // afterwards.
    for (int row = 0; row < table->rowCount(); ++row) {
        QTableWidgetItem *first = table->item(row, 0);
        QVERIFY(first);
        const QVariant id = first->data(Qt::UserRole);
        QVERIFY(id.isValid());
        QSqlQuery query;
        query.prepare("SELECT LNAME, FNAME, MNAME, DOC_GROUP, FORM_NAME, ISSUE_DATE, TEMPLATE "
                      "FROM docs LEFT JOIN forms ON forms.ID = docs.DOC_TYPE WHERE docs.ID = ?");
        query.addBindValue(id);
        QVERIFY(query.exec());
        QVERIFY(query.next());
        // A listed document must not be a template.
        QCOMPARE(query.value(6).toInt(), 0);
        // The name joins the three parts with spaces, so an empty middle name leaves a trailing
        // space, as in "Smith John ".
        const QString name = query.value(0).toString() + ' ' + query.value(1).toString() + ' '
            + query.value(2).toString();
        QCOMPARE(first->text(), name);
        QCOMPARE(table->item(row, 1)->text(), query.value(3).toString());
        // The type column shows the form name from the LEFT JOIN, empty for a type no form
        // defines.
        QCOMPARE(table->item(row, 2)->text(), query.value(4).toString());
        QCOMPARE(table->item(row, 3)->text(), query.value(5).toString());
        // Only column 0 carries the ID; other cells hold no UserRole data.
        QCOMPARE(table->item(row, 1)->data(Qt::UserRole), QVariant());
    }
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void formAndToolBars();
    void lookFollowsStyleSheet();
    void registerShowsDocuments();
    void refillUnderSorting_data();
    void refillUnderSorting();
    void filters_data();
    void filters();
    void resetClearsStoredFilter();
    void typeLoader();
    void failedQueries();
    void missingDatabase();
    void sortingGuard();
    void headerClickSorts_data();
    void headerClickSorts();
    void refillWithoutSortColumnKeepsQueryOrder();
    void registerItems();
};

namespace {

// Register rows in their order: the texts of one column.
QStringList columnTexts(QTableWidget *table, int column)
{
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row)
        texts << table->item(row, column)->text();
    return texts;
}

// Unlike registerIds, keeps the table's display order.
QList<int> rowIds(QTableWidget *table)
{
    QList<int> ids;
    for (int row = 0; row < table->rowCount(); ++row)
        ids << table->item(row, 0)->data(Qt::UserRole).toInt();
    return ids;
}

// Clicks 5 px into the section and halfway down the header viewport, as a user would.
void clickHeader(QTableWidget *table, int column)
{
    QHeaderView *header = table->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
}

// Documents whose names, groups and dates differ from each other; inserted in
// an order that is none of the sorted ones.
bool fillSortFixture()
{
    const QList<QStringList> docs = {
        {"Яковлев", "Илья", "ЭК-10", "2025-06-30"}, {"иванова", "Анна", "ТМ-21", "2024-12-31"},
        {"Ёлкин", "Пётр", "ЭК-9", "2025-01-01"},    {"Smith", "John", "тм-3", "2023-02-15"},
        {"Агеев", "Олег", "ЭК-1", "2025-11-02"},    {"Иванов", "Пётр", "ЭК-100", "2019-09-09"},
        {"Елисеев", "Иван", "ЗК-2", "2025-06-29"},  {"Ежов", "Марк", "АБ-5", "2020-01-10"},
    };
    QSqlQuery query;
    // The only form, referenced by every document as DOC_TYPE 1.
    if (!query.exec("INSERT INTO forms (FORM_NAME) VALUES ('Диплом')"))
        return false;
    for (const QStringList &doc : docs) {
        query.prepare("INSERT INTO docs (FNAME, LNAME, MNAME, DOC_TYPE, DOC_GROUP, ISSUE_DATE, TEMPLATE) "
                      "VALUES (?, ?, '', 1, ?, ?, 0)");
        // Binds first name, last name, group and date in the order of the placeholders.
        for (const QString &v : {doc.at(1), doc.at(0), doc.at(2), doc.at(3)})
            query.addBindValue(v);
        if (!query.exec())
            return false;
    }
    return true;
}

} // namespace

void TestMainWindow::headerClickSorts_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QStringList>("ascending");
    // Russian alphabetical order whatever the locale (the tests run under C):
    // case only between equal texts, Ё beside Е, Latin after Cyrillic.
    QTest::newRow("names") << 0
                           << QStringList{"Агеев Олег ",    "Ежов Марк ",     "Елисеев Иван ", "Ёлкин Пётр ",
                                          "Иванов Пётр ",   "иванова Анна ",  "Яковлев Илья ", "Smith John "};
    // Numbers within a text by their value.
    QTest::newRow("groups") << 1
                            << QStringList{"АБ-5", "ЗК-2", "тм-3", "ТМ-21", "ЭК-1", "ЭК-9", "ЭК-10", "ЭК-100"};
    // ISO dates sort chronologically as plain text.
    QTest::newRow("dates") << 3
                           << QStringList{"2019-09-09", "2020-01-10", "2023-02-15", "2024-12-31", "2025-01-01",
                                          "2025-06-29", "2025-06-30", "2025-11-02"};
}

// The window is shown and exposed so mouse clicks on the header reach it.
void TestMainWindow::headerClickSorts()
{
    QFETCH(int, column);
    QFETCH(QStringList, ascending);
    TestProgramFolder folder;
    QVERIFY(fillSortFixture());
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w, 30000));
    QTableWidget *table = registerOf(w);

    // The first click picks the column and sorts ascending.
    clickHeader(table, column);
    QCOMPARE(table->horizontalHeader()->sortIndicatorSection(), column);
    QCOMPARE(columnTexts(table, column), ascending);
    verifyRowsMatchDocuments(table);

    // A second click on the same header reverses the order.
    clickHeader(table, column);
    QStringList descending = ascending;
    std::reverse(descending.begin(), descending.end());
    QCOMPARE(columnTexts(table, column), descending);
    verifyRowsMatchDocuments(table);

    // A refill keeps the chosen order.
    w.findChild<QToolButton *>("filterResetBtn")->click();
    QCOMPARE(columnTexts(table, column), descending);
    verifyRowsMatchDocuments(table);
}

// Loading with an explicit ORDER BY must keep the query's order while sorting is on, because no
// sort column has been chosen.
void TestMainWindow::refillWithoutSortColumnKeepsQueryOrder()
{
    TestProgramFolder folder;
    QVERIFY(fillSortFixture());
    MainWindow w;
    QTableWidget *table = registerOf(w);
    QVERIFY(table->isSortingEnabled());
    // No column is chosen until the user clicks a header.
    QCOMPARE(table->horizontalHeader()->sortIndicatorSection(), -1);
    // With no sort column the rows stay in insertion order.
    QCOMPARE(rowIds(table), (QList<int>{1, 2, 3, 4, 5, 6, 7, 8}));

    // Descending dates give 5 (2025-11-02), 1 (06-30), 7 (06-29), 3 (01-01), 2 (2024-12-31), 4
    // (2023), 8 (2020), 6 (2019).
    w.loadDocs("SELECT * FROM docs WHERE TEMPLATE = 0 ORDER BY ISSUE_DATE DESC;", {});
    QCOMPARE(rowIds(table), (QList<int>{5, 1, 7, 3, 2, 4, 8, 6}));
    QVERIFY(table->isSortingEnabled());
    w.findChild<QToolButton *>("filterApplyBtn")->click();
    // Apply with empty filters reloads everything and returns to ID order.
    QCOMPARE(rowIds(table), (QList<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    verifyRowsMatchDocuments(table);
}

void TestMainWindow::registerItems()
{
    // The contract of a plain item: text, Qt::UserRole ID, changes through setText().
    QTableWidget table(1, 2);
    // The ID is stored as a qlonglong and read back with toInt().
    auto *name = new RegisterItem("Иванов Пётр ", QVariant(qlonglong(42)));
    table.setItem(0, 0, name);
    table.setItem(0, 1, new RegisterItem("ЭК-9"));
    QCOMPARE(name->text(), QString("Иванов Пётр "));
    QCOMPARE(name->data(Qt::EditRole).toString(), QString("Иванов Пётр "));
    QCOMPARE(name->data(Qt::UserRole).toInt(), 42);
    QCOMPARE(table.model()->data(table.model()->index(0, 0), Qt::UserRole).toInt(), 42);
    QVERIFY(!table.item(0, 1)->data(Qt::UserRole).isValid());

    // setText() must emit itemChanged exactly once, so the table's model sees the new text.
    QSignalSpy changed(&table, &QTableWidget::itemChanged);
    name->setText("Агеев Олег ");
    QCOMPARE(changed.count(), 1);
    QCOMPARE(table.model()->data(table.model()->index(0, 0)).toString(), QString("Агеев Олег "));
    QCOMPARE(name->data(Qt::UserRole).toInt(), 42);
    name->setData(Qt::UserRole, 7);
    QCOMPARE(name->data(Qt::UserRole).toInt(), 7);

    // Compared by the changed text, also against a plain item.
    RegisterItem other("Борисов Иван ");
    // "Агеев" sorts before "Борисов" in either direction of the check.
    QVERIFY(*name < other);
    QVERIFY(!(other < *name));
    QTableWidgetItem plain("Борисов Иван ");
    QVERIFY(*name < plain);
    // A clone keeps both the changed text and the changed ID.
    std::unique_ptr<QTableWidgetItem> copy(name->clone());
    QCOMPARE(copy->text(), QString("Агеев Олег "));
    QCOMPARE(copy->data(Qt::UserRole).toInt(), 7);

    // The same order as the Russian collation of the system's collator (here
    // ICU's, numbers by value) gives the register's kind of texts.
    QStringList texts{"Иванов Пётр Сергеевич", "иванова Анна Олеговна", "Иванов Петр Сергеевич", "Ёлкин Илья ",
                      "Елкин Илья ", "ёлкин Илья ", "Елисеев", "Ежов", "Яковлев", "Smith John ", "SMITHSON Jane ",
                      "Д'Артаньян Шарль ", "Дартаньян", "Дарья", "Шульц-Ведерникова", "Шульц Вера", "Жозé",
                      "Жозе", "Жозеф", "", " ", "Ли", "ли", "Ли-", "ЭК-1", "ЭК-9", "ЭК-10", "ЭК-100", "эк-2", "ТМ-21",
                      "тм-3", "ЗК-02", "2025-06-30", "2025-06-29", "2024-12-31", "2025-11-02", "Диплом",
                      "Приложение к диплому", "Справка", "Свидетельство о профессии рабочего", "№ 5",
                      "Иванов (дубликат)", "Иванов-Петров", "Йодин", "Иодин", "Ъ", "Ь", "Э", "Ю", "Я", "а", "A", "a"};
    // A Russian collator with numeric mode serves as the reference, so "ЭК-9" sorts before
    // "ЭК-10".
    QCollator collator(QLocale(QLocale::Russian, QLocale::Russia));
    collator.setNumericMode(true);
    // Every ordered pair, each text with itself included, is compared by the sign of the result
    // only, since magnitudes may differ.
    for (const QString &a : texts) {
        for (const QString &b : texts) {
            const int ours = RegisterItem::compare(a, b);
            const int theirs = collator.compare(a, b);
            QVERIFY2((ours < 0) == (theirs < 0) && (ours > 0) == (theirs > 0),
                     qPrintable(QStringLiteral("%1 / %2: %3, collator %4").arg(a, b).arg(ours).arg(theirs)));
        }
    }
}

// Loads the base sheet once for all tests; formAndToolBars compares the window's sheet against it.
void TestMainWindow::initTestCase()
{
    QVERIFY(loadBaseStyleSheet());
}

void TestMainWindow::formAndToolBars()
{
    TestProgramFolder folder;
    QVERIFY(folder.isValid());
    MainWindow w;

    // The title ends with the pointer size of the build, 32 or 64 bit.
    const QString bits = sizeof(void *) == 4 ? "32 bit" : "64 bit";
    QCOMPARE(w.windowTitle(), "Velorix СПО v" + QString(VelorixVersion) + " [" + bits + "]");
    QCOMPARE(w.objectName(), QString("MainWindow"));
    QCOMPARE(w.size(), QSize(1400, 746));
    QVERIFY(w.styleSheet().startsWith(baseStyleSheet + "\r\n"));

    // Each toolbar lists its actions as text and icon; an empty pair marks a separator.
    const QList<QPair<QString, QList<QPair<QString, QString>>>> bars = {
        {"toolBar",
         {{"СОЗДАТЬ ДОКУМЕНТ", ":/res/plus.png"}, {"СОЗДАТЬ КОПИЮ\nДОКУМЕНТА", ":/res/forms2.png"},
          {"РЕДАКТИРОВАТЬ\nДОКУМЕНТ", ":/res/edit1.png"}, {"ПЕЧАТЬ", ":/res/printer.png"},
          {"УДАЛИТЬ ДОКУМЕНТ", ":/res/trash.png"}}},
        {"toolBarTop",
         {{"ФОРМЫ", ":/res/forms1.png"}, {"БЛАНКИ", ":/res/blanks.png"}, {"ЭКСПОРТ\nИМПОРТ", ":/res/export.png"},
          {"", ""}, {"СОХРАНИТЬ\nВ АРХИВ", ":/res/load.png"}, {"ЗАГРУЗИТЬ\nИЗ АРХИВА", ":/res/save.png"}}},
    };
    for (const auto &bar : bars) {
        auto *toolBar = w.findChild<QToolBar *>(bar.first);
        QVERIFY2(toolBar, qPrintable(bar.first));
        QCOMPARE(w.toolBarArea(toolBar), bar.first == "toolBar" ? Qt::BottomToolBarArea : Qt::TopToolBarArea);
        QVERIFY(!toolBar->isMovable());
        QCOMPARE(toolBar->allowedAreas(), Qt::BottomToolBarArea);
        QCOMPARE(toolBar->iconSize(), QSize(40, 40));
        QCOMPARE(toolBar->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
        const QList<QAction *> actions = toolBar->actions();
        QCOMPARE(actions.size(), bar.second.size());
        for (int i = 0; i < actions.size(); ++i) {
            const auto &[text, picture] = bar.second.at(i);
            // An empty text in the table means the action must be a separator, and a separator is
            // skipped.
            QCOMPARE(actions.at(i)->isSeparator(), text.isEmpty());
            if (text.isEmpty())
                continue;
            QCOMPARE(actions.at(i)->text(), text);
            QVERIFY2(QFile::exists(picture), qPrintable(picture));
            // The icon must render at the toolbar's 40×40 size, not just exist as a file.
            QVERIFY2(!actions.at(i)->icon().pixmap(40, 40).isNull(), qPrintable(text));
        }
    }

    // The menu bar holds one menu, which holds one action.
    QCOMPARE(w.menuBar()->actions().size(), 1);
    QMenu *menu = w.menuBar()->actions().first()->menu();
    QVERIFY(menu);
    QCOMPARE(menu->objectName(), QString("menu"));
    QCOMPARE(menu->title(), QString("Настройки"));
    QCOMPARE(menu->actions().size(), 1);
    QCOMPARE(menu->actions().first()->objectName(), QString("menuAction_LocalChangeOrgData"));
    QCOMPARE(menu->actions().first()->text(), QString("Смена данных организации"));

    QTableWidget *docs = registerOf(w);
    QStringList headers;
    for (int c = 0; c < docs->columnCount(); ++c)
        headers << docs->horizontalHeaderItem(c)->text();
    QCOMPARE(headers, QStringList({"ФИО", "Группа", "Тип документа", "Дата выдачи"}));
    QVERIFY(docs->isSortingEnabled());
    QVERIFY(!docs->verticalHeader()->isVisible());
    QCOMPARE(docs->selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(docs->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(docs->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(docs->gridStyle(), Qt::NoPen);
    // Fixed widths of the name and type columns; the last column stretches.
    QCOMPARE(docs->columnWidth(0), 400);
    QCOMPARE(docs->columnWidth(2), 128);
    QVERIFY(docs->horizontalHeader()->stretchLastSection());

    auto *content = w.findChild<QTableWidget *>("contentWidget");
    QVERIFY(content);
    QCOMPARE(content->columnCount(), 2);
    QVERIFY(content->horizontalHeader()->isHidden());
    QVERIFY(!content->isSortingEnabled());
    QCOMPARE(content->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(content->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(content->columnWidth(0), 224);

    auto *splitter = w.findChild<QSplitter *>("splitter");
    QCOMPARE(splitter->handleWidth(), 3);
    QVERIFY(!splitter->opaqueResize());

    auto *apply = w.findChild<QToolButton *>("filterApplyBtn");
    auto *reset = w.findChild<QToolButton *>("filterResetBtn");
    QCOMPARE(apply->text(), QString("ПРИМЕНИТЬ"));
    QCOMPARE(reset->text(), QString("СБРОСИТЬ"));
    QCOMPARE(apply->property("btnRole1").toString(), QString("accept"));
    QCOMPARE(reset->property("btnRole1").toString(), QString("clear"));
    QCOMPARE(apply->height(), 32);
    QCOMPARE(w.findChild<QLabel *>("logo1")->text(), QString("Автоматическая система\nзаполнения бланков"));

    auto *from = w.findChild<QDateEdit *>("fromDate");
    auto *to = w.findChild<QDateEdit *>("toDate");
    // The date range defaults to January 1 of the current year through today.
    QCOMPARE(from->date(), QDate(QDate::currentDate().year(), 1, 1));
    QCOMPARE(to->date(), QDate::currentDate());
    QCOMPARE(from->displayFormat(), QString("dd-MM-yyyy"));
    QVERIFY(from->calendarPopup() && to->calendarPopup());
    auto *dateCheck = w.findChild<QCheckBox *>("dateCheck");
    QVERIFY(!dateCheck->isChecked());
    QCOMPARE(dateCheck->height(), 20);
    QCOMPARE(dateCheck->layoutDirection(), Qt::RightToLeft);
    // No filter is stored until Apply is pressed.
    QVERIFY(w.filterQuery().isEmpty());
    QVERIFY(w.filterValues().isEmpty());
}

void TestMainWindow::lookFollowsStyleSheet()
{
    TestProgramFolder folder;
    QVERIFY(fillFixture());

    // The window's sheet is the base sheet and the form's own; a sheet Qt
    // cannot parse is dropped whole, with only a warning.
    static QStringList warnings;
    // The handler is a captureless lambda turned into a function pointer, so it can reach only
    // static storage; the list is cleared in case of an earlier run.
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &,
                                                                const QString &text) {
        if (type == QtWarningMsg)
            warnings << text;
    });
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w, 30000));
    const QPixmap shot = w.grab();
    // The earlier handler comes back right after the grab, so only warnings from building and
    // painting the window are checked.
    qInstallMessageHandler(previous);
    for (const QString &warning : warnings)
        QVERIFY2(!warning.contains("stylesheet", Qt::CaseInsensitive), qPrintable(warning));

    QVERIFY(keepScreenshot(shot.toImage(), "mainwindow"));

    // Samples the middle pixel 3 px from the top of the widget's own rendering.
    const auto centreColour = [](QWidget *widget) {
        return widget->grab().toImage().pixelColor(widget->width() / 2, 3);
    };
    QCOMPARE(centreColour(w.findChild<QToolButton *>("filterApplyBtn")), QColor("#7C99FF"));
    QCOMPARE(centreColour(w.findChild<QToolButton *>("filterResetBtn")), QColor("#F46060"));
    QCOMPARE(centreColour(w.findChild<QFrame *>("filterControlFrame")), QColor("#F7F8F9"));
    QCOMPARE(QFontInfo(registerOf(w)->font()).family(), QString("Roboto"));
    QCOMPARE(registerOf(w)->font().pixelSize(), 12);
    // The form's window-wide rule reaches widgets that have no rule of their own.
    QCOMPARE(w.menuBar()->font().pixelSize(), 13);
    QCOMPARE(registerOf(w)->horizontalHeader()->font().pixelSize(), 13);

    // The print button shows its icon: blue pixels on the white toolbar.
    auto *bottom = w.findChild<QToolBar *>("toolBar");
    QWidget *print = bottom->widgetForAction(bottom->actions().at(3));
    const QImage printImage = print->grab().toImage();
    int blue = 0;
    // Counts pixels with blue above 200 and red below 140; more than 200 of them show the icon was
    // painted.
    for (int y = 0; y < printImage.height(); ++y)
        for (int x = 0; x < printImage.width(); ++x)
            blue += printImage.pixelColor(x, y).blue() > 200 && printImage.pixelColor(x, y).red() < 140;
    QVERIFY2(blue > 200, qPrintable(QString::number(blue)));
}

void TestMainWindow::registerShowsDocuments()
{
    TestProgramFolder folder;
    QVERIFY(fillFixture());
    MainWindow w;
    QTableWidget *table = registerOf(w);

    QCOMPARE(registerIds(w), allDocumentIds);
    verifyRowsMatchDocuments(table);
    // Stops here if the helper failed, since its QVERIFY returned only from the helper.
    if (QTest::currentTestFailed())
        return;
    for (int row = 0; row < table->rowCount(); ++row) {
        // Document 6 has type 99, which no form defines, so its type cell is empty.
        if (table->item(row, 0)->data(Qt::UserRole).toInt() == 6)
            QCOMPARE(table->item(row, 2)->text(), QString());
    }
    // Building the window fills the global docTypeNames from the forms table.
    QCOMPARE(docTypeNames, (QMap<int, QString>{{1, "Диплом"}, {2, "Приложение"}}));
    QVERIFY(table->currentItem());
    QVERIFY(table->isSortingEnabled());

    auto *types = w.findChild<QComboBox *>("filterTypeCmb");
    QCOMPARE(types->count(), 2);
    // The type filter starts with no selection, meaning no type condition.
    QCOMPARE(types->currentIndex(), -1);
    QCOMPARE(types->itemText(1), QString("Приложение"));
    QCOMPARE(types->itemData(1), QVariant(2));
}

void TestMainWindow::refillUnderSorting_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<Qt::SortOrder>("order");
    // Four columns times two orders give eight rows.
    for (int column = 0; column < 4; ++column) {
        QTest::addRow("column %d ascending", column) << column << Qt::AscendingOrder;
        QTest::addRow("column %d descending", column) << column << Qt::DescendingOrder;
    }
}

void TestMainWindow::refillUnderSorting()
{
    QFETCH(int, column);
    QFETCH(Qt::SortOrder, order);
    TestProgramFolder folder;
    QVERIFY(fillFixture());
    MainWindow w;
    QTableWidget *table = registerOf(w);
    // Sorting is set before the refills, which must keep it.
    table->sortByColumn(column, order);

    for (const char *button : {"filterResetBtn", "filterApplyBtn"}) {
        w.findChild<QToolButton *>(button)->click();
        QCOMPARE(registerIds(w), allDocumentIds);
        verifyRowsMatchDocuments(table);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(table->isSortingEnabled());
        QCOMPARE(table->horizontalHeader()->sortIndicatorSection(), column);
        // Adjacent rows may be equal, as with two "ТМ-21" groups, so only the wrong strict
        // direction fails.
        for (int row = 1; row < table->rowCount(); ++row) {
            const QString above = table->item(row - 1, column)->text();
            const QString below = table->item(row, column)->text();
            const int compared = RegisterItem::compare(above, below);
            QVERIFY2(order == Qt::AscendingOrder ? compared <= 0 : compared >= 0, qPrintable(above + " / " + below));
        }
    }
}

void TestMainWindow::filters_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("group");
    QTest::addColumn<int>("formId"); // 0: no type chosen
    QTest::addColumn<bool>("dated");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QList<int>>("ids");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QVariantList>("values");

    // Every statement starts with the template exclusion, and conditions are appended with AND.
    const QString all = "SELECT * FROM docs WHERE docs.TEMPLATE = 0";
    const QString byName = all + " AND docs.LNAME LIKE ?;";
    const QString byDate = all + " AND docs.ISSUE_DATE >= ? AND docs.ISSUE_DATE <= ?;";
    const QDate jan1(2025, 1, 1), jun30(2025, 6, 30), jul1(2025, 7, 1);
    const QDate none;

    // With no condition the statement just ends with ";" and binds nothing.
    QTest::newRow("no condition") << "" << "" << 0 << false << none << none << allDocumentIds << all + ";"
                                  << QVariantList();
    // Matching ignores letter case for Cyrillic too: "иванов" finds both "Иванов" (1) and
    // "иванова" (2).
    QTest::newRow("cyrillic lower finds both cases")
        << "иванов" << "" << 0 << false << none << none << QList<int>{1, 2} << byName << QVariantList{"%иванов%"};
    QTest::newRow("cyrillic upper finds both cases")
        << "ИВАНОВ" << "" << 0 << false << none << none << QList<int>{1, 2} << byName << QVariantList{"%ИВАНОВ%"};
    QTest::newRow("latin lower") << "smith" << "" << 0 << false << none << none << QList<int>{3, 4} << byName
                                 << QVariantList{"%smith%"};
    QTest::newRow("latin upper") << "SMITH" << "" << 0 << false << none << none << QList<int>{3, 4} << byName
                                 << QVariantList{"%SMITH%"};
    QTest::newRow("first name is not searched")
        << "Алексей" << "" << 0 << false << none << none << QList<int>{} << byName << QVariantList{"%Алексей%"};
    // The trailing space is kept, so "%Иванов %" matches no last name.
    QTest::newRow("text is not trimmed")
        << "Иванов " << "" << 0 << false << none << none << QList<int>{} << byName << QVariantList{"%Иванов %"};
    QTest::newRow("apostrophe matches itself")
        << "д'арт" << "" << 0 << false << none << none << QList<int>{5} << byName << QVariantList{"%д'арт%"};
    // A typed % is passed unescaped, so "%%%" matches every last name.
    QTest::newRow("percent is a wildcard")
        << "%" << "" << 0 << false << none << none << allDocumentIds << byName << QVariantList{"%%%"};
    // The underscore matches any one character, so "smith_on" finds "SMITHSON" (4).
    QTest::newRow("underscore is a wildcard")
        << "smith_on" << "" << 0 << false << none << none << QList<int>{4} << byName << QVariantList{"%smith_on%"};
    // Document 7 "Шаблонов" matches the text but is a template, so it is excluded.
    QTest::newRow("templates are never listed")
        << "шаблон" << "" << 0 << false << none << none << QList<int>{} << byName << QVariantList{"%шаблон%"};
    QTest::newRow("group in either case")
        << "" << "тм-2" << 0 << false << none << none << QList<int>{1, 2, 5}
        << all + " AND docs.DOC_GROUP LIKE ?;" << QVariantList{"%тм-2%"};
    QTest::newRow("type") << "" << "" << 2 << false << none << none << QList<int>{2, 4, 8}
                          << all + " AND docs.DOC_TYPE = ?;" << QVariantList{2};
    // Both ends count: 2025-01-01 to 2025-06-30 gives 1, 3, 5, 6 and 8, while 2 (07-01) and 4
    // (2024-12-31) fall outside.
    QTest::newRow("date range includes both ends")
        << "" << "" << 0 << true << jan1 << jun30 << QList<int>{1, 3, 5, 6, 8} << byDate
        << QVariantList{"2025-01-01", "2025-06-30"};
    QTest::newRow("single day") << "" << "" << 0 << true << jul1 << jul1 << QList<int>{2} << byDate
                                << QVariantList{"2025-07-01", "2025-07-01"};
    // A reversed range is not an error; it just finds nothing.
    QTest::newRow("from after to") << "" << "" << 0 << true << jul1 << jan1 << QList<int>{} << byDate
                                   << QVariantList{"2025-07-01", "2025-01-01"};
    // While the check box is off, dates are left out of the statement even if set.
    QTest::newRow("dates ignored unless checked")
        << "" << "" << 0 << false << jul1 << jan1 << allDocumentIds << all + ";" << QVariantList();
    // Conditions come in a fixed order: name, group, type, from, to, with the type bound as an
    // int.
    QTest::newRow("every condition, placeholders in order")
        << "иванов" << "ТМ" << 1 << true << jan1 << QDate(2025, 12, 31) << QList<int>{1}
        << all + " AND docs.LNAME LIKE ? AND docs.DOC_GROUP LIKE ? AND docs.DOC_TYPE = ?"
                 " AND docs.ISSUE_DATE >= ? AND docs.ISSUE_DATE <= ?;"
        << QVariantList{"%иванов%", "%ТМ%", 1, "2025-01-01", "2025-12-31"};
}

void TestMainWindow::filters()
{
    QFETCH(QString, name);
    QFETCH(QString, group);
    QFETCH(int, formId);
    QFETCH(bool, dated);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QList<int>, ids);
    QFETCH(QString, statement);
    QFETCH(QVariantList, values);

    TestProgramFolder folder;
    QVERIFY(fillFixture());
    MainWindow w;
    w.findChild<QLineEdit *>("filterNameEdit")->setText(name);
    w.findChild<QLineEdit *>("filterGroupEdit")->setText(group);
    auto *types = w.findChild<QComboBox *>("filterTypeCmb");
    // findData maps a form ID to its combo index; -1 clears the selection.
    types->setCurrentIndex(formId ? types->findData(formId) : -1);
    QCOMPARE(types->currentIndex() >= 0, formId != 0);
    w.findChild<QCheckBox *>("dateCheck")->setChecked(dated);
    // Rows without dates leave the date edits at their defaults.
    if (from.isValid()) {
        w.findChild<QDateEdit *>("fromDate")->setDate(from);
        w.findChild<QDateEdit *>("toDate")->setDate(to);
    }

    w.findChild<QToolButton *>("filterApplyBtn")->click();

    QCOMPARE(registerIds(w), ids);
    verifyRowsMatchDocuments(registerOf(w));
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(w.filterQuery(), statement);
    QCOMPARE(w.filterValues(), values);
    // Value types must match too, so the type stays an int and the dates stay strings.
    for (int i = 0; i < values.size(); ++i)
        QCOMPARE(w.filterValues().at(i).userType(), values.at(i).userType());
    // The export runs the stored statement itself and must get the same rows.
    QCOMPARE(idsOfStatement(w.filterQuery(), w.filterValues()), ids);
    // A current item is set only when the result has rows.
    QCOMPARE(registerOf(w)->currentItem() != nullptr, !ids.isEmpty());
}

void TestMainWindow::resetClearsStoredFilter()
{
    TestProgramFolder folder;
    QVERIFY(fillFixture());
    MainWindow w;
    auto *name = w.findChild<QLineEdit *>("filterNameEdit");
    auto *group = w.findChild<QLineEdit *>("filterGroupEdit");
    auto *types = w.findChild<QComboBox *>("filterTypeCmb");
    auto *dateCheck = w.findChild<QCheckBox *>("dateCheck");
    auto *from = w.findChild<QDateEdit *>("fromDate");

    name->setText("smith");
    w.findChild<QToolButton *>("filterApplyBtn")->click();
    QCOMPARE(registerIds(w), (QList<int>{3, 4}));
    const QString storedQuery = w.filterQuery();
    const QVariantList storedValues = w.filterValues();

    group->setText("EN");
    // Index 0 picks the first listed type.
    types->setCurrentIndex(0);
    dateCheck->setChecked(true);
    from->setDate(QDate(2020, 2, 2));
    w.findChild<QToolButton *>("filterResetBtn")->click();

    QCOMPARE(registerIds(w), allDocumentIds);
    QVERIFY(name->text().isEmpty());
    QVERIFY(group->text().isEmpty());
    QCOMPARE(types->currentIndex(), -1);
    QVERIFY(!dateCheck->isChecked());
    // Reset leaves the dates as they were; only the check box is cleared.
    QCOMPARE(from->date(), QDate(2020, 2, 2));
    // The register lists every document, and so would an export.
    QVERIFY(!storedQuery.isEmpty());
    QVERIFY(!storedValues.isEmpty());
    QVERIFY(w.filterQuery().isEmpty());
    QVERIFY(w.filterValues().isEmpty());
}

void TestMainWindow::typeLoader()
{
    TestProgramFolder folder;
    QVERIFY(fillFixture());
    MainWindow w;
    auto *types = w.findChild<QComboBox *>("filterTypeCmb");

    QSqlQuery query;
    // Removing form 1 and adding "Справка" leaves IDs 2 and 3.
    QVERIFY(query.exec("DELETE FROM forms WHERE ID = 1"));
    QVERIFY(query.exec("INSERT INTO forms (FORM_NAME) VALUES ('Справка')"));
    // Reloads the type names and the filter combo from the changed table.
    w.loadDocTypes();
    QCOMPARE(docTypeNames, (QMap<int, QString>{{2, "Приложение"}, {3, "Справка"}}));
    QCOMPARE(types->count(), 2);
    QCOMPARE(types->currentIndex(), 0); // the first type, as after the forms manager
    QCOMPARE(types->currentData(), QVariant(2));

    // A failed read keeps the names and the type filter as they were.
    QVERIFY(query.exec("ALTER TABLE forms RENAME TO forms_gone"));
    // The read fails once the table is renamed; ignoreMessage also makes the test fail if that
    // debug line is not logged.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Unable to select from forms query"));
    w.loadDocTypes();
    QCOMPARE(docTypeNames, (QMap<int, QString>{{2, "Приложение"}, {3, "Справка"}}));
    QCOMPARE(types->count(), 2);
}

void TestMainWindow::failedQueries()
{
    TestProgramFolder folder;
    QVERIFY(fillFixture());
    MainWindow w;
    QTableWidget *table = registerOf(w);
    QVERIFY(table->rowCount() > 0);

    // A current row is set so the test can see that a failed read keeps it.
    table->setCurrentCell(2, 0);
    // Logged once, with the box's own text and the reason.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Не удалось прочитать реестр документов[\\s\\S]*no such table"));
    // A failed read keeps the register as it was and says why.
    ModalDriver driver;
    // The answer is queued before loadDocs, which shows a modal error box.
    driver.pressButton("OK");
    w.loadDocs("SELECT * FROM nowhere WHERE ID = ?;", {1});
    QVERIFY(driver.waitDone());
    QVERIFY2(driver.errors().isEmpty(), qPrintable(driver.errors().join('\n')));
    QCOMPARE(driver.last().title, QString("Ошибка"));
    QVERIFY2(driver.last().text.startsWith("Не удалось прочитать реестр документов."), qPrintable(driver.last().text));
    QVERIFY2(driver.last().text.contains("\nno such table: nowhere"),
             qPrintable(driver.last().text));
    QCOMPARE(registerIds(w), allDocumentIds);
    QCOMPARE(table->currentRow(), 2);
    QVERIFY(table->isSortingEnabled());
    QVERIFY(table->updatesEnabled());

    // An empty result leaves no current row either.
    w.loadDocs("SELECT * FROM docs WHERE ID = ?;", {12345});
    // An empty result clears the table and leaves no current row.
    QCOMPARE(table->rowCount(), 0);
    QCOMPARE(table->currentRow(), -1);
    // An empty statement reloads the full register without filters.
    w.loadDocs(QString(), {});
    QCOMPARE(registerIds(w), allDocumentIds);
}

void TestMainWindow::missingDatabase()
{
    TestProgramFolder folder(TestProgramFolder::WithoutDatabase);
    QVERIFY(folder.isValid());
    // docTypeNames is global and keeps names from earlier tests in this process, so it is cleared
    // before the empty case.
    docTypeNames.clear();
    MainWindow w;
    QCOMPARE(registerOf(w)->rowCount(), 0);
    QCOMPARE(w.findChild<QComboBox *>("filterTypeCmb")->count(), 0);
    QCOMPARE(w.findChild<QTableWidget *>("contentWidget")->rowCount(), 0);
}

void TestMainWindow::sortingGuard()
{
    QTableWidget table(3, 1);
    table.setSortingEnabled(true);
    {
        // The guard turns sorting off for its lifetime and restores it when destroyed.
        SortingGuard outer(&table);
        QVERIFY(!table.isSortingEnabled());
        {
            // This inner guard sees sorting already off and leaves it off at its end.
            SortingGuard inner(&table);
        }
        QVERIFY(!table.isSortingEnabled()); // the inner guard leaves it to the outer one
    }
    QVERIFY(table.isSortingEnabled());

    try {
        SortingGuard guard(&table);
        // The exception unwinds the guard, so sorting is restored on failure too.
        throw std::runtime_error("refill failed");
    } catch (const std::runtime_error &) {
    }
    QVERIFY(table.isSortingEnabled());

    // A guard on a table whose sorting is off leaves it off.
    table.setSortingEnabled(false);
    {
        SortingGuard guard(&table);
    }
    QVERIFY(!table.isSortingEnabled());

    // Without a sort column nothing is re-sorted: rows keep their order.
    table.setItem(0, 0, new QTableWidgetItem("в"));
    table.setItem(1, 0, new QTableWidgetItem("а"));
    table.setItem(2, 0, new QTableWidgetItem("б"));
    // Section -1 clears the sort column, so turning sorting back on has nothing to sort by.
    table.horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    table.setSortingEnabled(true);
    // layoutChanged is emitted when the model re-sorts, so its count shows whether any sort
    // happened.
    QSignalSpy sorted(table.model(), &QAbstractItemModel::layoutChanged);
    {
        SortingGuard guard(&table);
        QVERIFY(table.isSortingEnabled());
        table.item(0, 0)->setText("г");
    }
    // No sort happened, and the changed row stays first.
    QCOMPARE(sorted.count(), 0);
    QCOMPARE(columnTexts(&table, 0), QStringList({"г", "а", "б"}));
}

// QTEST_MAIN creates the application object and runs every private slot in declaration order.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
