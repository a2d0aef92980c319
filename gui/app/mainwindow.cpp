#include "gui/app/mainwindow.h"
#include "core/base/dateformat.h"
#include "ui_mainwindow.h"

#include "gui/app/changeorgdatadlg.h"
#include "core/archive/databasearchive.h"
#include "gui/widgets/dialoghelpers.h"
#include "gui/widgets/filedialog.h"
#include "core/base/globals.h"
#include "core/base/logging.h"
#include "gui/app/registeritem.h"
#include "gui/widgets/sortingguard.h"
#include "core/base/version.h"
#include "core/base/writetransaction.h"
#include "gui/blanks/blankdlg.h"
#include "gui/blanks/prinpreviewdialog.h"
#include "gui/documents/contenttable.h"
#include "gui/documents/docdialog.h"
#include "core/documents/docstags.h"
#include "core/documents/docstore.h"
#include "gui/documents/formsdlg.h"
#include "core/documents/formstore.h"
#include "gui/documents/newdocdlg.h"
#include "gui/exchange/exportdlg.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QHash>
#include <QHeaderView>
#include <QIcon>
#include <QScopeGuard>
#include <QShortcut>
#include <QLineEdit>
#include <QDateEdit>
#include <QSignalBlocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStatusBar>
#include <QStringBuilder>
#include <QSysInfo>
#include <QToolBar>
#include <QVector>

namespace {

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

// The register's "ФИО": last, first and middle name, in one allocation.
QString registerName(const QString &last, const QString &first, const QString &middle)
{
    const QChar space(QLatin1Char(' '));
    return last % space % first % space % middle;
}

QString registerName(const DocValues &values)
{
    return registerName(values.lastName(), values.firstName(), values.middleName());
}

// Appends a register line for a new document at row.
void insertRegisterLine(QTableWidget *table, int row, int id, const DocValues &values)
{
    table->insertRow(row);
    table->setItem(row, 0, new RegisterItem(registerName(values), id));
    table->setItem(row, 1, new RegisterItem(values.group()));
    table->setItem(row, 2, new RegisterItem(docTypeNames.value(values.docType())));
    table->setItem(row, 3, new RegisterItem(values.issueDate()));
}

void setCellText(QTableWidget *table, int row, int column, const QString &text)
{
    if (QTableWidgetItem *item = table->item(row, column))
        item->setText(text);
    else
        table->setItem(row, column, new RegisterItem(text));
}

// The first row of the register whose document ID is one of ids, tried in order.
int rowOfFirst(const QTableWidget *table, const QVariantList &ids)
{
    QHash<int, int> rows;
    for (int row = 0; row < table->rowCount(); ++row) {
        if (const QTableWidgetItem *item = table->item(row, 0))
            rows.insert(item->data(Qt::UserRole).toInt(), row);
    }
    for (const QVariant &id : ids) {
        if (id.isValid() && rows.contains(id.toInt()))
            return rows.value(id.toInt());
    }
    return -1;
}

// Lines for a box, one a line: the first ten, then how many more.
QString shortList(const QStringList &lines)
{
    const int shown = 10;
    QString text = lines.mid(0, shown).join(QLatin1Char('\n'));
    if (lines.size() > shown)
        text += QStringLiteral("\nи ещё %1").arg(lines.size() - shown);
    return text;
}

// The labels the document dialog gives the columns DocStore::dialogRow()
// reads; CONTENT is told by the names of its fields.
QString dialogLabel(const QString &column)
{
    const DocsTag *docs = findDocsTag(QLatin1Char('#') + column);
    return docs && !docs->label.isEmpty() ? docs->label : column;
}

// What differs between two readings of a document, by the labels the clerk
// knows: the dialog's fields, and the names of the content fields.
QStringList changedFields(const QSqlRecord &before, const QSqlRecord &now)
{
    QStringList changed;
    for (int i = 0; i < before.count(); ++i) {
        const QString column = before.fieldName(i);
        const QVariant was = before.value(i);
        const QVariant is = now.value(column);
        if (column != DocStore::column(DocsColumn::Content)) {
            if (was.toString() != is.toString())
                changed << dialogLabel(column);
            continue;
        }
        const DocContent wasContent = DocContent::fromStored(was);
        const DocContent isContent = DocContent::fromStored(is);
        QStringList tags = wasContent.tags() + isContent.tags();
        tags.removeDuplicates();
        tags.sort();
        for (const QString &tag : tags) {
            const ContentEntry entry = isContent.contains(tag) ? isContent.entry(tag) : wasContent.entry(tag);
            if (wasContent.entry(tag).json() != isContent.entry(tag).json())
                changed << (entry.name().isEmpty() ? tag : entry.name());
        }
    }
    return changed;
}

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
{
    ui->setupUi(this);
    applyBaseStyleSheet(this);

    const QString bits = QSysInfo::WordSize == 32 ? QStringLiteral("32 bit") : QStringLiteral("64 bit");
    setWindowTitle(windowTitle() + QStringLiteral(" v") + QLatin1String(VelorixVersion)
                   + QStringLiteral(" [") + bits + QStringLiteral("]"));

    buildToolBars();

    ui->topLayout->setSizeConstraint(QLayout::SetFixedSize);
    ui->filterApplyBtn->setFixedHeight(32);
    ui->filterResetBtn->setFixedHeight(32);

    QTableWidget *docs = ui->docsWidget;
    docs->setColumnCount(4);
    docs->verticalHeader()->setVisible(false);
    docs->setShowGrid(true);
    docs->setSelectionMode(QAbstractItemView::ExtendedSelection);
    docs->setSelectionBehavior(QAbstractItemView::SelectRows);
    docs->setHorizontalHeaderLabels({QStringLiteral("ФИО"), QStringLiteral("Группа"),
                                     QStringLiteral("Тип документа"), QStringLiteral("Дата выдачи")});
    // No sort column until the user clicks a header: rows keep the query's order.
    docs->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);

