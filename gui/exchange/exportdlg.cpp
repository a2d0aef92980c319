/*
 * Manages export templates stored through ExportStore, each a workbook path, a row range, a date
 * format and a list of column and tag items, and uses the chosen one to write the documents of
 * setDocsQuery's query into a copy of its workbook or to read documents from a workbook into the
 * registry. The line edits are written back on editingFinished and, through storeTemplateEdits,
 * before another template is chosen or added. The field list is read again from the store, changed
 * and written as a whole for each add, edit or delete, then redrawn from what was written.
 * templatesLoading and fieldsLoading keep the change slots from writing while the code itself
 * fills the tables and edits.
 */
#include "gui/exchange/exportdlg.h"
#include "ui_exportdlg.h"

#include "gui/widgets/dialoghelpers.h"
#include "gui/widgets/filedialog.h"
#include "core/base/globals.h"
#include "core/base/programfolder.h"
#include "gui/widgets/sortingguard.h"
#include "core/documents/formfields.h"
#include "core/documents/formstore.h"
#include "core/exchange/docsexport.h"
#include "core/exchange/docsimport.h"
#include "core/exchange/exportfields.h"
#include "core/exchange/exportstore.h"
#include "core/exchange/exporttemplate.h"
#include "core/xlsx/xlsxdocument.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QIntValidator>
#include <QMessageBox>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>

#include <memory>

namespace {

// The name and date format every new template starts with; the date format also goes into its
// edit.
const QString newTemplateName = QStringLiteral("Новый шаблон");
const QString newTemplateDateFormat = QStringLiteral("dd.MM.yyyy");
// Only .xlsx: the reader takes no .xls workbook.
const QString excelFilter = QStringLiteral("Книги Excel (*.xlsx)");

// One row selected at a time, with the last column filling the width.
void setUpTable(QTableWidget *table, const QStringList &labels)
{
    table->setColumnCount(labels.size());
    table->setHorizontalHeaderLabels(labels);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->horizontalHeader()->setStretchLastSection(true);
}

// A row number the edit's validator accepts, else a null value.
QVariant rowNumber(const QLineEdit *edit)
{
    // A null Int value, not an invalid one, marks text the validator does not accept: with the
    // 1–999 validators, an empty edit, "0" or "1000" give null.
    QString text = edit->text();
    int pos = 0;
    const QValidator *validator = edit->validator();
    if (validator && validator->validate(text, pos) != QValidator::Acceptable)
        return QVariant(QVariant::Int);
    bool ok = false;
    const int number = text.toInt(&ok);
    return ok ? QVariant(number) : QVariant(QVariant::Int);
}

// A stored row number as its edit shows it: within the edit's validator, so
// that the import uses no row the edit would not take.
QString shownRowNumber(const QVariant &stored, const QLineEdit *edit)
{
    // A stored number outside the validator's range is clamped for display: 0 shows as 1, 5000 as
    // 999; a stored value that is not a number is shown as its text.
    const auto *validator = qobject_cast<const QIntValidator *>(edit->validator());
    bool ok = false;
    const qlonglong number = stored.toLongLong(&ok);
    if (!validator || !ok)
        return stored.toString();
    return QString::number(qBound(qlonglong(validator->bottom()), number, qlonglong(validator->top())));
}

// A template name as a file name: no separators or other characters that
// could name another folder or a device.
QString fileNamePart(const QString &name)
{
    QString part = name;
    for (const QChar ch : QStringLiteral("/\\:*?\"<>|"))
        part.replace(ch, QLatin1Char('_'));
    return part;
}

// A column cell of the items table: sorts as the spreadsheet orders its
// columns (B before AA), texts that name no column after them.
class ColumnItem : public QTableWidgetItem
{
public:
    using QTableWidgetItem::QTableWidgetItem;

