#pragma once

#include <QStringList>

class QElapsedTimer;

// True when any argument, in any letter case, is "--v".
bool hasVersionOption(const QStringList &arguments);

// How long the splash screen must still stay up: 2000 ms after the stopwatch
// started, the whole 2000 ms when it is not valid.
int splashRemainingMs(const QElapsedTimer &stopwatch);

// Runs a local event loop for the remaining time; no wait for 50 ms or less.
void waitForSplash(int remainingMs);
