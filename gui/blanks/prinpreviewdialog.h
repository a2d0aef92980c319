#pragma once

#include "gui/blanks/blankitembuilder.h"
#include "core/blanks/blankstore.h"

#include <QDialog>
#include <QFont>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSizeF>
#include <QStringList>
#include <QVariant>
#include <QVector>

class BackgroundNotice;
class BlankField;
class ContentEntry;
class QGraphicsPixmapItem;
class QGraphicsProxyWidget;
class QGraphicsScene;
class QPrinter;
class QTableWidget;

namespace Ui {
class PrinPreviewDialog;
}

// Shows a document laid out on one of the blanks of its type, as it will be
// printed, and prints it onto the blank: the scene has the blank's own size in
// 96-dpi pixels, the blank's picture as background and one item per layout
// field, filled from the document.
class PrinPreviewDialog : public QDialog
{
    Q_OBJECT

public:
    explicit PrinPreviewDialog(const QVariant &documentId, QWidget *parent = nullptr);
    ~PrinPreviewDialog() override;

    // Offers the blanks of the document's type and runs the preview; without
    // a blank it tells so and returns 0 without showing the dialog.
    int exec() override;

    // Prints the current scene onto the printer's page: the page takes the
    // blank's paper, the layout is shifted by the print offsets and the
    // background shows only with "Печатать фон". On success the preview is
    // accepted; a print that cannot start is reported and changes nothing.
    bool printDocument(QPrinter *printer);

    // Sets the page to the blank's paper: A3, A4 or A5 in the blank's
    // orientation, or for a custom blank a page of the blank's own width and
    // height; no margins, full-page mode. False when the format is unknown
    // and the printer keeps its own paper.
    static bool setUpPage(QPrinter *printer, int paperFormat, int paperOrientation,
                          const QSizeF &blankSizeMm);

    static QList<BlankEntry> blanksForDocument(const QVariant &documentId);
    static QList<BlankEntry> blanksForForm(const QVariant &formId);

    QGraphicsScene *previewScene() const { return scene; }

private slots:
    void on_comboBoxBlank_currentIndexChanged(int index);
    void on_buttonPrint_clicked();
    void on_buttonReject_clicked();

private:
    bool loadBlankScene(QGraphicsScene *target, const QVariant &documentId, const QVariant &blankId);
    bool createBlankFieldItem(QGraphicsScene *target, const BlankField &field);
    QGraphicsProxyWidget *createBlankFieldTableItem(const ContentEntry &entry, const BlankField &field,
                                                    const QFont &font);
    QGraphicsProxyWidget *createBlankFieldTextItem(const QString &text, const BlankField &field,
                                                   const QFont &font);
    QFont itemFont(const BlankField &field) const;
    // True when the document's field with this tag is a table.
    bool tableEntry(const QString &tag, ContentEntry *entry) const;
    // How many rows the first table (row_from 1) of each table field shows.
    void countFirstTableRows(const QVector<BlankField> &fields);
    int countFittingRows(const QJsonArray &rows, const QJsonArray &columns, const QFont &font,
                         int availableHeight, QTableWidget *table);

    Ui::PrinPreviewDialog *form;
    QGraphicsScene *scene = nullptr;
    QGraphicsPixmapItem *background = nullptr;
    QString backgroundFile; // the picture of the background item, empty for none
    QVariant documentId;
    QJsonObject documentColumns;
    QJsonObject documentContent;
    int paperOrientation = 0;
    int paperFormat = 1;
    QFont defaultFont;
    BlankItemBuilder builder;
    BackgroundNotice *backgroundNotice = nullptr; // why the background is not shown
    BackgroundNotice *textNotice = nullptr;       // which texts are shown cut
    QStringList textNotices;
    QSizeF blankSize = QSizeF(-1, -1);
    int printOffsetX = 0;
    int printOffsetY = 0;
    bool overflowHintArmed = true;
    QHash<QString, int> firstTableRows;
};
