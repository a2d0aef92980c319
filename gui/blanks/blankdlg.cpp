/*
 * A dialog that lists the stored blanks and shows the selected one in a details pane with a scaled
 * preview of its background picture. reloadSelecting() refills the list with its signals blocked,
 * then selects the row of a given id; that selection reaches showDetails(), which reads the blank
 * and records it in shownId. Adding and editing go through BlankFormatDialog and saveBlank(),
 * deleting through BlankStore. After every change the list is reloaded with the same blank
 * selected, or with the pane cleared once that blank is gone. Previews are cached per blank id.
 */
#include "gui/blanks/blankdlg.h"
#include "ui_blankdlg.h"

#include "gui/widgets/dialoghelpers.h"
#include "core/base/globals.h"
#include "gui/blanks/blankformatdialog.h"
#include "core/blanks/blankrecord.h"
#include "core/blanks/blankstore.h"
#include "gui/blanks/blankwindow.h"
#include "core/blanks/scaledpicture.h"
#include "core/documents/formstore.h"
#include "core/base/logging.h"

#include <QDebug>
#include <QEventLoop>
#include <QFileInfo>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QHeaderView>
#include <QMessageBox>
#include <QPixmap>
#include <QSignalBlocker>
#include <QSqlError>
#include <QSqlRecord>
#include <QWindow>

namespace {

// The first failure to read the list is shown once in a program run.
bool listErrorArmed = true;

const QString errorTitle = QStringLiteral("Ошибка");

void logSqlError(const QSqlError &error)
{
    qCDebug(velorixLog) << QStringLiteral("sqlError: ") + error.text();
}

// True when the blank's row is known to be gone (not when the check fails).
bool blankGone(const QVariant &id)
{
    // found starts true, so a check that fails is not taken for a missing row.
    bool found = true;
    return BlankStore().contains(id, &found) && !found;
}

} // namespace

BlankDlg::BlankDlg(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::BlankDlg)
{
    ui->setupUi(this);
    ui->buttonReject->hide();
    applyDialogStyle(this);

    ui->portraitButton->setChecked(true);

    previewScene = new QGraphicsScene(this);
    ui->backgroundView->setScene(previewScene);
    // The picture and the notice are made once and reused by showPreview(); the notice stays
    // hidden until there is an error to show.
    previewItem = previewScene->addPixmap(QPixmap());
    previewNotice = previewScene->addText(QString());
    previewNotice->setDefaultTextColor(QColor(0xB0, 0x20, 0x20));
    previewNotice->hide();

    ui->blanksWidget->horizontalHeader()->setStretchLastSection(true);
    connect(ui->blankEditBtn, &QAbstractButton::clicked, this, &BlankDlg::blankDetails);

    // shownId is still null here, so no row is selected and the pane starts cleared.
    loadBlanks();
}

BlankDlg::~BlankDlg()
{
    delete ui;
}

bool BlankDlg::loadBlanks()
{
    return reloadSelecting(shownId);
}

bool BlankDlg::reloadSelecting(const QVariant &id)
{
    QTableWidget *list = ui->blanksWidget;
    {
        // Blocked so that emptying the table does not emit a selection change that would read a
        // blank.
        const QSignalBlocker blocker(list);
        list->clearContents();
        list->setRowCount(0);
    }

    QList<BlankEntry> blanks;
    QSqlError error;
    // On failure the table stays empty, the pane is cleared and false is returned; only the first
    // failure of the run shows a box.
    if (!BlankStore().list(&blanks, &error)) {
        logSqlError(error);
        clearDetails();
        if (listErrorArmed) {
            listErrorArmed = false;
            QMessageBox::about(this, errorTitle, QStringLiteral("Не удалось загрузить список бланков"));
        }
        return false;
    }

    int selectRow = -1;
    {
        const QSignalBlocker blocker(list);
        for (const BlankEntry &blank : qAsConst(blanks)) {
            const QVariant blankId = blank.id;
            QString name = blank.name;
            if (name.isEmpty())
                name = QStringLiteral("Бланк ") + blankId.toString();
            auto *item = new QTableWidgetItem(name);
            // Selection, double-click, deletion and the editor all read the blank's id from here.
            item->setData(Qt::UserRole, blankId);
            const int row = list->rowCount();
            list->insertRow(row);
            list->setItem(row, 0, item);
            // A null id matches no row, so nothing is selected.
            if (!id.isNull() && blankId == id)
                selectRow = row;
        }
    }
    // The pane shows the selected blank, or nothing once that blank is gone.
    if (selectRow >= 0)
        list->selectRow(selectRow);
    else
        clearDetails();
    return true;
}

