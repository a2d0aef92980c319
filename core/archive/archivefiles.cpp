/*
 * Helpers that put restored database files in place: recognising the program's own databases and
 * the files SQLite keeps beside them, copying or hard-linking a file to a temp name beside the
 * target and renaming it over, and judging whether a WAL log beside a database belongs to it.
 * walFit follows SQLite's checksum chain through the log's header and frames, counting only frames
 * up to a commit, and compares any committed page 1 with the file's change counter. A caller-set
 * hook receives named steps. Outside Windows, files opened for reading go through
 * openRegularDescriptor, and a path that is not a regular file fails with EINVAL.
 */
#include "core/archive/archivefiles.h"

#include "core/base/filelock.h"
#include "core/base/programfolder.h"
#include "core/base/regularfile.h"
#include "core/base/systemreason.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace Archive {

namespace {

// One shared hook for step and setStepHook; while it is empty, step does nothing.
std::function<void(const char *)> &stepHook()
{
    static std::function<void(const char *)> hook;
    return hook;
}

#ifdef Q_OS_WIN
const Qt::CaseSensitivity fileNameCase = Qt::CaseInsensitive;
#else
const Qt::CaseSensitivity fileNameCase = Qt::CaseSensitive;
#endif

// Whether name is that of a file SQLite or a save keeps beside the database
// named base.
bool isCompanionName(const QString &name, const QString &base)
{
    // A companion is base plus any of companionSuffixes, or tempName(base, 0), that is base with
    // ".tmp".
    for (const char *suffix : companionSuffixes) {
        if (name.compare(base + QLatin1String(suffix), fileNameCase) == 0)
            return true;
    }
    return name.compare(tempName(base, 0), fileNameCase) == 0;
}

FILE *openFile(const QString &path, const char *mode)
{
#ifdef Q_OS_WIN
    // _wfopen takes a wide mode string, built here from the Latin-1 mode.
    const QString wide = QString::fromLatin1(mode);
    return _wfopen(reinterpret_cast<const wchar_t *>(path.utf16()), reinterpret_cast<const wchar_t *>(wide.utf16()));
#else
    // Write modes open by name; only reads go through the regular-file check.
    if (mode[0] != 'r')
        return std::fopen(QFile::encodeName(path).constData(), mode);
    // A FIFO put in the archive's place after its check must not block.
    PathKind kind;
    const int fd = openRegularDescriptor(path, &kind);
    if (fd < 0) {
        // A path of another kind reports EINVAL, so the caller's systemReason has a code.
        if (kind != PathKind::Regular)
            errno = EINVAL;
        return nullptr;
    }
    FILE *file = ::fdopen(fd, mode);
    if (!file)
        ::close(fd);
    return file;
#endif
}

quint32 bigEndian32(const uchar *p)
{
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

// SQLite's WAL checksum over whole 8-byte groups, continuing from sum.
void walChecksum(bool bigEndianWords, const uchar *data, int size, quint32 sum[2])
{
    // Reads each 32-bit word in the byte order the log's magic chose. Any bytes past the last
    // whole group of 8 are ignored, and callers pass 24, 8 or a page size.
    const auto word = [bigEndianWords](const uchar *p) {
        return bigEndianWords ? bigEndian32(p)
                              : (quint32(p[3]) << 24) | (quint32(p[2]) << 16) | (quint32(p[1]) << 8) | quint32(p[0]);
    };
    for (int i = 0; i + 8 <= size; i += 8) {
        const quint32 x0 = word(data + i), x1 = word(data + i + 4);
        sum[0] += x0 + sum[1];
        // sum[1] takes the sum[0] just updated, which chains the two halves.
        sum[1] += x1 + sum[0];
    }
}

// A log's header that SQLite would read, and the checksum so far, which each
// frame continues.
struct WalHeader
{
    bool bigEndianWords = false;
    quint32 pageSize = 0;
    quint32 salt[2] = {0, 0};
    // The running checksum, which the header's own bytes start and each frame continues.
    quint32 sum[2] = {0, 0};
};

bool readWalHeader(QFile &log, WalHeader *header)
{
    const QByteArray walHeader = log.read(32);
    if (walHeader.size() < 32)
        return false;
    const auto *h = reinterpret_cast<const uchar *>(walHeader.constData());
    const quint32 magic = bigEndian32(h);
    // SQLite's WAL magic, whose low bit selects the word order, and its format version 3007000.
    if ((magic & 0xfffffffe) != 0x377f0682 || bigEndian32(h + 4) != 3007000)
        return false;
    header->bigEndianWords = magic & 1;
    // The first 24 bytes must produce the checksum stored at offsets 24 and 28.
    walChecksum(header->bigEndianWords, h, 24, header->sum);
    if (header->sum[0] != bigEndian32(h + 24) || header->sum[1] != bigEndian32(h + 28))
        return false;
    header->pageSize = bigEndian32(h + 8);
    header->salt[0] = bigEndian32(h + 16);
    header->salt[1] = bigEndian32(h + 20);
    const quint32 pageSize = header->pageSize;
    // The page size must be a power of two from 512 to 65536.
    return pageSize >= 512 && pageSize <= 65536 && (pageSize & (pageSize - 1)) == 0;
}

// The frames up to the last commit that SQLite would take in: whether there
// are any, whether they hold page 1, and whether with a counter that fits
// the file's.
struct WalCommits
{
    bool committed = false;
    bool pageOne = false;
    bool pageOneFits = false;
};

// Whether the frame f is one SQLite reads: of this log (its salt) and with
// the checksum that continues the log's.
bool frameReads(const uchar *f, WalHeader *header)
{
    // A frame's header holds the page number at 0, the commit size at 4, the salt at 8 and 12 and
    // the checksum at 16 and 20. The checksum covers the first 8 header bytes and then the page.
    if (bigEndian32(f + 8) != header->salt[0] || bigEndian32(f + 12) != header->salt[1])
        return false;
    walChecksum(header->bigEndianWords, f, 8, header->sum);
    walChecksum(header->bigEndianWords, f + 24, int(header->pageSize), header->sum);
    return header->sum[0] == bigEndian32(f + 16) && header->sum[1] == bigEndian32(f + 20);
}

// The header is taken by value, so the checksum chain runs on a copy. Reading stops at the first
// short or non-matching frame, as SQLite's recovery does.
WalCommits readCommits(QFile &log, WalHeader header, quint32 fileCounter)
{
    WalCommits commits;
    // Page 1 seen in frames after the last commit counts only once a commit frame follows.
    bool pendingOne = false, pendingOneFits = false; // since the last commit
    const int frameSize = int(24 + header.pageSize);
    for (;;) {
        const QByteArray frame = log.read(frameSize);
        const auto *f = reinterpret_cast<const uchar *>(frame.constData());
        if (frame.size() != frameSize || !frameReads(f, &header))
            break;
        if (bigEndian32(f) == 1) {
            // A writer stamps page 1 with the counter it read from the file,
            // or one more; a checkpoint copies such a page into the file.
            const quint32 logged = bigEndian32(f + 24 + 24);
            pendingOne = true;
            pendingOneFits = pendingOneFits || logged == fileCounter || logged == fileCounter + 1;
        }
        // A nonzero commit size marks the frame that ends a transaction.
        if (bigEndian32(f + 4) != 0) {
            commits.committed = true;
            commits.pageOne = commits.pageOne || pendingOne;
            commits.pageOneFits = commits.pageOneFits || pendingOneFits;
            pendingOne = pendingOneFits = false;
        }
    }
    return commits;
}

// Renames the finished file temp over to; what SQLite kept beside the file
// it replaces goes first, since it would be read as part of the new one.
bool putInPlace(const QString &temp, const QString &to, QString *reason)
{
    // Old companions of the target are removed first, because they would be read as part of the
    // new file.
    removeCompanions(to);
    if (replaceFile(temp, to))
        return true;
    *reason = systemReason(errno);
    // A failed rename leaves no temp file behind.
    QFile::remove(temp);
    return false;
}

} // namespace

void step(const char *name)
{
    if (stepHook())
        stepHook()(name);
}

void setStepHook(const std::function<void(const char *)> &hook)
{
    stepHook() = hook;
}

bool samePath(const QString &a, const QString &b)
{
    const QFileInfo fa(a), fb(b);
    // Existing paths are compared with links resolved; others by their cleaned absolute path.
    const QString ca = fa.exists() ? fa.canonicalFilePath() : QDir::cleanPath(fa.absoluteFilePath());
    const QString cb = fb.exists() ? fb.canonicalFilePath() : QDir::cleanPath(fb.absoluteFilePath());
    return ca == cb;
}

QString tempName(const QString &target, int n)
{
    // n of 0 gives "x.tmp", and 3 gives "x.3.tmp".
    return target + (n ? QStringLiteral(".%1.tmp").arg(n) : QStringLiteral(".tmp"));
}

OwnFile ownFile(const QString &target)
{
    const QFileInfo info(target);
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    const QString ownFolder = QFileInfo(programDir()).canonicalFilePath();
    // A folder that does not exist has an empty canonical path, so it is never the program's own.
    const bool inOwnFolder = !folder.isEmpty() && folder.compare(ownFolder, fileNameCase) == 0;
    const QString name = info.fileName();
    // A database name is recognised in the program's folder or at its appPath location; a
    // companion only in that folder.
    for (const char *database : {"docs.db", "docs_backup.db"}) {
        const QString base = QLatin1String(database);
        if ((inOwnFolder && name.compare(base, fileNameCase) == 0)
            || samePath(target, appPath(base)))
            return OwnFile::Database;
        if (inOwnFolder && isCompanionName(name, base))
            return OwnFile::Companion;
    }
    if (inOwnFolder
        && (name.compare(QLatin1String(lockName), fileNameCase) == 0
            || name.startsWith(QLatin1String(restoreTempName), fileNameCase)))
        return OwnFile::Companion;
    return OwnFile::None;
}

QString nativeFolderOf(const QString &path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absolutePath());
}

