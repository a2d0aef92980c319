#include "gui/blanks/blankitempicture.h"

#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QGraphicsWidget>
#include <QPainter>
#include <QWidget>
#include <QtMath>

BlankItemPicture::BlankItemPicture(QGraphicsItem *content, const QRectF &itemArea, QGraphicsItem *parent)
    : QGraphicsItem(parent)
    , area(itemArea)
{
    setAcceptedMouseButtons(Qt::NoButton);
    QGraphicsScene scratch;
    scratch.addItem(content);
    if (content->isWidget()) {
        auto *widget = static_cast<QGraphicsWidget *>(content);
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

void BlankItemPicture::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *widget)
{
    // On paper or into a picture the recording is played as it is; only the
    // view's repaints of a heavy one come from the pixmap.
    if (widget && picture.size() > heavyRecording) {
        const qreal scale = qSqrt(qAbs(painter->worldTransform().determinant())) * widget->devicePixelRatioF();
        const QSize pixels = (area.size() * scale).toSize();
        if (!pixels.isEmpty() && qint64(pixels.width()) * pixels.height() <= largestCache) {
            if (screenCache.isNull() || !qFuzzyCompare(cacheScale, scale)) {
                screenCache = QPixmap(pixels);
                screenCache.fill(Qt::transparent);
                QPainter cachePainter(&screenCache);
                cachePainter.scale(pixels.width() / area.width(), pixels.height() / area.height());
                cachePainter.translate(-area.topLeft());
                cachePainter.drawPicture(0, 0, picture);
                cacheScale = scale;
            }
            painter->drawPixmap(area, screenCache, QRectF(screenCache.rect()));
            return;
        }
    }
    painter->drawPicture(0, 0, picture);
}
