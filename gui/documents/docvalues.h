#pragma once

// The values of one document as the document dialogs hand them to their
// creator, the form widgets they are read from, and the docs row they become.
//
//   class DocDialog : public QDialog, public DocValues { ... };
//   DocForm form = DocForm::of(ui);          // any form with the usual names
//   setupDocForm(form);
//   ...
//   if (!acceptDocType(form.docType, this)) return;   // on СОХРАНИТЬ
//   readForm(form);
//   ...
//   int id = 0; QString error;
//   insertDocsRow(dialog, DocsRowKind::Document, QString(), &id, &error);

#include "gui/widgets/dialoghelpers.h" // showDatabaseError()
#include "core/documents/doccontent.h"
#include "core/documents/docstore.h" // DocsRowKind

#include <QJsonObject>
#include <QString>
#include <QVariant>

#include <functional>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QTableWidget;
class QWidget;

// The widgets of a document dialog's form.
struct DocForm
{
    QComboBox *docType;
    QLineEdit *group;
    QLineEdit *lastName;
    QLineEdit *firstName;
    QLineEdit *middleName;
    QDateEdit *birthDate;
    QDateEdit *issueDate;
    QDateEdit *editDate;
    QLineEdit *series;
    QLineEdit *number;
    QCheckBox *duplicate;
    QTableWidget *content;
    QAbstractButton *save;
    QAbstractButton *close;

    template <class Ui>
    static DocForm of(Ui *ui)
    {
        return {ui->docTypeCmb, ui->groupEdit,     ui->lnameEdit,     ui->fnameEdit,    ui->mnameEdit,
                ui->birthDateEdit, ui->issueDateEdit, ui->editDateEdit, ui->seriesEdit, ui->numberEdit,
                ui->duplicateCheck, ui->contentTable, ui->saveButton, ui->closeButton};
    }
};

// The twelve values of a document; dates are "yyyy-MM-dd" texts.
class DocValues
{
public:
    const QString &firstName() const { return firstNameValue; }
    const QString &lastName() const { return lastNameValue; }
    const QString &middleName() const { return middleNameValue; }
    // The forms ID of the document type; 0 when none was chosen.
    int docType() const { return docTypeValue; }
    const QString &group() const { return groupValue; }
    const QString &issueDate() const { return issueDateValue; }
    const QString &editDate() const { return editDateValue; }
    const QString &birthDate() const { return birthDateValue; }
    const QString &blankSeries() const { return blankSeriesValue; }
    const QString &blankNumber() const { return blankNumberValue; }
    // 1 for a duplicate, else 0.
    int duplicate() const { return duplicateValue; }
    const QJsonObject &content() const { return contentValue.json(); }

    // Writes the values on СОХРАНИТЬ while the dialog is still open; returns
    // false after showing the failure, and the dialog then stays open with
    // every value so that saving can be tried again. Without one, the dialog
    // only gathers the values for its creator.
    using Store = std::function<bool(const DocValues &)>;
    void setStore(Store store) { storeValues = std::move(store); }

protected:
    // Copies the widgets as they stand and collects the content table into
    // the content.
    void readForm(const DocForm &form);

    // СОХРАНИТЬ: true when the dialog may close, the values read and stored.
    bool saveForm(const DocForm &form, QWidget *dialog);

    enum class TypeChange { Rebuilt, Kept, Failed };
    // The type chosen in form.docType changed: the content becomes the new
    // type's fresh content with the values of the fields the two types share
    // (same tag and field type). When a value shown would be lost and ask is
    // true, asks first; on "Нет" the previous type is chosen again and the
    // table keeps its values (Kept). Failed: the type could not be read, the
    // content stays as it was.
    TypeChange changeType(const DocForm &form, QWidget *parent, bool ask);
    // The type whose fields the content holds; changeType() goes back to it.
    void setShownType(const QVariant &formId) { shownType = formId; }

    // The form as it stands counts as unchanged from now on; until the first
    // call (the dialog is shown) nothing counts as changed.
    void markUnchanged(const DocForm &form);
    // countType false: a type just chosen (and shown) does not count.
    bool isChanged(const DocForm &form, bool countType = true) const;
    // Closing: true when nothing was changed, or the user agreed to drop the changes.
    bool mayDiscard(const DocForm &form, QWidget *dialog) const;

    QString firstNameValue;
    QString lastNameValue;
    QString middleNameValue;
    int docTypeValue = 0;
    QString groupValue;
    QString issueDateValue;
    QString editDateValue;
    QString birthDateValue;
    QString blankSeriesValue;
    QString blankNumberValue;
    int duplicateValue = 0;
    DocContent contentValue;

private:
    Store storeValues;
    QVariant shownType;
    QJsonObject unchangedForm;
};

// The common set-up of a document form: the type list from docTypeNames in
// ascending ID order (the forms ID as item data), the content table, the
// button heights and the calendar pop-ups.
void setupDocForm(const DocForm &form);

// The forms ID of the chosen type; 0 when none is chosen.
int chosenDocType(const QComboBox *types);

// True when the chosen type is still a document type. Otherwise, and when
// the type cannot be read, tells the user (a box titled "Ошибка") and
// returns false, so the dialog stays open.
bool acceptDocType(const QComboBox *types, QWidget *parent);

// The fresh content of a document of the type with this forms ID. False
// (logged, content unchanged) when the type cannot be read.
bool buildContentSkeleton(const QVariant &formId, DocContent &content);

// Inserts the values as a docs row of the kind (CONTENT as indented JSON
// text). On failure logs "error insert into docs ", the driver's error and
// the statement, and returns false with the driver's error in *error.
bool insertDocsRow(const DocValues &values, DocsRowKind kind, const QString &templateName, int *newId,
                   QString *error);

// Updates the document (TEMPLATE 0) with this ID; TEMPLATE and TEMPLATE_NAME
// stay. *changed is false when no such document exists. Failures are logged
// as "error update into docs " and return false with the driver's error.
bool updateDocument(int id, const DocValues &values, bool *changed, QString *error);
