/*
 * Reads and saves user files while remembering, per path, which ones could not be used. A failed
 * read or markUserFileDamaged records the path, and the next saveUserFile moves that file to a
 * .bad name before writing. readOptionalUserFile tries the move at once for regular files with bad
 * content. The shared records are locked only for short lookups and updates, not during file work
 * or logging.
 */
#include "shared/user_file.h"

#include <mutex>
#include <set>

#include "shared/debug_info.h"

namespace {

struct Records {
    std::mutex mutex;
    std::set<std::string> unusable;  // paths to keep as .bad before the next save
    std::set<std::string> reported;  // optional files already logged as unusable
    std::vector<std::string> failedSaves;  // the log lines of failed saves, in order
    bool failed = false;
};

// A local static is built on first use, and the language makes that safe when several threads
// arrive together.
Records& records() {
    static Records r;
    return r;
}

void note(const std::string& path, bool systemFailure) {
    Records& r = records();
    std::lock_guard lock(r.mutex);
    r.unusable.insert(path);
    // The flag is only raised here; a later harmless record does not clear an earlier failure.
    r.failed = r.failed || systemFailure;
}

// A save that did not happen: logged, recorded for the end-of-run report,
// and the run fails.
void noteFailedSave(const std::string& path) {
    // Built once, so the log and the end-of-run list carry the same reason.
    const std::string line = path + kUserFileSaveFailed + platform::os::lastWriteError();
    writeDebugLine(line);
    Records& r = records();
    std::lock_guard lock(r.mutex);
    r.failedSaves.push_back(line);
    r.failed = true;
}

}  // namespace

std::optional<std::vector<uint8_t>> readUserFile(const std::string& path, uint64_t maxBytes,
                                                 platform::os::FileError* errorOut) {
    platform::os::FileError local;
    // Gives the code below an error to inspect even when the caller passed null.
    platform::os::FileError& error = errorOut != nullptr ? *errorOut : local;
    auto bytes = platform::os::readFile(path, maxBytes, &error);
    if (bytes || error.kind == platform::os::FileError::Kind::Missing) {
        return bytes;
    }
    writeDebugLine(path + kUserFileReadFailed + error.reason);
    // Too large is a fault of the content, so it does not fail the run; the remaining kinds do.
    note(path, error.kind != platform::os::FileError::Kind::TooLarge);
    return std::nullopt;
}

void markUserFileDamaged(const std::string& path) { note(path, false); }

bool saveUserFile(const std::string& path, std::span<const uint8_t> bytes) {
    Records& r = records();
    bool keep = false;
    {
        // The lock ends with this block because noteFailedSave and the erase below take the same
        // mutex, and holding it would deadlock.
        std::lock_guard lock(r.mutex);
        keep = r.unusable.contains(path);
    }
    if (keep && platform::os::pathExists(path)) {
        const std::string bad = path + ".bad";
        // If the move fails, nothing is written, so the player's old file stays where it is.
        if (!platform::os::renameFile(path, bad)) {
            noteFailedSave(path);
            return false;
        }
        writeDebugLine(path + kUserFileKeptAs + bad);
        std::lock_guard lock(r.mutex);
        // Without this the next save would move the good file just written over the kept copy.
        r.unusable.erase(path);
    }
    if (!platform::os::writeFileAtomic(path, bytes)) {
        noteFailedSave(path);
        return false;
    }
    return true;
}

std::optional<std::vector<uint8_t>> readOptionalUserFile(const std::string& path, uint64_t maxBytes,
                                                         uint64_t exactBytes) {
    platform::os::FileError error;
    auto bytes = platform::os::readFile(path, maxBytes, &error);
    if (!bytes && error.kind == platform::os::FileError::Kind::Missing) {
        return std::nullopt;
    }
    // An exactBytes of 0 accepts any size up to maxBytes, including an empty file.
    if (bytes && (exactBytes == 0 || bytes->size() == exactBytes)) {
        return bytes;
    }
    const bool systemFailure = !bytes && error.kind == platform::os::FileError::Kind::Failed;
    const std::string reason =
        bytes ? std::to_string(bytes->size()) + " bytes, not the " + std::to_string(exactBytes) +
                    " of its layout"
              : error.reason;
    // A regular file goes aside now: the program may never save this one.
    const bool regular = platform::os::regularFileStamp(path).has_value();
    Records& r = records();
    bool first = false;
    {
        std::lock_guard lock(r.mutex);
        // insert reports true only for a path not yet in the set, which limits the log line to
        // once per run.
        first = r.reported.insert(path).second;
        r.unusable.insert(path);
        r.failed = r.failed || systemFailure;
    }
    if (first) {
        writeDebugLine(path + kUserFileReadFailed + reason);
    }
    // After a system failure the file stays in place, since its content was not shown to be bad.
    if (regular && !systemFailure) {
        const std::string bad = path + ".bad";
        // When this move fails the path stays in unusable, so a later saveUserFile tries again.
        if (platform::os::renameFile(path, bad)) {
            writeDebugLine(path + kUserFileKeptAs + bad);
            std::lock_guard lock(r.mutex);
            r.unusable.erase(path);
        }
    }
    return std::nullopt;
}

std::vector<std::string> failedUserFileSaves() {
    Records& r = records();
    std::lock_guard lock(r.mutex);
    return r.failedSaves;
}

bool userFileFailed() {
    Records& r = records();
    std::lock_guard lock(r.mutex);
    return r.failed;
}

void resetUserFileRecords() {
    Records& r = records();
    std::lock_guard lock(r.mutex);
    r.unusable.clear();
    r.reported.clear();
    r.failedSaves.clear();
    r.failed = false;
}
