/*
 * Collects one blank's properties without touching the database: the caller fills the controls
 * through the setters, runs the dialog, and reads the values back through the getters. The setters
 * for form, paper format, orientation and page count put a value their control cannot show into a
 * kept optional. The matching getter returns that kept value until the user activates or clicks
 * that control. The background path is held to maxBackgroundPathLength when it is set, when it is
 * picked from a file and when the dialog is accepted.
 */
#include "gui/blanks/blankformatdialog.h"
#include "ui_blankformatdialog.h"

#include "gui/widgets/dialoghelpers.h"
#include "gui/widgets/filedialog.h"
#include "core/base/globals.h"
#include "core/blanks/blankrecord.h"

#include <QKeyEvent>
#include <QMessageBox>

BlankFormatDialog::BlankFormatDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::BlankFormatDialog)
{
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("Добавление бланка"));
    applyDialogStyle(this);

    ui->formatCombo->clear();
    // Index 0 is CustomMM, so a new blank starts with a custom size; A3, A4 and A5 follow in that
    // order.
    for (PaperFormat format : {PaperFormat::CustomMM, PaperFormat::A3, PaperFormat::A4, PaperFormat::A5})
        addPaperFormat(int(format));
    ui->formatCombo->setCurrentIndex(0);

    // The family as text: setCurrentFont() would put an installed substitute
    // in place of a family this machine lacks.
    ui->fontComboBox->setEditText(QStringLiteral("Times New Roman"));

    // Return means ОК in every field, the editable font box too.
    ui->fontComboBox->installEventFilter(this);

    // activated and clicked come only from the user.
    connect(ui->comboBoxForm, QOverload<int>::of(&QComboBox::activated), this, [this] { keptFormId.reset(); });
    connect(ui->formatCombo, QOverload<int>::of(&QComboBox::activated), this, [this] { keptPaperFormat.reset(); });
    connect(ui->pagesCombo, QOverload<int>::of(&QComboBox::activated), this, [this] { keptPages.reset(); });
    // Orientation is a pair of buttons rather than a combo, so a click on either one drops the
    // kept orientation.
    for (QAbstractButton *button : {static_cast<QAbstractButton *>(ui->landscapeButton),
                                    static_cast<QAbstractButton *>(ui->portraitButton)})
        connect(button, &QAbstractButton::clicked, this, [this] { keptOrientation.reset(); });
}

BlankFormatDialog::~BlankFormatDialog()
{
    delete ui;
}

