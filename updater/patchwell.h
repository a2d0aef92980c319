#pragma once

#include "platform.h"

#include <string>
#include <vector>

// Installs the update unpacked into "update_temp/unpacked" of an installation:
// copies it over the installation with a backup of every replaced file, has
// the launcher check the result, rolls back on failure and starts the
// launcher with the outcome.
class Patchwell {
public:
    // Runs the whole update for the given command line; the status is always 0.
    int run(int argc, char **argv);

private:
    void readArguments(int argc, char **argv);
    void logLine(const std::string &text);
    bool copyFile(const std::string &source, const std::string &destination);
    bool copyDir(const std::string &source, const std::string &destination, const std::string &backup);
    bool backupFile(const std::string &file, const std::string &backup);
    bool makeSubdir(const std::string &path, bool track);
    bool isUpdateValid();
    void rollbackUpdate();
    void removeAdded();
    void startDetached(const std::string &program, const std::vector<std::string> &args);
    bool clearBackupDir();
    bool clearDir(const std::string &path);
    bool removeTree(const std::string &path);

    std::string appDir;
    std::string launcherFileName;
    std::string workDir;  // "update_temp", which holds the two below
    std::string unpackedDir;
    std::string backupDir;
    bool backupReady = false;         // backupDir holds only what this run saved
    bool rollbackInProgress = false;  // a failed copy no longer stops the copying
    std::vector<std::string> addedFiles;  // installation files this run created
    std::vector<std::string> addedDirs;   // installation folders this run created
    platform::OutputFile log;
};
