#pragma once

#include <QString>

// Dates in docs columns, and ISO dates in imported values, are "yyyy-MM-dd".
inline const QString docsDateFormat = QStringLiteral("yyyy-MM-dd");
