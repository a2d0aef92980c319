/*
 * Turns a document dialog's widgets into the twelve document values, and turns those values into
 * docs rows. A dialog calls setupDocForm once and markUnchanged when it is shown. It calls
 * changeType whenever the type list changes and saveForm on СОХРАНИТЬ. saveForm checks the type
 * with acceptDocType, copies the widgets through readForm and hands the values to the optional
 * store. Unsaved changes are found by comparing a JSON snapshot from formState with the one
 * markUnchanged took; contentValue, shownType and unchangedForm are the state these calls share.
 */
#include "gui/documents/docvalues.h"
#include "core/base/dateformat.h"

#include "gui/widgets/dialoghelpers.h"
#include "gui/widgets/editorguard.h"
#include "core/base/globals.h"
#include "core/base/onelinetext.h"
#include "gui/documents/contenttable.h"
#include "core/documents/docstore.h"
#include "core/documents/formfields.h"
#include "core/documents/formstore.h"
#include "gui/documents/storedvalue.h"
#include "core/base/logging.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDebug>
#include <QLineEdit>
#include <QMessageBox>
#include <QSqlError>
#include <QSignalBlocker>
#include <QTableWidget>

namespace {

// The values as the docs row stores them, CONTENT as indented JSON text.
DocStore::Values storedValues(const DocValues &values)
{
    DocStore::Values stored;
    stored.blankSeries = values.blankSeries();
    stored.blankNumber = values.blankNumber();
    stored.firstName = values.firstName();
    stored.lastName = values.lastName();
    stored.middleName = values.middleName();
    stored.birthDate = values.birthDate();
    stored.docType = values.docType();
    stored.group = values.group();
    stored.issueDate = values.issueDate();
    stored.editDate = values.editDate();
    stored.duplicate = values.duplicate();
    // CONTENT leaves as text through DocContent, while content() hands out the JSON object.
    stored.content = DocContent(values.content()).toText();
    return stored;
}

// The editor's date, or the stored text it could not show while unchanged.
QString dateText(const QDateEdit *edit)
{
    // An unreadable stored date that the user has not touched is written back as the same text,
    // not as the date the editor shows in its place.
    return keepsStoredText(edit) ? storedText(edit) : edit->date().toString(docsDateFormat);
}

// Everything the form shows, to tell whether the user changed anything.
QJsonObject formState(const DocForm &form, const DocContent &content)
{
    // The table is collected into a copy, so taking a snapshot never alters contentValue.
    DocContent shown = content;
    collectContent(shown, form.content);
    return {{QStringLiteral("type"), chosenDocType(form.docType)},
            {QStringLiteral("group"), form.group->text()},
            {QStringLiteral("last"), form.lastName->text()},
            {QStringLiteral("first"), form.firstName->text()},
            {QStringLiteral("middle"), form.middleName->text()},
            {QStringLiteral("birth"), dateText(form.birthDate)},
            {QStringLiteral("issue"), dateText(form.issueDate)},
            {QStringLiteral("edit"), dateText(form.editDate)},
            {QStringLiteral("series"), form.series->text()},
            {QStringLiteral("number"), form.number->text()},
            {QStringLiteral("duplicate"), form.duplicate->isChecked()},
            {QStringLiteral("content"), shown.json()}};
}

} // namespace

void DocValues::readForm(const DocForm &form)
{
    // Line edits pass through oneLineText and dates through dateText; the content table is merged
    // into contentValue in place.
    firstNameValue = oneLineText(form.firstName->text());
    lastNameValue = oneLineText(form.lastName->text());
    middleNameValue = oneLineText(form.middleName->text());
    docTypeValue = chosenDocType(form.docType);
    groupValue = oneLineText(form.group->text());
    issueDateValue = dateText(form.issueDate);
    editDateValue = dateText(form.editDate);
    birthDateValue = dateText(form.birthDate);
    blankSeriesValue = oneLineText(form.series->text());
    blankNumberValue = oneLineText(form.number->text());
    duplicateValue = form.duplicate->isChecked() ? 1 : 0;
    collectContent(contentValue, form.content);
}

bool DocValues::saveForm(const DocForm &form, QWidget *dialog)
{
    // Without a valid type the document could not be stored: stay open.
    if (!acceptDocType(form.docType, dialog))
        return false;
    // Reached only with a valid, existing type; when the type is refused, the values keep what
    // they held before this click.
    readForm(form);
    // With no store, the dialog may close and its creator reads the values. A failing store keeps
    // the dialog open with the values already read, so the next СОХРАНИТЬ retries.
    return !storeValues || storeValues(*this);
}