    QTableWidget *content = ui->contentWidget;
    content->setColumnCount(2);
    content->verticalHeader()->setVisible(false);
    content->horizontalHeader()->setVisible(false);
    content->setShowGrid(true);
    content->setSelectionMode(QAbstractItemView::SingleSelection);
    content->setSelectionBehavior(QAbstractItemView::SelectRows);

    docs->setColumnWidth(0, 400);
    docs->setColumnWidth(2, 128);
    docs->horizontalHeader()->setStretchLastSection(true);
    content->setColumnWidth(0, 224);
    content->horizontalHeader()->setStretchLastSection(true);

    ui->splitter->setSizes({300, 224});

    // The pane shows the current row's document: it follows the current row,
    // which also moves when the selection does not change, and is refilled
    // once per move rather than again for the selection change.
    connect(docs, &QTableWidget::currentCellChanged, this,
            [this](int row, int, int previousRow, int) {
                if (row != previousRow)
                    selChange();
            });
    connect(docs, &QTableWidget::itemDoubleClicked, this, &MainWindow::onEditDoc);
    // Keys on the register: Enter opens the current document, Delete deletes
    // the selected ones (after the question).
    for (const QKeySequence &keys : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter),
                                     QKeySequence(Qt::KeypadModifier | Qt::Key_Enter)}) {
        auto *open = new QShortcut(keys, docs, nullptr, nullptr, Qt::WidgetShortcut);
        connect(open, &QShortcut::activated, this, &MainWindow::onEditDoc);
    }
    auto *remove = new QShortcut(QKeySequence(Qt::Key_Delete), docs, nullptr, nullptr, Qt::WidgetShortcut);
    connect(remove, &QShortcut::activated, this, &MainWindow::onDeleteDoc);

    connect(ui->filterApplyBtn, &QToolButton::clicked, this, &MainWindow::applyFilters);
    // Enter in a filter field applies the filters.
    for (QLineEdit *edit : {ui->filterNameEdit, ui->filterGroupEdit})
        connect(edit, &QLineEdit::returnPressed, this, &MainWindow::applyFilters);
    for (QDateEdit *edit : {ui->fromDate, ui->toDate}) {
        if (auto *text = edit->findChild<QLineEdit *>())
            connect(text, &QLineEdit::returnPressed, this, &MainWindow::applyFilters);
    }
    connect(ui->filterResetBtn, &QToolButton::clicked, this, &MainWindow::resetFilters);

    const QDate today = QDate::currentDate();
    ui->fromDate->setDate(QDate(today.year(), 1, 1));
    ui->toDate->setDate(today);
    styleCalendarWidget(ui->fromDate->calendarWidget());
    styleCalendarWidget(ui->toDate->calendarWidget());
    ui->dateCheck->setFixedHeight(20);

    loadDocTypes();
    ui->filterTypeCmb->setCurrentIndex(-1);

    // Before the window is shown only the log hears of a failure: the window
    // opens with an empty register, which ПРИМЕНИТЬ or СБРОСИТЬ fill again.
    QSqlError error;
    refillRegister(QString(), QVariantList(), &error);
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

