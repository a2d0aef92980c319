/* Holds a file open for Patchwell's tests under Wine: holdfile PATH ACCESS
   SHARE, ACCESS one of r, w, rw and SHARE made of r, w, d (or "-" for none).
   Prints "held" once the file is open and keeps it until its input ends. */
#include <windows.h>
#include <stdio.h>
#include <wchar.h>

int wmain(int argc, wchar_t **argv)
{
    if (argc != 4)
        return 2;
    DWORD access = 0, share = 0;
    if (wcschr(argv[2], L'r'))
        access |= GENERIC_READ;
    if (wcschr(argv[2], L'w'))
        access |= GENERIC_WRITE;
    if (wcschr(argv[3], L'r'))
        share |= FILE_SHARE_READ;
    if (wcschr(argv[3], L'w'))
        share |= FILE_SHARE_WRITE;
    if (wcschr(argv[3], L'd'))
        share |= FILE_SHARE_DELETE;
    HANDLE h = CreateFileW(argv[1], access, share, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE) {
        printf("failed %lu\n", GetLastError());
        return 1;
    }
    printf("held\n");
    fflush(stdout);
    char buf[256];
    DWORD n;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buf, sizeof buf, &n, NULL) && n > 0) {
    }
    CloseHandle(h);
    return 0;
}