DocValues::TypeChange DocValues::changeType(const DocForm &form, QWidget *parent, bool ask)
{
    const QVariant chosen = form.docType->currentData();
    DocContent fresh;
    // On failure the chosen type still becomes shownType, while contentValue keeps the previous
    // type's fields.
    if (!buildContentSkeleton(chosen, fresh)) {
        shownType = chosen;
        return TypeChange::Failed;
    }
    // Values typed into the table count too: they are collected into a copy, and takeValuesOf
    // moves the ones fresh can hold, returning the names of the rest for the question.
    DocContent shown = contentValue;
    collectContent(shown, form.content);
    const QStringList lost = fresh.takeValuesOf(shown);
    if (ask && !lost.isEmpty()) {
        const QString question = QStringLiteral("У типа документа «") + form.docType->currentText()
            + QStringLiteral("» нет полей для значений:\n") + lost.join(QStringLiteral("\n"))
            + QStringLiteral("\n\nЭти значения будут потеряны. Сменить тип документа?");
        if (!askWarningYesNo(question, parent)) {
            // Blocked so that resetting the index emits no change signal and starts no second type
            // change; with no shown type, or one no longer listed, nothing is selected.
            const QSignalBlocker quiet(form.docType);
            form.docType->setCurrentIndex(shownType.isValid() ? form.docType->findData(shownType) : -1);
            return TypeChange::Kept;
        }
    }
    // Also reached without asking when ask is false or when nothing would be lost.
    contentValue = fresh;
    shownType = chosen;
    return TypeChange::Rebuilt;
}

void DocValues::markUnchanged(const DocForm &form)
{
    // Built from contentValue plus the table, the same way isChanged builds its side.
    unchangedForm = formState(form, contentValue);
}

bool DocValues::isChanged(const DocForm &form, bool countType) const
{
    // Never shown: nobody changed anything.
    if (unchangedForm.isEmpty())
        return false;
    QJsonObject now = formState(form, contentValue);
    QJsonObject before = unchangedForm;
    // Dropping the key on both sides makes a type switch alone compare equal; every other key
    // still counts.
    if (!countType) {
        now.remove(QStringLiteral("type"));
        before.remove(QStringLiteral("type"));
    }
    return now != before;
}

bool DocValues::mayDiscard(const DocForm &form, QWidget *dialog) const
{
    // Asks the user only when something differs from the snapshot.
    return !isChanged(form) || askDiscardChanges(dialog);
}

void setupDocForm(const DocForm &form)
{
    // The item data is the forms ID that chosenDocType reads back.
    for (auto it = docTypeNames.cbegin(); it != docTypeNames.cend(); ++it)
        form.docType->addItem(it.value(), it.key());
    EditorGuard::protect(form.docType);
    setupContentTable(form.content);
    form.save->setFixedHeight(32);
    form.close->setFixedHeight(32);
    for (QDateEdit *edit : {form.birthDate, form.issueDate, form.editDate})
        styleCalendarWidget(edit->calendarWidget());
    // The clerk starts with the surname; the type list would take the first wheel notch or key.
    form.lastName->setFocus();
}

int chosenDocType(const QComboBox *types)
{
    // No selection gives 0 without reading item data; item data that is not a number also turns
    // into 0.
    return types->currentIndex() < 0 ? 0 : types->currentData().toInt();
}

bool acceptDocType(const QComboBox *types, QWidget *parent)
{
    const int id = chosenDocType(types);
    QString problem;
    // Three outcomes: no type (0 or below) and a deleted type both get a warning box, while a
    // failed lookup gets the database error box instead.
    if (id < 1) {
        problem = QStringLiteral("Не выбран тип документа. Выберите тип документа.");
    } else {
        bool exists = true;
        QSqlError error;
        // A failed check ends the save: going on would wait for the same
        // lock a second time.
        if (!FormStore().exists(id, &exists, &error)) {
            showDatabaseError(parent, QStringLiteral("Не удалось сохранить документ: "), error);
            return false;
        }
        if (!exists)
            problem = QStringLiteral("Тип документа «") + types->currentText()
                + QStringLiteral("» удалён. Выберите другой тип документа.");
    }
    if (problem.isEmpty())
        return true;
    QMessageBox::warning(parent, QStringLiteral("Ошибка"), problem);
    return false;
}

bool buildContentSkeleton(const QVariant &formId, DocContent &content)
{
    FormStore store;
    FormFields fields;
    bool isObject = false;
    // Both failures return before content is touched, so the caller's content stays as it was.
    if (!store.fields(formId, &fields, nullptr, &isObject)) {
        qCDebug(velorixLog) << "Unable to select from forms query";
        qCDebug(velorixLog) << store.lastQuery();
        return false;
    }
    if (!isObject) {
        qCDebug(velorixLog) << "Not an object!";
        return false;
    }
    content = DocContent::skeleton(fields);
    return true;
}

bool insertDocsRow(const DocValues &values, DocsRowKind kind, const QString &templateName, int *newId,
                   QString *error)
{
    QSqlError failure;
    // error is written without a check on the failure path, so it must point somewhere; newId is
    // passed on to DocStore as given.
    if (DocStore().insert(storedValues(values), kind, templateName, newId, &failure))
        return true;
    *error = failure.text();
    return false;
}

bool updateDocument(int id, const DocValues &values, bool *changed, QString *error)
{
    QSqlError failure;
    // Same contract as insertDocsRow: *error is filled only on failure.
    if (DocStore().update(id, storedValues(values), changed, &failure))
        return true;
    *error = failure.text();
    return false;
}
