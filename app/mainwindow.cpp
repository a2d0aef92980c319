/*
 * Main window of the document register. The constructor sets up both tables, the toolbars and the
 * filter bar, loads the document types into docTypeNames and the type combo, then fills the
 * register with every document. applyFilters builds a parameterised SELECT from the filter
 * widgets, stores it in currentFilterQuery and currentFilterValues, and hands it to loadDocs.
 * resetFilters clears the widgets and reloads everything. loadDocs is the only method that fills
 * the register, and docTypeNames must be loaded before it runs so the type column gets names.
 */
#include "app/mainwindow.h"
#include "ui_mainwindow.h"

#include "app/dialoghelpers.h"
#include "app/globals.h"
#include "app/sortingguard.h"
#include "app/version.h"

#include <QCalendarWidget>
#include <QDate>
#include <QDebug>
#include <QHeaderView>
#include <QIcon>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSysInfo>
#include <QToolBar>
#include <QVector>

namespace {

// Used by loadDocs when it is given no query. TEMPLATE 0 keeps template rows out of the register;
// applyFilters starts from the same condition.
const char *const allDocsQuery = "SELECT * FROM docs WHERE docs.TEMPLATE = 0;";

// Both toolbars share this setup. Movable is off and the icon size is fixed, so the labels, some
// split over two lines with \n, sit beside 40-pixel icons.
QToolBar *makeToolBar(const QString &name, QWidget *parent)
{
    auto *bar = new QToolBar(parent);
    bar->setObjectName(name);
    bar->setWindowTitle(name);
    bar->setMovable(false);
    bar->setOrientation(Qt::Horizontal);
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    bar->setIconSize(QSize(40, 40));
    bar->setAllowedAreas(Qt::BottomToolBarArea);
    bar->setStyleSheet(QStringLiteral(
        "QToolButton {\n"
        "background: #FFFFFF;\n"
        "color: #333333;\n"
        "font-family: Roboto;\n"
        "font-style: normal;\n"
        "font-weight: normal;\n"
        "font-size: 12px;\n"
        "line-height: 12px;\n"
        "}"));
    return bar;
}

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
{
    ui->setupUi(this);
    // The base sheet comes first, so the window's own rules come after it and win at equal
    // specificity.
    setStyleSheet(baseStyleSheet + QStringLiteral("\r\n") + styleSheet());

    const QString bits = QSysInfo::WordSize == 32 ? QStringLiteral("32 bit") : QStringLiteral("64 bit");
    setWindowTitle(windowTitle() + QStringLiteral(" v") + QLatin1String(VelorixVersion)
                   + QStringLiteral(" [") + bits + QStringLiteral("]"));

    buildToolBars();

    ui->topLayout->setSizeConstraint(QLayout::SetFixedSize);
    ui->filterApplyBtn->setFixedHeight(32);
    ui->filterResetBtn->setFixedHeight(32);

    QTableWidget *docs = ui->docsWidget;
    // Four columns, which loadDocs fills in this order: full name, group, type name, issue date.
    docs->setColumnCount(4);
    docs->verticalHeader()->setVisible(false);
    docs->setShowGrid(true);
    docs->setSelectionMode(QAbstractItemView::ExtendedSelection);
    docs->setSelectionBehavior(QAbstractItemView::SelectRows);
    docs->setHorizontalHeaderLabels({QStringLiteral("ФИО"), QStringLiteral("Группа"),
                                     QStringLiteral("Тип документа"), QStringLiteral("Дата выдачи")});

    QTableWidget *content = ui->contentWidget;
    content->setColumnCount(2);
    content->verticalHeader()->setVisible(false);
    content->horizontalHeader()->setVisible(false);
    content->setShowGrid(true);
    content->setSelectionMode(QAbstractItemView::SingleSelection);
    content->setSelectionBehavior(QAbstractItemView::SelectRows);

    // Column 1 keeps its default width, and the last column stretches to fill the rest.
    docs->setColumnWidth(0, 400);
    docs->setColumnWidth(2, 128);
    docs->horizontalHeader()->setStretchLastSection(true);
    content->setColumnWidth(0, 224);
    content->horizontalHeader()->setStretchLastSection(true);

    ui->splitter->setSizes({300, 224});

    connect(docs, &QTableWidget::itemSelectionChanged, this, &MainWindow::selChange);
    connect(docs, &QTableWidget::itemDoubleClicked, this, &MainWindow::onEditDoc);
    connect(ui->filterApplyBtn, &QToolButton::clicked, this, &MainWindow::applyFilters);
    connect(ui->filterResetBtn, &QToolButton::clicked, this, &MainWindow::resetFilters);

    // The date range defaults to the current year up to today, but it is applied only while
    // dateCheck is ticked.
    const QDate today = QDate::currentDate();
    ui->fromDate->setDate(QDate(today.year(), 1, 1));
    ui->toDate->setDate(today);
    styleCalendarWidget(ui->fromDate->calendarWidget());
    styleCalendarWidget(ui->toDate->calendarWidget());
    ui->dateCheck->setFixedHeight(20);

    // Types must be loaded before loadDocs, which turns each DOC_TYPE into a name through
    // docTypeNames. Adding the first item makes it current, so the index is reset to -1 to leave
    // the type filter off.
    loadDocTypes();
    ui->filterTypeCmb->setCurrentIndex(-1);

    loadDocs(QString(), QVariantList());
}

MainWindow::~MainWindow()
{
    delete ui;
}

void MainWindow::buildToolBars()
{
    QToolBar *bottom = makeToolBar(QStringLiteral("toolBar"), this);
    bottom->addAction(QIcon(QStringLiteral(":res/plus.png")), QStringLiteral("СОЗДАТЬ ДОКУМЕНТ"),
                      this, &MainWindow::onNewDoc);
    bottom->addAction(QIcon(QStringLiteral(":res/forms2.png")), QStringLiteral("СОЗДАТЬ КОПИЮ\nДОКУМЕНТА"),
                      this, &MainWindow::onCopyDoc);
    bottom->addAction(QIcon(QStringLiteral(":res/edit1.png")), QStringLiteral("РЕДАКТИРОВАТЬ\nДОКУМЕНТ"),
                      this, &MainWindow::onEditDoc);
    bottom->addAction(QIcon(QStringLiteral(":res/printer.png")), QStringLiteral("ПЕЧАТЬ"),
                      this, &MainWindow::onPrintDoc);
    bottom->addAction(QIcon(QStringLiteral(":res/trash.png")), QStringLiteral("УДАЛИТЬ ДОКУМЕНТ"),
                      this, &MainWindow::onDeleteDoc);

    QToolBar *top = makeToolBar(QStringLiteral("toolBarTop"), this);
    top->addAction(QIcon(QStringLiteral(":/res/forms1.png")), QStringLiteral("ФОРМЫ"),
                   this, &MainWindow::showForms);
    top->addAction(QIcon(QStringLiteral(":/res/blanks.png")), QStringLiteral("БЛАНКИ"),
                   this, &MainWindow::showBlanks);
    top->addAction(QIcon(QStringLiteral(":/res/export.png")), QStringLiteral("ЭКСПОРТ\nИМПОРТ"),
                   this, &MainWindow::showExport);
    top->addSeparator();
    top->addAction(QIcon(QStringLiteral(":/res/load.png")), QStringLiteral("СОХРАНИТЬ\nВ АРХИВ"),
                   this, &MainWindow::saveData);
    top->addAction(QIcon(QStringLiteral(":/res/save.png")), QStringLiteral("ЗАГРУЗИТЬ\nИЗ АРХИВА"),
                   this, &MainWindow::loadData);

    addToolBar(Qt::BottomToolBarArea, bottom);
    addToolBar(Qt::TopToolBarArea, top);
}

void MainWindow::loadDocs(const QString &query, const QVariantList &values)
{
    QTableWidget *table = ui->docsWidget;
    // With sorting on, setItem() on the sort column would move the row at once
    // and the following cells would land on other documents' rows.
    SortingGuard sorting(table);
    // Repaints are held off during the refill. The scope guard turns them back on at every return,
    // including the return after a failed query.
    table->setUpdatesEnabled(false);
    const auto updates = qScopeGuard([table] { table->setUpdatesEnabled(true); });

    // Deletes the previous items before the new ones are built.
    table->setRowCount(0);

    // No "PRAGMA case_sensitive_like" here: it would replace the connection's
    // LIKE, which already ignores case for all of Unicode, with SQLite's own.
    QSqlQuery sql;
    sql.setForwardOnly(true);
    bool ok;
    // An empty query means the unfiltered register, and values are then ignored. Otherwise each
    // value is bound positionally, in list order, to one ? placeholder.
    if (query.isEmpty()) {
        ok = sql.exec(QLatin1String(allDocsQuery));
    } else {
        ok = sql.prepare(query);
        if (ok) {
            for (const QVariant &value : values)
                sql.addBindValue(value);
            ok = sql.exec();
        }
    }
    // On failure the table stays empty and the error goes only to the debug output.
    if (!ok) {
        qDebug() << "Unable to select from docs query";
        qDebug() << sql.lastError().text();
        qDebug() << sql.lastQuery();
        return;
    }

    const QSqlRecord record = sql.record();
    // These columns are looked up by name. The name parts and column 0 below are read by position
    // in SELECT *, so they depend on the column order of docs.
    const int groupColumn = record.indexOf(QStringLiteral("DOC_GROUP"));
    const int typeColumn = record.indexOf(QStringLiteral("DOC_TYPE"));
    const int dateColumn = record.indexOf(QStringLiteral("ISSUE_DATE"));

    // Rows are gathered first: a forward-only query does not know its size,
    // and one setRowCount() is far cheaper than a row insertion per document.
    QVector<QTableWidgetItem *> cells;
    const QChar space(QLatin1Char(' '));
    while (sql.next()) {
        // The name cell joins columns 4, 3 and 5 with single spaces. Column 0 is kept under
        // Qt::UserRole of this column-0 cell.
        auto *name = new QTableWidgetItem(sql.value(4).toString() + space + sql.value(3).toString()
                                          + space + sql.value(5).toString());
        name->setData(Qt::UserRole, sql.value(0));
        // A type id missing from docTypeNames gives an empty cell, because QMap::value returns a
        // default QString.
        cells << name << new QTableWidgetItem(sql.value(groupColumn).toString())
              << new QTableWidgetItem(docTypeNames.value(sql.value(typeColumn).toInt()))
              << new QTableWidgetItem(sql.value(dateColumn).toString());
    }

    // Each document adds exactly four cells. Three documents give 12 cells and 3 rows, and row 1,
    // column 2 is taken from cells[1 * 4 + 2], which is cells[6].
    const int rows = cells.size() / 4;
    table->setRowCount(rows);
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < 4; ++column)
            table->setItem(row, column, cells.at(row * 4 + column));
    }
    // An empty result leaves no current cell.
    if (rows > 0)
        table->setCurrentCell(0, 0);
}

