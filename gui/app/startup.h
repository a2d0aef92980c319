#pragma once

#include <QLibraryInfo>
#include <QStringList>

class QElapsedTimer;
class QFile;
class QWidget;

// The program-wide rules every window and editor follows: fitted to the
// screen (ScreenFit), grey placeholders (PlaceholderPalette), the wheel only
// for a focused value editor (WheelGuard). Called once, on the application
// object, before the first window is shown.
void installWidgetRules();

// True when any argument, in any letter case, is "--v".
bool hasVersionOption(const QStringList &arguments);

// How long the splash screen must still stay up: 2000 ms after the stopwatch
// started, the whole 2000 ms when it is not valid.
int splashRemainingMs(const QElapsedTimer &stopwatch);

// Runs a local event loop for the remaining time; no wait for 50 ms or less.
void waitForSplash(int remainingMs);

// The folders Qt's Russian translation is looked for in, first found wins:
// "translations" of the program folder (the build copies it there), then Qt's
// own translations folder of the machine.
QStringList qtTranslationFolders();

// Installs Qt's own Russian texts (standard buttons, the print dialog, the
// context menus) on the application, whatever the machine's locale, since the
// whole interface is Russian. Texts the program gives its widgets stay as they
// are. False, with nothing installed, when no folder holds the translation.
bool loadQtTranslation(const QStringList &folders = qtTranslationFolders());
bool loadQtTranslation(const QString &folder);

// Runs the update in the file (not yet open) and reports the outcome: on success
// the file is deleted; on failure an error box lets the user continue (the file
// stays and is tried again at the next start) or delete the file. The splash
// screen, when given, is hidden before the box so that it cannot cover it.
void applyDatabaseUpdateFile(QFile &file, QWidget *splash = nullptr);
