/*
 * Collects a new document's type, dates, group, duplicate flag and field values through the shared
 * form helpers (setupDocForm, changeType, saveForm, isChanged, markUnchanged), and keeps a second
 * tab of templates read and written through DocStore and insertDocsRow. The dialog opens with its
 * main frame, save and add-template buttons off; the first type chosen enables them, proposes the
 * dates and builds the content table. A template is saved through a DocDialog whose store callback
 * inserts the row, and a chosen template refills the form with the type-change question turned
 * off. The "unchanged" mark is set on the program's own show and again after a type or template
 * fill that began from an untouched form, so closing asks only about what the user entered.
 */
#include "gui/documents/newdocdlg.h"
#include "core/base/dateformat.h"
#include "ui_newdocdlg.h"

#include "gui/widgets/dialoghelpers.h"
#include "core/base/onelinetext.h"
#include "gui/documents/contenttable.h"
#include "gui/documents/docdialog.h"
#include "core/documents/docstore.h"
#include "gui/documents/textvaldialog.h"
#include "core/base/logging.h"

#include <QDebug>
#include <QScopedValueRollback>
#include <QShowEvent>
#include <QSqlError>
#include <QSqlRecord>

NewDocDlg::NewDocDlg(QWidget *parent)
    : QDialog(parent)
    , form(new Ui_NewDocDlg)
{
    form->setupUi(this);
    form->newDocTab->setTabText(0, QStringLiteral("Создать документ"));
    form->newDocTab->setTabText(1, QStringLiteral("Шаблоны"));
    applyDialogStyle(this);

    setupDocForm(DocForm::of(form));
    // No type is chosen at first; this runs before the combo is connected below, so it does not
    // reach onDocTypeCgange.
    form->docTypeCmb->setCurrentIndex(-1);

    // The frame stays disabled until a type is chosen; onDocTypeCgange also reads its enabled
    // state to recognise the first type choice.
    form->mainFrame->setEnabled(false);
    form->addTemplateBtn->setEnabled(false);
    form->saveButton->setEnabled(false);

    // The connections follow the -1 reset above, so only a later change of the combo runs the
    // slot.
    connect(form->docTypeCmb, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &NewDocDlg::onDocTypeCgange);
    connect(form->saveButton, &QPushButton::clicked, this, &NewDocDlg::onDone);
    connect(form->closeButton, &QToolButton::clicked, this, &NewDocDlg::reject);
    connect(form->addTemplateBtn, &QToolButton::clicked, this, &NewDocDlg::addTemplate);
    connect(form->deleteTemplateBtn, &QToolButton::clicked, this, &NewDocDlg::deleteTemplate);
    connect(form->createFromBtn, &QToolButton::clicked, this, &NewDocDlg::createFromTemplate);

    if (QWidget *focused = focusWidget())
        focused->clearFocus();
    // A failed read only logs and leaves the list empty.
    loadTemplates();
}

NewDocDlg::~NewDocDlg()
{
    delete form;
}

void NewDocDlg::loadTemplates()
{
    form->templatesList->clear();
    QVector<DocStore::TemplateName> templates;
    QSqlError error;
    // On failure the list stays cleared; the error goes to the debug log only, with no message
    // box.
    if (!DocStore().templates(&templates, &error)) {
        qCDebug(velorixLog) << "Unable to execute select query";
        qCDebug(velorixLog) << error.text();
        return;
    }
    for (const DocStore::TemplateName &stored : qAsConst(templates)) {
        auto *item = new QListWidgetItem(stored.name, form->templatesList);
        // The template's ID is kept in UserRole; deleteTemplate and createFromTemplate read it
        // back from there.
        item->setData(Qt::UserRole, stored.id);
    }
}

// saveForm decides whether the dialog may close; on false it stays open with what was entered.
void NewDocDlg::onDone()
{
    // A template of a deleted type leaves no type chosen: stay open.
    if (saveForm(DocForm::of(form), this))
        accept();
}

void NewDocDlg::reject()
{
    // When mayDiscard returns false, the close is dropped and the dialog keeps its values.
    if (mayDiscard(DocForm::of(form), this))
        QDialog::reject();
}

void NewDocDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, for example restoring the window, and must
    // not reset the mark; only the show the program causes takes the current values as the
    // baseline.
    if (!event->spontaneous())
        markUnchanged(DocForm::of(form));
}

void NewDocDlg::onDocTypeCgange(int)
{
    const DocForm doc = DocForm::of(form);
    // Choosing a type fills in nothing of the user's own.
    const bool unchanged = isVisible() && !isChanged(doc, false);
    // Kept means the type change did not go ahead, so nothing below may touch the form.
    const TypeChange change = changeType(doc, this, askOnTypeChange);
    if (change == TypeChange::Kept)
        return;
    // The dates are proposed with the first type; later changes keep what was entered.
    if (!form->mainFrame->isEnabled()) {
        // A still-disabled frame means this is the first type chosen: today for the edit and issue
        // dates, twenty years before today for the birth date.
        const QDate today = QDate::currentDate();
        form->editDateEdit->setDate(today);
        form->birthDateEdit->setDate(today.addYears(-20));
        form->issueDateEdit->setDate(today);
    }
    form->mainFrame->setEnabled(true);
    form->saveButton->setEnabled(true);
    form->addTemplateBtn->setEnabled(true);

    // Only a Rebuilt change needs a new content table; other outcomes keep the rows already shown.
    if (change == TypeChange::Rebuilt)
        fillContentTable();
    // A type chosen on an untouched form counts as no edit, so closing afterwards asks nothing.
    if (unchanged)
        markUnchanged(doc);
}

