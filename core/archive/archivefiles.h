#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The files a save or restore of the archive touches in the program folder,
// beside an archive and in the work folder, and the operations on them:
// copies through a temporary name, renames that replace in one step, and
// the leftovers of killed saves and restores.
namespace Archive {

const char *const restoreTempName = "docs_restore.tmp";
// Held while a save or restore writes files of the program folder.
const char *const lockName = "velorix-archive.lock";
const char *const workPrefix = "velorix-archive-";
// The files SQLite may keep beside a database.
const char *const companionSuffixes[] = {"-journal", "-wal", "-shm"};

// Tells the hook of DatabaseArchive::setStepHook that a step of a save or
// restore has finished; tests stop the process there.
void step(const char *name);
void setStepHook(const std::function<void(const char *)> &hook);

// Whether a and b name one path, through the real folders of those that exist.
bool samePath(const QString &a, const QString &b);

enum class OwnFile { None, Database, Companion };

// The n-th name for a file being written in place of target: target.tmp,
// then target.1.tmp and on.
QString tempName(const QString &target, int n);

// Whether target is (or, for a name not yet there, would be) one of the
// program folder's database files, or a file SQLite or the restore keeps
// beside them; compared through the real folders.
OwnFile ownFile(const QString &target);

// The folder of path, as the system writes it.
QString nativeFolderOf(const QString &path);

// Creates an empty file; on failure *reason holds the system's reason.
bool createEmptyFile(const QString &path, QString *reason);

enum class CopySide { None, Source, Target };

// Copies a file's bytes, the first limit of them when limit is not negative,
// into a new file; tells which side failed and why.
CopySide copyFile(const QString &from, const QString &to, QString *reason, qint64 limit = -1);

// What SQLite keeps beside the database file at path.
void removeCompanions(const QString &path);

// The database file at path and what SQLite keeps beside it.
void removeWithCompanions(const QString &path);

// Replaces an existing target in one step; QFile::rename would not.
bool replaceFile(const QString &from, const QString &to);

// A name beside target for the file being written, not taken yet.
QString tempNameBeside(const QString &target);

enum class WalFit { Empty, Belongs, Foreign };

// Whether the -wal at wal holds transactions of the database file at path:
// SQLite itself applies any -wal it finds beside a database. A log whose
// header or first frame fails its checksum holds nothing SQLite would read.
// One that SQLite would read belongs only when the database is in WAL mode,
// the page sizes agree, and, when the log holds page 1, the change counter
// written there is the file's or the next.
WalFit walFit(const QString &path, const QString &wal);

// The size of the database file at path by its header, page count times
// page size, when the header's count is valid (its change counter agrees);
// -1 otherwise, when SQLite takes the file's own size.
qint64 sizeByHeader(const QString &path);

// Work folders of restores whose process is gone.
void removeStaleWorkFolders();

// The files of folder whose names match patterns.
void removeTempFilesOf(const QString &folder, const QStringList &patterns);

// Gives the file at from the name to as well (a hard link), through a
// temporary name; false where the file system has no links.
bool linkInto(const QString &from, const QString &to);

// Copies the file at from into a new file to through a temporary file beside it.
bool copyInto(const QString &from, const QString &to, QString *reason);

// Removes the temporary files an earlier save to target left beside it.
void removeTempFilesBeside(const QString &target);

} // namespace Archive
