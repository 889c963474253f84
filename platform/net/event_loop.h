#pragma once
// An epoll event loop over file descriptors, level-triggered. Each watched
// descriptor carries a 64-bit token the caller chooses.
//
// Thread rule: one thread runs wait(); add, modify and remove from that
// thread only.

#include <cstdint>
#include <functional>
#include <vector>

namespace platform::net {

struct Event {
    uint64_t token = 0;
    bool readable = false;
    bool writable = false;
    bool hangup = false;  // error or peer hang-up
};

class EventLoop {
public:
    EventLoop();
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    bool valid() const { return fd_ >= 0; }
    bool add(int fd, uint64_t token, bool wantRead, bool wantWrite);
    bool modify(int fd, uint64_t token, bool wantRead, bool wantWrite);
    void remove(int fd);
    // Waits up to timeoutMs (-1: no limit) and fills `out` with what is
    // ready (at most `max` events). False on a failure other than EINTR.
    bool wait(int timeoutMs, std::vector<Event>& out, int max = 256);

private:
    int fd_ = -1;
};

// A descriptor that other threads make readable to wake a loop's wait():
// watch fd() for reading in the loop, signal() from any thread, clear() on
// the loop's thread once woken.
class Wakeup {
public:
    Wakeup();
    ~Wakeup();
    Wakeup(const Wakeup&) = delete;
    Wakeup& operator=(const Wakeup&) = delete;

    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void signal();
    void clear();

private:
    int fd_ = -1;
};

}  // namespace platform::net
