#pragma once

#include <QImage>
#include <QSize>
#include <QString>

// A blank's background picture decoded at the size it is shown at, never at
// its own when that is larger: a 20000 x 20000 scan costs no more memory than
// the view it fills.
//
//   QImage shown = readScaledPicture(file, view->viewport()->size());
//
// The picture is scaled to fit bounds keeping its aspect ratio; a smaller
// picture is enlarged to fit only with enlarge. PNG (not interlaced) is
// decoded line by line and JPEG at a fraction of its size; other formats are
// read whole only up to maxFullPixels. Larger pictures of those formats,
// files that are no picture and empty bounds give a null image.
QImage readScaledPicture(const QString &file, const QSize &bounds, bool enlarge = true);

namespace ScaledPicture {
// The most pixels read whole before scaling, about 200 MB at 32 bits a pixel.
constexpr qint64 maxFullPixels = 50'000'000;
} // namespace ScaledPicture
