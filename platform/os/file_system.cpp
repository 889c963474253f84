/*
 * Reads, writes, lists and replaces files through POSIX calls, reporting failures by return value.
 * Reads go through openRegular, which turns away whatever is not a regular file. The atomic
 * writers put the content in a temporary file beside the target, flush it, move it into place and
 * then flush the folder. replaceFileSet extends this to several files with a journal, and
 * recoverFileSet finishes or discards a replacement that was cut short. Temporary names carry the
 * process id, which lets removeStaleTemporaries recognise those of ended processes.
 */
#include "platform/os/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace platform::os {

namespace {

bool setError(FileError* error, FileError::Kind kind, std::string reason) {
    if (error != nullptr) {
        error->kind = kind;
        error->reason = std::move(reason);
    }
    return false;
}

bool setErrno(FileError* error, int code) {
    // ENOTDIR counts as missing too: in "a/b" with a plain file "a", there can be no "b".
    return setError(error, code == ENOENT || code == ENOTDIR ? FileError::Kind::Missing : FileError::Kind::Failed,
                    std::strerror(code));
}

std::string kindOfSpecialFile(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "Is a directory";
    }
    if (S_ISFIFO(mode)) {
        return "Is a FIFO";
    }
    if (S_ISSOCK(mode)) {
        return "Is a socket";
    }
    return "Is a device or special file";
}

// Opens `path` for reading without blocking and checks it is a regular file;
// the descriptor is switched back to blocking reads. -1 on failure.
int openRegular(const std::string& path, struct stat& st, FileError* error) {
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang here, before its type could
    // be checked.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        setErrno(error, errno);
        return -1;
    }
    // Asks about the open descriptor, not the path, so the checked file is the one read even if
    // the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0) {
        // errno is passed on before close, which may change it.
        setErrno(error, errno);
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        setError(error, FileError::Kind::NotRegular, kindOfSpecialFile(st.st_mode));
        ::close(fd);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    return fd;
}

}  // namespace

std::optional<std::vector<uint8_t>> readFile(const std::string& path, uint64_t maxBytes, FileError* error) {
    struct stat st {};
    const int fd = openRegular(path, st, error);
    if (fd < 0) {
        return std::nullopt;
    }
    const auto size = static_cast<uint64_t>(st.st_size);
    // Checked before the buffer is allocated, so maxBytes also bounds the memory used. A file of
    // exactly maxBytes is accepted.
    if (size > maxBytes) {
        setError(error, FileError::Kind::TooLarge,
                 "File too large (" + std::to_string(size) + " bytes, at most " + std::to_string(maxBytes) + ")");
        ::close(fd);
        return std::nullopt;
    }
    // The size fstat gave; a file that changes while it is read yields what
    // was there up to that size, never more.
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            setErrno(error, errno);
            ::close(fd);
            return std::nullopt;
        }
        // The file shrank after fstat: with a size of 100 and only 60 bytes read, the resize below
        // cuts the result to 60.
        if (n == 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    bytes.resize(done);
    if (error != nullptr) {
        *error = FileError{};
    }
    return bytes;
}

std::FILE* openRegularFile(const std::string& path, FileError* error) {
    struct stat st {};
    const int fd = openRegular(path, st, error);
    if (fd < 0) {
        return nullptr;
    }
    // On success the stream owns the descriptor, and the caller's fclose closes both. Only a
    // failed fdopen leaves it to be closed here.
    std::FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr) {
        setErrno(error, errno);
        ::close(fd);
    }
    return file;
}

