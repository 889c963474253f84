#include "platform/net/event_loop.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>

namespace platform::net {

namespace {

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
    const int limit = max < 256 ? max : 256;
    const int n = ::epoll_wait(fd_, events, limit, timeoutMs);
    if (n < 0) {
        return errno == EINTR;
    }
    for (int i = 0; i < n; ++i) {
        const uint32_t e = events[i].events;
        out.push_back({events[i].data.u64, (e & (EPOLLIN | EPOLLRDHUP)) != 0, (e & EPOLLOUT) != 0,
                       (e & (EPOLLERR | EPOLLHUP)) != 0});
    }
    return true;
}

}  // namespace platform::net
