#pragma once

#include <QDialog>

namespace Ui {
class TextValDialog;
}

// Asks for one line of text; the caller sets the title.
class TextValDialog : public QDialog
{
    Q_OBJECT

public:
    explicit TextValDialog(QWidget *parent = nullptr);
    ~TextValDialog() override;

    // The line as typed, once the dialog was accepted; empty otherwise.
    QString value;

    // Cancel, Escape and the title-bar close: asks first when a text was typed.
    void reject() override;

private slots:
    void onDone();

private:
    Ui::TextValDialog *ui;
};