bool MainWindow::loadDocs(const QString &query, const QVariantList &values)
{
    QSqlError error;
    if (refillRegister(query, values, &error))
        return true;
    showDatabaseError(this, QStringLiteral("Не удалось прочитать реестр документов. "
                                           "Реестр показывает документы, прочитанные ранее.\n"),
                      error);
    return false;
}

bool MainWindow::refillRegister(const QString &query, const QVariantList &values, QSqlError *error)
{
    QTableWidget *table = ui->docsWidget;
    // No "PRAGMA case_sensitive_like" here: it would replace the connection's
    // LIKE, which already ignores case for all of Unicode, with SQLite's own.
    QSqlQuery sql;
    bool ok = DocStore().selectRegister(&sql, query, values);

    // Rows are gathered first: a forward-only query does not know its size,
    // and one setRowCount() is far cheaper than a row insertion per document.
    // The register keeps what it shows until the whole result is read.
    QVector<QTableWidgetItem *> cells;
    while (ok && sql.next()) {
        cells << new RegisterItem(registerName(sql.value(DocStore::RegisterLastName).toString(),
                                               sql.value(DocStore::RegisterFirstName).toString(),
                                               sql.value(DocStore::RegisterMiddleName).toString()),
                                  sql.value(DocStore::RegisterId))
              << new RegisterItem(sql.value(DocStore::RegisterGroup).toString())
              << new RegisterItem(docTypeNames.value(sql.value(DocStore::RegisterDocType).toInt()))
              << new RegisterItem(sql.value(DocStore::RegisterIssueDate).toString());
    }
    ok = ok && rowsReadToEnd(sql, nullptr);
    if (!ok) {
        qDeleteAll(cells);
        // Logged once, by the box the caller shows.
        *error = sql.lastError();
        return false;
    }

    // The register then lists every document, and so does the next export.
    if (query.isEmpty()) {
        currentFilterQuery.clear();
        currentFilterValues.clear();
    }
    // With sorting on, setItem() on the sort column would move the row at once
    // and the following cells would land on other documents' rows.
    SortingGuard sorting(table);
    table->setUpdatesEnabled(false);
    const auto updates = qScopeGuard([table] { table->setUpdatesEnabled(true); });

    table->setRowCount(0);
    const int rows = cells.size() / 4;
    table->setRowCount(rows);
    if (rows > 0) {
        // One change notice for the new rows instead of one per cell.
        QAbstractItemModel *model = table->model();
        {
            const QSignalBlocker quiet(model);
            for (int row = 0; row < rows; ++row) {
                for (int column = 0; column < 4; ++column)
                    table->setItem(row, column, cells.at(row * 4 + column));
            }
        }
        emit model->dataChanged(model->index(0, 0), model->index(rows - 1, 3));
        table->setCurrentCell(0, 0);
    }
    return true;
}

void MainWindow::loadDocTypes()
{
    QSqlError error;
    // At start-up no box is shown: the empty filter list is all the clerk sees.
    if (!readDocTypes(&error))
        qCDebug(velorixLog) << "Unable to select from forms query" << error.text();
}