QTableWidgetItem *BlankDlg::selectedItem() const
{
    const QList<QTableWidgetItem *> items = ui->blanksWidget->selectedItems();
    return items.isEmpty() ? nullptr : items.first();
}

void BlankDlg::on_blanksWidget_itemSelectionChanged()
{
    // An emptied selection leaves the pane as it was.
    if (QTableWidgetItem *item = selectedItem())
        showDetails(item->data(Qt::UserRole));
}

void BlankDlg::showDetails(const QVariant &id)
{
    QSqlRecord row;
    bool found = false;
    QSqlError error;
    // On a read error or a missing row, the pane and shownId keep showing the previous blank.
    if (!BlankStore().readSummary(id, &row, &found, &error)) {
        logSqlError(error);
        return;
    }
    if (!found)
        return;
    const BlankRecord blank = BlankRecord::fromRecord(row);
    // Recorded only for a blank actually read; reloads select it again.
    shownId = id;

    QString formName = QStringLiteral("Неизвестная");
    // The default name stays unless name() replaces it.
    FormStore().name(blank.formId, &formName, nullptr);
    ui->formEdit->setText(formName);

    ui->fontEdit->setText(blank.font + QStringLiteral(" (") + QString::number(blank.fontSize)
                          + QStringLiteral(" sp)"));
    ui->formatEdit->setText(paperFormatName(blank.paperFormat));
    ui->pagesEdit->setText(row.value(QStringLiteral("PAGES")).toString());
    ui->backgroundEdit->setText(blank.backgroundImg);
    ui->widthEdit->setText(QString::number(blank.sizeWidth) + QStringLiteral(" мм"));
    ui->heightEdit->setText(QString::number(blank.sizeHeight) + QStringLiteral(" мм"));
    // Every orientation other than landscape is shown as portrait.
    if (blank.paperOrientation != int(PaperOrientation::Landscape))
        ui->portraitButton->setChecked(true);
    else
        ui->landscapeButton->setChecked(true);

    showPreview(previewPicture(id, blank.backgroundFile()));
}

void BlankDlg::showPreview(const Preview &preview)
{
    previewItem->setPixmap(preview.picture);
    previewNotice->setPlainText(preview.error);
    // The notice wraps 20 px inside the view, but never narrower than 100 px; for example, a 400
    // px viewport gives 380.
    previewNotice->setTextWidth(qMax(100, ui->backgroundView->viewport()->width() - 20));
    previewNotice->setVisible(!preview.error.isEmpty());
    ui->backgroundEdit->setToolTip(preview.error);
    // The scene is the size of whichever is shown, the picture or the notice, so the view scrolls
    // over that alone.
    previewScene->setSceneRect(preview.error.isEmpty() ? previewItem->boundingRect()
                                                       : previewNotice->boundingRect());
}

const BlankDlg::Preview &BlankDlg::previewPicture(const QVariant &id, const QString &file)
{
    const QSize bounds = ui->backgroundView->viewport()->size();
    const QFileInfo info(file);
    const QDateTime modified = info.exists() ? info.lastModified() : QDateTime();
    // A blank seen for the first time gets an empty entry here, whose null picture forces the read
    // below.
    Preview &preview = previews[id.toString()];
    // A failed read is asked again: readScaledPicture() remembers it.
    if (preview.file != file || preview.bounds != bounds || preview.modified != modified
        || preview.picture.isNull()) {
        preview.file = file;
        preview.bounds = bounds;
        preview.modified = modified;
        preview.picture = QPixmap::fromImage(readScaledPicture(file, bounds, true, &preview.error));
    }
    return preview;
}