bool createEmptyFile(const QString &path, QString *reason)
{
    // errno is cleared so systemReason reports only what this open set.
    errno = 0;
    FILE *file = openFile(path, "wb");
    if (!file) {
        *reason = systemReason(errno);
        return false;
    }
    if (std::fclose(file) != 0) {
        *reason = systemReason(errno);
        return false;
    }
    return true;
}

CopySide copyFile(const QString &from, const QString &to, QString *reason, qint64 limit)
{
    errno = 0;
    FILE *source = openFile(from, "rb");
    if (!source) {
        *reason = systemReason(errno);
        return CopySide::Source;
    }
    FILE *target = openFile(to, "wb");
    if (!target) {
        *reason = systemReason(errno);
        std::fclose(source);
        return CopySide::Target;
    }
    CopySide failed = CopySide::None;
    char buffer[64 * 1024];
    // A negative limit copies to the end, and a limit of 0 copies nothing. For example, a limit of
    // 100000 reads 65536 and then 34464 bytes before left reaches 0.
    for (qint64 left = limit; left != 0;) {
        const size_t n = std::fread(buffer, 1, left < 0 ? sizeof buffer : size_t(qMin<qint64>(left, sizeof buffer)), source);
        if (left > 0)
            left -= qint64(n);
        // A read of zero bytes is either the end of the file or an error, which ferror tells
        // apart.
        if (n == 0) {
            if (std::ferror(source)) {
                failed = CopySide::Source;
                *reason = systemReason(errno);
            }
            break;
        }
        if (std::fwrite(buffer, 1, n, target) != n) {
            failed = CopySide::Target;
            *reason = systemReason(errno);
            break;
        }
    }
    std::fclose(source);
    // Closing flushes buffered writes and can fail; that failure is reported only when nothing
    // failed earlier, so the first reason stands.
    if (std::fclose(target) != 0 && failed == CopySide::None) {
        failed = CopySide::Target;
        *reason = systemReason(errno);
    }
    return failed;
}

