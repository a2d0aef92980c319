#include "patchwell.h"

namespace {

const int stepWaitMs = 1000;
const int checkTimeoutMs = 60000;

// The record of a run that may have changed the installation: a header, then
// "F" or "D" and the path below the installation folder of each file or folder
// the update adds, then an end record, each ended by a NUL.
const char markerHeader[] = "patchwell unfinished update 1";
const char markerEnd[] = "end";
const size_t markerMaxSize = 64 * 1024 * 1024;

// A path below the installation folder that cannot lead out of it.
bool isSafeRelativePath(const std::string &path)
{
    size_t from = 0;
    for (;;) {
        const size_t slash = path.find('/', from);
        const std::string part = path.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
        if (!platform::isPlainName(part))
            return false;
        if (slash == std::string::npos)
            return true;
        from = slash + 1;
    }
}

// The console as it was, on every way out of run().
struct StdioPrepared {
    StdioPrepared() { platform::prepareStdio(); }
    ~StdioPrepared() { platform::restoreStdio(); }
    StdioPrepared(const StdioPrepared &) = delete;
    StdioPrepared &operator=(const StdioPrepared &) = delete;
};

} // namespace

int Patchwell::run(const std::vector<std::string> &args)
{
    const StdioPrepared stdio;
    platform::setProcessLocale();
    readArguments(args);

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
    markerPath = workDir + "/unfinished_update";
    // The backup of a run that was cut short is the only copy of what it
    // replaced: it is restored before the backup folder is used again.
    removeCopyTemps(appDir, unpackedDir);
    removeCopyTemps(appDir, backupDir);
    removeCopyTemps(backupDir, backupDir);
    backupReady = rollBackUnfinished() && clearBackupDir();

    logLine("Apply update...");
    platform::sleepMs(stepWaitMs);

    std::vector<std::string> restartArgs{"--apply-success"};
    bool installable = true;
    if (backupReady) {
        installable = planUpdate(unpackedDir, appDir, false);
        backupReady = installable && writeMarker();
    }
    if (backupReady && installable && copyDir(unpackedDir, appDir, backupDir)) {
        if (isUpdateValid()) {
            removeMarker();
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

void Patchwell::readArguments(const std::vector<std::string> &args)
{
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "--ldp")
            appDir = args[i + 1];
        else if (args[i] == "--lfn")
            launcherFileName = args[i + 1];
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
        const std::string saved = backup + "/" + name;
        bool ok = true;
        // Patchwell's own work folders are never written by what it copies;
        // planUpdate() has refused everything else that is no file or folder.
        const platform::EntryType type = to == workDir ? platform::EntryType::Other : platform::entryType(from);
        switch (type) {
        case platform::EntryType::Dir:
            logLine("-- copy dir: " + name);
            ok = makeSubdir(to) && makeSubdir(saved) && copyDir(from, to, saved);
            break;
        case platform::EntryType::File:
        case platform::EntryType::Unknown:
            logLine("-- copy file: " + name);
            ok = backupFile(to, saved) && copyFile(from, to);
            break;
        case platform::EntryType::Missing:
        case platform::EntryType::Other:
            logLine("-- skip: " + name);
            break;
        }
        if (!ok)
            return false;
    }
    return true;
}

// Copies a backup back over the installation. Every entry is tried; false
// when one of them could not be restored.
bool Patchwell::restoreDir(const std::string &backup, const std::string &destination)
{
    std::vector<std::string> names;
    if (!platform::listDir(backup, names)) {
        logLine("Error: can't open dir " + backup);
        return false;
    }
    bool ok = true;
    for (const std::string &name : names) {
        const std::string from = backup + "/" + name;
        const std::string to = destination + "/" + name;
        switch (platform::entryType(from)) {
        case platform::EntryType::Dir:
            logLine("-- copy dir: " + name);
            ok = makeSubdir(to) && restoreDir(from, to) && ok;
            break;
        case platform::EntryType::File:
        case platform::EntryType::Unknown:
            logLine("-- copy file: " + name);
            ok = restoreFile(from, to) && ok;
            break;
        case platform::EntryType::Missing:
        case platform::EntryType::Other:
            logLine("-- skip: " + name);
            break;
        }
    }
    return ok;
}

// A file the update never changed (its copy failed, or a killed run did not
// reach it) is left alone, so that one another program holds does not stop
// the rollback. The new file goes before the old one is written back, so that
// its room is free for it even on a full disk; a file that cannot be removed
// (held open on Windows) is replaced as in the update.
bool Patchwell::restoreFile(const std::string &saved, const std::string &file)
{
    if (platform::sameContent(saved, file))
        return true;
    if (platform::entryType(saved) == platform::EntryType::File
        && platform::entryType(file) == platform::EntryType::File)
        platform::removeFile(file);
    return copyFile(saved, file);
}

// A file that exists is never replaced without its backup; one that does not
// is among the added ones, which a rollback removes.
bool Patchwell::backupFile(const std::string &file, const std::string &backup)
{
    if (platform::entryType(file) == platform::EntryType::Missing)
        return true;
    return copyFile(file, backup);
}

// A folder is created when missing; a link or file in its place is an error,
// so the copy never leaves the tree.
bool Patchwell::makeSubdir(const std::string &path)
{
    switch (platform::entryType(path)) {
    case platform::EntryType::Dir:
        return true;
    case platform::EntryType::Missing:
        if (platform::makeDir(path))
            return true;
        break;
    default:
        break;
    }
    logLine("Error: can't create dir " + path);
    return false;
}

// Lists the files and folders that copying source over destination adds, in
// the order copyDir creates them; missing says destination does not exist.
// False, before anything is copied, for an update that cannot be installed
// whole: one that holds a link or another entry that is no file or folder, or
// that reaches Patchwell's work folder by another name.
bool Patchwell::planUpdate(const std::string &source, const std::string &destination, bool missing)
{
    std::vector<std::string> names;
    if (!platform::listDir(source, names))
        return true;  // copyDir reports it
    for (const std::string &name : names) {
        const std::string from = source + "/" + name;
        const std::string to = destination + "/" + name;
        if (to == workDir)
            continue;
        const platform::EntryType present = missing ? platform::EntryType::Missing : platform::entryType(to);
        if (present != platform::EntryType::Missing && platform::sameEntry(to, workDir)) {
            logLine("Error: can't install " + from + " over " + workDir);
            return false;
        }
        switch (platform::entryType(from)) {
        case platform::EntryType::Dir:
            if (present == platform::EntryType::Missing)
                addedDirs.push_back(to);
            if ((present == platform::EntryType::Missing || present == platform::EntryType::Dir)
                && !planUpdate(from, to, present == platform::EntryType::Missing))
                return false;
            break;
        case platform::EntryType::File:
        case platform::EntryType::Unknown:
            if (present == platform::EntryType::Missing)
                addedFiles.push_back(to);
            break;
        case platform::EntryType::Missing:
        case platform::EntryType::Other:
            logLine("Error: can't install " + from + " (not a file or folder)");
            return false;
        }
    }
    return true;
}

// Written before the first file is touched, so that a run cut short at any
// point can be undone by the next one.
bool Patchwell::writeMarker()
{
    std::string data = std::string(markerHeader) + '\0';
    const size_t skip = appDir.size() + 1;
    for (const std::string &dir : addedDirs)
        data += "D" + dir.substr(skip) + '\0';
    for (const std::string &file : addedFiles)
        data += "F" + file.substr(skip) + '\0';
    data += std::string(markerEnd) + '\0';
    if (!platform::writeFileSynced(markerPath, data)) {
        logLine("Error: can't write file " + markerPath);
        return false;
    }
    return true;
}

// Fills the added files and folders from the marker. False when it is not
// whole; a marker cut short was being written before anything was copied.
bool Patchwell::readMarker()
{
    addedDirs.clear();
    addedFiles.clear();
    std::string data;
    if (!platform::readFile(markerPath, markerMaxSize, data))
        return false;
    std::vector<std::string> records;
    size_t from = 0;
    for (size_t end; (end = data.find('\0', from)) != std::string::npos; from = end + 1)
        records.push_back(data.substr(from, end - from));
    if (from != data.size() || records.size() < 2 || records.front() != markerHeader || records.back() != markerEnd)
        return false;
    for (size_t i = 1; i + 1 < records.size(); ++i) {
        const std::string &r = records[i];
        const std::string path = r.substr(1);
        if (r.empty() || (r[0] != 'D' && r[0] != 'F') || !isSafeRelativePath(path))
            return false;
        (r[0] == 'D' ? addedDirs : addedFiles).push_back(appDir + "/" + path);
    }
    return true;
}

void Patchwell::removeMarker()
{
    if (platform::entryType(markerPath) != platform::EntryType::Missing && !platform::removeFile(markerPath))
        logLine("Error: can't remove file " + markerPath);
}

// Undoes a run that was cut short: its backup is copied back and what it
// added removed. False when that
// did not succeed wholly; the marker and the backup then stay for the next try.
bool Patchwell::rollBackUnfinished()
{
    if (platform::entryType(markerPath) == platform::EntryType::Missing)
        return true;
    logLine("Rolling back an unfinished update...");
    const bool whole = readMarker();
    if (!whole) {
        addedDirs.clear();
        addedFiles.clear();
    }
    const bool restored = platform::entryType(backupDir) != platform::EntryType::Dir || restoreBackup();
    addedDirs.clear();
    addedFiles.clear();
    if (!restored) {
        logLine("Error: unfinished update not rolled back");
        return false;
    }
    removeMarker();
    logLine("Unfinished update rolled back");
    return true;
}

// Removes the copies that a run cut short left half-written in dir and in its
// folders that mirror those of mirror.
void Patchwell::removeCopyTemps(const std::string &dir, const std::string &mirror)
{
    std::vector<std::string> names;
    // The installation folder may be given through a link.
    if (platform::listDir(dir, names, dir == appDir)) {
        for (const std::string &name : names) {
            const std::string path = dir + "/" + name;
            if (platform::isCopyTempName(name) && platform::entryType(path) == platform::EntryType::File) {
                logLine("-- remove file: " + path);
                if (!platform::removeFile(path))
                    logLine("Error: can't remove file " + path);
            }
        }
    }
    if (!platform::listDir(mirror, names))
        return;
    for (const std::string &name : names) {
        const std::string path = dir + "/" + name;
        if (path != workDir && !platform::sameEntry(path, workDir) && platform::entryType(mirror + "/" + name) == platform::EntryType::Dir
            && platform::entryType(path) == platform::EntryType::Dir)
            removeCopyTemps(path, mirror + "/" + name);
    }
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
    // What could not be restored is tried again by the next run, from the
    // marker and the backup left for it.
    if (backupReady) {
        if (!restoreBackup()) {
            logLine("Error: update rollback not finished");
            return;
        }
        removeMarker();
    }
    logLine("Update rollback finished");
}

// Removes the files the update added, copies the backup back and removes the
// folders the update added; false when something could not be restored. The
// added files go first, so that their room is free for the old ones.
bool Patchwell::restoreBackup()
{
    const bool removed = removeAddedFiles();
    const bool restored = restoreDir(backupDir, appDir);
    removeAddedDirs();
    return removed && restored;
}

bool Patchwell::removeAddedFiles()
{
    bool ok = true;
    // Newest first, as the folders that hold them go after them.
    for (auto it = addedFiles.rbegin(); it != addedFiles.rend(); ++it) {
        if (platform::entryType(*it) == platform::EntryType::Missing)
            continue;
        logLine("-- remove file: " + *it);
        if (!platform::removeFile(*it)) {
            logLine("Error: can't remove file " + *it);
            ok = false;
        }
    }
    return ok;
}

void Patchwell::removeAddedDirs()
{
    for (auto it = addedDirs.rbegin(); it != addedDirs.rend(); ++it) {
        if (platform::entryType(*it) != platform::EntryType::Dir)
            continue;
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
