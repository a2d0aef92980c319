#include "gui/documents/textmemodialog.h"
#include "ui_textmemodialog.h"

#include "gui/widgets/dialoghelpers.h"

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
    givenText = text;
    shownText = document->toRawText();
    ui->textEdit->setDocument(document);
}

QString TextMemoDialog::text() const
{
    // The document holds carriage returns as line breaks; unchanged, the
    // text goes back exactly as it was given.
    const QTextDocument *document = ui->textEdit->document();
    if (document->toRawText() == shownText)
        return givenText;
    // Every line break a line feed, a Shift+Enter one too, as printing expects;
    // non-breaking spaces become plain ones.
    return document->toPlainText();
}

void TextMemoDialog::setReadOnly(bool readOnly)
{
    ui->textEdit->setReadOnly(readOnly);
}

void TextMemoDialog::reject()
{
    const bool edited = !ui->textEdit->isReadOnly() && ui->textEdit->document()->toRawText() != shownText;
    if (!edited || askDiscardChanges(this))
        QDialog::reject();
}
