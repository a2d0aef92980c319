/*
 * Helpers run while the program starts: they install the widget rules, look for the version
 * option, time the splash screen and wait out its rest in a local event loop, install Qt's Russian
 * translation from the first folder that holds it, and apply a database update file.
 * splashRemainingMs() gives the time that waitForSplash() then waits, and
 * applyDatabaseUpdateFile() hides the splash it is given before its error box.
 */
#include "gui/app/startup.h"

#include "core/archive/databaseupdater.h"
#include "core/base/logging.h"
#include "gui/widgets/placeholderpalette.h"
#include "core/base/programfolder.h"
#include "gui/widgets/screenfit.h"
#include "gui/widgets/wheelguard.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTranslator>
#include <QWidget>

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
    // For example, 1500 ms elapsed leaves 500; past 2000 ms the result is negative, which
    // waitForSplash() treats as no wait.
    return static_cast<int>(2000 - stopwatch.elapsed());
}

void waitForSplash(int remainingMs)
{
    // Negative times also end here.
    if (remainingMs <= 50)
        return;
    QEventLoop loop;
    QTimer::singleShot(remainingMs, &loop, &QEventLoop::quit);
    // Events are still handled while waiting, so the splash keeps painting until the timer quits
    // the loop.
    loop.exec();
}

QStringList qtTranslationFolders()
{
    return {programDir() + QStringLiteral("/translations"),
            QLibraryInfo::location(QLibraryInfo::TranslationsPath)};
}

bool loadQtTranslation(const QStringList &folders)
{
    for (const QString &folder : folders) {
        // The application owns the installed translator; one that fails to load or install is
        // deleted below, and the loop stops at the first success.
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

void applyDatabaseUpdateFile(QFile &file, QWidget *splash)
{
    DataBaseUpdater updater;
    if (updater.runUpdate(&file)) {
        qCDebug(velorixLog).noquote() << "Обновление базы данных завершено успешно";
        if (!file.remove())
            qCDebug(velorixLog).noquote() << "Не удалось удалить файл обновления: " + file.errorString();
        return;
    }

    qCDebug(velorixLog).noquote() << "Обновление базы прервано из-за ошибки: " + updater.errorText();
    if (splash)
        splash->hide();
    QMessageBox box;
    box.setWindowTitle(QStringLiteral("Ошибка обновления БД"));
    // The failed query may hold "<...>", which must not be taken for markup.
    box.setTextFormat(Qt::PlainText);
    // Only the first 1200 characters of the failed query are shown, so that a long script cannot
    // stretch the box.
    box.setText(QStringLiteral("Не удалось обновить базу данных.\n\n-- ERROR --\n") + updater.errorText()
                + QStringLiteral(";\n\n-- SQL QUERY --\n") + updater.lastQuery().left(1200));
    box.addButton(QStringLiteral("Продолжить"), QMessageBox::AcceptRole);
    QPushButton *deleteButton = box.addButton(QStringLiteral("Удалить файл обн."), QMessageBox::DestructiveRole);
    box.exec();
    // Only the delete button removes the file; closing the box any other way keeps it.
    if (box.clickedButton() == deleteButton && !file.remove())
        qCDebug(velorixLog).noquote() << "Не удалось удалить файл обновления: " + file.errorString();
}
