#pragma once

#include <QString>

// The program folder: the executable's folder, or the folder a test set.
QString programDir();

// programDir() + "/" + relative, joined as text.
QString appPath(const QString &relative);

// The program's database, docs.db, and its backup, docs_backup.db, in the
// program folder.
QString docsDbPath();
QString backupDbPath();

// Points programDir() at another folder; an empty path restores the default.
void setProgramDir(const QString &path);

// The file a path stored in the database names: "\\" read as "/" (databases
// made on Windows), an absolute path as it is, any other relative to the
// program folder; empty for none.
QString programFilePath(const QString &stored);
