#include "core/archive/databasearchive.h"
#include "gui/app/databasewatch.h"
#include "core/base/globals.h"
#include "gui/app/mainwindow.h"
#include "core/base/orgdata.h"
#include "core/base/programfolder.h"
#include "gui/app/startup.h"
#include "core/base/version.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QSplashScreen>

#include <cstdio>
#include <memory>

int main(int argc, char *argv[])
{
    // "--v" is answered before any window system is needed, so that it also
    // works on a machine without a display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (hasVersionOption(arguments)) {
        std::fputs(VelorixVersion, stdout);
        std::fputs("\n", stdout);
        std::fflush(stdout);
        return 0;
    }

    QApplication app(argc, argv);
    installWidgetRules();
    QDir::setCurrent(QCoreApplication::applicationDirPath());
    // Without the translation Qt's own texts stay English; the program runs the same.
    loadQtTranslation();
    loadBaseStyleSheet();

    QSplashScreen splash(QPixmap(QStringLiteral(":/splash.png")));
    splash.show();
    auto stopwatch = std::make_unique<QElapsedTimer>();
    stopwatch->start();

    // A restore killed before it finished never leaves the clerk without docs.db.
    const QString recovered = DatabaseArchive::recoverAtStartup();
    dataBase.open();

    QFile update(programDir() + QStringLiteral("/dbUpdate.bin"));
    if (update.exists())
        applyDatabaseUpdateFile(update, &splash);

    // An error box of the update hides the splash screen; it is not shown again.
    if (splash.isVisible())
        waitForSplash(splashRemainingMs(*stopwatch));
    splash.hide();
    stopwatch.reset();
    if (!recovered.isEmpty())
        QMessageBox::warning(nullptr, QStringLiteral("Velorix СПО"), recovered, QMessageBox::Ok);
    loadOrgData();

    // Another copy of the program may replace docs.db by a restore.
    DatabaseWatch watch;
    app.installEventFilter(&watch);
    QObject::connect(&watch, &DatabaseWatch::replaced, &app, &QCoreApplication::quit, Qt::QueuedConnection);

    int result = 0;
    {
        MainWindow window;
        window.show();
        result = app.exec();
    }
    return result;
}