void MainWindow::loadDocTypes()
{
    QSqlQuery query;
    // On failure the previous docTypeNames and combo contents are kept.
    if (!query.exec(QStringLiteral("SELECT ID, FORM_NAME FROM forms;"))) {
        qDebug() << "Unable to select from forms query" << query.lastError().text();
        return;
    }
    // Both are cleared only after the query has succeeded, then refilled in query order. Each
    // combo item carries its form id as data, which applyFilters reads back through currentData().
    docTypeNames = QMap<int, QString>();
    ui->filterTypeCmb->clear();
    while (query.next()) {
        const int id = query.value(0).toInt();
        const QString name = query.value(1).toString();
        docTypeNames.insert(id, name);
        ui->filterTypeCmb->addItem(name, id);
    }
}

void MainWindow::showForms()
{
}

void MainWindow::showBlanks()
{
}

void MainWindow::showExport()
{
}

void MainWindow::loadData()
{
}

void MainWindow::saveData()
{
}

void MainWindow::onNewDoc()
{
}

void MainWindow::onEditDoc()
{
}

void MainWindow::onDeleteDoc()
{
}

void MainWindow::onPrintDoc()
{
}

void MainWindow::onCopyDoc()
{
}

void MainWindow::selChange()
{
}

void MainWindow::applyFilters()
{
    // loadDocs holds its own guard. This outer guard keeps sorting off until applyFilters returns,
    // because the inner guard finds sorting already off and does not turn it back on.
    SortingGuard sorting(ui->docsWidget);

    // Each condition is appended together with its value, so placeholders and values stay in the
    // same order. With a name and a type chosen, the statement ends "... AND docs.LNAME LIKE ? AND
    // docs.DOC_TYPE = ?;" and the values are ("%text%", form id).
    QString statement = QStringLiteral("SELECT * FROM docs WHERE docs.TEMPLATE = 0");
    QVariantList values;
    const QString percent = QStringLiteral("%");

    const QString name = ui->filterNameEdit->text();
    if (!name.isEmpty()) {
        statement += QStringLiteral(" AND docs.LNAME LIKE ?");
        // The text is wrapped in %, so it matches anywhere in the field; for example, "ов" becomes
        // "%ов%".
        values << percent + name + percent;
    }
    const QString group = ui->filterGroupEdit->text();
    if (!group.isEmpty()) {
        statement += QStringLiteral(" AND docs.DOC_GROUP LIKE ?");
        values << percent + group + percent;
    }
    // Index -1 means no type is chosen, which is how the constructor and resetFilters leave the
    // combo.
    if (ui->filterTypeCmb->currentIndex() >= 0) {
        statement += QStringLiteral(" AND docs.DOC_TYPE = ?");
        values << ui->filterTypeCmb->currentData().toInt();
    }
    if (ui->dateCheck->isChecked()) {
        // This is the same text form as the stored dates, and its text order equals date order, so
        // the two string comparisons give an inclusive date range.
        const QString format = QStringLiteral("yyyy-MM-dd");
        statement += QStringLiteral(" AND docs.ISSUE_DATE >= ? AND docs.ISSUE_DATE <= ?");
        values << ui->fromDate->date().toString(format) << ui->toDate->date().toString(format);
    }
    statement += QLatin1Char(';');

    // Stored so that filterQuery() and filterValues() describe the statement that produced the
    // current list.
    currentFilterQuery = statement;
    currentFilterValues = values;
    loadDocs(currentFilterQuery, currentFilterValues);
}

void MainWindow::resetFilters()
{
    // The same outer guard as in applyFilters, here around the widget resets and the reload.
    SortingGuard sorting(ui->docsWidget);
    ui->filterNameEdit->setText(QString());
    ui->filterGroupEdit->setText(QString());
    ui->filterTypeCmb->setCurrentIndex(-1);
    ui->dateCheck->setChecked(false);
    // Reloads every document through the empty-query path of loadDocs.
    loadDocs(QString(), QVariantList());
}

void MainWindow::onTextView()
{
}

void MainWindow::onTalbeView()
{
}

void MainWindow::on_menuAction_LocalChangeOrgData_triggered()
{
}
