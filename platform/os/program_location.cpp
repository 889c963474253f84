/*
 * Finds data folders relative to the executable rather than the working directory. The search
 * joins each candidate to the executable's folder and stops at the first that holds the marker.
 */
#include "platform/os/program_location.h"

#include <filesystem>
#include <system_error>

namespace platform::os {

namespace fs = std::filesystem;

std::string executableFolder() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : self.parent_path().string();
}

const char* installedDataFromPrograms() { return MAROVIN_INSTALLED_DATA_FROM_BIN; }

std::optional<std::string> findBesideExecutable(const std::vector<std::string>& candidates,
                                                const std::string& marker, std::vector<std::string>* tried) {
    const std::string folder = executableFolder();
    if (folder.empty()) {
        return std::nullopt;
    }
    for (const std::string& candidate : candidates) {
        std::error_code ec;
        // Folds ".." and resolves links, tolerating missing trailing parts: "/opt/bin" with
        // "../share" gives "/opt/share".
        fs::path path = fs::weakly_canonical(fs::path(folder) / candidate, ec);
        if (ec) {
            path = fs::path(folder) / candidate;
        }
        // Noted before the test, so the list includes the matching folder too.
        if (tried != nullptr) {
            tried->push_back(path.string());
        }
        // An error while checking counts as absent, and the search continues.
        if (fs::exists(path / marker, ec)) {
            return path.string();
        }
    }
    return std::nullopt;
}

}  // namespace platform::os
