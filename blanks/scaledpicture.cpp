#include "blanks/scaledpicture.h"

#include <QImageReader>

QImage readScaledPicture(const QString &file, const QSize &bounds, bool enlarge)
{
    if (file.isEmpty() || bounds.width() <= 0 || bounds.height() <= 0)
        return QImage();
    QImageReader reader(file);
    const QSize stored = reader.size();
    if (!stored.isValid() || stored.isEmpty())
        return QImage();
    QSize shown = stored.scaled(bounds, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    if (!enlarge && shown.width() > stored.width())
        shown = stored;
    const bool smaller = shown.width() < stored.width() || shown.height() < stored.height();
    if (smaller && reader.supportsOption(QImageIOHandler::ScaledSize)) {
        // Decoded line by line into the smaller image (PNG, JPEG).
        reader.setScaledSize(shown);
        QImage image = reader.read();
        if (!image.isNull() && image.size() != shown)
            image = image.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return image;
    }
    if (qint64(stored.width()) * stored.height() > ScaledPicture::maxFullPixels)
        return QImage();
    const QImage image = reader.read();
    if (image.isNull() || image.size() == shown)
        return image;
    return image.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}
