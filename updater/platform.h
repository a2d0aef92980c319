#pragma once

// The operating-system services Patchwell needs. Paths are narrow text in the
// process locale; no call follows a symbolic link unless it says so.

#include <functional>
#include <string>
#include <vector>

namespace platform {

enum class EntryType {
    Missing,  // nothing under that name
    File,     // a regular file
    Dir,      // a directory
    Other,    // a link, device, pipe, socket...
    Unknown   // the status could not be read
};

EntryType entryType(const std::string &path);

// Creates one directory level; false if it could not be created (it may
// already exist).
bool makeDir(const std::string &path);

// The names in a directory, "." and ".." left out, sorted by name.
// False if the directory cannot be opened or read, or is reached through a link.
bool listDir(const std::string &path, std::vector<std::string> &names);

bool removeFile(const std::string &path);
bool removeDir(const std::string &path);

enum class CopyResult {
    Ok,
    SourceOpenFailed,  // missing, unreadable, a link or not a regular file
    DestOpenFailed,    // cannot be created, a link or not a regular file
    ReadFailed,
    WriteFailed        // short write, failed permission change, flush or close
};

// Copies a regular file's bytes and permission bits over another regular
// file, or into a new one. The copy is made beside the destination and renamed
// over it once complete: the destination is replaced whatever its own mode,
// and a copy that fails leaves it as it was and nothing beside it.
CopyResult copyFile(const std::string &source, const std::string &destination);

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
// pipe gives an error instead of ending the process.
void prepareStdio();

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
    bool isOpen() const { return m_fd >= 0; }
    void write(const std::string &text);
    void close();

private:
    int m_fd = -1;
};

} // namespace platform