void BlankDlg::clearDetails()
{
    // Cleared so that the next reload selects no row.
    shownId = QVariant();
    for (QLineEdit *edit : {ui->formEdit, ui->formatEdit, ui->pagesEdit, ui->fontEdit, ui->backgroundEdit,
                            ui->widthEdit, ui->heightEdit})
        edit->clear();
    // Exclusive buttons never uncheck the last one themselves.
    for (QRadioButton *button : {ui->portraitButton, ui->landscapeButton}) {
        button->setAutoExclusive(false);
        button->setChecked(false);
        button->setAutoExclusive(true);
    }
    // An empty preview has no picture and no error, so the notice is hidden.
    showPreview(Preview());
}

bool BlankDlg::fillFormsCombo(BlankFormatDialog *dialog)
{
    QVector<FormStore::Type> types;
    QSqlError error;
    // On failure the dialog's form list is left untouched and the caller decides whether to go on.
    if (!FormStore().types(&types, &error)) {
        qCDebug(velorixLog) << QStringLiteral("Не удалось получить список форм: ") + error.text();
        return false;
    }
    QStringList names;
    QList<QVariant> ids;
    for (const FormStore::Type &type : qAsConst(types)) {
        // ids and names are kept in the same order, so each position pairs a form with its name.
        ids << type.id;
        names << type.name;
    }
    dialog->setForms(names, ids);
    return true;
}

bool BlankDlg::saveBlank(BlankFormatDialog *dialog, QVariant *id)
{
    BlankRecord blank;
    // A null id is passed for a new blank; after a successful write, blank.id is copied back so
    // that a later retry or reload uses it.
    if (id)
        blank.id = *id;
    blank.name = dialog->blankName();
    blank.formId = dialog->formId();
    blank.paperFormat = dialog->paperFormat();
    blank.paperOrientation = dialog->orientation();
    blank.pages = dialog->pages();
    blank.font = dialog->fontFamily();
    blank.fontSize = dialog->fontSize();
    blank.backgroundImg = dialog->backgroundImage();
    blank.sizeWidth = dialog->blankWidth();
    blank.sizeHeight = dialog->blankHeight();
    blank.offsetX = dialog->offsetX();
    blank.offsetY = dialog->offsetY();

    QSqlError error;
    if (BlankStore().write(&blank, &error)) {
        if (id)
            *id = blank.id;
        return true;
    }
    logSqlError(error);
    // After a failed write, a blank with a known id is checked for deletion; a null *id then tells
    // editBlank() to stop offering the dialog again.
    if (id && !id->isNull() && blankGone(*id)) {
        QMessageBox::about(this, errorTitle, QStringLiteral("Ошибка cохранения бланка: не найден бланк"));
        *id = QVariant();
        return false;
    }
    QMessageBox::about(this, errorTitle, QStringLiteral("Ошибка cохранения бланка: SQL Error"));
    return false;
}

void BlankDlg::on_blankAddBtn_clicked()
{
    BlankFormatDialog dialog(this);
    // A blank without a form could never be printed: none is added.
    if (!fillFormsCombo(&dialog)) {
        QMessageBox::about(this, errorTitle,
                           QStringLiteral("Не удалось получить список форм документов: бланк не может быть добавлен"));
        return;
    }
    // With no valid form after filling, the dialog is never opened.
    if (!dialog.formId().isValid()) {
        QMessageBox::about(this, errorTitle,
                           QStringLiteral("Нет ни одной формы документа: бланк не может быть добавлен"));
        return;
    }

    bool accepted = false;
    QVariant id;
    // A failed save opens the dialog again with what was typed.
    while (dialog.exec() == QDialog::Accepted) {
        accepted = true;
        if (saveBlank(&dialog, &id))
            break;
    }
    if (accepted)
        reloadSelecting(id.isNull() ? shownId : id);
}

