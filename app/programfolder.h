#pragma once

#include <QString>

// The program folder: the executable's folder, or the folder a test set.
QString programDir();

// Points programDir() at another folder; an empty path restores the default.
void setProgramDir(const QString &path);
