#pragma once
// Where the running program lives, so that a program finds its data beside
// its executable (a build tree) or under its install prefix wherever it is
// started from.

#include <optional>
#include <string>
#include <vector>

namespace platform::os {

// The folder of the running executable, links resolved; empty when the
// system does not say.
std::string executableFolder();

// The game's installed data folder (share/marovin under the prefix) as a
// path relative to the installed programs' folder (bin), as the build was
// configured; the game and its tools look there when started from
// elsewhere.
const char* installedDataFromPrograms();

// The first of `candidates` (folders relative to the executable's folder,
// in order) that holds `marker` (a file or folder relative to it), as an
// absolute path. Every folder looked at is appended to `tried` when given.
std::optional<std::string> findBesideExecutable(const std::vector<std::string>& candidates,
                                                const std::string& marker,
                                                std::vector<std::string>* tried = nullptr);

}  // namespace platform::os
