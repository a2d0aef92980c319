#pragma once

#include "core/base/database.h"

#include <QMap>
#include <QString>

// Program-wide values; constructed before main runs, touched only by the GUI thread.
extern DataBase dataBase;
extern QMap<int, QString> docTypeNames;
extern QString baseStyleSheet;

// Replaces baseStyleSheet with the compiled-in ":/res/baseStyle.css".
// Returns false and leaves it unchanged when the resource cannot be opened.
bool loadBaseStyleSheet();
