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
    QString text() const;
    void setReadOnly(bool readOnly);

private:
    Ui::TextMemoDialog *ui;
};