bool MainWindow::readDocTypes(QSqlError *error)
{
    QVector<FormStore::Type> types;
    if (!FormStore().types(&types, error))
        return false;
    docTypeNames = QMap<int, QString>();
    ui->filterTypeCmb->clear();
    for (const FormStore::Type &type : qAsConst(types)) {
        const int id = type.id.toInt();
        docTypeNames.insert(id, type.name);
        ui->filterTypeCmb->addItem(type.name, id);
    }
    return true;
}

void MainWindow::showForms()
{
    FormsDlg dialog(this);
    dialog.exec();
    // The manager stores every change at once, so Отмена closes on changes too.
    // The filter keeps the user's choice by forms ID, the one the register was
    // filtered by (none when there was none or its type was deleted).
    const QVariant chosen = ui->filterTypeCmb->currentData();
    QSqlError error;
    if (!readDocTypes(&error)) {
        showDatabaseError(this, QStringLiteral("Не удалось прочитать типы документов: "), error);
        return;
    }
    const int index = chosen.isValid() ? ui->filterTypeCmb->findData(chosen) : -1;
    ui->filterTypeCmb->setCurrentIndex(index);
    // The register showed the deleted type's documents: it follows the filter
    // bar, which now chooses no type.
    if (chosen.isValid() && index < 0)
        applyFilters();
}

void MainWindow::showBlanks()
{
    BlankDlg dialog(this);
    dialog.exec();
}

void MainWindow::showExport()
{
    SortingGuard sorting(ui->docsWidget);
    ExportDlg dialog(this);
    dialog.setDocsQuery(currentFilterQuery, currentFilterValues);
    dialog.exec();
    // Imported documents show up; the filter bar is not applied again.
    loadDocs(QString(), QVariantList());
}

void MainWindow::saveData()
{
    const QString folder = DatabaseArchive::storagePath();
    QDir().mkpath(folder);
    // Never the name of a file already there, such as a copy a restore kept.
    const QDateTime now = QDateTime::currentDateTime();
    const QString proposed = DatabaseArchive::freeStoragePath(now);
    QString target = fileDialog()->getSaveFileName(
        this, QStringLiteral("Сохранить как"),
        proposed.isEmpty() ? folder + DatabaseArchive::defaultName(now) : proposed,
        QStringLiteral("Velorix Files (*.vlx)"));
    if (target.isEmpty())
        return;
    // The chooser confirmed replacing only the name it returned.
    const QString named = DatabaseArchive::withSuffix(target);
    if (named != target && QFileInfo::exists(named)
        && !askYesNo(QStringLiteral("Файл ") + QDir::toNativeSeparators(named)
                         + QStringLiteral(" уже существует. Заменить его?"), this))
        return;
    target = named;
    const DatabaseArchive::Outcome saved = DatabaseArchive::save(target);
    if (saved.result == DatabaseArchive::Replaced) {
        QMessageBox::critical(this, QStringLiteral("Ошибка"), saved.reason, QMessageBox::Ok);
        return;
    }
    if (saved.result != DatabaseArchive::Done) {
        qCDebug(velorixLog) << "Unable to save the archive" << target << saved.reason;
        QMessageBox::critical(this, QStringLiteral("Ошибка"),
                              QStringLiteral("Не удалось сохранить\n") + target + QLatin1Char('\n') + saved.reason,
                              QMessageBox::Ok);
        return;
    }
    QMessageBox::information(this, QStringLiteral("Velorix СПО"),
                             QStringLiteral("Архив базы данных сохранён в файл\n") + QDir::toNativeSeparators(target),
                             QMessageBox::Ok);
}

