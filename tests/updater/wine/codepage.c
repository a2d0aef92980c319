/* For Patchwell's tests under Wine: codepage OUT PROGRAM [ARG]... sets the
   console's output code page to 866, runs PROGRAM on the same console, waits
   for it and writes the console's output code page then to the file OUT.
   Needs a console (under Wine: a terminal). */
#include <windows.h>
#include <stdio.h>
#include <wchar.h>

int wmain(int argc, wchar_t **argv)
{
    if (argc < 3 || !SetConsoleOutputCP(866))
        return 2;
    /* The command line after OUT, as it was given. */
    const wchar_t *line = GetCommandLineW();
    for (int skip = 0; skip < 2; ++skip) {
        int quoted = 0;
        while (*line && (quoted || (*line != L' ' && *line != L'\t'))) {
            if (*line == L'"')
                quoted = !quoted;
            ++line;
        }
        while (*line == L' ' || *line == L'\t')
            ++line;
    }
    wchar_t command[32768];
    wcsncpy(command, line, 32767);
    command[32767] = 0;
    STARTUPINFOW si = {sizeof si};
    PROCESS_INFORMATION pi;
    if (!CreateProcessW(NULL, command, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi))
        return 3;
    WaitForSingleObject(pi.hProcess, INFINITE);
    FILE *out = _wfopen(argv[1], L"wb");
    if (!out)
        return 4;
    fprintf(out, "%u\n", GetConsoleOutputCP());
    fclose(out);
    return 0;
}