    // Texts that columnNumber reads as a column come before all others; two columns compare by
    // their numbers, and anything else falls back to the default text comparison.
    bool operator<(const QTableWidgetItem &other) const override
    {
        const int mine = DocsExport::columnNumber(text());
        const int theirs = DocsExport::columnNumber(other.text());
        if ((mine > 0) != (theirs > 0))
            return mine > 0;
        if (mine > 0 && mine != theirs)
            return mine < theirs;
        return QTableWidgetItem::operator<(other);
    }
};

// The column-0 item of the table's current row; null without one.
QTableWidgetItem *currentRowItem(const QTableWidget *table)
{
    const int row = table->currentRow();
    // No current row gives null, as does a row with no item in column 0.
    return row < 0 ? nullptr : table->item(row, 0);
}

QString noTemplateChosen()
{
    return QStringLiteral("не выбран шаблон. Выберите шаблон в списке шаблонов.");
}

bool isSameFile(const QFileInfo &a, const QFileInfo &b)
{
#ifdef Q_OS_WIN
    // Windows paths compare without case, others with it.
    const Qt::CaseSensitivity cs = Qt::CaseInsensitive;
#else
    const Qt::CaseSensitivity cs = Qt::CaseSensitive;
#endif
    // canonicalFilePath gives an empty path for a missing file, so it is used only when both files
    // exist; otherwise the cleaned absolute paths are compared.
    if (a.exists() && b.exists())
        return a.canonicalFilePath().compare(b.canonicalFilePath(), cs) == 0;
    return QDir::cleanPath(a.absoluteFilePath()).compare(QDir::cleanPath(b.absoluteFilePath()), cs) == 0;
}

} // namespace

ExportDlg::ExportDlg(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::ExportDlg)
{
    ui->setupUi(this);
    applyDialogStyle(this);

    setUpTable(ui->templatesWidget, {QStringLiteral("Шаблон")});
    setUpTable(ui->fieldsWidget, {QStringLiteral("Колонка"), QStringLiteral("Метка")});
    // The fields table stays sorted by column, so its rows do not follow the stored array order.
    ui->fieldsWidget->sortByColumn(0, Qt::AscendingOrder);

    // These ranges also bound the numbers shownRowNumber displays and those rowNumber accepts.
    ui->fromRow->setValidator(new QIntValidator(1, 999, this));
    ui->toRow->setValidator(new QIntValidator(1, 999, this));

    connect(ui->addTmpBtn, &QToolButton::clicked, this, &ExportDlg::addTemplate);
    connect(ui->delTmpBtn, &QToolButton::clicked, this, &ExportDlg::deleteTemplate);
    connect(ui->fldAddBtn, &QToolButton::clicked, this, &ExportDlg::addField);
    connect(ui->fldDelBtn, &QToolButton::clicked, this, &ExportDlg::deleteField);
    connect(ui->tmpFileBtn, &QPushButton::clicked, this, &ExportDlg::tmpFileClicked);
    connect(ui->exportButton, &QPushButton::clicked, this, &ExportDlg::exportClicked);
    connect(ui->importButton, &QPushButton::clicked, this, &ExportDlg::importClicked);
    // A template's cell changes call editTemplate, which writes a renamed template; field cell
    // changes call editField.
    connect(ui->templatesWidget, &QTableWidget::itemSelectionChanged, this, &ExportDlg::selChange);
    connect(ui->fieldsWidget, &QTableWidget::itemChanged, this, &ExportDlg::editField);
    connect(ui->templatesWidget, &QTableWidget::itemChanged, this, &ExportDlg::editTemplate);
    // Each finished edit writes the current template's row at once.
    for (QLineEdit *edit : {ui->fromRow, ui->toRow, ui->tmpPathEdit, ui->dateFormat})
        connect(edit, &QLineEdit::editingFinished, this, &ExportDlg::editTemplate);
    connect(ui->buttonReject, &QPushButton::clicked, this, &QDialog::reject);

    ui->importButton->setFocus();
    loadTemplates();
    loadForms();
}

ExportDlg::~ExportDlg()
{
    // Children that lose the focus or their items while they are destroyed
    // must not reach the slots of a dialog that is half gone.
    for (QObject *child : findChildren<QObject *>())
        disconnect(child, nullptr, this, nullptr);
    delete ui;
}

void ExportDlg::setDocsQuery(const QString &query, const QList<QVariant> &values)
{
    docsQuery = query;
    docsQueryValues = values;
}

