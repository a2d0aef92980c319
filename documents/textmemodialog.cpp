#include "documents/textmemodialog.h"
#include "ui_textmemodialog.h"

#include <QTextDocument>

TextMemoDialog::TextMemoDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::TextMemoDialog)
{
    ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

TextMemoDialog::~TextMemoDialog()
{
    delete ui;
}

void TextMemoDialog::setText(const QString &text)
{
    auto *document = new QTextDocument(this);
    document->setPlainText(text);
    ui->textEdit->setDocument(document);
}

QString TextMemoDialog::text() const
{
    return ui->textEdit->document()->toPlainText();
}

void TextMemoDialog::setReadOnly(bool readOnly)
{
    ui->textEdit->setReadOnly(readOnly);
}