void removeCompanions(const QString &path)
{
    for (const char *suffix : companionSuffixes)
        QFile::remove(path + QLatin1String(suffix));
}

void removeWithCompanions(const QString &path)
{
    QFile::remove(path);
    removeCompanions(path);
}

bool replaceFile(const QString &from, const QString &to)
{
#ifdef Q_OS_WIN
    const QString nativeFrom = QDir::toNativeSeparators(from), nativeTo = QDir::toNativeSeparators(to);
    if (MoveFileExW(reinterpret_cast<const wchar_t *>(nativeFrom.utf16()),
                    reinterpret_cast<const wchar_t *>(nativeTo.utf16()),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    // Maps the Windows error into errno for systemReason: access denied becomes EACCES, and
    // anything else EBUSY.
    errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EBUSY;
    return false;
#else
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#endif
}

QString tempNameBeside(const QString &target)
{
    // The first of 100 candidate names that is neither an existing file nor a broken link; empty
    // when all are taken.
    for (int n = 0; n < 100; ++n) {
        const QString name = tempName(target, n);
        if (!QFileInfo::exists(name) && !QFileInfo(name).isSymLink())
            return name;
    }
    return QString();
}

// Foreign when either file cannot be opened or the log cannot be this database's. Empty when the
// log has no valid header or no committed frame, since SQLite would replay nothing. Belongs
// otherwise. The log is judged before the database header, so an empty log is Empty even beside a
// file that is no database.
WalFit walFit(const QString &path, const QString &wal)
{
    QFile database(path), log(wal);
    if (!database.open(QIODevice::ReadOnly) || !log.open(QIODevice::ReadOnly))
        return WalFit::Foreign;
    const QByteArray header = database.read(100);
    WalHeader walHeader;
    if (!readWalHeader(log, &walHeader))
        return WalFit::Empty;
    // The database's change counter, at offset 24 of its header; 0 for a shorter file.
    const quint32 fileCounter = header.size() >= 28 ? bigEndian32(reinterpret_cast<const uchar *>(header.constData()) + 24) : 0;
    const WalCommits commits = readCommits(log, walHeader, fileCounter);
    if (!commits.committed)
        return WalFit::Empty;

    if (header.size() < 100 || !header.startsWith(QByteArrayLiteral("SQLite format 3")))
        return WalFit::Foreign;
    const auto *d = reinterpret_cast<const uchar *>(header.constData());
    // A database in rollback-journal mode never had this log.
    if (d[18] != 2 || d[19] != 2)
        return WalFit::Foreign;
    // A stored page size of 1 stands for 65536.
    const quint32 filePageSize = ((quint32(d[16]) << 8) | d[17]) == 1 ? 65536 : ((quint32(d[16]) << 8) | d[17]);
    if (filePageSize != walHeader.pageSize)
        return WalFit::Foreign;
    // A committed page 1 must carry a counter that fits the file.
    return !commits.pageOne || commits.pageOneFits ? WalFit::Belongs : WalFit::Foreign;
}

// The size the header claims: page size times the page count at offset 28, or -1 when the file
// cannot be opened or its header is unusable. The count is used only when the change counter at 24
// equals the copy at 92.
qint64 sizeByHeader(const QString &path)
{
    QFile file(path);
    if (!openRegularFile(file, QStringLiteral("файл архива")))
        return -1;
    const QByteArray header = file.read(100);
    if (header.size() < 100 || !header.startsWith(QByteArrayLiteral("SQLite format 3")))
        return -1;
    const auto *h = reinterpret_cast<const uchar *>(header.constData());
    const quint32 field = (quint32(h[16]) << 8) | h[17];
    const quint32 pageSize = field == 1 ? 65536 : field;
    const quint32 pages = bigEndian32(h + 28);
    if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0 || pages == 0 || bigEndian32(h + 24) != bigEndian32(h + 92))
        return -1;
    return qint64(pages) * pageSize;
}

void removeStaleWorkFolders()
{
    const QDir temp(QDir::tempPath());
    for (const QString &name : temp.entryList({QLatin1String(workPrefix) + QLatin1Char('*')}, QDir::Dirs | QDir::Hidden)) {
        const QString folder = temp.filePath(name);
        // Links are skipped, so removal never reaches outside the temp folder.
        if (QFileInfo(folder).isSymLink())
            continue;
        const FileLock owner(folder + QStringLiteral("/lock"));
        // Only a folder whose lock this process can take is removed.
        if (owner.state() == FileLock::Held)
            QDir(folder).removeRecursively();
    }
}

void removeTempFilesOf(const QString &folder, const QStringList &patterns)
{
    const QDir dir(folder);
    for (const QString &name : dir.entryList(patterns, QDir::Files | QDir::Hidden | QDir::System))
        QFile::remove(dir.filePath(name));
}

bool linkInto(const QString &from, const QString &to)
{
    // The target is hard-linked under tempName(to, 0), cleared first together with its companions,
    // and then renamed over to. The failure reason is dropped, and only false is returned.
    const QString temp = tempName(to, 0);
    removeWithCompanions(temp);
#ifdef Q_OS_WIN
    const QString nativeFrom = QDir::toNativeSeparators(from), nativeTemp = QDir::toNativeSeparators(temp);
    if (!CreateHardLinkW(reinterpret_cast<const wchar_t *>(nativeTemp.utf16()),
                         reinterpret_cast<const wchar_t *>(nativeFrom.utf16()), nullptr))
        return false;
#else
    if (::link(QFile::encodeName(from).constData(), QFile::encodeName(temp).constData()) != 0)
        return false;
#endif
    QString reason;
    return putInPlace(temp, to, &reason);
}

bool copyInto(const QString &from, const QString &to, QString *reason)
{
    const QString temp = tempName(to, 0);
    removeWithCompanions(temp);
    // A partial copy is removed rather than put in place.
    if (copyFile(from, temp, reason) != CopySide::None) {
        QFile::remove(temp);
        return false;
    }
    return putInPlace(temp, to, reason);
}

void removeTempFilesBeside(const QString &target)
{
    // Removes the same 100 temp names tempNameBeside tries, skipping links and anything that is
    // not a file.
    for (int n = 0; n < 100; ++n) {
        const QString name = tempName(target, n);
        if (QFileInfo(name).isFile() && !QFileInfo(name).isSymLink())
            QFile::remove(name);
    }
}

} // namespace Archive
