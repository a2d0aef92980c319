#pragma once

#include "core/blanks/blankfield.h"
#include "gui/blanks/blankitembuilder.h"
#include "core/blanks/blanklayout.h"
#include "gui/blanks/blankpropertypanel.h"
#include "core/blanks/resizelimits.h"

#include <QFont>
#include <QHash>
#include <QJsonArray>
#include <QMainWindow>

class BackgroundNotice;
class FormFields;
class QGraphicsItem;
class QGraphicsWidget;
class QGraphicsRectItem;
class QGraphicsScene;
class QTreeWidgetItem;
class VelorixView;

namespace Ui {
class BlankWindow;
}

// The graphical editor of one blank's layout: the sheet with the blank's
// picture, the layout's text, table and QR Code items on it, a tree of
// placeholders to add items from and the property table of the selected item
// (BlankPropertyPanel, whose row ids it names as its own: BlankWindow::RowText).
// "Принять" writes blanks.CONTENT and closes the window, "Отмена" closes it.
//
//   BlankWindow editor(this);
//   editor.blankId = id;
//   editor.loadBlank();
//   editor.fillPlaceholderTree();
//   editor.setWindowModality(Qt::ApplicationModal);
//   editor.show();   // and wait while editor.isVisible()
class BlankWindow : public QMainWindow, public PropertyRowIds
{
    Q_OBJECT

public:
    explicit BlankWindow(QWidget *parent = nullptr);
    ~BlankWindow() override;

    int blankId = 0;

    // Builds the scene from the blank's row. When the row cannot be read it
    // says so, and "Принять" then leaves the stored layout alone.
    void loadBlank();
    void fillPlaceholderTree();

    bool isLoaded() const { return loaded; }
    QGraphicsScene *blankScene() const { return scene; }
    VelorixView *blankView() const { return view; }

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void addTextItem();
    void addQRItem();
    void addTableItem();
    void treeItemDblClick(QTreeWidgetItem *item);
    void sceneSelectionChanged();
    void on_buttonAccept_clicked();
    void on_buttonReject_clicked();
    void invalidateCurrentItem();
    // Writes a record edited in the property table to the frame it shows,
    // places the frame at the geometry and lays its contents out anew.
    void applyField(const BlankField &field, const QRectF &geometry);

private:
    void addNewItem(const QRectF &rect, const QString &value, int type);
    void addItemFromJson(const BlankField &field);
    // The stored form of one scene item: a layout frame's record with its
    // current geometry, or a stored item the editor cannot show, unchanged.
    bool itemToJson(QGraphicsItem *item, QJsonValue &out) const;
    bool saveContent();
    // The layout as saving would write it now.
    BlankLayout sceneLayout() const;
    // Whether the layout differs from the one loaded or last saved.
    bool isChanged();
    void loadFailed(const QString &text);

    // A random point near the top-left corner of the visible part of the sheet.
    QPointF placement() const;
    QGraphicsRectItem *addFrame(const QRectF &rect, const BlankField &field);
    // Shows the record in the frame as it prints: its text, table or QR Code.
    void showContent(QGraphicsRectItem *frame, const BlankField &field);
    // The items the print preview draws for the record, laid out in its size.
    QGraphicsWidget *buildContent(const BlankField &field) const;
    // The size a new text or table item takes for its value, at least 200 x 50.
    QSizeF newItemSize(const BlankField &field) const;
    // The size a new QR Code item takes: its symbol's, at least 98 x 98.
    static QSizeF newQrSize(const QString &value);

    // The fields of the blank's document type: the placeholders of the
    // tree's additional group and the columns of its Table fields.
    void readTypeFields(const QVariant &formId);

    // The selected layout frame, or null.
    QGraphicsRectItem *currentFrame() const;
    static BlankField frameField(const QGraphicsItem *frame);
    static void storeField(QGraphicsItem *frame, const BlankField &field);
    // The frame's position and size, as the property table shows them.
    static QRectF frameGeometry(const QGraphicsRectItem *frame);

    Ui::BlankWindow *ui;
    QFont defaultFont;
    int defaultPointSize = 0;
    BlankItemBuilder builder;
    BackgroundNotice *backgroundNotice = nullptr; // why the background is not shown
    QGraphicsScene *scene = nullptr;
    VelorixView *view = nullptr;
    ResizeLimits limits;
    bool loaded = false;
    // CONTENT as loaded or last saved, as sceneLayout() writes it.
    QByteArray savedColumn;
    // The frame the property table shows; the first selected one outside a
    // selection change.
    QGraphicsRectItem *shownFrame = nullptr;
    // Columns of the Table fields of the blank's document type, by tag.
    QHash<QString, QJsonArray> tableColumns;
    // The tree's items of the document type's fields: name, then the tag
    // and type it inserts.
    QVector<QPair<QString, QString>> typePlaceholders;
};
