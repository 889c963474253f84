/*
 * Wraps an epoll instance and an eventfd, each owning its descriptor until destruction. The loop
 * stores the caller's token in the kernel's record and hands it back with each ready event.
 */
#include "platform/net/event_loop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

namespace platform::net {

namespace {

// With neither wish the mask is 0, yet epoll still reports errors and hang-ups.
uint32_t maskOf(bool wantRead, bool wantWrite) {
    return (wantRead ? EPOLLIN | EPOLLRDHUP : 0u) | (wantWrite ? EPOLLOUT : 0u);
}

}  // namespace

EventLoop::EventLoop() : fd_(::epoll_create1(EPOLL_CLOEXEC)) {}

EventLoop::~EventLoop() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool EventLoop::add(int fd, uint64_t token, bool wantRead, bool wantWrite) {
    epoll_event e{};
    e.events = maskOf(wantRead, wantWrite);
    e.data.u64 = token;
    return ::epoll_ctl(fd_, EPOLL_CTL_ADD, fd, &e) == 0;
}

// Replaces both the mask and the token of a watched descriptor.
bool EventLoop::modify(int fd, uint64_t token, bool wantRead, bool wantWrite) {
    epoll_event e{};
    e.events = maskOf(wantRead, wantWrite);
    e.data.u64 = token;
    return ::epoll_ctl(fd_, EPOLL_CTL_MOD, fd, &e) == 0;
}

void EventLoop::remove(int fd) {
    ::epoll_ctl(fd_, EPOLL_CTL_DEL, fd, nullptr);
}

bool EventLoop::wait(int timeoutMs, std::vector<Event>& out, int max) {
    out.clear();
    epoll_event events[256];
    // Ready descriptors beyond the limit are reported by a later wait, since watching is
    // level-triggered.
    const int limit = max < 256 ? max : 256;
    const int n = ::epoll_wait(fd_, events, limit, timeoutMs);
    if (n < 0) {
        // An interrupted wait counts as success with no events.
        return errno == EINTR;
    }
    for (int i = 0; i < n; ++i) {
        const uint32_t e = events[i].events;
        out.push_back({events[i].data.u64, (e & (EPOLLIN | EPOLLRDHUP)) != 0, (e & EPOLLOUT) != 0,
                       (e & (EPOLLERR | EPOLLHUP)) != 0});
    }
    return true;
}

Wakeup::Wakeup() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Wakeup::~Wakeup() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void Wakeup::signal() {
    const uint64_t one = 1;
    // A full counter (never reached) still leaves the descriptor readable.
    [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
}

void Wakeup::clear() {
    uint64_t count = 0;
    // One read resets the counter, however many signals were added; without a signal it returns at
    // once.
    [[maybe_unused]] const ssize_t n = ::read(fd_, &count, sizeof count);
}

}  // namespace platform::net
