#pragma once

// Files this process writes stop at a few bytes while it lives, as on a disk
// that fills: a write beyond the limit fails (EFBIG) instead of stopping the
// process with SIGXFSZ.
//
//   FileSizeLimit limit(256);
//   QVERIFY(limit.isSet());
//   ... the save fails with "Файл слишком большой" ...

#include <csignal>
#include <sys/resource.h>

class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        set = getrlimit(RLIMIT_FSIZE, &previous) == 0;
        if (set) {
            rlimit limit = previous;
            limit.rlim_cur = bytes;
            set = setrlimit(RLIMIT_FSIZE, &limit) == 0;
        }
    }
    ~FileSizeLimit()
    {
        if (set)
            setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool isSet() const { return set; }

private:
    rlimit previous {};
    void (*previousHandler)(int) = nullptr;
    bool set = false;
};
