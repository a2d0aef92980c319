#pragma once

// The operating-system services Patchwell needs, one implementation per
// operating system. Paths are narrow text: bytes as they are on POSIX, UTF-8
// on Windows, where every call goes through the wide-character API. No call
// follows a symbolic link (or reparse point) unless it says so.

#include <functional>
#include <string>
#include <vector>

namespace platform {

// The command line as narrow text (on Windows read wide and made UTF-8).
std::vector<std::string> arguments(int argc, char **argv);

enum class EntryType {
    Missing,  // nothing under that name
    File,     // a regular file
    Dir,      // a directory
    Other,    // a link, device, pipe, socket...
    Unknown   // the status could not be read
};

EntryType entryType(const std::string &path);

// Whether two paths name the same file or folder (the same one reached by
// another name: another case or a short name on Windows, a hard link); false
// when either is missing or cannot be opened. Links are not followed.
bool sameEntry(const std::string &a, const std::string &b);

// Whether name can be one entry of a folder here: not empty, not "." or "..",
// no '/' (on Windows also no '\\' or ':').
bool isPlainName(const std::string &name);

// Creates one directory level and makes its name durable; false if it could
// not be created (it may already exist).
bool makeDir(const std::string &path);

// The names in a directory, "." and ".." left out, sorted by name.
// False if the directory cannot be opened or read, or is itself a link
// (unless followLink).
bool listDir(const std::string &path, std::vector<std::string> &names, bool followLink = false);

bool removeFile(const std::string &path);
bool removeDir(const std::string &path);

enum class CopyResult {
    Ok,
    SourceOpenFailed,  // missing, unreadable, a link or not a regular file
    DestOpenFailed,    // cannot be created, a link or not a regular file
    ReadFailed,
    WriteFailed        // short write, failed permission change, flush or close
};

// Copies a regular file's bytes and permission bits (on Windows its times and
// attributes) over another regular file, or into a new one. The copy is made
// beside the destination and renamed over it once complete, the rename made
// durable: the destination is replaced whatever its own mode, and a copy that
// fails leaves it as it was and nothing beside it. Run as root on POSIX, the
// copy keeps the owner of the file it replaces, or takes that of the source.
// On Windows the files are shared while they are copied as the build chose:
// with other processes reading and writing them, or (exclusive) the source
// with readers only and the destination with no one. A destination that
// another process holds open, sharing reading and writing, cannot be renamed
// over: the shared build then writes it in place.
CopyResult copyFile(const std::string &source, const std::string &destination);

// Whether two regular files hold the same bytes and permission bits (on
// Windows the attributes a copy takes over).
bool sameContent(const std::string &a, const std::string &b);

// Whether name is that of the file copyFile writes beside a destination,
// left over when a copy was killed.
bool isCopyTempName(const std::string &name);

// Writes data into a new or emptied file and makes it durable before
// returning.
bool writeFileSynced(const std::string &path, const std::string &data);

// Reads a regular file of at most maxSize bytes.
bool readFile(const std::string &path, size_t maxSize, std::string &data);

// Runs program with args (no shell), handing its standard output to onOutput
// piece by piece until it ends and the program exits; once the program has
// exited, output is read only for a moment more. False if it could not be
// started or did not exit within timeoutMs; it is then killed with everything
// it started. What it leaves behind holding its output is killed as well.
bool runAndRead(const std::string &program, const std::vector<std::string> &args,
                int timeoutMs, const std::function<void(const std::string &)> &onOutput);

// Starts program with args in a session of its own, without waiting for it.
bool startDetached(const std::string &program, const std::vector<std::string> &args);

void sleepMs(int ms);

void setProcessLocale();

// Makes sure the three standard streams are open and that writing to a closed
// pipe gives an error instead of ending the process; on Windows sets the
// console's output code page to UTF-8.
void prepareStdio();

// Gives the console back the code page prepareStdio() found.
void restoreStdio();

// Writes text to standard output; errors are ignored.
void writeStdout(const std::string &text);

// A file written unbuffered, opened empty.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    bool open(const std::string &path);
    void write(const std::string &text);
    void close();

private:
#ifdef _WIN32
    void *m_handle = nullptr;
#else
    int m_fd = -1;
#endif
};

} // namespace platform
