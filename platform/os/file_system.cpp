#include "platform/os/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace platform::os {

std::optional<std::vector<uint8_t>> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0) {
        return std::nullopt;
    }
    in.seekg(0, std::ios::beg);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), size)) {
        return std::nullopt;
    }
    return bytes;
}

namespace {

bool writeAll(int fd, std::span<const uint8_t> bytes) {
    size_t done = 0;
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
std::string writeTemporary(const std::string& path, std::span<const uint8_t> bytes) {
    static std::atomic<unsigned> serial{0};
    const std::string temp = path + ".tmp" + std::to_string(::getpid()) + "_" +
                             std::to_string(serial.fetch_add(1));
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return {};
    }
    const bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        ::unlink(temp.c_str());
        return {};
    }
    return temp;
}

}  // namespace

bool writeFileAtomic(const std::string& path, std::span<const uint8_t> bytes) {
    const FileContent file{path, bytes};
    return writeFilesAtomic(std::span(&file, 1));
}

bool writeFilesAtomic(std::span<const FileContent> files) {
    std::vector<std::string> temps;
    temps.reserve(files.size());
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
            for (size_t j = i; j < temps.size(); ++j) {
                ::unlink(temps[j].c_str());
            }
            return false;
        }
    }
    return true;
}

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool createDirectory(const std::string& path) {
    if (::mkdir(path.c_str(), 0755) == 0) {
        return true;
    }
    return errno == EEXIST && isDirectory(path);
}

bool createDirectories(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1)) {
        createDirectory(path.substr(0, pos));
    }
    return createDirectory(path);
}

bool renameReplacing(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool touchFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

std::string currentDirectory() {
    std::string buffer(4096, '\0');
    if (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        return {};
    }
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    return buffer;
}

std::string applicationDataDirectory() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg != '\0') {
        std::string dir = xdg;
        while (dir.size() > 1 && dir.back() == '/') {
            dir.pop_back();
        }
        return dir;
    }
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.local/share";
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
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

std::atomic<int> fileSetInterruption{-1};

std::string newNameOf(const std::string& target) { return target + ".new"; }

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

void syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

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
    if (!writeFileAtomic(journalPath, journalBytes)) {
        for (const std::string& target : targets) {
            ::unlink(newNameOf(target).c_str());
        }
        return false;
    }
    syncFolder(folderOf(journalPath));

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
    for (const std::string& target : targets) {
        syncFolder(folderOf(target));
    }
    ::unlink(journalPath.c_str());
    syncFolder(folderOf(journalPath));
    return true;
}

bool recoverFileSet(const std::string& journalPath, std::span<const std::string> targets) {
    bool found = false;
    if (fileExists(journalPath)) {
        found = true;
        for (const std::string& target : targets) {
            const std::string fresh = newNameOf(target);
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
    for (const std::string& target : targets) {
        const std::string fresh = newNameOf(target);
        if (fileExists(fresh)) {
            found = true;
            ::unlink(fresh.c_str());
        }
    }
    return found;
}

void interruptNextFileSetAfter(int renames) { fileSetInterruption.store(renames); }

}  // namespace platform::os
