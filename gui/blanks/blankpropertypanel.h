#pragma once

#include "core/blanks/blankfield.h"

#include <QRectF>
#include <QTableWidget>

class BlankItemBuilder;
struct ResizeLimits;

// Ids of the property table's rows, kept in the label cells; the row order
// and the id order differ. The layout editor names them as its own
// (BlankWindow::RowText).
struct PropertyRowIds
{
    enum PropertyRowId {
        RowText = 0,
        RowX = 1,
        RowY = 2,
        RowWidth = 3,
        RowHeight = 4,
        RowAlignX = 5,
        RowAlignY = 6,
        RowFont = 7,
        RowFontSize = 8,
        RowCut = 9,
        RowColumns = 10,
        RowLineSpacing = 11
    };
};

// The layout editor's property table: the record (BlankField) of the item
// selected on the sheet with its frame's geometry, and the editors of its
// text, position, size, alignment, font, font size, line spacing, strike mark
// and, for tables, column layout. It changes no scene item itself: each edit
// is sent as the changed record with the geometry its frame takes.
//
//   panel->setItemBuilder(&builder);
//   connect(panel, &BlankPropertyPanel::fieldChanged, this, &BlankWindow::applyField);
//   panel->showField(record, QRectF(frame->pos(), frame->rect().size()));
class BlankPropertyPanel : public QTableWidget, public PropertyRowIds
{
    Q_OBJECT

public:
    explicit BlankPropertyPanel(QWidget *parent = nullptr);

    // The blank's font family and size, shown for an item that names none of
    // its own. Kept by pointer: it follows the blank the editor loads.
    void setItemBuilder(const BlankItemBuilder *builder);
    // The sizes a typed width and height are brought within; none when null.
    void setSizeLimits(const ResizeLimits *limits);

    // Rebuilds the rows for the record. The geometry is the frame's, which
    // gestures change without writing the record.
    void showField(const BlankField &field, const QRectF &geometry);
    // Removes all rows: no item is shown.
    void clearField();
    // The frame's geometry after a gesture, in the rows X to "Высота".
    void showGeometry(const QRectF &geometry);
    // Applies a value still open in an editor of the text rows.
    void commitTypedValue();

signals:
    // The shown record as edited, and the geometry its frame takes: the one
    // shown, or the one just typed.
    void fieldChanged(const BlankField &field, const QRectF &geometry);

protected:
    void resizeEvent(QResizeEvent *event) override;

private slots:
    void itemValueChanged(int row, int column);
    void itemPropertyChanged();
    void tableEdit();

private:
    int rowOf(PropertyRowId id) const;
    QTableWidgetItem *valueCell(PropertyRowId id) const;
    QWidget *valueWidget(PropertyRowId id) const;
    void addPropertyRow(PropertyRowId id, const QString &label, const QString &text = QString());
    void addPropertyWidget(PropertyRowId id, const QString &label, QWidget *widget);
    void addStyleEditors();
    void fitPropertyColumns();
    // The shown record with the style editors' values, each kept as stored
    // while its editor shows what the record holds only approximately.
    BlankField styledField() const;
    void sendChange();

    const BlankItemBuilder *builder = nullptr;
    const ResizeLimits *limits = nullptr;
    BlankField shown;
    QRectF shownGeometry;
    // A record is shown while the table has its rows.
    bool showsField() const { return rowCount() > 0; }
    // Off while the panel writes the text rows itself.
    bool cellSyncEnabled = true;
};
