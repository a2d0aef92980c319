/*
 * Turns built content into a fixed picture. The constructor puts the content in a scratch scene
 * and activates its layout so sizes are final. It then renders the given area once into a
 * QPicture, and the scratch scene deletes the content when it goes out of scope. paint replays the
 * picture at the item's origin, so no live widgets stay in the editing scene.
 */
#include "blanks/blankitempicture.h"

#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QGraphicsWidget>
#include <QPainter>

BlankItemPicture::BlankItemPicture(QGraphicsItem *content, const QRectF &itemArea, QGraphicsItem *parent)
    : QGraphicsItem(parent)
    , area(itemArea)
{
    // Presses pass on to the items beneath, such as a parent frame.
    setAcceptedMouseButtons(Qt::NoButton);
    QGraphicsScene scratch;
    scratch.addItem(content);
    if (content->isWidget()) {
        auto *widget = static_cast<QGraphicsWidget *>(content);
        // Layout activation is otherwise deferred, and the render would then see the children at
        // geometry not yet laid out.
        if (widget->layout())
            widget->layout()->activate();
    }
    // A frame of no size (as a stored layout may hold) shows nothing.
    if (area.width() > 0 && area.height() > 0) {
        QPainter painter(&picture);
        scratch.render(&painter, area, area, Qt::IgnoreAspectRatio);
    }
    // The scene deletes content.
}

void BlankItemPicture::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    painter->drawPicture(0, 0, picture);
}