void ExportDlg::loadTemplates()
{
    // Both flags stay raised while the rows are inserted; the scope guard lowers them on every
    // return, the failed read included.
    templatesLoading = true;
    fieldsLoading = true;
    const auto lower = qScopeGuard([this] {
        templatesLoading = false;
        fieldsLoading = false;
    });
    ui->templatesWidget->setRowCount(0);

    QList<ExportStore::Entry> templates;
    QSqlError error;
    // On failure the table stays empty.
    if (!ExportStore().list(&templates, &error)) {
        showDatabaseError(this, QStringLiteral("Не удалось прочитать шаблоны экспорта: "), error);
        return;
    }
    for (const ExportStore::Entry &entry : qAsConst(templates)) {
        const int row = ui->templatesWidget->rowCount();
        ui->templatesWidget->insertRow(row);
        auto *item = new QTableWidgetItem(entry.name);
        item->setData(Qt::UserRole, entry.id);
        ui->templatesWidget->setItem(row, 0, item);
    }
}

void ExportDlg::loadForms()
{
    QVector<FormStore::Type> types;
    QSqlError error;
    if (!FormStore().types(&types, &error)) {
        showDatabaseError(this, QStringLiteral("Не удалось прочитать типы документов: "), error);
        return;
    }
    // The combo is cleared only after a successful read; a failure keeps its previous entries.
    ui->formCombo->clear();
    for (const FormStore::Type &type : qAsConst(types))
        ui->formCombo->addItem(type.name, type.id);
    // No type is preselected; importClicked refuses to run until one is chosen.
    ui->formCombo->setCurrentIndex(-1);
}

void ExportDlg::selChange()
{
    // A cleared selection leaves the shown template and its edits as they are.
    const QTableWidgetItem *item = currentRowItem(ui->templatesWidget);
    if (!item)
        return;
    // The edits still show the previous template, so they are written under the old
    // currentTemplateId before it changes; done later, they would land on the new template.
    storeTemplateEdits();
    currentTemplateId = item->data(Qt::UserRole);

    ExportStore::Edits edits;
    QVariant storedFields;
    bool found = false;
    QSqlError error;
    if (!ExportStore().readEdits(currentTemplateId, &edits, &storedFields, &found, &error)) {
        showDatabaseError(this, QStringLiteral("Не удалось прочитать шаблон экспорта: "), error);
        return;
    }
    if (found) {
        // Raised while the edits are filled, so no slot writes these texts back as changes.
        templatesLoading = true;
        ui->tmpPathEdit->setText(edits.templatePath);
        ui->fromRow->setText(shownRowNumber(edits.fromRow, ui->fromRow));
        ui->toRow->setText(shownRowNumber(edits.toRow, ui->toRow));
        ui->dateFormat->setText(edits.dateFormat);
        templatesLoading = false;
    }
    // A template that was not found shows no fields.
    fillFieldsTable(found ? ExportFields::fromStored(storedFields).json() : QJsonObject());
}

void ExportDlg::fillFieldsTable(const QJsonObject &json)
{
    QTableWidget *table = ui->fieldsWidget;
    // Kept raised while the items are placed, so itemChanged does not reach editField.
    fieldsLoading = true;
    {
        // Filled in array order, then sorted as the table shows it.
        SortingGuard sorting(table);
        table->setRowCount(0);
        const ExportFields fields(json);
        table->setRowCount(fields.count());
        for (int i = 0; i < fields.count(); ++i) {
            const ExportItem item = fields.at(i);
            auto *col = new ColumnItem(item.col);
            // UserRole keeps the item's index in the stored array, since sorting moves the rows;
            // editField and deleteField change the stored fields by that index.
            col->setData(Qt::UserRole, i);
            table->setItem(i, 0, col);
            table->setItem(i, 1, new QTableWidgetItem(item.tag));
        }
    }
    fieldsLoading = false;
}

void ExportDlg::addTemplate()
{
    // The edits shown still belong to the previous template and are written before a new one is
    // shown.
    storeTemplateEdits();

    QVariant newId;
    QSqlError error;
    if (!ExportStore().add(newTemplateName, newTemplateDateFormat, &newId, &error)) {
        showDatabaseError(this, QStringLiteral("Не удалось добавить шаблон экспорта: "), error);
        return;
    }
    const int id = newId.toInt();

    QTableWidget *table = ui->templatesWidget;
    // The row and the edits are filled with the flag raised; setCurrentItem comes after it is
    // lowered, so selChange then stores these defaults under the new ID and reads them back.
    templatesLoading = true;
    const int row = table->rowCount();
    table->insertRow(row);
    auto *item = new QTableWidgetItem(newTemplateName);
    item->setData(Qt::UserRole, id);
    table->setItem(row, 0, item);
    ui->tmpPathEdit->setText(QString());
    // A new template starts at row 2 and ends at row 99.
    ui->fromRow->setText(QStringLiteral("2"));
    ui->toRow->setText(QStringLiteral("99"));
    ui->dateFormat->setText(newTemplateDateFormat);
    // The edits now show the new template.
    currentTemplateId = id;
    templatesLoading = false;
    table->setCurrentItem(item);
}

