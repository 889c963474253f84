#pragma once
// A marker that a started program writes: a FIFO this test holds open for
// reading, so the writer never blocks and the test waits for its line
// without sleeping (bounded by a timeout).

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace test_support {

class FifoMarker {
public:
    explicit FifoMarker(std::string path) : path_(std::move(path)) {
        if (mkfifo(path_.c_str(), 0600) == 0) {
            fd_ = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        }
    }
    ~FifoMarker() {
        if (fd_ >= 0) {
            close(fd_);
        }
        unlink(path_.c_str());
    }
    FifoMarker(const FifoMarker&) = delete;
    FifoMarker& operator=(const FifoMarker&) = delete;

    const std::string& path() const { return path_; }
    // What was written within `timeoutMs` (0: only what is there now).
    std::string read(int timeoutMs) {
        std::string text;
        pollfd p{fd_, POLLIN, 0};
        while (fd_ >= 0 && poll(&p, 1, timeoutMs) > 0 && (p.revents & POLLIN) != 0) {
            char buffer[256];
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            text.append(buffer, static_cast<size_t>(got));
            timeoutMs = 0;
        }
        return text;
    }

private:
    std::string path_;
    int fd_ = -1;
};

}  // namespace test_support
