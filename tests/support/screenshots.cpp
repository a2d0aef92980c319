/*
 * Saves pictures for a person to look at, only when VELORIX_SCREENSHOT_DIR names a folder. Each
 * keep function is true when no pictures are asked for, and saved logs a warning for a picture
 * that could not be written.
 */
#include "screenshots.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWidget>

namespace {

bool saved(bool ok, const QString &name)
{
    if (!ok)
        qWarning("screenshot %s not saved", qPrintable(name));
    return ok;
}

} // namespace

QString screenshotFolder()
{
    const QString folder = qEnvironmentVariable("VELORIX_SCREENSHOT_DIR");
    // A folder that cannot be made counts the same as no pictures asked for.
    return !folder.isEmpty() && QDir().mkpath(folder) ? folder : QString();
}

bool keepScreenshot(QWidget *widget, const QString &name)
{
    const QString folder = screenshotFolder();
    if (folder.isEmpty())
        return true;
    // 100 ms of event processing lets delayed layouts and repaints run before the grab.
    QTest::qWait(100);
    return saved(widget->grab().save(QDir(folder).filePath(name + QStringLiteral(".png"))), name);
}

bool keepScreenshot(const QImage &image, const QString &name)
{
    const QString folder = screenshotFolder();
    return folder.isEmpty() || saved(image.save(QDir(folder).filePath(name + QStringLiteral(".png"))), name);
}

bool keepScreenGrab(const QString &name)
{
    const QString folder = screenshotFolder();
    if (folder.isEmpty())
        return true;
    // Window 0 grabs the whole primary screen, window frames included.
    const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
    return saved(screen.save(QDir(folder).filePath(name + QStringLiteral(".png"))), name);
}

bool keepScreenshotFile(const QString &path, const QString &fileName)
{
    const QString folder = screenshotFolder();
    if (folder.isEmpty())
        return true;
    const QString target = QDir(folder).filePath(fileName);
    // QFile::copy does not overwrite, so an earlier copy is removed first.
    QFile::remove(target);
    return saved(QFile::copy(path, target), fileName);
}
