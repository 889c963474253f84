#pragma once
// Files, folders and the well-known paths of the user's data.
//
// Paths are UTF-8 and use '/'. Nothing here throws: failures come back as
// false or an empty optional, and the caller decides what to log.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::os {

// Why a file could not be read.
struct FileError {
    enum class Kind {
        None,
        Missing,     // no such file (or a folder on the way is missing)
        NotRegular,  // a folder, FIFO, device or socket stands at the path
        TooLarge,    // more bytes than the caller accepts
        Failed,      // the system refused (permissions, I/O error, ...)
    };
    Kind kind = Kind::None;
    // The system's reason or ours, in English, for the log ("Is a directory").
    std::string reason;
};

// The most any caller reads by default: larger files are refused unread.
inline constexpr uint64_t kDefaultMaxFileBytes = uint64_t{1} << 30;

// The whole file, or nothing when it cannot be opened or read. Only a regular
// file is read: the path is opened without blocking (a FIFO never waits for
// a writer) and checked with fstat before a byte is taken, and a file of more
// than `maxBytes` bytes is refused before anything is allocated. `error`,
// when given, says why nothing came back.
std::optional<std::vector<uint8_t>> readFile(const std::string& path,
                                             uint64_t maxBytes = kDefaultMaxFileBytes,
                                             FileError* error = nullptr);

// The file opened for binary reading, when it is a regular file; null
// otherwise (`error` says why). Never blocks on a special file. The caller
// owns the stream and closes it with std::fclose.
std::FILE* openRegularFile(const std::string& path, FileError* error = nullptr);

// Writes the bytes to `path` through a temporary file in the same folder that
// is flushed to disk and then renamed over the target: a crash while writing
// leaves the previous file intact. Returns false when anything failed; the
// previous file is then untouched.
bool writeFileAtomic(const std::string& path, std::span<const uint8_t> bytes);

// Writes a new file that only its owner may read or write (a secret),
// through a flushed temporary file linked into place: an existing file at
// `path` is never replaced (false, and lastWriteError() says why), and a
// crash leaves either no file or the whole one.
bool writeNewOwnerOnlyFile(const std::string& path, std::span<const uint8_t> bytes);

// One file of writeFilesAtomic.
struct FileContent {
    std::string path;
    std::span<const uint8_t> bytes;
};

// Writes several files as one step: each goes to a temporary name in its own
// folder and is flushed to disk; only when all are written are they renamed
// over their targets, in the order given. Returns false when a write failed;
// every target is then untouched. Each folder is synced after its renames,
// so a power cut after the return cannot bring the old file back.
bool writeFilesAtomic(std::span<const FileContent> files);

// The system's reason for the last failed write of the calling thread
// (writeFileAtomic, writeFilesAtomic), for the caller's log line.
std::string lastWriteError();

// Moves `path` to `target`, replacing a regular file there. False (and
// lastWriteError() says why) when it could not.
bool renameFile(const std::string& path, const std::string& target);

// The temporary files the atomic writes leave when a process dies between
// its write and its rename ("<file>.tmp<pid>_<n>"): removes those in `folder`
// whose process no longer runs and returns their names. Files of a living
// process are left alone.
std::vector<std::string> removeStaleTemporaries(const std::string& folder);

bool fileExists(const std::string& path);

// What tells one version of a regular file from another: its last-write time
// (nanoseconds since the epoch), size and file number. A file replaced by a
// rename gets a new stamp even within the clock's resolution.
struct FileStamp {
    int64_t modifiedNs = 0;
    uint64_t size = 0;
    uint64_t inode = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};
// The stamp of a regular file; nothing for a missing path or anything else.
std::optional<FileStamp> regularFileStamp(const std::string& path);
// True when anything (file, folder, FIFO, link) stands at the path.
bool pathExists(const std::string& path);
// True for a folder this process may create files in.
bool isWritableDirectory(const std::string& path);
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

// The user's home folder ($HOME when it is an absolute path, without '/' at
// the end; "/" for the root), empty without one.
std::string homeDirectory();

// The per-user application-data folder: $XDG_DATA_HOME when it is an
// absolute path, else ~/.local/share (a relative XDG_DATA_HOME is ignored).
// Empty when neither gives an absolute path (no HOME). Without '/' at the end.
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
