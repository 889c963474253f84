#pragma once
// What the file-reading fuzz targets share: one scratch folder per process,
// removed at exit, and a quiet debug log inside it.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/os/file_system.h"
#include "shared/debug_info.h"

namespace fuzz_support {

// "<tmp>/marovin-fuzz-<pid>/" with a UserData/data folder and the main log.
// The string is never destroyed: the exit handler that removes the folder
// runs after the static destructors of the target.
inline const std::string& scratchRoot() {
    static const std::string& root = *new std::string([] {
        const std::string dir =
            (std::filesystem::temp_directory_path() / ("marovin-fuzz-" + std::to_string(::getpid()))).string() +
            "/";
        std::filesystem::create_directories(dir + "UserData/data");
        static DebugInfo log(dir, "debug.txt");
        debugInfo = &log;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(scratchRoot(), ignored);
        });
        return dir;
    }());
    return root;
}

// Empties `folder` (the scratch folder of one input).
inline void clearFolder(const std::string& folder) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
        std::filesystem::remove_all(entry.path(), ignored);
    }
}

inline void writeFile(const std::string& path, const uint8_t* data, size_t size) {
    if (!platform::os::writeFileAtomic(path, {data, size})) {
        std::abort();
    }
}

}  // namespace fuzz_support
