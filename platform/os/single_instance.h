#pragma once
// The single-instance guard: an advisory lock (flock) on a file. The lock
// belongs to the open file, so it goes with the process however the process
// ends; nothing stale is left behind by a crash.

#include <memory>
#include <string>

namespace platform::os {

class SingleInstanceLock {
public:
    enum class Outcome {
        Acquired,
        Held,    // another process holds the lock
        Failed,  // the folder or the file could not be made or opened
    };

    // Takes the lock on `path` (created when missing, parents included).
    // Null when another process holds it or the file cannot be opened;
    // `outcome` tells the two apart and `reason` gives the system's reason
    // for a failure.
    static std::unique_ptr<SingleInstanceLock> acquire(const std::string& path, Outcome* outcome = nullptr,
                                                       std::string* reason = nullptr);

    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

private:
    explicit SingleInstanceLock(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace platform::os
