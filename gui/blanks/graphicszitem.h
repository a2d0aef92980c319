#pragma once

#include <QWidget>

// Crosses out the empty rest of a printed text or table item with a Z-shaped
// stroke; its background stays transparent.
class GraphicsZItem : public QWidget
{
    Q_OBJECT

public:
    explicit GraphicsZItem(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
