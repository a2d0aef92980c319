/*
 * Provides the Windows side of the platform layer: file reading, writing, copying, comparing,
 * listing and removal through the wide-character file API, and the starting of programs. Paths
 * arrive as UTF-8 and go through toWide, nativePath and widePath, which switches long ones to the
 * extended-length form. copyFile writes into a TempFile beside the destination and moves it over
 * the destination on commit, with WritableWhileReplaced lifting a read-only attribute for that
 * time; in the shared build it falls back to rewriting the destination in place when another
 * process holds it open. runAndRead starts a suspended child inside a job, reads its output pipe
 * until it exits or times out, then ends the job.
 */
#include "platform.h"
#include "longpath.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <clocale>
#include <cstring>

namespace platform {

namespace {

// Temporary copies are named with this prefix plus six characters; isCopyTempName recognizes
// exactly that shape, so leftovers of a failed copy can be told apart from real entries.
const wchar_t tempPrefix[] = L".patchwell-";
const size_t tempSuffixSize = 6;

const DWORD exitPollMs = 20;         // how often a running program is looked at
const ULONGLONG afterExitMs = 300;   // how long output is still read after it exited

#if PATCHWELL_EXCLUSIVE_SHARING
// Exclusive build: others may only read the source while it is copied, and the destination is
// opened with no sharing, so any open handle on it makes the copy fail with DestOpenFailed.
const DWORD sourceShare = FILE_SHARE_READ;
const DWORD destinationShare = 0;
#else
// Shared build: others may keep reading and writing both files; this is also the only build in
// which copyFile may rewrite a held destination in place.
const DWORD sourceShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
const DWORD destinationShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
#endif

// The attributes a copy takes over from its source.
const DWORD copiedAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM
    | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Closes a handle on every way out of a scope.
class Handle {
public:
    explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : m_h(h) {}
    ~Handle() { reset(); }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    HANDLE get() const { return m_h; }
    // Both values count as empty, since CreateFileW reports failure with INVALID_HANDLE_VALUE
    // while pipes, jobs and process handles use null.
    bool valid() const { return m_h != INVALID_HANDLE_VALUE && m_h != nullptr; }
    void reset(HANDLE h = INVALID_HANDLE_VALUE)
    {
        if (valid())
            ::CloseHandle(m_h);
        m_h = h;
    }
    // Closes now and tells whether the close succeeded.
    bool close()
    {
        const HANDLE h = m_h;
        m_h = INVALID_HANDLE_VALUE;
        // Having nothing open counts as success, so a second close() after a first is harmless.
        return h == INVALID_HANDLE_VALUE || h == nullptr || ::CloseHandle(h);
    }

private:
    HANDLE m_h;
};

// Two passes: the first call only measures the UTF-16 length, the second fills a string of that
// size; a failed measure gives an empty result.
std::wstring toWide(const std::string &text)
{
    if (text.empty())
        return std::wstring();
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring wide(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0)
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), &wide[0], n);
    return wide;
}

// Same two-pass scheme as toWide in the other direction, taking an explicit length so the text
// need not be null-terminated.
std::string fromWide(const wchar_t *text, size_t size)
{
    if (size == 0)
        return std::string();
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, int(size), nullptr, 0, nullptr, nullptr);
    std::string narrow(size_t(n > 0 ? n : 0), '\0');
    if (n > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, text, int(size), &narrow[0], n, nullptr, nullptr);
    return narrow;
}

// A path with the native separator, as a program is named on a command line.
std::wstring nativePath(const std::string &path)
{
    std::wstring wide = toWide(path);
    std::replace(wide.begin(), wide.end(), L'/', L'\\');
    return wide;
}

// A path for the wide file API: a long one made full and extended-length, since
// the API refuses it otherwise.
std::wstring widePath(const std::string &path)
{
    const std::wstring wide = nativePath(path);
    // Short paths and paths already carrying the extended-length prefix pass through unchanged;
    // only long ones are made full first, since the prefix turns off the relative-path handling.
    if (wide.size() < extendedLengthFrom || wide.compare(0, 4, L"\\\\?\\") == 0)
        return wide;
    // With no buffer the call returns the size needed including the terminator; the second call
    // returns the length without it, so n >= size means the path changed in between and the plain
    // form is kept.
    const DWORD size = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return wide;
    std::wstring full(size, L'\0');
    const DWORD n = ::GetFullPathNameW(wide.c_str(), size, &full[0], nullptr);
    if (n == 0 || n >= size)
        return wide;
    full.resize(n);
    return extendedLengthPath(full);
}


