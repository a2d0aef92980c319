#pragma once

#include <QDateTime>
#include <QString>

// Archive copies of docs.db: byte copies under another name. Saving never
// touches the open database; restoring checks the archive before anything
// is replaced and replaces files only by renames, so no step leaves a
// half-written docs.db behind. Free of widgets: the caller shows the boxes.
class DatabaseArchive
{
public:
    enum Result {
        Done,
        Cancelled,        // no file was chosen
        NotFound,         // "Не верно указан файл\n": missing, docs.db itself, not a database of this program
        CopyFailed,       // "Не удалось скопировать\n": the archive could not be copied
        SaveFailed,       // "Не удалось сохранить\n"
        ReplaceFailed     // the files could not be swapped; the previous docs.db is back
    };

    // "docs_dd-MM-yy hh-mm.vlx".
    static QString defaultName(const QDateTime &when);
    // The chosen path with ".vlx" added when it has no suffix.
    static QString withSuffix(const QString &chosen);

    static QString databasePath(); // docs.db in the program folder
    static QString backupPath();   // docs_backup.db in the program folder
    static QString storagePath();  // "storage" in the program folder

    // Writes a byte copy of docs.db to target, replacing a file already there
    // (through a temporary file beside it). docs.db and docs_backup.db of the
    // program folder are refused as targets.
    static Result save(const QString &target, QString *error = nullptr);

    // Puts the archive in place of docs.db and keeps the replaced database as
    // docs_backup.db; closes and reopens the program's connection. Anything
    // but Done leaves docs.db as it was, the connection open on it.
    static Result restore(const QString &archive, QString *error = nullptr);

    // True when the file is an SQLite database holding the tables docs and forms.
    static bool isProgramDatabase(const QString &path);
};
