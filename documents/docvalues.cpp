/*
 * Moves a document between its form widgets and the docs table. readForm copies the widgets into
 * DocValues, and setupDocForm fills and styles them. acceptDocType refuses a missing or deleted
 * type before saving, and buildContentSkeleton makes an empty content from the chosen form's
 * FIELDS. insertDocsRow and updateDocument bind the values by position through runDocsStatement,
 * in the order of fixedColumnValues, which must match the column lists in both statements.
 */
#include "documents/docvalues.h"
#include "app/database.h"
#include "app/dateformat.h"

#include "app/dialoghelpers.h"
#include "app/globals.h"
#include "documents/contenttable.h"
#include "documents/formfields.h"
#include "documents/storedvalue.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDebug>
#include <QLineEdit>
#include <QMessageBox>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableWidget>

namespace {

// BLANK_SER to DUPLICATE, in column order.
QVariantList fixedColumnValues(const DocValues &values)
{
    // Any reordering here must be matched in the INSERT and UPDATE column lists, or values land in
    // the wrong columns.
    return {textValue(values.blankSeries()), textValue(values.blankNumber()), textValue(values.firstName()),
            textValue(values.lastName()),    textValue(values.middleName()),  textValue(values.birthDate()),
            values.docType(),                textValue(values.group()),       textValue(values.issueDate()),
            textValue(values.editDate()),    values.duplicate()};
}

// The editor's date, or the stored text it could not show while unchanged.
QString dateText(const QDateEdit *edit)
{
    // A changed date is written in docsDateFormat.
    return keepsStoredText(edit) ? storedText(edit) : edit->date().toString(docsDateFormat);
}

bool runDocsStatement(QSqlQuery &query, const QVariantList &values, const char *failure, QString *error)
{
    // Binding is positional, in list order. On failure the driver's text goes to *error, which
    // must not be null.
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (query.exec())
        return true;
    qDebug() << failure;
    qDebug() << query.lastError().text();
    qDebug() << query.lastQuery();
    *error = query.lastError().text();
    return false;
}

} // namespace

void DocValues::readForm(const DocForm &form)
{
    firstNameValue = form.firstName->text();
    lastNameValue = form.lastName->text();
    middleNameValue = form.middleName->text();
    // 0 when no type is chosen.
    docTypeValue = chosenDocType(form.docType);
    groupValue = form.group->text();
    issueDateValue = dateText(form.issueDate);
    editDateValue = dateText(form.editDate);
    birthDateValue = dateText(form.birthDate);
    blankSeriesValue = form.series->text();
    blankNumberValue = form.number->text();
    duplicateValue = form.duplicate->isChecked() ? 1 : 0;
    // Updates the content read earlier in place, so entries without a row are kept.
    collectContent(contentValue, form.content);
}

void setupDocForm(const DocForm &form)
{
    // Each type's id is stored as the item's data, which chosenDocType reads.
    for (auto it = docTypeNames.cbegin(); it != docTypeNames.cend(); ++it)
        form.docType->addItem(it.value(), it.key());
    setupContentTable(form.content);
    form.save->setFixedHeight(32);
    form.close->setFixedHeight(32);
    for (QDateEdit *edit : {form.birthDate, form.issueDate, form.editDate})
        styleCalendarWidget(edit->calendarWidget());
}

int chosenDocType(const QComboBox *types)
{
    // With no current item the result is 0, which acceptDocType rejects as below 1.
    return types->currentIndex() < 0 ? 0 : types->currentData().toInt();
}

bool acceptDocType(const QComboBox *types, QWidget *parent)
{
    const int id = chosenDocType(types);
    QString problem;
    if (id < 1) {
        problem = QStringLiteral("Не выбран тип документа. Выберите тип документа.");
    } else {
        QSqlQuery query;
        query.prepare(QStringLiteral("SELECT COUNT(*) FROM forms WHERE ID = ?;"));
        query.addBindValue(id);
        // When the check itself fails, saving goes on and reports its own error.
        if (query.exec() && query.next() && query.value(0).toInt() == 0)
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
    QSqlQuery query;
    query.prepare(QStringLiteral("SELECT FIELDS FROM forms WHERE ID = ?;"));
    query.addBindValue(formId);
    if (!query.exec()) {
        qDebug() << "Unable to select from forms query";
        qDebug() << query.lastQuery();
        return false;
    }
    bool isObject = false;
    // When the form row is missing, isObject stays false, so the skeleton is not built.
    const FormFields fields = query.next() ? FormFields::fromStored(query.value(0), &isObject) : FormFields();
    if (!isObject) {
        qDebug() << "Not an object!";
        return false;
    }
    content = DocContent::skeleton(fields);
    return true;
}

bool insertDocsRow(const DocValues &values, DocsRowKind kind, const QString &templateName, int *newId,
                   QString *error)
{
    QSqlQuery query;
    query.prepare(QStringLiteral(
        "INSERT INTO docs (BLANK_SER, BLANK_NO, FNAME, LNAME, MNAME, BIRTH_DATE, DOC_TYPE, DOC_GROUP, "
        "ISSUE_DATE, EDIT_DATE, DUPLICATE, TEMPLATE, TEMPLATE_NAME, CONTENT) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);"));
    // The kind is bound as an int into TEMPLATE, after the fixed columns.
    const QVariantList row = fixedColumnValues(values)
        << static_cast<int>(kind) << textValue(templateName) << DocContent(values.content()).toText();
    if (!runDocsStatement(query, row, "error insert into docs ", error))
        return false;
    *newId = query.lastInsertId().toInt();
    return true;
}

bool updateDocument(int id, const DocValues &values, bool *changed, QString *error)
{
    QSqlQuery query;
    // TEMPLATE = 0 restricts the update to document rows.
    query.prepare(QStringLiteral(
        "UPDATE docs SET BLANK_SER = ?, BLANK_NO = ?, FNAME = ?, LNAME = ?, MNAME = ?, BIRTH_DATE = ?, "
        "DOC_TYPE = ?, DOC_GROUP = ?, ISSUE_DATE = ?, EDIT_DATE = ?, DUPLICATE = ?, CONTENT = ? "
        "WHERE ID = ? AND TEMPLATE = 0;"));
    const QVariantList row = fixedColumnValues(values) << DocContent(values.content()).toText() << id;
    if (!runDocsStatement(query, row, "error update into docs ", error))
        return false;
    *changed = query.numRowsAffected() > 0;
    return true;
}

void showDatabaseError(QWidget *parent, const QString &text, const QString &driverError)
{
    // The driver's text is appended directly after the message.
    QMessageBox::critical(parent, QStringLiteral("Ошибка"), text + driverError);
}