void MainWindow::loadData()
{
    const QString archive = fileDialog()->getOpenFileName(
        this, QStringLiteral("Укажите файл архива"), DatabaseArchive::storagePath(),
        QStringLiteral("Velorix Files (*.vlx)"));
    if (archive.isEmpty())
        return;
    const QString name = QFileInfo(archive).fileName();
    const auto confirm = [this, &name](const QString &note) {
        return askWarningYesNo(QStringLiteral("Заменить текущую базу данных архивом ") + name + QLatin1Char('?') + note,
                               this);
    };
    const DatabaseArchive::Outcome restored = DatabaseArchive::restore(archive, confirm);
    if (restored.result != DatabaseArchive::Done && restored.result != DatabaseArchive::Cancelled)
        qCDebug(velorixLog) << "Unable to restore the archive" << archive << restored.path << restored.reason;
    const auto fail = [this, &restored](const QString &first, const QString &last = QString()) {
        QMessageBox::critical(this, QStringLiteral("Ошибка"),
                              first + restored.path + QLatin1Char('\n') + restored.reason + last, QMessageBox::Ok);
    };
    switch (restored.result) {
    case DatabaseArchive::Done:
        break;
    case DatabaseArchive::Cancelled:
        return;
    case DatabaseArchive::NotFound:
        fail(QStringLiteral("Не верно указан файл\n"));
        return;
    case DatabaseArchive::CopyFailed:
        fail(QStringLiteral("Не удалось скопировать\n"));
        return;
    case DatabaseArchive::WriteFailed:
        fail(QStringLiteral("Не удалось записать в папку\n"),
             QStringLiteral("\nТекущая база данных оставлена без изменений."));
        return;
    case DatabaseArchive::SaveFailed:
        fail(QStringLiteral("Не удалось сохранить копию текущей базы данных\n"),
             QStringLiteral("\nТекущая база данных оставлена без изменений."));
        return;
    case DatabaseArchive::ReplaceFailed:
        fail(QStringLiteral("Не удалось заменить базу данных архивом\n"),
             QStringLiteral("\nПрежняя база данных оставлена без изменений."));
        return;
    case DatabaseArchive::Replaced:
        QMessageBox::critical(this, QStringLiteral("Ошибка"), restored.reason, QMessageBox::Ok);
        return;
    }
    // Names and the type filter come from the restored database.
    loadDocTypes();
    ui->filterTypeCmb->setCurrentIndex(-1);
    loadDocs(QString(), QVariantList());
    QString text = QStringLiteral("База данных заменена архивом ") + name
        + QStringLiteral(".\nДокументов в реестре: ") + QString::number(ui->docsWidget->rowCount()) + QLatin1Char('.');
    if (!restored.kept.isEmpty())
        text += QStringLiteral("\nПрежняя база данных сохранена в файле\n") + QDir::toNativeSeparators(restored.kept);
    QMessageBox::information(this, QStringLiteral("Velorix СПО"), text, QMessageBox::Ok);
}

QTableWidgetItem *MainWindow::currentDocItem() const
{
    const int row = ui->docsWidget->currentRow();
    return row < 0 ? nullptr : ui->docsWidget->item(row, 0);
}

bool MainWindow::readDocument(const QVariant &id, DocDialog &dialog, QSqlRecord *stored)
{
    QSqlRecord row;
    QSqlError error;
    if (!DocStore().dialogRow(id, &row, &error)) {
        showDatabaseError(this, QStringLiteral("Не удалось прочитать документ: "), error);
        return false;
    }
    if (stored)
        *stored = row;
    dialog.setBlankSeries(row.value(0).toString());
    dialog.setBlankNumber(row.value(1).toString());
    dialog.setFirstName(row.value(2).toString());
    dialog.setLastName(row.value(3).toString());
    dialog.setMiddleName(row.value(4).toString());
    dialog.setBirthDate(row.value(5).toString());
    // The type before the content: a changed type rebuilds the content.
    dialog.setDocType(row.value(6).toInt());
    dialog.setGroup(row.value(7).toString());
    dialog.setIssueDate(row.value(8).toString());
    dialog.setEditDate(row.value(9).toString());
    dialog.setDuplicate(row.value(10).toInt());
    dialog.setContent(DocContent::fromStored(row.value(11)).json());
    return true;
}

