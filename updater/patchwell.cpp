#include "patchwell.h"

namespace {

const int stepWaitMs = 1000;
const int checkTimeoutMs = 60000;

} // namespace

int Patchwell::run(int argc, char **argv)
{
    platform::prepareStdio();
    platform::setProcessLocale();
    readArguments(argc, argv);

    // Without an installation folder there is nowhere to put the log.
    if (!appDir.empty())
        log.open(appDir + "/apply_update_log.txt");
    bool argsOk = true;
    if (appDir.empty()) {
        logLine("Error: argument [--ldp] not found");
        argsOk = false;
    }
    if (launcherFileName.empty()) {
        logLine("Error: argument [--lfn] not found");
        argsOk = false;
    }
    if (!argsOk) {
        log.close();
        return 0;
    }

    workDir = appDir + "/update_temp";
    unpackedDir = workDir + "/unpacked";
    backupDir = workDir + "/backup";
    backupReady = clearBackupDir();

    logLine("Apply update...");
    platform::sleepMs(stepWaitMs);

    std::vector<std::string> restartArgs{"--apply-success"};
    if (backupReady && copyDir(unpackedDir, appDir, backupDir)) {
        if (isUpdateValid()) {
            logLine("The update is valid");
        } else {
            logLine("Error: Invalid update  (laucnher or application not work)");
            platform::sleepMs(stepWaitMs);
            rollbackUpdate();
            restartArgs = {"--apply-error", "302"};
        }
    } else {
        logLine("Error: update not installed");
        rollbackUpdate();
        restartArgs = {"--apply-error", "301"};
    }

    logLine("Finished!");
    log.close();
    startDetached(appDir + "/" + launcherFileName, restartArgs);
    return 0;
}

void Patchwell::readArguments(int argc, char **argv)
{
    for (int i = 0; i + 1 < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--ldp")
            appDir = argv[i + 1];
        else if (arg == "--lfn")
            launcherFileName = argv[i + 1];
    }
}

void Patchwell::logLine(const std::string &text)
{
    platform::writeStdout(text + "\n");
    log.write(text + "\r\n");
}

bool Patchwell::copyFile(const std::string &source, const std::string &destination)
{
    switch (platform::copyFile(source, destination)) {
    case platform::CopyResult::Ok:
        return true;
    case platform::CopyResult::SourceOpenFailed:
        logLine("Error: can't open (rb) file " + source);
        break;
    case platform::CopyResult::DestOpenFailed:
        logLine("Error: can't open (wb) file " + destination);
        break;
    case platform::CopyResult::ReadFailed:
        logLine("Error: can't read file " + source);
        break;
    case platform::CopyResult::WriteFailed:
        logLine("Error: can't write file " + destination);
        break;
    }
    return false;
}

bool Patchwell::copyDir(const std::string &source, const std::string &destination,
                        const std::string &backup)
{
    std::vector<std::string> names;
    if (!platform::listDir(source, names)) {
        logLine("Error: can't open dir " + source);
        return false;
    }
    for (const std::string &name : names) {
        const std::string from = source + "/" + name;
        const std::string to = destination + "/" + name;
        const std::string saved = backup.empty() ? std::string() : backup + "/" + name;
        bool ok = true;
        // Patchwell's own work folders are never written by what it copies.
        const platform::EntryType type = to == workDir ? platform::EntryType::Other : platform::entryType(from);
        switch (type) {
        case platform::EntryType::Dir:
            logLine("-- copy dir: " + name);
            ok = makeSubdir(to, !rollbackInProgress) && (saved.empty() || makeSubdir(saved, false))
                && copyDir(from, to, saved);
            break;
        case platform::EntryType::File:
        case platform::EntryType::Unknown:
            logLine("-- copy file: " + name);
            ok = (saved.empty() || backupFile(to, saved)) && copyFile(from, to);
            break;
        case platform::EntryType::Missing:
        case platform::EntryType::Other:
            // Links are never followed, and only files and folders are installed.
            logLine("-- skip: " + name);
            break;
        }
        if (!ok && !rollbackInProgress)
            return false;
    }
    return true;
}

