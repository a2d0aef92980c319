#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

// Archive copies of docs.db. A save copies through SQLite's online backup, so
// an archive holds every committed document whatever the journal mode, in one
// self-contained file in rollback-journal mode. A restore never takes the
// archive's file as it is: it builds a new database from the running
// docs.db's own schema (its version table with it) and copies the archive's
// rows into it column by column, so no trigger, view, constraint or column
// type of the archive comes in. The replaced database is kept in storage and
// as docs_backup.db, and one rename puts the new file over docs.db, so
// docs.db exists at every moment. Free of widgets: the caller shows the boxes.
class DatabaseArchive
{
public:
    enum Result {
        Done,
        Cancelled,     // no file was chosen, or the replacement was not confirmed
        NotFound,      // "Не верно указан файл\n": missing, docs.db itself, not a database the program can work on
        CopyFailed,    // "Не удалось скопировать\n": the archive could not be read
        WriteFailed,   // a folder could not be written (path names it); nothing was replaced
        SaveFailed,    // "Не удалось сохранить\n"; for a restore: the current database could not be kept
        ReplaceFailed, // the files could not be swapped; the previous docs.db is back
        Replaced       // docs.db was replaced by another copy of the program: replacedMessage()
    };

    struct Outcome
    {
        Result result = Done;
        QString path;   // the file or folder the result is about
        QString reason; // why it failed, one line in Russian
        QString kept;   // after a restore: the copy of the replaced database in storage
    };

    // "docs_dd-MM-yy hh-mm.vlx".
    static QString defaultName(const QDateTime &when);
    // The chosen path with ".vlx" added when it has no suffix.
    static QString withSuffix(const QString &chosen);
    // storage/ + the default name, with " (2)", " (3)"... before the suffix
    // while that name is taken; empty when no free name was found.
    static QString freeStoragePath(const QDateTime &when);

    static QString storagePath();  // "storage" in the program folder

    // What the clerk is told when docs.db under the open connection was
    // replaced by another copy of the program.
    static QString replacedMessage();

    // Writes a copy of the open database to target through a temporary file
    // beside it; a file already there is replaced only when replace is true.
    // docs.db and docs_backup.db of the program folder are refused as targets.
    static Outcome save(const QString &target, bool replace = true);

    // Puts the archive in place of docs.db once it is checked and confirm()
    // returned true; the replaced database is kept in storage and as
    // docs_backup.db; closes and reopens the program's connection. Anything
    // but Done leaves docs.db and docs_backup.db as they were, the connection
    // open on docs.db. The archive and the files beside it are only read.
    // confirm() gets a note for the question, empty unless the archive was
    // made before a schema update of the running database: then it names
    // both versions and what the restore takes from the archive.
    static Outcome restore(const QString &archive, const std::function<bool(const QString &note)> &confirm);

    // At start-up, before docs.db is opened: a docs.db that is missing beside
    // a complete docs_restore.tmp or docs_backup.db is made from it, and the
    // leftovers of killed saves and restores are removed. Returns what was
    // done for the clerk, empty when docs.db was not missing or nothing could
    // take its place.
    static QString recoverAtStartup();
    // Called with the name of each step a restore or save has finished;
    // tests stop the process there.
    static void setStepHook(const std::function<void(const char *step)> &hook);
};
