#pragma once

#include <QGraphicsView>

// The canvas of the layout editor: zooms with the wheel, pans by dragging the
// empty sheet, steps through and nudges the layout items (the scene items that
// have a child) with the arrow keys and deletes the selected one.
class VelorixView : public QGraphicsView
{
    Q_OBJECT

public:
    // Zoom of one wheel notch forward; backward divides by it.
    static constexpr double zoomStep = 1.15;

    explicit VelorixView(QWidget *parent = nullptr);

signals:
    // After every mouse button release in the view and every keyboard nudge.
    void endDrag();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};