bool MainWindow::storeEdit(int id, const DocValues &values, QSqlRecord *read)
{
    const QString failed = QStringLiteral("Не удалось сохранить документ: ");
    for (;;) {
        // The check and the write in one write transaction: nothing another
        // copy writes can come between them. The question is asked outside
        // it, so what is written meanwhile is asked about again.
        WriteTransaction write;
        QSqlRecord now;
        QSqlError error;
        if (!write.begin(&error) || !DocStore().dialogRow(id, &now, &error)) {
            showDatabaseError(this, failed, error);
            return false;
        }
        // A document gone meanwhile is reported by the update itself.
        const QStringList changed
            = now.isEmpty() || read->isEmpty() ? QStringList() : changedFields(*read, now);
        if (changed.isEmpty()) {
            bool found = false;
            QString driverError;
            if (!updateDocument(id, values, &found, &driverError)) {
                showDatabaseError(this, failed, driverError);
                return false;
            }
            if (!found) {
                showError(this, QStringLiteral("Документ не найден в базе данных, изменения не сохранены. "
                                               "Возможно, он был удалён."));
                return false;
            }
            if (!write.commit(&error)) {
                showDatabaseError(this, failed, error);
                return false;
            }
            return true;
        }
        write.rollback();
        if (!askWarningYesNo(QStringLiteral("Пока документ был открыт, его изменили в другом окне или в другой "
                                            "копии программы. Изменены поля: ")
                                 + changed.join(QStringLiteral(", "))
                                 + QStringLiteral(".\n\nЗаписать вместо этих изменений значения из этого окна?"),
                             this))
            return false;
        // Asked once for what is stored now: saving again after a failed
        // write does not ask about the same change.
        *read = now;
    }
}

bool MainWindow::insertDocument(const DocValues &values, int *id)
{
    QString error;
    if (insertDocsRow(values, DocsRowKind::Document, QString(), id, &error))
        return true;
    showDatabaseError(this, QStringLiteral("Не удалось сохранить документ: "), error);
    return false;
}

void MainWindow::onNewDoc()
{
    QTableWidget *table = ui->docsWidget;
    SortingGuard sorting(table);
    NewDocDlg dialog(this);
    // Written while the dialog is open, which stays open when it fails.
    int id = 0;
    dialog.setStore([this, &id](const DocValues &values) { return insertDocument(values, &id); });
    if (dialog.exec() != QDialog::Accepted || dialog.docType() < 1 || id == 0)
        return;
    const int row = table->rowCount();
    insertRegisterLine(table, row, id, dialog);
    table->setCurrentCell(row, 0);
}

void MainWindow::onCopyDoc()
{
    QTableWidget *table = ui->docsWidget;
    SortingGuard sorting(table);
    QTableWidgetItem *original = currentDocItem();
    if (!original)
        return;
    DocDialog dialog(this);
    if (!readDocument(original->data(Qt::UserRole), dialog))
        return;
    int id = 0;
    dialog.setStore([this, &id](const DocValues &values) { return insertDocument(values, &id); });
    if (dialog.exec() != QDialog::Accepted || dialog.docType() < 1 || id == 0)
        return;
    // The copy stands directly above the copied line.
    const int row = original->row();
    insertRegisterLine(table, row, id, dialog);
    table->setCurrentCell(row, 0);
}

void MainWindow::onEditDoc()
{
    QTableWidget *table = ui->docsWidget;
    SortingGuard sorting(table);
    QTableWidgetItem *edited = currentDocItem();
    if (!edited)
        return;
    const int id = edited->data(Qt::UserRole).toInt();
    DocDialog dialog(this);
    // What the dialog shows: another copy of the program may change the
    // document while the dialog is open.
    QSqlRecord read;
    if (!readDocument(id, dialog, &read))
        return;
    bool stored = false;
    dialog.setStore([this, id, &stored, &read](const DocValues &values) {
        stored = storeEdit(id, values, &read);
        return stored;
    });
    if (dialog.exec() != QDialog::Accepted || dialog.docType() < 1 || !stored)
        return;
    const int row = edited->row();
    setCellText(table, row, 0, registerName(dialog));
    setCellText(table, row, 3, dialog.issueDate());
    setCellText(table, row, 1, dialog.group());
    setCellText(table, row, 2, docTypeNames.value(dialog.docType()));
    selChange();
}