void NewDocDlg::addTemplate()
{
    TextValDialog prompt(this);
    prompt.setWindowTitle(QStringLiteral("Введите название шаблона:"));
    if (prompt.exec() != QDialog::Accepted)
        return;
    const QString name = prompt.value;

    // A copy of the content, with what the table shows collected into it; contentValue itself
    // stays as it was.
    DocContent shown = contentValue;
    collectContent(shown, form->contentTable);

    DocDialog check(parentWidget());
    int id = 0;
    // Stored while the check dialog is open, which stays open when it fails.
    check.setStore([this, &name, &id](const DocValues &values) {
        // name and id are captured by reference, which holds because check.exec() below runs
        // within this call; id receives the new row's ID from insertDocsRow.
        QString error;
        if (insertDocsRow(values, DocsRowKind::Template, name, &id, &error))
            return true;
        showDatabaseError(this, QStringLiteral("Не удалось сохранить шаблон: "), error);
        return false;
    });
    // The dates are written with docsDateFormat, the format createFromTemplate parses them back
    // with.
    check.setIssueDate(form->issueDateEdit->date().toString(docsDateFormat));
    check.setBirthDate(form->birthDateEdit->date().toString(docsDateFormat));
    check.setEditDate(form->editDateEdit->date().toString(docsDateFormat));
    check.setGroup(oneLineText(form->groupEdit->text()));
    check.setDocType(chosenDocType(form->docTypeCmb));
    check.setContent(shown.json());
    if (check.exec() != QDialog::Accepted)
        return;
    // The list item is added only after the check dialog was accepted, with the ID the insert
    // returned, so the list is not read again.
    auto *item = new QListWidgetItem(name, form->templatesList);
    item->setData(Qt::UserRole, id);
}

void NewDocDlg::deleteTemplate()
{
    QListWidgetItem *item = form->templatesList->currentItem();
    if (!item)
        return;
    QSqlError error;
    // The row is removed from the database first; the list item goes only when that succeeded.
    if (!DocStore().removeTemplate(item->data(Qt::UserRole), &error)) {
        showDatabaseError(this, QStringLiteral("Не удалось удалить шаблон: "), error);
        return;
    }
    // takeItem only detaches the item from the list; delete frees it.
    delete form->templatesList->takeItem(form->templatesList->row(item));
}

void NewDocDlg::createFromTemplate()
{
    const QListWidgetItem *item = form->templatesList->currentItem();
    if (!item)
        return;
    QSqlRecord stored;
    bool found = false;
    QSqlError error;
    // A failed read is only logged; found false, a template row that no longer exists, leaves the
    // form as it is.
    if (!DocStore().templateRow(item->data(Qt::UserRole), &stored, &found, &error)) {
        qCDebug(velorixLog) << "Unable to execute select query";
        qCDebug(velorixLog) << error.text();
        return;
    }
    if (!found)
        return;

    const DocForm doc = DocForm::of(form);
    // Taken before the fill, which would otherwise count as the user's own edits.
    const bool unchanged = isVisible() && !isChanged(doc);
    // The stored record is read by position: 0 type, 1 group, 2 issue date, 3 duplicate flag, 4
    // content, in the order templateRow returns them.
    docTypeValue = stored.value(0).toInt();
    {
        // The rollback turns askOnTypeChange off only for this block, so the type change the combo
        // triggers does not ask; afterwards it is true again.
        const QScopedValueRollback<bool> quiet(askOnTypeChange, false);
        form->docTypeCmb->setCurrentIndex(form->docTypeCmb->findData(docTypeValue));
    }
    groupValue = stored.value(1).toString();
    form->groupEdit->setText(groupValue);
    issueDateValue = stored.value(2).toString();
    // An empty or unreadable stored date is not shown: the editor keeps the date it had.
    const QDate issued = QDate::fromString(issueDateValue, docsDateFormat);
    if (issued.isValid())
        form->issueDateEdit->setDate(issued);
    duplicateValue = stored.value(3).toInt();
    form->duplicateCheck->setChecked(duplicateValue != 0);
    // The template's content replaces whatever the type change built, and fillContentTable redraws
    // the table from it.
    contentValue = DocContent::fromStored(stored.value(4));
    fillContentTable();
    // Back to the first tab, where the filled form is.
    form->newDocTab->setCurrentIndex(0);
    // A document started from a template is not yet the user's own work.
    if (unchanged)
        markUnchanged(doc);
}

void NewDocDlg::onTextEdit()
{
    // sender() is the value button that was clicked; openTextValue edits the value that button
    // carries.
    openTextValue(sender(), this, ValueAccess::Edit);
}

void NewDocDlg::onTableEdit()
{
    // Only a VelorixTableButton carries a table value; any other sender is logged and ignored.
    if (!qobject_cast<VelorixTableButton *>(sender())) {
        qCDebug(velorixLog) << "cast error in NewDocDlg::onTableEdit()";
        return;
    }
    openTableValue(sender(), this, ValueAccess::Edit);
}

// The leading :: calls the free function of the same name rather than this member, wiring each
// text button to onTextEdit and each table button to onTableEdit.
void NewDocDlg::fillContentTable()
{
    ::fillContentTable(form->contentTable, contentValue,
                       valueButtonSlots(this, &NewDocDlg::onTextEdit, &NewDocDlg::onTableEdit));
}
