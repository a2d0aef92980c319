#pragma once

// Windows paths of MAX_PATH characters or more: the file API takes them only
// in their extended-length form. Plain string work, so that it is built (and
// tested) on every system.

#include <string>

namespace platform {

// From this length on a path is given in its extended-length form; below
// MAX_PATH (260), since a folder's path must leave room for an 8.3 name.
const size_t extendedLengthFrom = 248;

// The extended-length form ("\\?\C:\...", "\\?\UNC\server\share\...") of a
// full path with backslashes only and no "." or ".." parts, or the path itself
// when it is shorter, already in that form, a device path or not full.
inline std::wstring extendedLengthPath(const std::wstring &fullPath)
{
    if (fullPath.size() < extendedLengthFrom || fullPath.compare(0, 4, L"\\\\?\\") == 0
        || fullPath.compare(0, 4, L"\\\\.\\") == 0)
        return fullPath;
    if (fullPath.size() >= 3 && fullPath[1] == L':' && fullPath[2] == L'\\')
        return L"\\\\?\\" + fullPath;
    if (fullPath.compare(0, 2, L"\\\\") == 0)
        return L"\\\\?\\UNC\\" + fullPath.substr(2);
    return fullPath;
}

} // namespace platform
