#pragma once

#include <QGraphicsItem>
#include <QPicture>
#include <QPixmap>

// A recording of scene items, played back as one item: the layout editor shows
// the contents of a frame with the items the print preview builds, recorded as
// a printed page records them. Having no children of its own, it leaves the
// frame the only item that takes mouse and keyboard gestures.
class BlankItemPicture : public QGraphicsItem
{
public:
    enum { Type = UserType + 1 };

    // Records content over area (scene units of content's own scene) and then
    // deletes it.
    BlankItemPicture(QGraphicsItem *content, const QRectF &area, QGraphicsItem *parent = nullptr);

    QRectF boundingRect() const override { return area; }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    int type() const override { return Type; }

    const QPicture &recording() const { return picture; }

private:
    QRectF area;
    QPicture picture;
    // A recording this large (a text of many thousand characters) is drawn on
    // screen from a pixmap, made again only when the zoom changes.
    static constexpr int heavyRecording = 256 * 1024;
    static constexpr qint64 largestCache = 4096 * 4096;
    QPixmap screenCache;
    qreal cacheScale = 0;
};