bool BlankFormatDialog::eventFilter(QObject *watched, QEvent *event)
{
    // The font box would keep Return for itself; passed on, it reaches the
    // dialog, which presses its default button.
    if (watched == ui->fontComboBox && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            event->ignore();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void BlankFormatDialog::setBlankName(const QString &name)
{
    setWindowTitle(QStringLiteral("Редактирование бланка: ") + name);
    ui->blankNameEdit->setText(name);
}

void BlankFormatDialog::setForms(const QStringList &names, const QList<QVariant> &ids)
{
    // Names and IDs are paired by position, and the longer list's extra entries are dropped: three
    // names with two IDs add two items.
    for (int i = 0; i < names.size() && i < ids.size(); ++i)
        ui->comboBoxForm->addItem(names.at(i), ids.at(i));
    // A form ID set before the forms arrived was kept, so it is looked up again now that the combo
    // has items.
    if (keptFormId)
        setFormId(*keptFormId);
}

void BlankFormatDialog::setFormId(const QVariant &id)
{
    const int index = ui->comboBoxForm->findData(id);
    // A missing ID gives index -1, which leaves the combo with no selection while the stored ID is
    // kept for formId().
    ui->comboBoxForm->setCurrentIndex(index);
    if (index < 0)
        keptFormId = id;
    else
        keptFormId.reset();
}

void BlankFormatDialog::setPaperFormat(int code)
{
    const int index = ui->formatCombo->findData(code);
    ui->formatCombo->setCurrentIndex(index);
    if (index < 0)
        keptPaperFormat = code;
    else
        keptPaperFormat.reset();
}

void BlankFormatDialog::setOrientation(int orientation)
{
    // Any code other than Landscape or Portrait leaves both buttons as they were, and
    // orientation() returns that code unchanged.
    if (orientation == int(PaperOrientation::Landscape)) {
        ui->landscapeButton->setChecked(true);
        keptOrientation.reset();
    } else if (orientation == int(PaperOrientation::Portrait)) {
        ui->portraitButton->setChecked(true);
        keptOrientation.reset();
    } else {
        keptOrientation = orientation;
    }
}

void BlankFormatDialog::setPages(int pages)
{
    // The page count is matched by item text: a stored 3 with only "1" and "2" in the combo is
    // kept, and pages() returns 3.
    const int index = ui->pagesCombo->findText(QString::number(pages));
    if (index >= 0) {
        ui->pagesCombo->setCurrentIndex(index);
        keptPages.reset();
    } else {
        keptPages = pages;
    }
}

void BlankFormatDialog::setFontFamily(const QString &family)
{
    ui->fontComboBox->setEditText(family);
}

void BlankFormatDialog::setFontSize(int size)
{
    ui->spinBoxFontSize->setValue(size);
}

void BlankFormatDialog::setBackgroundImage(const QString &path)
{
    // A longer stored path is shown cut to the limit, so accept() lets the cut text through.
    ui->lineEditBG->setText(path.left(maxBackgroundPathLength));
}

void BlankFormatDialog::setBlankSize(int width, int height)
{
    ui->widthSpin->setValue(width);
    ui->heigthSpin->setValue(height);
}

void BlankFormatDialog::setOffsets(int x, int y)
{
    ui->spinBoxOffsetX->setValue(x);
    ui->spinBoxOffsetY->setValue(y);
}

QString BlankFormatDialog::blankName() const
{
    return ui->blankNameEdit->text();
}

QVariant BlankFormatDialog::formId() const
{
    if (keptFormId)
        return *keptFormId;
    const int index = ui->comboBoxForm->currentIndex();
    // An empty combo or no selection reads as an invalid QVariant.
    return index < 0 ? QVariant() : ui->comboBoxForm->itemData(index);
}

int BlankFormatDialog::paperFormat() const
{
    if (keptPaperFormat)
        return *keptPaperFormat;
    const int index = ui->formatCombo->currentIndex();
    // With nothing selected the format reads as 0.
    return index < 0 ? 0 : ui->formatCombo->itemData(index).toInt();
}

int BlankFormatDialog::orientation() const
{
    if (keptOrientation)
        return *keptOrientation;
    // When neither button is checked, the orientation reads as Portrait.
    return ui->landscapeButton->isChecked() ? int(PaperOrientation::Landscape) : int(PaperOrientation::Portrait);
}

int BlankFormatDialog::pages() const
{
    // Edit text that is not a number reads as 0 through toInt().
    return keptPages ? *keptPages : ui->pagesCombo->currentText().toInt();
}

QString BlankFormatDialog::fontFamily() const
{
    // This is the edit text as typed, so it may name a family that is not installed.
    return ui->fontComboBox->currentText();
}

int BlankFormatDialog::fontSize() const
{
    return ui->spinBoxFontSize->value();
}

QString BlankFormatDialog::backgroundImage() const
{
    return ui->lineEditBG->text();
}

int BlankFormatDialog::blankWidth() const
{
    return ui->widthSpin->value();
}

int BlankFormatDialog::blankHeight() const
{
    return ui->heigthSpin->value();
}

int BlankFormatDialog::offsetX() const
{
    return ui->spinBoxOffsetX->value();
}

int BlankFormatDialog::offsetY() const
{
    return ui->spinBoxOffsetY->value();
}

void BlankFormatDialog::addPaperFormat(int code)
{
    ui->formatCombo->addItem(paperFormatName(code), code);
}

void BlankFormatDialog::on_buttonSelectBGImg_clicked()
{
    const QString file = fileDialog()->getOpenFileName(this, QStringLiteral("Фоновое изображение"),
                                                       appPath(QStringLiteral("blanks")),
                                                       tr("Image Files (*.png *.jpg *.bmp)"));
    if (file.isEmpty())
        return;
    // Inside the program folder the path is stored relative to it; a picture
    // elsewhere keeps its absolute path, which every reader takes as it is.
    const QString stored = BlankRecord::storedBackgroundPath(file);
    // A path that is too long leaves the previous text in place once the warning has been shown.
    if (backgroundPathFits(stored))
        ui->lineEditBG->setText(stored);
}

void BlankFormatDialog::accept()
{
    // A typed or pasted path is checked here: cut, it would name no file.
    if (!backgroundPathFits(ui->lineEditBG->text())) {
        // Focus moves to the path so the user can shorten it, and the dialog stays open with every
        // field kept.
        ui->lineEditBG->setFocus();
        return;
    }
    QDialog::accept();
}

bool BlankFormatDialog::backgroundPathFits(const QString &path)
{
    // The limit is inclusive: a path of exactly 600 characters fits, and one of 601 brings up the
    // warning.
    if (path.size() <= maxBackgroundPathLength)
        return true;
    QMessageBox::warning(this, QStringLiteral("Ошибка"),
                         QStringLiteral("Путь к файлу фонового изображения длиннее %1 символов и не может быть "
                                        "сохранён. Поместите изображение в папку с более коротким путём, "
                                        "например в папку blanks программы.")
                             .arg(maxBackgroundPathLength));
    return false;
}
