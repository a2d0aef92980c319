#pragma once

#include <QDialog>

namespace Ui {
class TextMemoDialog;
}

// Edits, or shows read-only, the multi-line value of a Text field.
class TextMemoDialog : public QDialog
{
    Q_OBJECT

public:
    explicit TextMemoDialog(QWidget *parent = nullptr);
    ~TextMemoDialog() override;

    // Replaces the text edit's document by a new plain-text one owned by the dialog.
    void setText(const QString &text);
    // The text as given while unchanged; after an edit the document's plain
    // text, every line break a line feed.
    QString text() const;
    void setReadOnly(bool readOnly);

    // Отмена, Escape and the title-bar close: asks first when the text was edited.
    void reject() override;

private:
    Ui::TextMemoDialog *ui;
    QString givenText;
    QString shownText; // the document's text right after setText()
};