namespace {

// Kept per thread, so a failure elsewhere does not overwrite it. Success does not clear it: read
// it right after a failed call, on the same thread.
thread_local std::string lastWriteError_;

bool noteWriteError(const std::string& what, int code) {
    lastWriteError_ = what + ": " + std::strerror(code);
    return false;
}

bool writeAll(int fd, std::span<const uint8_t> bytes) {
    size_t done = 0;
    // An empty span skips the loop and counts as written, which is how an empty file comes about.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

namespace {

// Writes `bytes` to a fresh temporary file next to `path`; returns its name,
// or empty when anything failed (nothing is left behind then).
std::string writeTemporary(const std::string& path, std::span<const uint8_t> bytes,
                           mode_t mode = 0644) {
    // The pid separates processes and the counter separates calls and threads within one, so two
    // writers of the same path get different temporaries. temporaryOwner parses this name; change
    // both together.
    static std::atomic<unsigned> serial{0};
    const std::string temp = path + ".tmp" + std::to_string(::getpid()) + "_" +
                             std::to_string(serial.fetch_add(1));
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) {
        noteWriteError(temp, errno);
        return {};
    }
    // The flush comes before the caller's rename. Otherwise a power loss could leave the final
    // name on content that never reached the disk.
    const bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
    // Saved because close may overwrite errno; below, the write error wins over a close error.
    const int writeErrno = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        noteWriteError(temp, written ? errno : writeErrno);
        ::unlink(temp.c_str());
        return {};
    }
    return temp;
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    // "saves/a.dat" gives "saves", "/a.dat" gives "/" and a bare "a.dat" gives ".".
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes a rename in `folder` durable.
void syncFolder(const std::string& folder) {
    // A rename changes the folder's entries, so the folder itself is flushed. This is best effort:
    // a failure is not reported to the caller.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// "<file>.tmp<pid>_<n>": the pid, or 0 when `name` is not such a name.
pid_t temporaryOwner(const std::string& name) {
    // In "save.dat.tmp1234_7" the last ".tmp" is at 8 and the underscore at 16, so the pid is the
    // text from 12 to 15, 1234. A name that starts with ".tmp" has no file part and is rejected.
    const size_t tmp = name.rfind(".tmp");
    if (tmp == std::string::npos || tmp == 0) {
        return 0;
    }
    const size_t underscore = name.find('_', tmp + 4);
    if (underscore == std::string::npos || underscore == tmp + 4 || underscore + 1 == name.size()) {
        return 0;
    }
    const auto digits = [](std::string_view text) {
        // At most ten digits keep the value within a 64-bit long; the INT32_MAX test below then
        // rejects what does not fit a pid.
        return !text.empty() && text.size() <= 10 &&
               std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    const std::string_view pid = std::string_view(name).substr(tmp + 4, underscore - tmp - 4);
    if (!digits(pid) || !digits(std::string_view(name).substr(underscore + 1))) {
        return 0;
    }
    const long value = std::strtol(std::string(pid).c_str(), nullptr, 10);
    return value > 0 && value <= INT32_MAX ? static_cast<pid_t>(value) : 0;
}

}  // namespace

bool writeFileAtomic(const std::string& path, std::span<const uint8_t> bytes) {
    const FileContent file{path, bytes};
    return writeFilesAtomic(std::span(&file, 1));
}

bool writeFilesAtomic(std::span<const FileContent> files) {
    std::vector<std::string> temps;
    temps.reserve(files.size());
    // All temporaries are written before the first rename, so a full disk is noticed while the
    // targets are still untouched.
    for (const FileContent& file : files) {
        std::string temp = writeTemporary(file.path, file.bytes);
        if (temp.empty()) {
            for (const std::string& written : temps) {
                ::unlink(written.c_str());
            }
            return false;
        }
        temps.push_back(std::move(temp));
    }
    for (size_t i = 0; i < files.size(); ++i) {
        if (::rename(temps[i].c_str(), files[i].path.c_str()) != 0) {
            noteWriteError(files[i].path, errno);
            // Targets before i are already replaced and stay so; each file is atomic by itself,
            // the set is not. If the second of three renames fails, the first file is new and the
            // other two temporaries are removed. replaceFileSet is the variant that can be
            // completed later.
            for (size_t j = i; j < temps.size(); ++j) {
                ::unlink(temps[j].c_str());
            }
            return false;
        }
    }
    std::vector<std::string> folders;
    for (const FileContent& file : files) {
        std::string folder = folderOf(file.path);
        // Each folder is flushed once, however many of its files were replaced.
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
            syncFolder(folder);
            folders.push_back(std::move(folder));
        }
    }
    return true;
}

bool writeNewOwnerOnlyFile(const std::string& path, std::span<const uint8_t> bytes) {
    const std::string temp = writeTemporary(path, bytes, 0600);
    if (temp.empty()) {
        return false;
    }
    // link fails when path exists, where rename would replace it, so an existing file is never
    // overwritten. The content is complete and flushed before the name appears.
    const bool linked = ::link(temp.c_str(), path.c_str()) == 0;
    // Saved because the unlink that follows may change errno. The temporary name goes in either
    // case; after a successful link the file lives on under path.
    const int linkErrno = errno;
    ::unlink(temp.c_str());
    if (!linked) {
        return noteWriteError(path, linkErrno);
    }
    syncFolder(folderOf(path));
    return true;
}

std::string lastWriteError() { return lastWriteError_; }

bool renameFile(const std::string& path, const std::string& target) {
    if (::rename(path.c_str(), target.c_str()) != 0) {
        return noteWriteError(path, errno);
    }
    syncFolder(folderOf(target));
    return true;
}

std::vector<std::string> removeStaleTemporaries(const std::string& folder) {
    std::vector<std::string> removed;
    for (const std::string& name : listDirectory(folder)) {
        const pid_t owner = temporaryOwner(name);
        // Names that do not match the pattern are left alone, and so are this process's own
        // temporaries, which another thread may be writing.
        if (owner == 0 || owner == ::getpid()) {
            continue;
        }
        // ESRCH: no such process. EPERM means it runs under another user.
        if (::kill(owner, 0) == 0 || errno != ESRCH) {
            continue;
        }
        const std::string path = folder + "/" + name;
        struct stat st {};
        // lstat does not follow links, so a symbolic link with a matching name is not removed.
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(path.c_str()) == 0) {
            removed.push_back(name);
        }
    }
    if (!removed.empty()) {
        syncFolder(folder);
    }
    return removed;
}

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<FileStamp> regularFileStamp(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    // Seconds and nanoseconds form one number: 2 s and 5 ns give 2000000005. The inode lets a file
    // replaced by rename differ even when time and size agree.
    return FileStamp{int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec,
                     static_cast<uint64_t>(st.st_size), static_cast<uint64_t>(st.st_ino)};
}

bool pathExists(const std::string& path) {
    struct stat st {};
    // lstat looks at the entry itself, so a dangling symbolic link exists here while fileExists
    // says no.
    return ::lstat(path.c_str(), &st) == 0;
}

bool isWritableDirectory(const std::string& path) {
    return isDirectory(path) && ::access(path.c_str(), W_OK | X_OK) == 0;
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool createDirectory(const std::string& path) {
    if (::mkdir(path.c_str(), 0755) == 0) {
        return true;
    }
    // An existing folder counts as success, a plain file of that name does not. errno is tested
    // first, before isDirectory can change it.
    return errno == EEXIST && isDirectory(path);
}

bool createDirectories(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    // "/a/b/c" creates "/a", then "/a/b", and the call after the loop makes the last level. The
    // search starts at 1 to skip a leading slash. Failures on the way are ignored, because the
    // final call fails if a parent is missing.
    for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1)) {
        createDirectory(path.substr(0, pos));
    }
    return createDirectory(path);
}

