#pragma once
// Files, folders and the well-known paths of the user's data.
//
// Paths are UTF-8 and use '/'. Nothing here throws: failures come back as
// false or an empty optional, and the caller decides what to log.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::os {

// The whole file, or nothing when it cannot be opened or read.
std::optional<std::vector<uint8_t>> readFile(const std::string& path);

// Writes the bytes to `path` through a temporary file in the same folder that
// is flushed to disk and then renamed over the target: a crash while writing
// leaves the previous file intact. Returns false when anything failed; the
// previous file is then untouched.
bool writeFileAtomic(const std::string& path, std::span<const uint8_t> bytes);

// One file of writeFilesAtomic.
struct FileContent {
    std::string path;
    std::span<const uint8_t> bytes;
};

// Writes several files as one step: each goes to a temporary name in its own
// folder and is flushed to disk; only when all are written are they renamed
// over their targets, in the order given. Returns false when a write failed;
// every target is then untouched.
bool writeFilesAtomic(std::span<const FileContent> files);

bool fileExists(const std::string& path);
bool isDirectory(const std::string& path);

// Creates one folder; true when it exists afterwards.
bool createDirectory(const std::string& path);
// Creates a folder and its missing parents; true when it exists afterwards.
bool createDirectories(const std::string& path);

// Renames a file, replacing an existing file at `to`; false when it failed.
bool renameReplacing(const std::string& from, const std::string& to);
// Opens or creates an empty file without truncating an existing one.
bool touchFile(const std::string& path);

// The process's working directory (the game folder that holds Contents/).
std::string currentDirectory();

// The per-user application-data folder: $XDG_DATA_HOME, or ~/.local/share
// when that is unset or empty. Without '/' at the end.
std::string applicationDataDirectory();

// The entries of a folder (names only, no "." or ".."), sorted by name.
std::vector<std::string> listDirectory(const std::string& path);

}  // namespace platform::os
