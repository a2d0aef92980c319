/* A launcher for Patchwell's tests under Wine: appends "call [arg]..." to the
   file named by PATCHWELL_TEST_CALLS and, for "--is-valid", prints the text of
   PATCHWELL_TEST_CHECK, or never ends when that is "hang", or with
   "fill PATH" fills the disk with the file PATH and prints update-invalid. */
#include <windows.h>
#include <stdio.h>
#include <string.h>

int wmain(int argc, wchar_t **argv)
{
    wchar_t calls[4096];
    if (GetEnvironmentVariableW(L"PATCHWELL_TEST_CALLS", calls, 4096) > 0) {
        FILE *f = _wfopen(calls, L"ab");
        if (f) {
            fputs("call", f);
            for (int i = 1; i < argc; ++i) {
                char arg[4096];
                WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, arg, sizeof arg, NULL, NULL);
                fprintf(f, " [%s]", arg);
            }
            fputs("\n", f);
            fclose(f);
        }
    }
    if (argc > 1 && wcscmp(argv[1], L"--is-valid") == 0) {
        char check[4096];
        if (GetEnvironmentVariableA("PATCHWELL_TEST_CHECK", check, sizeof check) > 0) {
            if (strcmp(check, "hang") == 0)
                Sleep(INFINITE);
            if (strncmp(check, "fill ", 5) == 0) {
                static char block[65536];
                FILE *filler = fopen(check + 5, "wb");
                if (filler) {
                    setvbuf(filler, NULL, _IONBF, 0);
                    for (size_t size = sizeof block; size > 0; size /= 16) {
                        while (fwrite(block, 1, size, filler) == size) {
                        }
                    }
                    fclose(filler);
                }
                strcpy(check, "update-invalid");
            }
            fputs(check, stdout);
            fputs("\n", stdout);
        }
    }
    return 0;
}
