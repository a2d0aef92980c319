#pragma once

#include <QDialog>
#include <QList>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace Ui {
class BlankFormatDialog;
}

// The properties of one blank: name, form, paper, default font, background
// picture, the blank's own size and the print offsets. Runs no SQL: the blank
// list hands it the forms and the stored values and reads them back.
//
// A stored form, paper format, orientation or page count that the controls
// cannot show is given back as stored until the user changes that control, so
// saving an edited blank never rewrites what was not touched.
class BlankFormatDialog : public QDialog
{
    Q_OBJECT

public:
    // The longest background path a blank stores.
    static constexpr int maxBackgroundPathLength = 600;

    explicit BlankFormatDialog(QWidget *parent = nullptr);
    ~BlankFormatDialog() override;

    // Refuses a background path longer than a blank stores, keeping the dialog
    // open with what was typed.
    void accept() override;

    void setBlankName(const QString &name);
    void setForms(const QStringList &names, const QList<QVariant> &ids);
    void setFormId(const QVariant &id);
    void setPaperFormat(int code);
    void setOrientation(int orientation);
    void setPages(int pages);
    void setFontFamily(const QString &family);
    void setFontSize(int size);
    void setBackgroundImage(const QString &path);
    void setBlankSize(int width, int height);
    void setOffsets(int x, int y);

    QString blankName() const;
    // The chosen form's ID; invalid when none is chosen and none was stored.
    QVariant formId() const;
    int paperFormat() const;
    int orientation() const;
    int pages() const;
    QString fontFamily() const;
    int fontSize() const;
    QString backgroundImage() const;
    int blankWidth() const;
    int blankHeight() const;
    int offsetX() const;
    int offsetY() const;

    void addPaperFormat(int code);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void on_buttonSelectBGImg_clicked();

private:
    // False after telling the user that the path is too long to be stored.
    bool backgroundPathFits(const QString &path);

    Ui::BlankFormatDialog *ui;
    // Stored values no control shows; dropped when the user sets the control.
    std::optional<QVariant> keptFormId;
    std::optional<int> keptPaperFormat;
    std::optional<int> keptOrientation;
    std::optional<int> keptPages;
};
