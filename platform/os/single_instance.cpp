/*
 * Makes the missing folders, opens the lock file, checks that it is a regular file and takes an
 * exclusive flock without waiting. The descriptor then belongs to the returned object, whose
 * destructor unlocks and closes it; a step that fails after the open closes it first. The file
 * itself stays on disk, since only the lock on it counts.
 */
#include "platform/os/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/os/file_system.h"

namespace platform::os {

std::unique_ptr<SingleInstanceLock> SingleInstanceLock::acquire(const std::string& path, Outcome* outcome,
                                                                std::string* reason) {
    const auto failedAt = [&](const std::string& where, Outcome what,
                              int code) -> std::unique_ptr<SingleInstanceLock> {
        if (outcome != nullptr) {
            *outcome = what;
        }
        if (reason != nullptr) {
            *reason = what == Outcome::Held ? std::string() : where + ": " + std::strerror(code);
        }
        return nullptr;
    };
    const auto failed = [&](Outcome what, int code) { return failedAt(path, what, code); };
    if (path.empty() || path[0] != '/') {
        return failed(Outcome::Failed, ENOENT);
    }
    // The folders on the way, each made when missing: the first that cannot
    // be made is the reason (a read-only file system, no permission), not
    // the lock file that is then missing.
    const size_t slash = path.rfind('/');
    // The search starts past the leading slash: /run/app/x.lock makes /run, then /run/app, and
    // leaves the file name alone.
    for (size_t at = path.find('/', 1); at != std::string::npos && at <= slash; at = path.find('/', at + 1)) {
        const std::string folder = path.substr(0, at);
        if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
            return failedAt(folder, Outcome::Failed, errno);
        }
    }
    // The path may name a device or a pipe: O_NONBLOCK and O_NOCTTY keep the open from waiting or
    // adopting a terminal before the type check below.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0) {
        return failed(Outcome::Failed, errno);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return failed(Outcome::Failed, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    }
    // The lock is tied to this open file, so a second acquire in the same process gets Held too.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, because close() may change errno.
        const int code = errno;
        ::close(fd);
        return failed(code == EWOULDBLOCK ? Outcome::Held : Outcome::Failed, code);
    }
    if (outcome != nullptr) {
        *outcome = Outcome::Acquired;
    }
    return std::unique_ptr<SingleInstanceLock>(new SingleInstanceLock(fd));
}

SingleInstanceLock::~SingleInstanceLock() {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
}

}  // namespace platform::os