// WriteFile takes a DWORD count, so the data goes out in pieces of at most 1 << 20 bytes, for
// example 3 MiB as three writes, each possibly partial.
bool writeAll(HANDLE h, const char *data, size_t size)
{
    while (size > 0) {
        const DWORD chunk = DWORD(std::min<size_t>(size, 1 << 20));
        DWORD written = 0;
        // A zero-byte write is taken as failure so the loop cannot spin without progress.
        if (!::WriteFile(h, data, chunk, &written, nullptr) || written == 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

// Copies what is left of from into to.
bool copyRest(HANDLE from, HANDLE to, bool *readFailed)
{
    // Reads until end of file; *readFailed is set only on a read error, so the caller can tell
    // ReadFailed from WriteFailed, and it is left untouched on a write error.
    char buf[64 * 1024];
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(from, buf, sizeof buf, &n, nullptr)) {
            *readFailed = true;
            return false;
        }
        if (n == 0)
            return true;
        if (!writeAll(to, buf, n))
            return false;
    }
}

// One argument quoted as the C runtime's command-line parser reads it back.
void appendQuoted(std::wstring &line, const std::wstring &arg)
{
    // An argument without space, tab, newline, vertical tab or quote goes in bare; anything else,
    // including an empty one, is wrapped in quotes, so an empty argument becomes "" and is not
    // lost.
    if (!line.empty())
        line += L' ';
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    for (size_t i = 0;; ++i) {
        size_t backslashes = 0;
        // Backslashes are counted as a run because their meaning depends on what follows: alone
        // they stay literal, before a quote or the closing quote they must be doubled.
        while (i < arg.size() && arg[i] == L'\\') {
            ++backslashes;
            ++i;
        }
        if (i == arg.size()) {
            line.append(backslashes * 2, L'\\');
            break;
        }
        // Before an embedded quote the run is doubled and one more backslash escapes the quote:
        // a\"b becomes "a\\\"b".
        if (arg[i] == L'"')
            line.append(backslashes * 2 + 1, L'\\');
        else
            line.append(backslashes, L'\\');
        line += arg[i];
    }
    line += L'"';
}

// The program path is quoted as the first argument as well, so the child sees it as its argv[0].
std::wstring commandLine(const std::wstring &program, const std::vector<std::string> &args)
{
    std::wstring line;
    appendQuoted(line, program);
    for (const std::string &a : args)
        appendQuoted(line, toWide(a));
    return line;
}

// A program's path as CreateProcessW takes it, which is below MAX_PATH even
// in its extended-length form: a longer one is shortened through its 8.3
// names where the volume has them.
std::wstring programPath(const std::string &program)
{
    const std::wstring plain = nativePath(program);
    // Below MAX_PATH the path is used as given; only a longer one is worth the lookup of short
    // names.
    if (plain.size() < MAX_PATH)
        return plain;
    const std::wstring extended = widePath(program);
    // Same size convention as GetFullPathNameW: size includes the terminator and n >= size means
    // the result did not fit.
    const DWORD size = ::GetShortPathNameW(extended.c_str(), nullptr, 0);
    if (size == 0)
        return plain;
    std::wstring shortened(size, L'\0');
    const DWORD n = ::GetShortPathNameW(extended.c_str(), &shortened[0], size);
    if (n == 0 || n >= size)
        return plain;
    shortened.resize(n);
    // The extended-length prefix is removed again: \\?\UNC\server\share\x becomes \\server\share\x
    // and \\?\C:\x becomes C:\x, and the result is used only if it now fits under MAX_PATH.
    if (shortened.compare(0, 8, L"\\\\?\\UNC\\") == 0)
        shortened = L"\\\\" + shortened.substr(8);
    else if (shortened.compare(0, 4, L"\\\\?\\") == 0)
        shortened.erase(0, 4);
    return shortened.size() < MAX_PATH ? shortened : plain;
}

bool createProcess(const std::string &program, const std::vector<std::string> &args, BOOL inherit, DWORD flags,
                   STARTUPINFOW &si, PROCESS_INFORMATION &pi)
{
    // The same shortened path is passed as the application name, so no search path is consulted,
    // and quoted as the first word of the command line.
    const std::wstring app = programPath(program);
    std::wstring line = commandLine(app, args);
    // CreateProcessW may write into the command line, so it gets the buffer of a local string
    // rather than a constant.
    return ::CreateProcessW(app.c_str(), &line[0], nullptr, nullptr, inherit, flags, nullptr, nullptr, &si, &pi);
}

// The null device, inheritable, for a child's unused standard streams.
HANDLE openNul(DWORD access)
{
    // The TRUE in the security attributes makes the handle inheritable, which a child needs to
    // receive it through STARTUPINFOW.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    return ::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
}

// A new file beside a destination that replaces the destination on commit()
// and is removed unless committed.
class TempFile {
public:
    // The folder is taken from the widened destination, so the temporary file lands on the same
    // volume and the final move is a rename rather than a copy.
    explicit TempFile(const std::string &destination) : m_destination(widePath(destination))
    {
        const size_t slash = m_destination.rfind(L'\\');
        m_dir = slash == std::wstring::npos ? std::wstring(L".") : m_destination.substr(0, slash);
    }
    ~TempFile()
    {
        // The handle is closed before the delete; the attributes are reset first because commit()
        // may already have set read-only before a failed move, and a read-only file cannot be
        // deleted.
        m_h.reset();
        if (m_created) {
            ::SetFileAttributesW(m_path.c_str(), FILE_ATTRIBUTE_NORMAL);
            ::DeleteFileW(m_path.c_str());
        }
    }
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;

    bool create()
    {
        static const wchar_t chars[] = L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        static unsigned counter = 0;
        // The seed mixes the tick count with the process id so concurrent updaters start from
        // different names; the static counter makes successive calls in one process differ even
        // within the same tick.
        unsigned long long seed = ::GetTickCount64() ^ (unsigned long long)::GetCurrentProcessId() << 20;
        for (int attempt = 0; attempt < 100; ++attempt) {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL + ++counter;
            std::wstring name = tempPrefix;
            unsigned long long bits = seed >> 16;
            // Each of the six characters takes the remainder of the bits by 62 and then divides
            // them by 62, so the suffix is those bits written in base 62.
            for (size_t i = 0; i < tempSuffixSize; ++i, bits /= 62)
                name += chars[bits % 62];
            m_path = m_dir + L"\\" + name;
            m_h.reset(::CreateFileW(m_path.c_str(), GENERIC_WRITE, destinationShare, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
            if (m_h.valid()) {
                m_created = true;
                return true;
            }
            // CREATE_NEW fails on a name already taken, which is retried up to 100 times; any
            // other error, such as a missing folder or denied access, ends the attempt at once.
            if (::GetLastError() != ERROR_FILE_EXISTS && ::GetLastError() != ERROR_ALREADY_EXISTS)
                return false;
        }
        return false;
    }
    HANDLE handle() const { return m_h.get(); }

    // Makes the written content durable and gives it the destination's name
    // and the given attributes. *held tells that the destination is open in
    // a process that does not let it be replaced.
    bool commit(DWORD attributes, bool *held)
    {
        *held = false;
        // The handle is flushed and closed before the move, since a file still open by this
        // process could not be renamed over the destination.
        if (!::FlushFileBuffers(m_h.get()) || !m_h.close())
            return false;
        // Attributes are set only after the handle is closed, so a read-only attribute cannot get
        // in the way of the writes; zero means none are copied.
        if (attributes != 0 && !::SetFileAttributesW(m_path.c_str(), attributes))
            return false;
        // The write-through flag makes the call return only once the move is on disk; on failure
        // m_created stays true, so the destructor removes the temporary file.
        if (!::MoveFileExW(m_path.c_str(), m_destination.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            const DWORD error = ::GetLastError();
            *held = error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED;
            return false;
        }
        // From here the file carries the destination's name, so the destructor must not delete it.
        m_created = false;
        return true;
    }

private:
    std::wstring m_destination;
    std::wstring m_dir;
    std::wstring m_path;
    Handle m_h;
    bool m_created = false;
};

// Clears a read-only destination's attribute while it is being replaced and
// puts it back unless the replacement succeeded.
class WritableWhileReplaced {
public:
    // Only a destination that has read-only set is touched; m_cleared records whether clearing it
    // worked, so the destructor restores only what it changed.
    WritableWhileReplaced(const std::wstring &path, DWORD attributes) : m_path(path), m_attributes(attributes)
    {
        if (m_attributes & FILE_ATTRIBUTE_READONLY)
            m_cleared = ::SetFileAttributesW(m_path.c_str(), m_attributes & ~DWORD(FILE_ATTRIBUTE_READONLY)) != 0;
    }
    ~WritableWhileReplaced()
    {
        // After a successful replacement the destination carries the source's attributes, which
        // must not be overwritten with the old ones.
        if (m_cleared && !m_replaced)
            ::SetFileAttributesW(m_path.c_str(), m_attributes);
    }
    WritableWhileReplaced(const WritableWhileReplaced &) = delete;
    WritableWhileReplaced &operator=(const WritableWhileReplaced &) = delete;
    void replaced() { m_replaced = true; }

private:
    std::wstring m_path;
    DWORD m_attributes;
    bool m_cleared = false;
    bool m_replaced = false;
};

} // namespace

std::vector<std::string> arguments(int argc, char **argv)
{
    int count = 0;
    // The wide command line is parsed instead of argv, so arguments outside the ANSI code page
    // survive as UTF-8; if parsing fails argv is used as given.
    wchar_t **wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!wide)
        return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i)
        args.push_back(fromWide(wide[i], wcslen(wide[i])));
    ::LocalFree(wide);
    return args;
}

bool isCopyTempName(const std::string &name)
{
    const std::wstring wide = toWide(name);
    // The size of the wide array minus its terminator is the prefix length; a match needs exactly
    // that length plus six characters, with the prefix at the start.
    const size_t prefixSize = sizeof tempPrefix / sizeof tempPrefix[0] - 1;
    return wide.size() == prefixSize + tempSuffixSize && wide.compare(0, prefixSize, tempPrefix) == 0;
}

bool writeFileSynced(const std::string &path, const std::string &data)
{
    // CREATE_ALWAYS truncates an existing file; write-through plus the flush make the data
    // durable, and close() is checked so a failing close is reported too.
    Handle h(::CreateFileW(widePath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr));
    return h.valid() && writeAll(h.get(), data.data(), data.size()) && ::FlushFileBuffers(h.get()) && h.close();
}

bool readFile(const std::string &path, size_t maxSize, std::string &data)
{
    data.clear();
    // The reparse-point flag opens a link itself, and the later checks require a disk file, so
    // pipes, consoles and the targets of links are refused.
    Handle h(::CreateFileW(widePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    LARGE_INTEGER size{};
    if (!h.valid() || ::GetFileType(h.get()) != FILE_TYPE_DISK || !::GetFileSizeEx(h.get(), &size)
        || size.QuadPart < 0 || static_cast<unsigned long long>(size.QuadPart) > maxSize)
        return false;
    char buf[64 * 1024];
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(h.get(), buf, sizeof buf, &n, nullptr))
            return false;
        if (n == 0)
            return true;
        // The size is checked again while reading because the file may grow after GetFileSizeEx:
        // with maxSize 100 and a file reported at 80 that reaches 120, the read fails once the
        // data would pass 100.
        if (data.size() + n > maxSize)
            return false;
        data.append(buf, n);
    }
}

EntryType entryType(const std::string &path)
{
    const DWORD attributes = ::GetFileAttributesW(widePath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? EntryType::Missing
                                                                              : EntryType::Unknown;
    }
    // Links, junctions and devices are checked before the directory bit, since a junction also
    // carries the directory attribute and would otherwise be reported as Dir.
    if (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))
        return EntryType::Other;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return EntryType::Dir;
    return EntryType::File;
}

