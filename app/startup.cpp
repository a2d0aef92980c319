/*
 * Startup helpers: installing the application-wide event filters, detecting the version option,
 * timing the splash screen and loading Qt's Russian translation.
 */
#include "app/startup.h"

#include "app/placeholderpalette.h"
#include "app/programfolder.h"
#include "app/screenfit.h"
#include "app/wheelguard.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QTranslator>

void installWidgetRules()
{
    ScreenFit::install();
    PlaceholderPalette::install();
    WheelGuard::install();
}

bool hasVersionOption(const QStringList &arguments)
{
    for (const QString &argument : arguments) {
        if (argument.toLower() == QLatin1String("--v"))
            return true;
    }
    return false;
}

int splashRemainingMs(const QElapsedTimer &stopwatch)
{
    if (!stopwatch.isValid())
        return 2000;
    // After more than 2000 ms the result is negative, which waitForSplash treats as no wait.
    return static_cast<int>(2000 - stopwatch.elapsed());
}

void waitForSplash(int remainingMs)
{
    if (remainingMs <= 50)
        return;
    // A local event loop keeps events flowing during the wait instead of blocking the thread.
    QEventLoop loop;
    QTimer::singleShot(remainingMs, &loop, &QEventLoop::quit);
    loop.exec();
}

QStringList qtTranslationFolders()
{
    return {programDir() + QStringLiteral("/translations"),
            QLibraryInfo::location(QLibraryInfo::TranslationsPath)};
}

bool loadQtTranslation(const QStringList &folders)
{
    // Folders are tried in order, and the first translator that both loads and installs wins. A
    // failed translator is deleted; the installed one stays as a child of the application object.
    for (const QString &folder : folders) {
        auto *translator = new QTranslator(QCoreApplication::instance());
        if (translator->load(QStringLiteral("qtbase_ru"), folder) && QCoreApplication::installTranslator(translator))
            return true;
        delete translator;
    }
    return false;
}

bool loadQtTranslation(const QString &folder)
{
    return loadQtTranslation(QStringList{folder});
}