void ExportDlg::deleteTemplate()
{
    QTableWidget *table = ui->templatesWidget;
    const QTableWidgetItem *item = currentRowItem(table);
    if (!item)
        return;
    // After removal the row that followed takes this index and becomes current.
    const int row = item->row();
    if (!askWarningYesNo(QStringLiteral("Удалить шаблон?"), this))
        return;
    QSqlError error;
    // The store is changed first; the table row goes only when that succeeded.
    if (!ExportStore().remove(item->data(Qt::UserRole), &error)) {
        showDatabaseError(this, QStringLiteral("Не удалось удалить шаблон экспорта: "), error);
        return;
    }
    table->removeRow(row);
    table->setCurrentCell(row, 0);
}

void ExportDlg::editTemplate()
{
    const QTableWidgetItem *item = currentRowItem(ui->templatesWidget);
    // The current row's template is written, not necessarily the item that changed; while loading,
    // nothing is written.
    if (!item || templatesLoading)
        return;
    const QString name = item->text();
    // Passing the name writes the rename together with the edits.
    writeTemplateRow(item->data(Qt::UserRole), &name);
}

void ExportDlg::storeTemplateEdits()
{
    // A negative ID means no template is chosen; a null name leaves the stored name unchanged.
    if (currentTemplateId.toInt() < 0 || templatesLoading)
        return;
    writeTemplateRow(currentTemplateId, nullptr);
}

bool ExportDlg::writeTemplateRow(const QVariant &id, const QString *name)
{
    // A row edit the validator does not accept gives a null number.
    const ExportStore::Edits edits{ui->tmpPathEdit->text(), rowNumber(ui->fromRow), rowNumber(ui->toRow),
                                   ui->dateFormat->text()};
    ExportStore store;
    QSqlError error;
    if (!store.writeEdits(id.toInt(), name, edits, &error)) {
        // The box takes the focus from the edit, which finishes editing
        // again: one box for one failure.
        if (!showingSaveError) {
            // The guard lowers the flag once the box is closed, so a later failure shows its own
            // box.
            showingSaveError = true;
            const auto done = qScopeGuard([this] { showingSaveError = false; });
            showDatabaseError(this, QStringLiteral("Не удалось сохранить шаблон экспорта: "), error);
        }
        return false;
    }
    // For example, emptying the "from" edit shows the stored first row in it again.
    if (edits.fromRow.isNull() || edits.toRow.isNull()) {
        // Show what stays stored.
        QVariant from;
        QVariant to;
        bool found = false;
        // When the stored rows cannot be read, the edits keep what was typed.
        if (store.readRows(id.toInt(), &from, &to, &found) && found) {
            templatesLoading = true;
            if (edits.fromRow.isNull())
                ui->fromRow->setText(from.toString());
            if (edits.toRow.isNull())
                ui->toRow->setText(to.toString());
            templatesLoading = false;
        }
    }
    return true;
}

bool ExportDlg::readFields(ExportFields *fields)
{
    // No template chosen yet: nothing to read or change.
    if (currentTemplateId.toInt() < 0)
        return false;
    // isObject false means the stored fields are not a JSON object, which is reported as an error
    // rather than overwritten.
    bool isObject = false;
    QSqlError error;
    if (!ExportStore().readFields(currentTemplateId, fields, &isObject, &error)) {
        showDatabaseError(this, QStringLiteral("Не удалось прочитать поля шаблона экспорта: "), error);
        return false;
    }
    if (!isObject) {
        showError(this, QStringLiteral("Не удалось прочитать поля шаблона экспорта: "),
                  QStringLiteral("они записаны в базе данных не в том виде, в каком их записывает программа."));
        return false;
    }
    return true;
}

bool ExportDlg::writeFields(const QByteArray &fields)
{
    QSqlError error;
    if (!ExportStore().writeFields(currentTemplateId.toString(), fields, &error)) {
        showDatabaseError(this, QStringLiteral("Не удалось сохранить поля шаблона экспорта: "), error);
        return false;
    }
    return true;
}

