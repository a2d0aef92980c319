#include "platform.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace platform {

namespace {

const char tempPrefix[] = ".patchwell-";
const size_t tempSuffixSize = 6;  // the XXXXXX of mkstemp

const long long exitPollMs = 20;    // how often a running program is looked at
const long long afterExitMs = 300;  // how long output is still read after it exited

// Closes a descriptor on every way out of a scope.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    // Closes now and tells whether the close succeeded.
    bool close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int m_fd;
};

bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

long long monotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// True once pid has exited; it is left for waitpid to reap.
bool hasExited(pid_t pid)
{
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0)
            return info.si_pid == pid;
        if (errno != EINTR)
            return errno == ECHILD;  // no such child: nothing left to wait for
    }
}

// Makes the names in the folder that holds path durable.
bool syncParentDir(const std::string &path)
{
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/")
                                                                                         : path.substr(0, slash);
    Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.valid() && ::fsync(fd.get()) == 0;
}

std::vector<char *> makeArgv(const std::string &program, const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Spawn attributes shared by both ways of starting a program: the child gets
// the default SIGPIPE action back, since an ignored signal stays ignored
// across exec.
class SpawnAttr {
public:
    explicit SpawnAttr(short flags)
    {
        posix_spawnattr_init(&m_attr);
        sigset_t def;
        sigemptyset(&def);
        sigaddset(&def, SIGPIPE);
        posix_spawnattr_setsigdefault(&m_attr, &def);
        posix_spawnattr_setflags(&m_attr, static_cast<short>(flags | POSIX_SPAWN_SETSIGDEF));
    }
    ~SpawnAttr() { posix_spawnattr_destroy(&m_attr); }
    SpawnAttr(const SpawnAttr &) = delete;
    SpawnAttr &operator=(const SpawnAttr &) = delete;
    posix_spawnattr_t *get() { return &m_attr; }

private:
    posix_spawnattr_t m_attr;
};

class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&m_actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&m_actions); }
    SpawnActions(const SpawnActions &) = delete;
    SpawnActions &operator=(const SpawnActions &) = delete;
    posix_spawn_file_actions_t *get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

// A new file beside a destination that replaces the destination on commit()
// and is removed unless committed.
class TempFile {
public:
    explicit TempFile(const std::string &destination) : m_destination(destination)
    {
        // A short name of its own, so that a long destination name still fits.
        const size_t slash = destination.rfind('/');
        m_path = (slash == std::string::npos ? std::string(".") : destination.substr(0, slash))
            + "/" + tempPrefix + std::string(tempSuffixSize, 'X');
    }
    ~TempFile()
    {
        m_fd.reset();
        if (m_created)
            ::unlink(m_path.c_str());
    }
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;

    bool create()
    {
        m_fd.reset(::mkstemp(&m_path[0]));
        if (!m_fd.valid())
            return false;
        m_created = true;
        return ::fcntl(m_fd.get(), F_SETFD, FD_CLOEXEC) == 0;
    }
    int fd() const { return m_fd.get(); }

    // Makes the written content durable and gives it the destination's
    // name, durably too.
    bool commit()
    {
        if (::fsync(m_fd.get()) != 0 || !m_fd.close() || ::rename(m_path.c_str(), m_destination.c_str()) != 0)
            return false;
        m_created = false;
        return syncParentDir(m_destination);
    }

private:
    std::string m_destination;
    std::string m_path;
    Fd m_fd;
    bool m_created = false;
};

} // namespace

std::vector<std::string> arguments(int argc, char **argv)
{
    return std::vector<std::string>(argv, argv + argc);
}

bool isCopyTempName(const std::string &name)
{
    const size_t prefixSize = sizeof tempPrefix - 1;
    return name.size() == prefixSize + tempSuffixSize && name.compare(0, prefixSize, tempPrefix) == 0;
}

bool writeFileSynced(const std::string &path, const std::string &data)
{
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd.valid() || !writeAll(fd.get(), data.data(), data.size()) || ::fsync(fd.get()) != 0 || !fd.close())
        return false;
    // The new name must be durable too.
    return syncParentDir(path);
}

