#pragma once

#include <QString>

class QImage;
class QWidget;

// Pictures for a person to look at. With VELORIX_SCREENSHOT_DIR=<folder> set
// (run under Xvfb with QT_QPA_PLATFORM=xcb to see real fonts), a test saves
// what it checks there; without it nothing is saved. Each keep function is
// true unless a picture was asked for and could not be saved.

// The folder, made when missing; empty when no pictures are asked for.
QString screenshotFolder();

// The widget as <name>.png, as the user sees it once the delayed layouts ran.
bool keepScreenshot(QWidget *widget, const QString &name);
// A picture the test has taken already, as <name>.png.
bool keepScreenshot(const QImage &image, const QString &name);
// The whole screen (window frames and all) as <name>.png.
bool keepScreenGrab(const QString &name);
// A file the test made (a printed PDF), copied in as fileName.
bool keepScreenshotFile(const QString &path, const QString &fileName);