void ExportDlg::addField()
{
    ExportFields fields;
    if (!readFields(&fields))
        return;
    // The item is added to the fields just read, and the table is redrawn from what was written.
    fields.append(ExportItem::newItem());
    if (writeFields(fields.toCompact()))
        fillFieldsTable(fields.json());
}

void ExportDlg::deleteField()
{
    QTableWidget *table = ui->fieldsWidget;
    const QTableWidgetItem *item = currentRowItem(table);
    if (!item)
        return;
    // The stored index, not the row the sorted table shows it in.
    const int index = item->data(Qt::UserRole).toInt();
    ExportFields fields;
    if (!readFields(&fields))
        return;
    fields.removeAt(index);
    // The rows are redrawn and re-sorted; with four items, deleting index 2 makes the former index
    // 3 current, now at index 2, while deleting the last leaves none matching.
    if (!writeFields(fields.toIndented()))
        return;
    fillFieldsTable(fields.json());
    // The item that took the deleted one's index, wherever the sorting shows it.
    for (int r = 0; r < table->rowCount(); ++r) {
        const QTableWidgetItem *cell = table->item(r, 0);
        if (cell && cell->data(Qt::UserRole).toInt() == index) {
            table->setCurrentCell(r, 0, QItemSelectionModel::Rows);
            break;
        }
    }
}

void ExportDlg::editField()
{
    QTableWidget *table = ui->fieldsWidget;
    const QTableWidgetItem *col = currentRowItem(table);
    // The current row's cells are read, not necessarily those of the item that changed; while the
    // table is being filled, nothing is written.
    if (!col || fieldsLoading)
        return;
    const int index = col->data(Qt::UserRole).toInt();
    const QTableWidgetItem *tag = table->item(col->row(), 1);
    // A row without a tag cell stores an empty tag.
    const ExportItem item{col->text(), tag ? tag->text() : QString()};
    ExportFields fields;
    if (!readFields(&fields))
        return;
    // Redrawing re-sorts, so the edited row can move.
    fields.replace(index, item);
    if (writeFields(fields.toCompact()))
        fillFieldsTable(fields.json());
}

void ExportDlg::tmpFileClicked()
{
    // The chooser starts in the program's templates folder; cancelling gives an empty path, which
    // changes nothing.
    const QString path = fileDialog()->getOpenFileName(this, QStringLiteral("Таблица-шаблон(для экспорта)"),
                                                       appPath(QStringLiteral("templates")), excelFilter);
    if (path.isEmpty())
        return;
    ui->tmpPathEdit->setText(path);
    // setText does not emit editingFinished, so the new path is written here at once.
    editTemplate();
}

