#pragma once

#include <QImage>
#include <QSize>
#include <QString>

// A blank's background picture decoded at the size it is shown at, never at
// its own when that is larger: a 20000 x 20000 scan costs no more memory than
// the view it fills.
//
//   QString error;
//   QImage shown = readScaledPicture(file, view->viewport()->size(), true, &error);
//
// The picture is scaled to fit bounds keeping its aspect ratio; a smaller
// picture is enlarged to fit only with enlarge. Only a regular file is read
// (a FIFO or a device is refused before a read could block), and only the
// formats the background chooser offers, PNG, JPEG and BMP, told by the
// content, not by the name. PNG (not interlaced) is decoded line by line and
// baseline JPEG at a fraction of its size; progressive JPEG, interlaced PNG
// and BMP are read whole only up to a bound that the file's header is checked
// against before anything is decoded, and the decoded picture must be of that
// size. A JPEG cut short, which the decoder would fill with grey, is refused
// as a cut PNG is. A picture that cannot be read gives a null
// image and, in *error, a message for the user that names the file and says
// why; empty bounds or an empty name give a null image and no message. A
// failed read is remembered for as long as the file is unchanged.
QImage readScaledPicture(const QString &file, const QSize &bounds, bool enlarge = true, QString *error = nullptr);

namespace ScaledPicture {
// The most pixels read whole before scaling, about 200 MB at 32 bits a pixel.
constexpr qint64 maxFullPixels = 50'000'000;
// A progressive JPEG keeps every coefficient of the whole picture while it is
// decoded, two bytes for each sample of each colour component.
constexpr qint64 maxProgressiveSamples = 50'000'000;
} // namespace ScaledPicture
