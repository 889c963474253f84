/*
 * Starts a program detached from this process, or merely records the request in the test double.
 * The real starter forks twice and then blocks on a pipe until the exec has either succeeded or
 * reported its errno. The double guards its list with a mutex.
 */
#include "platform/os/process_starter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::os {

bool DetachedProcessStarter::start(const std::string& path, std::string* error) {
    // The grandchild runs the program; the child only detaches it and ends,
    // so nothing is left for this process to reap. A close-on-exec pipe
    // carries the errno of a failed exec back; end of file means the exec
    // succeeded.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        if (error != nullptr) {
            *error = std::strerror(errno);
        }
        return false;
    }
    // Copied before the fork: execv wants mutable strings, and a child forked from a threaded
    // process should not allocate.
    std::string argument0 = path;
    char* argv[] = {argument0.data(), nullptr};
    const pid_t child = fork();
    if (child < 0) {
        // Saved at once because close may overwrite errno.
        const int reason = errno;
        close(fds[0]);
        close(fds[1]);
        if (error != nullptr) {
            *error = std::strerror(reason);
        }
        return false;
    }
    if (child == 0) {
        close(fds[0]);
        setsid();
        const pid_t grandchild = fork();
        if (grandchild == 0) {
            execv(path.c_str(), argv);
            const int reason = errno;
            [[maybe_unused]] const ssize_t written = write(fds[1], &reason, sizeof reason);
            // Unlike exit, _exit does not flush stdio buffers inherited from the parent, which
            // would print their contents twice.
            _exit(127);
        }
        if (grandchild < 0) {
            const int reason = errno;
            [[maybe_unused]] const ssize_t written = write(fds[1], &reason, sizeof reason);
        }
        _exit(0);
    }
    // With this write end still open, the read below would never see end of file.
    close(fds[1]);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    int reason = 0;
    ssize_t got = 0;
    do {
        got = read(fds[0], &reason, sizeof reason);
    } while (got < 0 && errno == EINTR);
    close(fds[0]);
    // A failed exec delivers a whole int, for example ENOENT; a successful one closes the pipe and
    // read returns 0.
    if (got == static_cast<ssize_t>(sizeof reason)) {
        if (error != nullptr) {
            *error = std::strerror(reason);
        }
        return false;
    }
    return true;
}

bool RecordingProcessStarter::start(const std::string& path, std::string* error) {
    std::lock_guard lock(mutex_);
    // Recorded even when the answer will be a refusal.
    started_.push_back(path);
    if (!succeed && error != nullptr) {
        *error = "refused by the test";
    }
    return succeed;
}

std::vector<std::string> RecordingProcessStarter::started() const {
    std::lock_guard lock(mutex_);
    return started_;
}

bool makeOwnerExecutable(const std::string& path) {
    return chmod(path.c_str(), S_IRWXU | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH) == 0;
}

}  // namespace platform::os
