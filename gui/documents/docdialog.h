#pragma once

#include "gui/documents/docvalues.h"

#include <QDialog>

QT_BEGIN_NAMESPACE
class Ui_DocDialog;
QT_END_NAMESPACE

// Edits one document in full: the fixed values and the field values in the
// content table. Writes nothing itself: its creator fills it through the
// setters (the type before the content, since a type change rebuilds the
// content), runs it and, once accepted, reads the values back.
class DocDialog : public QDialog, public DocValues
{
    Q_OBJECT

public:
    explicit DocDialog(QWidget *parent = nullptr);
    ~DocDialog() override;

    void setFirstName(const QString &value);
    void setLastName(const QString &value);
    void setMiddleName(const QString &value);
    // Selects the type with this forms ID; none when no such type is listed.
    void setDocType(int formId);
    void setGroup(const QString &value);
    // Dates as "yyyy-MM-dd"; a text that does not read leaves the editor's date
    // and is read back as it was until the user changes the date.
    void setIssueDate(const QString &value);
    void setEditDate(const QString &value);
    void setBirthDate(const QString &value);
    void setBlankSeries(const QString &value);
    void setBlankNumber(const QString &value);
    void setDuplicate(int flag);
    void setContent(const QJsonObject &value);

public slots:
    // Escape, ЗАКРЫТЬ and the title-bar close: asks first when something was changed.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void onDone();
    void onTextEdit();
    void onTalbeEdit();
    void onDocTypeCgange(int index);

private:
    void fillContentTable();
    void applyDocType(bool ask);

    Ui_DocDialog *form;
};
