#pragma once

#include <QDateTime>
#include <QDialog>
#include <QHash>
#include <QPixmap>
#include <QSize>
#include <QVariant>

class BlankFormatDialog;
class QGraphicsPixmapItem;
class QGraphicsScene;
class QGraphicsTextItem;
class QTableWidgetItem;

namespace Ui {
class BlankDlg;
}

// "Список бланков": every blank with the properties and background picture of
// the selected one; adds blanks and edits their properties through
// BlankFormatDialog, deletes them, and opens the layout editor on one. Writes
// every column of a blanks row but CONTENT, which is the editor's.
class BlankDlg : public QDialog
{
    Q_OBJECT

public:
    explicit BlankDlg(QWidget *parent = nullptr);
    ~BlankDlg() override;

    // Refills the list; the blank the info pane showed stays selected, and
    // when it is gone the pane is emptied. False when the list cannot be read.
    bool loadBlanks();
    // Edits the properties of one blank; a failed save opens the dialog again
    // with what was typed.
    void editBlank(const QVariant &id);
    // Gives the dialog the forms in the order the database returns them.
    bool fillFormsCombo(BlankFormatDialog *dialog);
    // Writes the row from the dialog: an update of *id, or an insert when id
    // or *id is null (*id is then the new row's). False after an error box;
    // *id is made null when its row is found gone.
    bool saveBlank(BlankFormatDialog *dialog, QVariant *id);

private slots:
    void blankDetails();
    void on_blankAddBtn_clicked();
    void on_blankDeleteBtn_clicked();
    void on_blanksWidget_itemDoubleClicked(QTableWidgetItem *item);
    void on_blanksWidget_itemSelectionChanged();

private:
    // Refills the list and selects the blank of id (none for a null id).
    bool reloadSelecting(const QVariant &id);
    void showDetails(const QVariant &id);
    void clearDetails();
    QTableWidgetItem *selectedItem() const;

    // The background picture of a blank as the info pane shows it, decoded
    // once at the view's size for each file, size and change of the file.
    struct Preview
    {
        QString file;
        QSize bounds;
        QDateTime modified;
        QPixmap picture;
        QString error; // why the picture could not be read; empty when it was
    };
    const Preview &previewPicture(const QVariant &id, const QString &file);
    void showPreview(const Preview &preview);

    Ui::BlankDlg *ui;
    QHash<QString, Preview> previews; // by blank ID
    QGraphicsScene *previewScene;
    QGraphicsPixmapItem *previewItem;
    QGraphicsTextItem *previewNotice; // why the background is not shown
    QVariant shownId; // the blank the info pane shows; null for none
};
