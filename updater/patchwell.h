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
    int run(const std::vector<std::string> &args);

private:
    void readArguments(const std::vector<std::string> &args);
    void logLine(const std::string &text);
    bool copyFile(const std::string &source, const std::string &destination);
    bool copyDir(const std::string &source, const std::string &destination, const std::string &backup);
    bool restoreDir(const std::string &backup, const std::string &destination);
    bool restoreFile(const std::string &saved, const std::string &file);
    bool backupFile(const std::string &file, const std::string &backup);
    bool makeSubdir(const std::string &path);
    bool planUpdate(const std::string &source, const std::string &destination, bool missing);
    bool writeMarker();
    bool readMarker();
    void removeMarker();
    bool rollBackUnfinished();
    void removeCopyTemps(const std::string &dir, const std::string &mirror);
    bool isUpdateValid();
    void rollbackUpdate();
    bool restoreBackup();
    bool removeAddedFiles();
    void removeAddedDirs();
    void startDetached(const std::string &program, const std::vector<std::string> &args);
    bool clearBackupDir();
    bool clearDir(const std::string &path);
    bool removeTree(const std::string &path);

    std::string appDir;
    std::string launcherFileName;
    std::string workDir;  // "update_temp", which holds the two below
    std::string unpackedDir;
    std::string backupDir;
    std::string markerPath;           // present while a run may have changed the installation
    bool backupReady = false;         // backupDir holds only what this run saved
    std::vector<std::string> addedFiles;  // installation files the update adds
    std::vector<std::string> addedDirs;   // installation folders the update adds
    platform::OutputFile log;
};