bool readFile(const std::string &path, size_t maxSize, std::string &data)
{
    data.clear();
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st{};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0
        || static_cast<unsigned long long>(st.st_size) > maxSize)
        return false;
    char buf[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        if (data.size() + static_cast<size_t>(n) > maxSize)
            return false;
        data.append(buf, static_cast<size_t>(n));
    }
}

EntryType entryType(const std::string &path)
{
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? EntryType::Missing : EntryType::Unknown;
    if (S_ISREG(st.st_mode))
        return EntryType::File;
    if (S_ISDIR(st.st_mode))
        return EntryType::Dir;
    return EntryType::Other;
}

bool sameEntry(const std::string &a, const std::string &b)
{
    struct stat sa{};
    struct stat sb{};
    return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev
        && sa.st_ino == sb.st_ino;
}

bool isPlainName(const std::string &name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

bool makeDir(const std::string &path)
{
    return ::mkdir(path.c_str(), 0777) == 0 && syncParentDir(path);
}

bool listDir(const std::string &path, std::vector<std::string> &names, bool followLink)
{
    names.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | (followLink ? 0 : O_NOFOLLOW) | O_CLOEXEC);
    if (fd < 0)
        return false;
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    bool ok = true;
    for (;;) {
        errno = 0;
        const dirent *e = ::readdir(dir);
        if (!e) {
            ok = errno == 0;
            break;
        }
        const std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return ok;
}

bool removeFile(const std::string &path)
{
    return ::unlink(path.c_str()) == 0;
}

bool removeDir(const std::string &path)
{
    return ::rmdir(path.c_str()) == 0;
}

CopyResult copyFile(const std::string &source, const std::string &destination)
{
    // O_NONBLOCK keeps a pipe or device from blocking the open; it has no
    // effect on the regular files that are accepted.
    Fd src(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat srcSt{};
    if (!src.valid() || ::fstat(src.get(), &srcSt) != 0 || !S_ISREG(srcSt.st_mode))
        return CopyResult::SourceOpenFailed;

    struct stat dstSt{};
    const bool destExists = ::lstat(destination.c_str(), &dstSt) == 0;
    if (destExists) {
        if (!S_ISREG(dstSt.st_mode))
            return CopyResult::DestOpenFailed;
        if (dstSt.st_dev == srcSt.st_dev && dstSt.st_ino == srcSt.st_ino)
            return CopyResult::Ok;  // the same file: replacing it would lose it
    } else if (errno != ENOENT) {
        return CopyResult::DestOpenFailed;
    }

    // The copy is written beside the destination and takes its name only when
    // complete, so the destination is never opened, whatever its mode, and is
    // either replaced whole or left as it was.
    TempFile temp(destination);
    if (!temp.create())
        return CopyResult::DestOpenFailed;

    char buf[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(src.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return CopyResult::ReadFailed;
        }
        if (n == 0)
            break;
        if (!writeAll(temp.fd(), buf, static_cast<size_t>(n)))
            return CopyResult::WriteFailed;
    }

    // Root's copy would be root's: it keeps the owner of what it replaces.
    if (::geteuid() == 0) {
        const struct stat &owner = destExists ? dstSt : srcSt;
        if (::fchown(temp.fd(), owner.st_uid, owner.st_gid) != 0)
            return CopyResult::WriteFailed;
    }
    // Set after writing and the owner, since either may clear the set-id bits.
    if (::fchmod(temp.fd(), srcSt.st_mode & 07777) != 0 || !temp.commit())
        return CopyResult::WriteFailed;
    return CopyResult::Ok;
}

bool sameContent(const std::string &a, const std::string &b)
{
    Fd fa(::open(a.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    Fd fb(::open(b.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat sa{};
    struct stat sb{};
    if (!fa.valid() || !fb.valid() || ::fstat(fa.get(), &sa) != 0 || ::fstat(fb.get(), &sb) != 0
        || !S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode) || sa.st_size != sb.st_size
        || (sa.st_mode & 07777) != (sb.st_mode & 07777))
        return false;
    char bufA[64 * 1024];
    char bufB[sizeof bufA];
    for (;;) {
        const ssize_t n = ::read(fa.get(), bufA, sizeof bufA);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0 && ::read(fb.get(), bufB, 1) == 0;
        ssize_t got = 0;
        while (got < n) {
            const ssize_t m = ::read(fb.get(), bufB + got, static_cast<size_t>(n - got));
            if (m < 0 && errno == EINTR)
                continue;
            if (m <= 0)
                return false;
            got += m;
        }
        if (std::memcmp(bufA, bufB, static_cast<size_t>(n)) != 0)
            return false;
    }
}

bool runAndRead(const std::string &program, const std::vector<std::string> &args,
                int timeoutMs, const std::function<void(const std::string &)> &onOutput)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    Fd readEnd(fds[0]);
    Fd writeEnd(fds[1]);

    SpawnActions actions;
    posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), STDOUT_FILENO);
    // A process group of its own, so that whatever it started can be ended
    // with it.
    SpawnAttr attr(POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(attr.get(), 0);

    std::vector<char *> argv = makeArgv(program, args);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program.c_str(), actions.get(), attr.get(), argv.data(), environ);
    writeEnd.reset();
    if (rc != 0)
        return false;

    // Until the program exits its output is read as it comes; after that only
    // for a moment, since whatever it started may hold the pipe open.
    const long long deadline = monotonicMs() + timeoutMs;
    long long outputEnd = -1;  // set once the program has exited
    bool outputOpen = true;
    char buf[4096];
    while (outputOpen) {
        const long long now = monotonicMs();
        if (outputEnd < 0 && hasExited(pid))
            outputEnd = now + afterExitMs;
        const long long until = outputEnd >= 0 ? outputEnd : deadline;
        if (now >= until)
            break;
        const long long wait = outputEnd >= 0 ? until - now : std::min(until - now, exitPollMs);
        pollfd p{readEnd.get(), POLLIN, 0};
        const int pr = ::poll(&p, 1, static_cast<int>(wait));
        if (pr < 0 && errno != EINTR) {
            outputOpen = false;
            break;
        }
        if (pr <= 0)
            continue;
        const ssize_t n = ::read(readEnd.get(), buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0) {
            outputOpen = false;
            break;
        }
        onOutput(std::string(buf, static_cast<size_t>(n)));
    }
    readEnd.reset();

    // The output ended first: the program still has until the time limit.
    bool exited = outputEnd >= 0;
    while (!exited) {
        exited = hasExited(pid);
        if (exited || monotonicMs() >= deadline)
            break;
        sleepMs(10);
    }
    // Whatever the program left behind goes with it, as on Windows with its
    // job. The exited program stays unreaped until then, so its group cannot
    // be mistaken for another.
    ::kill(-pid, SIGKILL);
    if (!exited)
        ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return exited;
}

bool startDetached(const std::string &program, const std::vector<std::string> &args)
{
    SpawnActions actions;
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    SpawnAttr attr(POSIX_SPAWN_SETSID);
    std::vector<char *> argv = makeArgv(program, args);
    pid_t pid = -1;
    return ::posix_spawn(&pid, program.c_str(), actions.get(), attr.get(), argv.data(), environ) == 0;
}

void sleepMs(int ms)
{
    timespec left{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void setProcessLocale()
{
    // File names stay bytes here; the locale only governs text conversion.
    if (!std::setlocale(LC_ALL, "ru_RU.UTF-8"))
        std::setlocale(LC_ALL, "");
}

void prepareStdio()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            // The lowest free descriptor is fd itself.
            const int nul = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
            if (nul >= 0 && nul != fd)
                ::close(nul);
        }
    }
    ::signal(SIGPIPE, SIG_IGN);
}

void restoreStdio()
{
}

void writeStdout(const std::string &text)
{
    writeAll(STDOUT_FILENO, text.data(), text.size());
}

OutputFile::~OutputFile()
{
    close();
}

bool OutputFile::open(const std::string &path)
{
    close();
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    return m_fd >= 0;
}

void OutputFile::write(const std::string &text)
{
    if (m_fd >= 0)
        writeAll(m_fd, text.data(), text.size());
}

void OutputFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

} // namespace platform
