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

// Replaces a set of files so that, whatever point a crash interrupts it at,
// recoverFileSet afterwards leaves either every old file or every new one:
//   1. each new content is written to "<target>.new" and flushed to disk;
//   2. the journal file is written (atomically): from here on the new set is
//      the current one;
//   3. each "<target>.new" is renamed over its target, the folders flushed;
//   4. the journal is removed.
// Targets are given in one folder or several; the journal is a small file
// the caller names. Returns false when a step failed; before step 2 the old
// files are then untouched and the ".new" files are gone.
bool replaceFileSet(const std::string& journalPath, std::span<const FileContent> files);

// Finishes a replacement that a crash interrupted: with the journal present
// the remaining renames of `targets` are made and the journal removed;
// without it leftover "<target>.new" files are removed. Returns true when
// there was anything to finish or undo.
bool recoverFileSet(const std::string& journalPath, std::span<const std::string> targets);

// Test hook: the next replaceFileSet stops after `renames` renames of step 3
// as if the process had died there (-1: never; the default).
void interruptNextFileSetAfter(int renames);

}  // namespace platform::os