// The identity of a file or folder, its reparse point not followed.
bool entryIdentity(const std::string &path, BY_HANDLE_FILE_INFORMATION &info)
{
    // FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened; wide sharing avoids disturbing other
    // users of the entry, and only attributes are requested.
    Handle h(::CreateFileW(widePath(path).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    return h.valid() && ::GetFileInformationByHandle(h.get(), &info);
}

bool sameEntry(const std::string &a, const std::string &b)
{
    BY_HANDLE_FILE_INFORMATION ia{};
    BY_HANDLE_FILE_INFORMATION ib{};
    // Two paths name the same entry when volume serial number and both halves of the file index
    // match, which also catches hard links.
    return entryIdentity(a, ia) && entryIdentity(b, ib) && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber
        && ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

bool isPlainName(const std::string &name)
{
    // A colon is refused as well as both separators, so neither a drive-relative form such as C:x
    // nor an alternate stream such as name:stream passes as a plain name.
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string::npos;
}

bool makeDir(const std::string &path)
{
    // Unlike the POSIX side, no folder sync follows, since the Windows API offers none.
    return ::CreateDirectoryW(widePath(path).c_str(), nullptr) != 0;
}

bool listDir(const std::string &path, std::vector<std::string> &names, bool followLink)
{
    names.clear();
    const std::wstring dir = widePath(path);
    const DWORD attributes = ::GetFileAttributesW(dir.c_str());
    // A reparse point is listed only when followLink is set; anything that is not a folder fails
    // before the search starts.
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)
        || ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && !followLink))
        return false;
    WIN32_FIND_DATAW data;
    const HANDLE find = ::FindFirstFileW((dir + L"\\*").c_str(), &data);
    // No match at all means an empty folder, which counts as success with no names.
    if (find == INVALID_HANDLE_VALUE)
        return ::GetLastError() == ERROR_FILE_NOT_FOUND;
    bool ok = true;
    do {
        const std::wstring name = data.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(fromWide(name.data(), name.size()));
    } while (::FindNextFileW(find, &data));
    // The loop ends when FindNextFileW fails; only ERROR_NO_MORE_FILES means the listing is
    // complete.
    ok = ::GetLastError() == ERROR_NO_MORE_FILES;
    ::FindClose(find);
    // Names are sorted as UTF-8 bytes, so both platforms return the same order for the same names.
    std::sort(names.begin(), names.end());
    return ok;
}

