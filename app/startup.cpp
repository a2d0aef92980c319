#include "app/startup.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QTranslator>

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
    return static_cast<int>(2000 - stopwatch.elapsed());
}

void waitForSplash(int remainingMs)
{
    if (remainingMs <= 50)
        return;
    QEventLoop loop;
    QTimer::singleShot(remainingMs, &loop, &QEventLoop::quit);
    loop.exec();
}

bool loadQtTranslation(const QString &folder)
{
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_ru"), folder)
        || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}
