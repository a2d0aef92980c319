#pragma once

// The start of a window benchmark: the platform it draws on and a program
// folder of its own, whose docs.db the program's database opens.

#include "core/base/globals.h"
#include "core/base/programfolder.h"

#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

// Before the application object: the offscreen platform, unless another is
// asked for (QT_QPA_PLATFORM=xcb under xvfb-run).
inline void useOffscreenUnlessSet()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Makes dir the program folder and its docs.db (through make, given the
// file's path), then opens it as the program's database; false, said on
// stderr, when either fails.
inline bool openBenchProgram(const QTemporaryDir &dir, const std::function<bool(const QString &docsDb)> &make)
{
    setProgramDir(dir.path());
    if (make(dir.filePath(QStringLiteral("docs.db"))) && dataBase.open())
        return true;
    std::fprintf(stderr, "could not make the database\n");
    return false;
}