bool removeFile(const std::string &path)
{
    const std::wstring wide = widePath(path);
    if (::DeleteFileW(wide.c_str()))
        return true;
    // A read-only file is removed as well, as on POSIX.
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    // A failure not caused by read-only, or a path that cannot be queried, is reported as is.
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY))
        return false;
    ::SetFileAttributesW(wide.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
    // If the delete still fails, the read-only attribute is put back so the file is left as it was
    // found.
    if (::DeleteFileW(wide.c_str()))
        return true;
    ::SetFileAttributesW(wide.c_str(), attributes);
    return false;
}

bool removeDir(const std::string &path)
{
    return ::RemoveDirectoryW(widePath(path).c_str()) != 0;
}

CopyResult copyFile(const std::string &source, const std::string &destination)
{
    // The reparse-point flag makes a link fail the directory and reparse checks below instead of
    // copying its target.
    Handle src(::CreateFileW(widePath(source).c_str(), GENERIC_READ, sourceShare, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    BY_HANDLE_FILE_INFORMATION srcInfo{};
    // Only a regular disk file is accepted as source; any failure here is SourceOpenFailed.
    if (!src.valid() || ::GetFileType(src.get()) != FILE_TYPE_DISK
        || !::GetFileInformationByHandle(src.get(), &srcInfo)
        || (srcInfo.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return CopyResult::SourceOpenFailed;

    // The destination is opened for writing as the build shares it, so that
    // a process that holds it open against that keeps it from being replaced.
    const std::wstring dest = widePath(destination);
    const DWORD destAttributes = ::GetFileAttributesW(dest.c_str());
    if (destAttributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_NOT_FOUND)
            return CopyResult::DestOpenFailed;
    } else if (destAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) {
        return CopyResult::DestOpenFailed;
    }
    // The guard is built before any exit below, so a read-only attribute it clears is restored on
    // every failure.
    const bool destExists = destAttributes != INVALID_FILE_ATTRIBUTES;
    WritableWhileReplaced writable(dest, destExists ? destAttributes : 0);
    if (destExists) {
        // Opening for writing with the build's sharing tells whether another process holds the
        // destination in a way that forbids replacing it, and yields its identity.
        Handle probe(::CreateFileW(dest.c_str(), GENERIC_WRITE, destinationShare, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        BY_HANDLE_FILE_INFORMATION destInfo{};
        if (!probe.valid() || !::GetFileInformationByHandle(probe.get(), &destInfo))
            return CopyResult::DestOpenFailed;
        // When destination and source are one file, replacing one with a copy of the other would
        // delete the data being copied.
        if (destInfo.dwVolumeSerialNumber == srcInfo.dwVolumeSerialNumber
            && destInfo.nFileIndexHigh == srcInfo.nFileIndexHigh && destInfo.nFileIndexLow == srcInfo.nFileIndexLow)
            return CopyResult::Ok;  // the same file: replacing it would lose it
    }

    TempFile temp(destination);
    if (!temp.create())
        return CopyResult::DestOpenFailed;
    bool readFailed = false;
    if (!copyRest(src.get(), temp.handle(), &readFailed))
        return readFailed ? CopyResult::ReadFailed : CopyResult::WriteFailed;

    // Only the attributes in copiedAttributes carry over; directory, reparse and other bits of the
    // source are dropped.
    const DWORD attributes = srcInfo.dwFileAttributes & copiedAttributes;
    bool held = false;
    // Times are set through the still-open temporary handle, before commit closes it.
    if (!::SetFileTime(temp.handle(), &srcInfo.ftCreationTime, &srcInfo.ftLastAccessTime, &srcInfo.ftLastWriteTime))
        return CopyResult::WriteFailed;
    // On a successful commit the destination has been replaced whole; held reports that the move
    // failed because the destination is open elsewhere.
    if (!temp.commit(attributes, &held)) {
        // Held open by a process that shares reading and writing (a database,
        // a log): the file cannot be replaced, so it is written in place, as
        // the sharing allows. Its backup is taken before.
        if (!held || destinationShare != (FILE_SHARE_READ | FILE_SHARE_WRITE) || !destExists)
            return CopyResult::WriteFailed;
        // A zero offset, used to rewind the source to its first byte.
        LARGE_INTEGER start{};
        Handle dst(::CreateFileW(dest.c_str(), GENERIC_WRITE, destinationShare, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!dst.valid())
            return CopyResult::DestOpenFailed;
        // The source was read to its end for the temporary copy, so it is read again from the
        // beginning.
        if (!::SetFilePointerEx(src.get(), start, nullptr, FILE_BEGIN))
            return CopyResult::ReadFailed;
        if (!copyRest(src.get(), dst.get(), &readFailed))
            return readFailed ? CopyResult::ReadFailed : CopyResult::WriteFailed;
        // SetEndOfFile cuts off what remains of longer old content: with 10 KB old and 4 KB new,
        // the last 6 KB are removed after writing. Zero attributes become FILE_ATTRIBUTE_NORMAL,
        // which clears them all.
        if (!::SetEndOfFile(dst.get())
            || !::SetFileTime(dst.get(), &srcInfo.ftCreationTime, &srcInfo.ftLastAccessTime, &srcInfo.ftLastWriteTime)
            || !::FlushFileBuffers(dst.get()) || !dst.close()
            || !::SetFileAttributesW(dest.c_str(), attributes != 0 ? attributes : DWORD(FILE_ATTRIBUTE_NORMAL)))
            return CopyResult::WriteFailed;
    }
    // Reached by both the move and the in-place path, so in both cases the guard keeps the
    // attributes just given.
    writable.replaced();
    return CopyResult::Ok;
}

bool sameContent(const std::string &a, const std::string &b)
{
    // Wide sharing, including delete, so the comparison does not stop other processes from using
    // or replacing the files.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    Handle ha(::CreateFileW(widePath(a).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    Handle hb(::CreateFileW(widePath(b).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    BY_HANDLE_FILE_INFORMATION ia{};
    BY_HANDLE_FILE_INFORMATION ib{};
    const DWORD notFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    // Files of different size or different copied attributes differ without reading any content,
    // matching what copyFile carries over.
    if (!ha.valid() || !hb.valid() || ::GetFileType(ha.get()) != FILE_TYPE_DISK
        || ::GetFileType(hb.get()) != FILE_TYPE_DISK || !::GetFileInformationByHandle(ha.get(), &ia)
        || !::GetFileInformationByHandle(hb.get(), &ib) || (ia.dwFileAttributes & notFile)
        || (ib.dwFileAttributes & notFile) || ia.nFileSizeHigh != ib.nFileSizeHigh
        || ia.nFileSizeLow != ib.nFileSizeLow
        || (ia.dwFileAttributes & copiedAttributes) != (ib.dwFileAttributes & copiedAttributes))
        return false;
    char bufA[64 * 1024];
    char bufB[sizeof bufA];
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(ha.get(), bufA, sizeof bufA, &n, nullptr))
            return false;
        if (n == 0)
            return true;
        // ReadFile may return fewer bytes than asked, so the second file is read until it has as
        // many bytes as the first; an early end means different content.
        DWORD got = 0;
        while (got < n) {
            DWORD m = 0;
            if (!::ReadFile(hb.get(), bufB + got, n - got, &m, nullptr) || m == 0)
                return false;
            got += m;
        }
        if (memcmp(bufA, bufB, n) != 0)
            return false;
    }
}

bool runAndRead(const std::string &program, const std::vector<std::string> &args,
                int timeoutMs, const std::function<void(const std::string &)> &onOutput)
{
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE readPipe = nullptr;
    HANDLE writePipe = nullptr;
    if (!::CreatePipe(&readPipe, &writePipe, &sa, 0))
        return false;
    // The read end is made non-inheritable just below, so the child does not hold the parent's
    // read end.
    Handle readEnd(readPipe);
    Handle writeEnd(writePipe);
    ::SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);
    // The child's input and error go to the null device, so only its standard output reaches the
    // pipe.
    Handle nulIn(openNul(GENERIC_READ));
    Handle nulErr(openNul(GENERIC_WRITE));

    // A job of its own, so that whatever it started can be ended with it.
    Handle job(::CreateJobObjectW(nullptr, nullptr));
    // JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE ends every process in the job when its last handle is
    // closed, which also covers early returns; a job that cannot be made leaves the program
    // running unjobbed.
    if (job.valid()) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        ::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nulIn.get();
    si.hStdOutput = writeEnd.get();
    si.hStdError = nulErr.get();
    PROCESS_INFORMATION pi{};
    // The program is created suspended so it is in the job before its first instruction runs;
    // anything it starts then belongs to the job too.
    if (!createProcess(program, args, TRUE, CREATE_SUSPENDED | CREATE_NO_WINDOW, si, pi))
        return false;
    Handle process(pi.hProcess);
    Handle thread(pi.hThread);
    // Without a job, only the program itself can be terminated at the end.
    const bool inJob = job.valid() && ::AssignProcessToJobObject(job.get(), process.get());
    ::ResumeThread(thread.get());
    // The parent's copy of the write end is closed, so the pipe reports its end once every copy in
    // the children is closed.
    writeEnd.reset();
    nulIn.reset();
    nulErr.reset();

    // Until the program exits its output is read as it comes; after that only
    // for a moment, since whatever it started may hold the pipe open.
    const ULONGLONG deadline = ::GetTickCount64() + ULONGLONG(timeoutMs > 0 ? timeoutMs : 0);
    // A negative timeout counts as zero, so the deadline is already reached.
    ULONGLONG outputEnd = 0;  // set once the program has exited
    bool exited = false;
    bool outputOpen = true;
    char buf[4096];
    while (outputOpen) {
        const ULONGLONG now = ::GetTickCount64();
        // The first time the process is seen signalled, reading continues for afterExitMs more: an
        // exit seen at 1000 ms lets output be read until 1300 ms.
        if (!exited && ::WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0) {
            exited = true;
            outputEnd = now + afterExitMs;
        }
        if (now >= (exited ? outputEnd : deadline))
            break;
        DWORD available = 0;
        // PeekNamedPipe fails once no writer is left, ending the reading.
        if (!::PeekNamedPipe(readEnd.get(), nullptr, 0, nullptr, &available, nullptr)) {
            outputOpen = false;  // every writer has closed it
            break;
        }
        // Nothing waiting: the loop sleeps exitPollMs instead of blocking in ReadFile, which could
        // not notice the exit or the deadline.
        if (available == 0) {
            ::Sleep(exitPollMs);
            continue;
        }
        DWORD n = 0;
        // At most what is waiting is read, so this ReadFile does not block.
        if (!::ReadFile(readEnd.get(), buf, DWORD(std::min<size_t>(available, sizeof buf)), &n, nullptr) || n == 0) {
            outputOpen = false;
            break;
        }
        onOutput(std::string(buf, n));
    }
    // Closing the read end makes any remaining writer fail instead of blocking on a full pipe.
    readEnd.reset();

    // The output ended first: the program still has until the time limit.
    if (!exited) {
        const ULONGLONG now = ::GetTickCount64();
        // The wait lasts only what is left of the time limit, or zero once it is past.
        exited = ::WaitForSingleObject(process.get(), now < deadline ? DWORD(deadline - now) : 0) == WAIT_OBJECT_0;
    }
    // Whatever the program left behind goes with it, as on POSIX with its
    // process group (closing the job would end it as well).
    if (inJob)
        ::TerminateJobObject(job.get(), 1);
    // Without a job, or if the program itself has not exited, the program is ended directly; the
    // function reports whether it exited by itself.
    if (!exited)
        ::TerminateProcess(process.get(), 1);
    return exited;
}

bool startDetached(const std::string &program, const std::vector<std::string> &args)
{
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION pi{};
    // If creation with breakaway from the current job fails, it is tried again without that flag,
    // so a program can still be started from a job that forbids breakaway.
    if (!createProcess(program, args, FALSE, DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_BREAKAWAY_FROM_JOB,
                       si, pi)
        && !createProcess(program, args, FALSE, DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, si, pi))
        return false;
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    return true;
}

void sleepMs(int ms)
{
    ::Sleep(DWORD(ms > 0 ? ms : 0));
}

void setProcessLocale()
{
    // File names go through the wide API; the locale only governs text conversion.
    std::setlocale(LC_ALL, "Russian");
}

namespace {
// Zero means nothing to restore: either there is no console or its code page was not changed.
UINT consoleOutputCP = 0;  // the console's own, while Patchwell's is set
}

void prepareStdio()
{
    // The lines are UTF-8; a console shows them as such.
    const UINT own = ::GetConsoleOutputCP();
    // A zero code page means no console; the old page is remembered only if the switch to UTF-8
    // worked.
    if (own != 0 && own != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8))
        consoleOutputCP = own;
}

void restoreStdio()
{
    if (consoleOutputCP != 0)
        ::SetConsoleOutputCP(consoleOutputCP);
    // Cleared so a second call does not restore again.
    consoleOutputCP = 0;
}

void writeStdout(const std::string &text)
{
    // GetStdHandle may return null or INVALID_HANDLE_VALUE when the process has no standard
    // output; both are skipped.
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (out != INVALID_HANDLE_VALUE && out != nullptr)
        writeAll(out, text.data(), text.size());
}

OutputFile::~OutputFile()
{
    close();
}

bool OutputFile::open(const std::string &path)
{
    close();
    const HANDLE h = ::CreateFileW(widePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // The class uses null as its closed state, so a failed CreateFileW result is stored as null.
    m_handle = h == INVALID_HANDLE_VALUE ? nullptr : h;
    return m_handle != nullptr;
}

void OutputFile::write(const std::string &text)
{
    if (m_handle)
        writeAll(m_handle, text.data(), text.size());
}

void OutputFile::close()
{
    if (m_handle)
        ::CloseHandle(m_handle);
    m_handle = nullptr;
}

} // namespace platform