void ExportDlg::exportClicked()
{
    const QString notExported = QStringLiteral("Документы не экспортированы: ");
    const QTableWidgetItem *item = currentRowItem(ui->templatesWidget);
    if (!item) {
        showError(this, notExported, noTemplateChosen());
        return;
    }
    // The current row decides the template, and currentTemplateId follows it.
    currentTemplateId = item->data(Qt::UserRole);

    ExportTemplate tmpl;
    QSqlError error;
    if (!ExportStore().read(currentTemplateId, &tmpl, &error)) {
        showDatabaseError(this, notExported + QStringLiteral("не удалось прочитать шаблон экспорта.\n"), error);
        return;
    }
    QSqlQuery docs;
    if (!DocsExport::selectDocuments(docs, docsQuery, docsQueryValues)) {
        showDatabaseError(this, notExported + QStringLiteral("не удалось прочитать документы.\n"), docs.lastError());
        return;
    }

    std::unique_ptr<XlsxDocument> book;
    int written = 0;
    {
        // The busy cursor is set and events are processed so it shows before the long work; the
        // scope guard puts the arrow back when the block ends.
        setCursor(Qt::BusyCursor);
        const auto arrow = qScopeGuard([this] { setCursor(Qt::ArrowCursor); });
        QCoreApplication::processEvents();
        // A workbook that is refused is not filled; its error is shown after the cursor is back.
        book = std::make_unique<XlsxDocument>(tmpl.templateFile());
        if (!book->isRefused())
            written = DocsExport(tmpl).fill(*book, docs);
    }
    if (book->isRefused()) {
        showError(this, notExported + QStringLiteral("не удалось прочитать книгу-шаблон.\n"), book->errorString());
        return;
    }
    // A failed step ends the result early, as its end would.
    if (docs.lastError().isValid()) {
        showDatabaseError(this, notExported + QStringLiteral("не удалось прочитать документы.\n"), docs.lastError());
        return;
    }
    // Nothing written means no selected document has the exported type; the message names it by
    // docTypeNames, or by its number when that has no name.
    if (written == 0) {
        const QString type = docTypeNames.value(DocsExport::exportedDocType);
        showError(this, notExported,
                  QStringLiteral("среди выбранных документов нет ни одного документа типа ")
                      + (type.isEmpty() ? QString::number(DocsExport::exportedDocType)
                                        : QStringLiteral("«") + type + QStringLiteral("»"))
                      + QStringLiteral(". Файл не записан."));
        return;
    }

    // The exports folder is created so the proposed path exists in the chooser.
    QDir().mkpath(appPath(QStringLiteral("exports")));
    // A template named "A/B" proposes "exports/A_B_" followed by the current day, month, two-digit
    // year, hour and minute, and ".xlsx".
    const QString proposed = appPath(QStringLiteral("exports/") + fileNamePart(tmpl.name) + QLatin1Char('_')
                                     + QDateTime::currentDateTime().toString(QStringLiteral("dd-MM-yy hh-mm"))
                                     + QStringLiteral(".xlsx"));
    QString path = fileDialog()->getSaveFileName(this, QStringLiteral("Сохранить как"), proposed, excelFilter);
    if (path.isEmpty())
        return;
    if (QFileInfo(path).suffix().isEmpty()) {
        path += QStringLiteral(".xlsx");
        // The chooser asked about the name without the suffix.
        if (QFileInfo::exists(path)
            && !askYesNo(QStringLiteral("Файл\n") + path + QStringLiteral("\nуже существует. Заменить его?"), this))
            return;
    }
    // A target that is an export template's workbook or one of the program's databases is refused.
    if (!isSafeSaveTarget(path))
        return;
    if (!book->saveAs(path)) {
        showError(this, QStringLiteral("Не удалось сохранить файл\n") + path + QStringLiteral("\n"),
                  book->errorString());
        return;
    }
    QMessageBox::information(this, QStringLiteral("Экспорт данных"),
                             QStringLiteral("Документ\n") + path + QStringLiteral("\nУспешно экспортирован")
                                 + QStringLiteral("\nЭкспортировано документов: %1").arg(written),
                             QMessageBox::Ok);
    accept();
}