bool renameReplacing(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool touchFile(const std::string& path) {
    // Without O_TRUNC, existing content stays as it is.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

std::string currentDirectory() {
    std::string buffer(4096, '\0');
    // A path that does not fit the 4096 bytes with its terminator makes getcwd fail and gives an
    // empty string.
    if (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        return {};
    }
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    return buffer;
}

namespace {

std::string withoutTrailingSlashes(std::string dir) {
    // "/data//" becomes "/data"; the size test keeps the root "/" from becoming empty.
    while (dir.size() > 1 && dir.back() == '/') {
        dir.pop_back();
    }
    return dir;
}

}  // namespace

std::string homeDirectory() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        return {};
    }
    return withoutTrailingSlashes(home);
}

std::string applicationDataDirectory() {
    // A relative XDG_DATA_HOME is ignored and the home folder is used instead.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
        return withoutTrailingSlashes(xdg);
    }
    const std::string base = homeDirectory();
    if (base.empty()) {
        return {};
    }
    // A home of "/" is dropped, giving "/.local/share" instead of "//.local/share".
    return (base == "/" ? std::string() : base) + "/.local/share";
}

std::vector<std::string> listDirectory(const std::string& path) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) {
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(dir);
    // readdir promises no order; sorting makes the result repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

// -1 means no interruption: renamed counts up from 0 and never equals it.
std::atomic<int> fileSetInterruption{-1};

std::string newNameOf(const std::string& target) { return target + ".new"; }

bool writeFlushed(const std::string& path, std::span<const uint8_t> bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    const bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    return written && closed;
}

}  // namespace