void MainWindow::onDeleteDoc()
{
    QTableWidget *table = ui->docsWidget;
    const QList<QTableWidgetItem *> selected = table->selectedItems();
    if (selected.isEmpty())
        return;
    QVariantList ids;
    // The names of the lines, for the box after a failure.
    QHash<int, QString> names;
    for (const QTableWidgetItem *item : selected) {
        const QVariant id = item->data(Qt::UserRole);
        if (id.isValid()) {
            ids << id;
            names.insert(id.toInt(), item->text().simplified());
        }
    }

    // What is current afterwards: the current document when it is kept (or
    // its deletion fails), else the first kept document below it.
    QVariantList current;
    const int currentRow = table->currentRow();
    for (int row = currentRow; row >= 0 && row < table->rowCount(); ++row) {
        const QTableWidgetItem *item = table->item(row, 0);
        if (!item)
            continue;
        current << item->data(Qt::UserRole);
        if (row > currentRow && !item->isSelected())
            break;
    }

    if (!askWarningYesNo(QStringLiteral("Удалить выбранные документы?"), this))
        return;
    if (!keepUnchangedSinceListed(&ids))
        return;

    bool removed = false;
    QSqlError error;
    {
        setCursor(Qt::BusyCursor);
        const auto arrow = qScopeGuard([this] { setCursor(Qt::ArrowCursor); });
        QCoreApplication::processEvents();
        {
            SortingGuard sorting(table);
            removed = DocStore().removeDocuments(ids, &error);
            if (removed)
                loadDocs(QString(), QVariantList());
        }
        // Sorting is on again, so the row is found by document ID.
        const int row = rowOfFirst(table, current);
        if (row >= 0)
            table->setCurrentCell(row, 0);
        else
            table->setCurrentItem(nullptr);
    }
    if (removed)
        return;
    QStringList kept;
    for (const QVariant &id : qAsConst(ids))
        kept << names.value(id.toInt());
    showDatabaseError(this,
                      QStringLiteral("Не удалось удалить документы. Ни один из них не удалён:\n") + shortList(kept)
                          + QLatin1Char('\n'),
                      error);
}

bool MainWindow::keepUnchangedSinceListed(QVariantList *ids)
{
    QTableWidget *table = ui->docsWidget;
    QHash<int, int> rows;
    for (int row = 0; row < table->rowCount(); ++row) {
        if (const QTableWidgetItem *item = table->item(row, 0))
            rows.insert(item->data(Qt::UserRole).toInt(), row);
    }
    const auto text = [table](int row, int column) {
        const QTableWidgetItem *item = table->item(row, column);
        return item ? item->text() : QString();
    };
    QVariantList changedIds;
    QStringList changedLines;
    const auto compare = [&](const QVariant &id, const QSqlRecord &stored) {
        const int row = rows.value(id.toInt(), -1);
        if (row < 0)
            return;
        const QString name
            = registerName(stored.value(0).toString(), stored.value(1).toString(), stored.value(2).toString());
        QStringList fields;
        if (name != text(row, 0))
            fields << QStringLiteral("ФИО");
        if (stored.value(3).toString() != text(row, 1))
            fields << QStringLiteral("Группа");
        if (stored.value(4).toString() != text(row, 3))
            fields << QStringLiteral("Дата выдачи");
        if (!fields.isEmpty()) {
            changedIds << id;
            changedLines << name.simplified() + QStringLiteral(": ") + fields.join(QStringLiteral(", "));
        }
    };
    QSqlError error;
    if (!DocStore().registerLines(*ids, compare, &error)) {
        showDatabaseError(this, QStringLiteral("Не удалось удалить документы: "), error);
        return false;
    }
    if (changedIds.isEmpty())
        return true;
    const QString question = QStringLiteral("После того как реестр был прочитан, в другом окне или в другой копии "
                                            "программы изменены документы (изменённые поля после имени):\n")
        + shortList(changedLines) + QStringLiteral("\n\nУдалить и эти документы? Нет — оставить их.");
    if (askWarningYesNo(question, this))
        return true;
    for (const QVariant &id : qAsConst(changedIds))
        ids->removeAll(id);
    return !ids->isEmpty();
}

