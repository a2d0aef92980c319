/*
 * Defines the storage of the bounds in force and a hint to the Linux kernel to back large buffers
 * with huge pages.
 */
#include "core/xlsx/xlsxlimits.h"

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

XlsxLimits::Bounds XlsxLimits::detail::current;

void XlsxLimits::preferHugePages(char *data, int size)
{
#if defined(Q_OS_LINUX) && defined(MADV_HUGEPAGE)
    const quintptr page = 4096;
    // Only whole 4096-byte pages inside the buffer are advised: the start rounds up and the end
    // rounds down, and buffers under 4 MB are left alone.
    const quintptr begin = (quintptr(data) + page - 1) & ~(page - 1);
    const quintptr end = (quintptr(data) + quintptr(size)) & ~(page - 1);
    if (size >= 4 * 1024 * 1024 && end > begin)
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#else
    Q_UNUSED(data);
    Q_UNUSED(size);
#endif
}