bool replaceFileSet(const std::string& journalPath, std::span<const FileContent> files) {
    std::vector<std::string> targets;
    for (const FileContent& file : files) {
        targets.push_back(file.path);
    }
    // A replacement interrupted earlier is settled first.
    recoverFileSet(journalPath, targets);

    // Stage one: the new contents go to ".new" files while the targets stay untouched. Until the
    // journal exists, a failure simply deletes them.
    for (const FileContent& file : files) {
        if (!writeFlushed(newNameOf(file.path), file.bytes)) {
            for (const FileContent& written : files) {
                ::unlink(newNameOf(written.path).c_str());
            }
            return false;
        }
    }
    std::string journal;
    for (const std::string& target : targets) {
        journal += target + "\n";
    }
    const std::span<const uint8_t> journalBytes(
        reinterpret_cast<const uint8_t*>(journal.data()), journal.size());
    // The turning point: once the journal is in place, recovery completes the replacement instead
    // of discarding it. It must therefore come after the last ".new" file is flushed and before
    // the first rename.
    if (!writeFileAtomic(journalPath, journalBytes)) {
        for (const std::string& target : targets) {
            ::unlink(newNameOf(target).c_str());
        }
        return false;
    }
    syncFolder(folderOf(journalPath));

    // Taken and reset in one step, so it affects a single call. With 1 and three targets, the
    // first is renamed and the second round stops; recovery then renames the other two.
    const int stopAfter = fileSetInterruption.exchange(-1);
    int renamed = 0;
    for (const std::string& target : targets) {
        if (renamed == stopAfter) {
            return false;  // the test's simulated crash
        }
        if (::rename(newNameOf(target).c_str(), target.c_str()) != 0) {
            return false;  // the journal stays: the next recovery finishes
        }
        ++renamed;
    }
    // The renames are flushed before the journal is removed; in the opposite order, a power loss
    // could leave a mixed set and nothing to trigger its completion.
    for (const std::string& target : targets) {
        syncFolder(folderOf(target));
    }
    ::unlink(journalPath.c_str());
    syncFolder(folderOf(journalPath));
    return true;
}

bool recoverFileSet(const std::string& journalPath, std::span<const std::string> targets) {
    bool found = false;
    // Only the journal's presence counts; the names come from targets, so the caller must pass the
    // same set that was being replaced.
    if (fileExists(journalPath)) {
        found = true;
        for (const std::string& target : targets) {
            const std::string fresh = newNameOf(target);
            // A target without a ".new" file was renamed before the interruption and is skipped,
            // so recovery can be repeated.
            if (fileExists(fresh) && ::rename(fresh.c_str(), target.c_str()) != 0) {
                return true;  // still interrupted; the journal stays
            }
        }
        for (const std::string& target : targets) {
            syncFolder(folderOf(target));
        }
        ::unlink(journalPath.c_str());
        syncFolder(folderOf(journalPath));
        return true;
    }
    // Without a journal no rename had begun, so the targets still hold their old contents and the
    // leftover ".new" files are discarded.
    for (const std::string& target : targets) {
        const std::string fresh = newNameOf(target);
        if (fileExists(fresh)) {
            found = true;
            ::unlink(fresh.c_str());
        }
    }
    // true says that traces of an interrupted replacement were found, not that recovery completed:
    // a failed rename above returns true as well.
    return found;
}

void interruptNextFileSetAfter(int renames) { fileSetInterruption.store(renames); }

}  // namespace platform::os