void BlankDlg::on_blanksWidget_itemDoubleClicked(QTableWidgetItem *item)
{
    editBlank(item->data(Qt::UserRole));
}

void BlankDlg::editBlank(const QVariant &id)
{
    BlankRecord blank;
    bool found = false;
    QSqlError error;
    // On a read error the list is not reloaded.
    if (!BlankStore().read(id, &blank, &found, &error)) {
        logSqlError(error);
        QMessageBox::about(this, errorTitle, QStringLiteral("Ошибка редактирования бланка: SQL Error"));
        return;
    }
    if (!found) {
        QMessageBox::about(this, errorTitle, QStringLiteral("Ошибка редактирования бланка: не найден бланк"));
        // Deleted elsewhere: the list no longer offers it.
        loadBlanks();
        return;
    }

    BlankFormatDialog dialog(this);
    dialog.setBlankName(blank.name);
    // The dialog still opens; setFormId() then works on whatever form list the dialog holds.
    if (!fillFormsCombo(&dialog)) {
        QMessageBox::about(this, errorTitle,
                           QStringLiteral("Не удалось получить список форм документов: форма бланка не изменится"));
    }
    dialog.setFormId(blank.formId);
    dialog.setPaperFormat(blank.paperFormat);
    dialog.setOrientation(blank.paperOrientation);
    dialog.setPages(blank.pages);
    dialog.setFontFamily(blank.font);
    dialog.setFontSize(blank.fontSize);
    dialog.setBackgroundImage(blank.backgroundImg);
    dialog.setBlankSize(blank.sizeWidth, blank.sizeHeight);
    dialog.setOffsets(blank.offsetX, blank.offsetY);

    bool accepted = false;
    // A copy, so that a blank gone meanwhile is still reselected by its original id below, which
    // clears the pane.
    QVariant savedId = id;
    while (dialog.exec() == QDialog::Accepted) {
        accepted = true;
        // A blank deleted meanwhile is not offered again.
        if (saveBlank(&dialog, &savedId) || savedId.isNull())
            break;
    }
    if (accepted)
        reloadSelecting(id);
}

void BlankDlg::on_blankDeleteBtn_clicked()
{
    QTableWidgetItem *item = selectedItem();
    if (!item)
        return;
    if (!askWarningYesNo(QStringLiteral("Удалить бланк?"), this))
        return;
    bool found = false;
    QSqlError error;
    // The list is reloaded whatever the outcome; shownId still holds the deleted id, which now
    // matches no row, so the pane is cleared.
    if (!BlankStore().remove(item->data(Qt::UserRole), &found, &error)) {
        logSqlError(error);
        QMessageBox::about(this, errorTitle, QStringLiteral("Ошибка удаления бланка: SQL Error"));
    } else if (!found) {
        QMessageBox::about(this, errorTitle, QStringLiteral("Ошибка удаления бланка: не найден бланк"));
    }
    loadBlanks();
}

void BlankDlg::blankDetails()
{
    // Uses the current row's first cell rather than the selection.
    const int row = ui->blanksWidget->currentRow();
    const QTableWidgetItem *item = row < 0 ? nullptr : ui->blanksWidget->item(row, 0);
    if (!item)
        return;
    const QVariant id = item->data(Qt::UserRole);

    BlankWindow editor(this);
    editor.blankId = id.toInt();
    editor.loadBlank();
    editor.fillPlaceholderTree();
    editor.setWindowModality(Qt::ApplicationModal);
    editor.show();
    // The editor is a main window without exec(): wait here until it is closed.
    QEventLoop loop;
    // Connected before the visibility check, so a close at any point quits the loop; a hidden
    // editor never starts the loop, which nothing would quit.
    connect(editor.windowHandle(), &QWindow::visibleChanged, &loop, [&loop](bool visible) {
        if (!visible)
            loop.quit();
    });
    if (editor.isVisible())
        loop.exec();
    // Reloaded after the editor closes, since the blank may have changed there.
    reloadSelecting(id);
}
