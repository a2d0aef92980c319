#pragma once

#include <QLoggingCategory>

// The program's debug output: qCDebug(velorixLog) << ...; switched on and off
// with QT_LOGGING_RULES="velorix.debug=false".
Q_DECLARE_LOGGING_CATEGORY(velorixLog)