void ExportDlg::importClicked()
{
    const QString notImported = QStringLiteral("Документы не импортированы: ");
    const QTableWidgetItem *item = currentRowItem(ui->templatesWidget);
    // Text that is not a number reads as 0; with a start of 10 and an end of 5, the import is
    // refused below.
    const int from = ui->fromRow->text().toInt();
    const int to = ui->toRow->text().toInt();
    // With no type chosen the data is invalid, which reads as 0 and is refused.
    const int docType = ui->formCombo->currentData().toInt();
    if (!item) {
        showError(this, notImported, noTemplateChosen());
        return;
    }
    if (docType < 1) {
        showError(this, notImported, QStringLiteral("не выбран тип документа. Выберите тип импортируемых документов."));
        return;
    }
    if (from > to) {
        showError(this, notImported,
                  QStringLiteral("первая строка книги (%1) стоит после последней (%2). Исправьте номера строк.")
                      .arg(from)
                      .arg(to));
        return;
    }
    currentTemplateId = item->data(Qt::UserRole);

    FormFields formFields;
    QSqlError formError;
    // The type's fields are read first; a failure stops before any file is chosen.
    if (!FormStore().fields(docType, &formFields, nullptr, nullptr, &formError)) {
        showDatabaseError(this, notImported + QStringLiteral("не удалось прочитать тип документа.\n"), formError);
        return;
    }
    ExportTemplate tmpl;
    QSqlError error;
    if (!ExportStore().read(currentTemplateId, &tmpl, &error)) {
        showDatabaseError(this, notImported + QStringLiteral("не удалось прочитать шаблон.\n"), error);
        return;
    }

    const QString path = fileDialog()->getOpenFileName(this, QStringLiteral("Укажите шаблон для импорта"),
                                                       appPath(QStringLiteral("imports/")), excelFilter);
    if (path.isEmpty())
        return;

    // The date format is taken from the edit as shown, not from the stored template.
    DocsImport import(tmpl.fields, formFields, docType, ui->dateFormat->text());
    bool read = false;
    {
        setCursor(Qt::BusyCursor);
        const auto arrow = qScopeGuard([this] { setCursor(Qt::ArrowCursor); });
        QCoreApplication::processEvents();
        // The workbook lives only in this block and is released before the documents are stored.
        const XlsxDocument book(path);
        if (!book.isLoaded()) {
            showError(this, notImported + QStringLiteral("не удалось прочитать книгу.\n"), book.errorString());
            return;
        }
        read = import.read(book, from, to);
    }
    if (!read) {
        showError(this, notImported, import.errorString());
        return;
    }
    // Unreadable cells are reported but do not stop the import.
    showUnreadableCells(import.unreadableCells());

    // Duplicates are imported unless the answer below is "Нет"; "Отмена" stops before anything is
    // stored.
    DocsImport::Duplicates duplicates = DocsImport::ImportDuplicates;
    if (import.duplicateCount() > 0) {
        const Answer answer = askYesNoCancel(
            QStringLiteral("В реестре уже есть документы с такими же серией и номером бланка, "
                           "как в строках книги: %1 из %2.\nИмпортировать эти строки тоже?\n\n"
                           "Да — импортировать и их\nНет — пропустить эти строки\n"
                           "Отмена — ничего не импортировать")
                .arg(import.duplicateCount())
                .arg(import.rowCount()),
            this);
        if (answer == Answer::Cancel)
            return;
        if (answer == Answer::No)
            duplicates = DocsImport::SkipDuplicates;
    }

    bool stored = false;
    {
        setCursor(Qt::BusyCursor);
        const auto arrow = qScopeGuard([this] { setCursor(Qt::ArrowCursor); });
        QCoreApplication::processEvents();
        stored = import.store(duplicates);
    }
    if (!stored) {
        showError(this, notImported, import.errorString());
        return;
    }
    QString summary = QStringLiteral("Импортировано документов: %1").arg(import.importedCount());
    // The skipped count appears only when rows were skipped.
    if (import.skippedCount() > 0)
        summary += QStringLiteral("\nПропущено строк с документами, уже имеющимися в реестре: %1")
                       .arg(import.skippedCount());
    QMessageBox::information(this, QStringLiteral("Импорт данных"), summary, QMessageBox::Ok);
    accept();
}

void ExportDlg::showUnreadableCells(const QStringList &addresses)
{
    if (addresses.isEmpty())
        return;
    // One box for them all: a sheet of bad cells would otherwise ask for a
    // click per cell.
    const int shown = 20;
    // At most twenty addresses are listed: 25 bad cells show the first twenty and "и ещё 5".
    QString text = addresses.size() == 1
        ? QStringLiteral("Ошибка чтения: ячейка ") + addresses.first()
        : QStringLiteral("Ошибка чтения: ячейки ") + addresses.mid(0, shown).join(QStringLiteral(", "));
    if (addresses.size() > shown)
        text += QStringLiteral(" и ещё %1").arg(addresses.size() - shown);
    // The rows are imported all the same.
    text += QStringLiteral("\nДокументы этих строк будут импортированы с тем, что удалось прочитать из ячеек.");
    QMessageBox::information(this, QStringLiteral("Внимание!"), text, QMessageBox::Ok);
}

bool ExportDlg::isSafeSaveTarget(const QString &path)
{
    QStringList protectedFiles;
    QSqlError error;
    // When the template files cannot be read, the save is refused rather than risking one of them.
    if (!ExportStore().storedTemplateFiles(&protectedFiles, &error)) {
        showDatabaseError(this, QStringLiteral("Не удалось прочитать шаблоны экспорта: "), error);
        return false;
    }
    // The registry and backup databases are guarded as well as every stored template file.
    protectedFiles << docsDbPath() << backupDbPath();
    const QFileInfo target(path);
    for (const QString &file : protectedFiles) {
        if (isSameFile(target, QFileInfo(file))) {
            showError(this, QStringLiteral("Файл\n") + path,
                      QStringLiteral("\nнельзя заменить выгрузкой: это шаблон экспорта "
                                     "или база данных программы. Выберите другое имя файла."));
            return false;
        }
    }
    return true;
}
