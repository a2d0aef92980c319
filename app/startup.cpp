#include "app/startup.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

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
