/*
 * Edits one document: names, type, group, dates, blank series and number, duplicate flag and
 * content table. Each setter keeps the raw value in a member and shows it in the form; the first
 * non-spontaneous show marks that filled form as unchanged. Type changes go through applyDocType,
 * which refills the content table only when changeType reports the form rebuilt; the combo box's
 * own signal asks the user first, setDocType does not. Saving goes through saveForm and closing
 * through mayDiscard, each of which may keep the dialog open.
 */
#include "gui/documents/docdialog.h"
#include "core/base/dateformat.h"
#include "ui_docdialog.h"

#include "gui/widgets/dialoghelpers.h"
#include "gui/documents/contenttable.h"
#include "gui/documents/storedvalue.h"

#include <QShowEvent>
#include <QSignalBlocker>

namespace {

// A text that does not read stays the document's date until the user changes it.
void showDate(QDateEdit *edit, const QString &text)
{
    // The raw text and format are passed along with the parsed date, so a text that does not parse
    // is not lost.
    setStoredDate(edit, QDate::fromString(text, docsDateFormat), text, docsDateFormat);
}

} // namespace

DocDialog::DocDialog(QWidget *parent)
    : QDialog(parent)
    , form(new Ui_DocDialog)
{
    form->setupUi(this);
    applyDialogStyle(this);

    // The first type becomes current before the connections, so the content
    // stays empty until a type is set or chosen.
    setupDocForm(DocForm::of(form));
    setShownType(form->docTypeCmb->currentData());

    connect(form->docTypeCmb, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &DocDialog::onDocTypeCgange);
    connect(form->saveButton, &QPushButton::clicked, this, &DocDialog::onDone);
    connect(form->closeButton, &QToolButton::clicked, this, &DocDialog::reject);
}

DocDialog::~DocDialog()
{
    delete form;
}

void DocDialog::setFirstName(const QString &value)
{
    firstNameValue = value;
    form->fnameEdit->setText(value);
}

void DocDialog::setLastName(const QString &value)
{
    lastNameValue = value;
    form->lnameEdit->setText(value);
}

void DocDialog::setMiddleName(const QString &value)
{
    middleNameValue = value;
    form->mnameEdit->setText(value);
}

void DocDialog::setDocType(int formId)
{
    docTypeValue = formId;
    // findData gives -1 for an unknown id. When the index equals the current one, nothing is
    // rebuilt and only the member changes.
    const int index = form->docTypeCmb->findData(formId);
    if (index == form->docTypeCmb->currentIndex())
        return;
    {
        // The blocker keeps the index change from reaching onDocTypeCgange, which would ask the
        // user; applyDocType runs once below instead.
        const QSignalBlocker quiet(form->docTypeCmb);
        form->docTypeCmb->setCurrentIndex(index);
    }
    // Set by the creator: nobody to ask.
    applyDocType(false);
}

void DocDialog::setGroup(const QString &value)
{
    groupValue = value;
    form->groupEdit->setText(value);
}

void DocDialog::setIssueDate(const QString &value)
{
    issueDateValue = value;
    showDate(form->issueDateEdit, value);
}

void DocDialog::setEditDate(const QString &value)
{
    editDateValue = value;
    showDate(form->editDateEdit, value);
}

void DocDialog::setBirthDate(const QString &value)
{
    birthDateValue = value;
    showDate(form->birthDateEdit, value);
}

void DocDialog::setBlankSeries(const QString &value)
{
    blankSeriesValue = value;
    form->seriesEdit->setText(value);
}

void DocDialog::setBlankNumber(const QString &value)
{
    blankNumberValue = value;
    form->numberEdit->setText(value);
}

void DocDialog::setDuplicate(int flag)
{
    duplicateValue = flag;
    // Any nonzero flag checks the box; the member keeps the flag as given.
    form->duplicateCheck->setChecked(flag != 0);
}

void DocDialog::setContent(const QJsonObject &value)
{
    // Refilling replaces every editor, so edits made in the table before this call are gone.
    contentValue = DocContent(value);
    fillContentTable();
}

void DocDialog::onDone()
{
    // The dialog closes only when saveForm reports success.
    if (saveForm(DocForm::of(form), this))
        accept();
}

void DocDialog::reject()
{
    // Overriding reject makes the close button and any other reject go through mayDiscard.
    if (mayDiscard(DocForm::of(form), this))
        QDialog::reject();
}

void DocDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // What the creator filled in is what "unchanged" means.
    if (!event->spontaneous())
        markUnchanged(DocForm::of(form));
}

void DocDialog::onTextEdit()
{
    openTextValue(sender(), this, ValueAccess::Edit);
}

void DocDialog::onTalbeEdit()
{
    openTableValue(sender(), this, ValueAccess::Edit);
}

void DocDialog::onDocTypeCgange(int)
{
    applyDocType(true);
}

void DocDialog::applyDocType(bool ask)
{
    if (changeType(DocForm::of(form), this, ask) == TypeChange::Rebuilt)
        fillContentTable();
}

void DocDialog::fillContentTable()
{
    ::fillContentTable(form->contentTable, contentValue,
                       valueButtonSlots(this, &DocDialog::onTextEdit, &DocDialog::onTalbeEdit));
}
