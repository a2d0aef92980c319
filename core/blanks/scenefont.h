#pragma once

#include <QtGlobal>

class QFont;

// Sizes a font for a blank scene: the scene's unit is a pixel at 96 dpi, so a
// font of the given points must measure points × 96/72 scene pixels in the
// layout editor, the preview and on paper alike, whatever the screen's DPI.
void setSceneFontSize(QFont &font, qreal points);