void MainWindow::onPrintDoc()
{
    const int row = ui->docsWidget->currentRow();
    const QTableWidgetItem *idCell = row >= 0 ? ui->docsWidget->item(row, 0) : nullptr;
    if (!idCell)
        return;
    const QString holder = idCell->text().simplified();
    PrinPreviewDialog preview(idCell->data(Qt::UserRole), this);
    // The preview is accepted only once the job went to the printer.
    if (preview.exec() == QDialog::Accepted)
        statusBar()->showMessage(QStringLiteral("Документ «") + holder + QStringLiteral("» отправлен на печать"));
}

void MainWindow::selChange()
{
    QTableWidget *details = ui->contentWidget;
    details->setRowCount(0);
    const QTableWidget *docs = ui->docsWidget;
    const int current = docs->currentRow();
    const QTableWidgetItem *cell = current < 0 ? nullptr : docs->item(current, 0);
    if (!cell)
        return;

    QSqlRecord row;
    QSqlError error;
    if (!DocStore().detailsRow(cell->data(Qt::UserRole), &row, &error)) {
        qCDebug(velorixLog) << "Unable to execute select query";
        qCDebug(velorixLog) << error.text();
        return;
    }
    // A document deleted meanwhile shows its fixed rows empty.
    const auto addRow = [details](const QString &label, const QString &value) {
        const int row = details->rowCount();
        details->insertRow(row);
        details->setItem(row, 0, new QTableWidgetItem(label));
        details->setItem(row, 1, new QTableWidgetItem(value));
    };
    addRow(QStringLiteral("Серия"), row.value(0).toString());
    addRow(QStringLiteral("Номер"), row.value(1).toString());
    addRow(QStringLiteral("Дата изменения"), row.value(3).toString());
    addRow(QStringLiteral("Дата рождения"), row.value(2).toString());
    appendContentDetails(details, DocContent::fromStored(row.value(4)),
                         valueButtonSlots(this, &MainWindow::onTextView, &MainWindow::onTalbeView));
}

void MainWindow::applyFilters()
{
    SortingGuard sorting(ui->docsWidget);

    DocStore::Filter filter;
    filter.name = ui->filterNameEdit->text();
    filter.group = ui->filterGroupEdit->text();
    if (ui->filterTypeCmb->currentIndex() >= 0)
        filter.docType = ui->filterTypeCmb->currentData().toInt();
    filter.byDate = ui->dateCheck->isChecked();
    filter.fromDate = ui->fromDate->date().toString(docsDateFormat);
    filter.toDate = ui->toDate->date().toString(docsDateFormat);

    QVariantList values;
    const QString query = DocStore::filterStatement(filter, &values);
    // Stored only once the register shows it: the next export selects what the register lists.
    if (!loadDocs(query, values))
        return;
    currentFilterQuery = query;
    currentFilterValues = values;
}

void MainWindow::resetFilters()
{
    SortingGuard sorting(ui->docsWidget);
    ui->filterNameEdit->setText(QString());
    ui->filterGroupEdit->setText(QString());
    ui->filterTypeCmb->setCurrentIndex(-1);
    ui->dateCheck->setChecked(false);
    loadDocs(QString(), QVariantList());
}

void MainWindow::onTextView()
{
    openTextValue(sender(), this, ValueAccess::View);
}

void MainWindow::onTalbeView()
{
    openTableValue(sender(), this, ValueAccess::View);
}

void MainWindow::on_menuAction_LocalChangeOrgData_triggered()
{
    ChangeOrgDataDlg dlg(this);
    dlg.exec();
}
