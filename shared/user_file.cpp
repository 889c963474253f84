#include "shared/user_file.h"

#include <mutex>
#include <set>

#include "shared/debug_info.h"

namespace {

struct Records {
    std::mutex mutex;
    std::set<std::string> unusable;  // paths to keep as .bad before the next save
    bool failed = false;
};

Records& records() {
    static Records r;
    return r;
}

void note(const std::string& path, bool systemFailure) {
    Records& r = records();
    std::lock_guard lock(r.mutex);
    r.unusable.insert(path);
    r.failed = r.failed || systemFailure;
}

}  // namespace

std::optional<std::vector<uint8_t>> readUserFile(const std::string& path, uint64_t maxBytes,
                                                 platform::os::FileError* errorOut) {
    platform::os::FileError local;
    platform::os::FileError& error = errorOut != nullptr ? *errorOut : local;
    auto bytes = platform::os::readFile(path, maxBytes, &error);
    if (bytes || error.kind == platform::os::FileError::Kind::Missing) {
        return bytes;
    }
    writeDebugLine(path + kUserFileReadFailed + error.reason);
    note(path, error.kind != platform::os::FileError::Kind::TooLarge);
    return std::nullopt;
}

void markUserFileDamaged(const std::string& path) { note(path, false); }

bool saveUserFile(const std::string& path, std::span<const uint8_t> bytes) {
    Records& r = records();
    bool keep = false;
    {
        std::lock_guard lock(r.mutex);
        keep = r.unusable.contains(path);
    }
    if (keep && platform::os::pathExists(path)) {
        const std::string bad = path + ".bad";
        if (!platform::os::renameFile(path, bad)) {
            writeDebugLine(path + kUserFileSaveFailed + platform::os::lastWriteError());
            std::lock_guard lock(r.mutex);
            r.failed = true;
            return false;
        }
        writeDebugLine(path + kUserFileKeptAs + bad);
        std::lock_guard lock(r.mutex);
        r.unusable.erase(path);
    }
    if (!platform::os::writeFileAtomic(path, bytes)) {
        writeDebugLine(path + kUserFileSaveFailed + platform::os::lastWriteError());
        std::lock_guard lock(r.mutex);
        r.failed = true;
        return false;
    }
    return true;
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
    r.failed = false;
}
