#include "core/blanks/scenefont.h"

#include <QFont>
#include <QGuiApplication>
#include <QScreen>

namespace {

// The DPI against which Qt resolves a font's point size when no other paint
// device is given (the primary screen's logical DPI, rounded).
int fontResolutionDpi()
{
    if (QCoreApplication::testAttribute(Qt::AA_Use96Dpi))
        return 96;
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        return qRound(screen->logicalDotsPerInchY());
    return 96;
}

} // namespace

void setSceneFontSize(QFont &font, qreal points)
{
    if (points <= 0)
        return;
    font.setPointSizeF(points * 96.0 / fontResolutionDpi());
}