// A file that exists is never replaced without its backup; one that does not
// is remembered so that a rollback removes it again.
bool Patchwell::backupFile(const std::string &file, const std::string &backup)
{
    if (platform::entryType(file) == platform::EntryType::Missing) {
        addedFiles.push_back(file);
        return true;
    }
    return copyFile(file, backup);
}

// A folder is created when missing (and remembered for a rollback when track
// is set); a link or file in its place is an error, so the copy never leaves
// the tree.
bool Patchwell::makeSubdir(const std::string &path, bool track)
{
    switch (platform::entryType(path)) {
    case platform::EntryType::Dir:
        return true;
    case platform::EntryType::Missing:
        if (platform::makeDir(path)) {
            if (track)
                addedDirs.push_back(path);
            return true;
        }
        break;
    default:
        break;
    }
    logLine("Error: can't create dir " + path);
    return false;
}

// The output is searched as it comes, keeping only what may start the marker,
// so that a launcher writing without end cannot exhaust memory.
bool Patchwell::isUpdateValid()
{
    const std::string marker = "update-valid";
    std::string tail;
    bool found = false;
    const bool finished = platform::runAndRead(
        appDir + "/" + launcherFileName, {"--is-valid"}, checkTimeoutMs, [&](const std::string &chunk) {
            if (found)
                return;
            tail += chunk;
            found = tail.find(marker) != std::string::npos;
            if (tail.size() >= marker.size())
                tail.erase(0, tail.size() - (marker.size() - 1));
        });
    return finished && found;
}

void Patchwell::rollbackUpdate()
{
    logLine("Update rollback...");
    rollbackInProgress = true;
    if (backupReady) {
        copyDir(backupDir, appDir, std::string());
        removeAdded();
    }
    logLine("Update rollback finished");
}

void Patchwell::removeAdded()
{
    // Newest first, so that files go before the folders that hold them.
    for (auto it = addedFiles.rbegin(); it != addedFiles.rend(); ++it) {
        if (platform::entryType(*it) == platform::EntryType::Missing)
            continue;
        logLine("-- remove file: " + *it);
        if (!platform::removeFile(*it))
            logLine("Error: can't remove file " + *it);
    }
    for (auto it = addedDirs.rbegin(); it != addedDirs.rend(); ++it) {
        logLine("-- remove dir: " + *it);
        if (!platform::removeDir(*it))
            logLine("Error: can't remove dir " + *it);
    }
}

void Patchwell::startDetached(const std::string &program, const std::vector<std::string> &args)
{
    platform::writeStdout("start detached app: " + program + "\n");
    platform::startDetached(program, args);
}

// Leaves backupDir as an empty folder of its own, so that a rollback restores
// only what this run saved.
bool Patchwell::clearBackupDir()
{
    const platform::EntryType type = platform::entryType(backupDir);
    if (type == platform::EntryType::Dir)
        return clearDir(backupDir);
    if (type != platform::EntryType::Missing && !removeTree(backupDir))
        return false;
    if (!platform::makeDir(backupDir)) {
        logLine("Error: can't create dir " + backupDir);
        return false;
    }
    return true;
}

bool Patchwell::clearDir(const std::string &path)
{
    std::vector<std::string> names;
    if (!platform::listDir(path, names)) {
        logLine("Error: can't open dir " + path);
        return false;
    }
    bool ok = true;
    for (const std::string &name : names)
        ok = removeTree(path + "/" + name) && ok;
    return ok;
}

bool Patchwell::removeTree(const std::string &path)
{
    if (platform::entryType(path) == platform::EntryType::Dir) {
        if (!clearDir(path))
            return false;
        if (!platform::removeDir(path)) {
            logLine("Error: can't remove dir " + path);
            return false;
        }
        return true;
    }
    if (!platform::removeFile(path)) {
        logLine("Error: can't remove file " + path);
        return false;
    }
    return true;
}
