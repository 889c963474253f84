/*
 * Implements the event as a flag guarded by a mutex, with a condition variable to wake its
 * waiters.
 */
#include "platform/os/event.h"

#include <chrono>

namespace platform::os {

Event::Event(Reset mode, bool initiallySet) : mode_(mode), signalled_(initiallySet) {}

void Event::set() {
    {
        std::lock_guard lock(mutex_);
        // The flag does not count: two calls before a wait release one auto-reset waiter.
        signalled_ = true;
    }
    if (mode_ == Reset::Auto) {
        cond_.notify_one();
    } else {
        cond_.notify_all();
    }
}

void Event::reset() {
    std::lock_guard lock(mutex_);
    signalled_ = false;
}

bool Event::wait(uint32_t timeoutMs) {
    std::unique_lock lock(mutex_);
    const auto ready = [this] { return signalled_; };
    if (timeoutMs == kInfinite) {
        cond_.wait(lock, ready);
    } else if (!cond_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) {
        return false;
    }
    // Cleared under the lock that saw the flag set, so no second waiter can consume the same
    // signal.
    if (mode_ == Reset::Auto) {
        signalled_ = false;
    }
    return true;
}

bool Event::isSet() const {
    std::lock_guard lock(mutex_);
    return signalled_;
}

}  // namespace platform::os
