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
    givenText = text;
    shownText = document->toRawText();
    ui->textEdit->setDocument(document);
}

QString TextMemoDialog::text() const
{
    // The document holds carriage returns as line breaks; unchanged, the
    // text goes back exactly as it was given.
    QString text = ui->textEdit->document()->toRawText();
    if (text == shownText)
        return givenText;
    // toPlainText() would also turn non-breaking spaces and line separators
    // into spaces and line feeds.
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

void TextMemoDialog::setReadOnly(bool readOnly)
{
    ui->textEdit->setReadOnly(readOnly);
}
