#pragma once
// Events in the Win32 sense, on a mutex and condition variable.
//
// An auto-reset event releases one waiter per set() and clears itself when a
// wait consumes the signal; a manual-reset event stays set until reset().
// Thread-safe; may be shared between any threads.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform::os {

class Event {
public:
    enum class Reset { Auto, Manual };

    explicit Event(Reset mode, bool initiallySet = false);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void set();
    void reset();

    // Waits until the event is set; an auto-reset event is cleared by the
    // wait that returns. Returns false on timeout. kInfinite waits forever.
    static constexpr uint32_t kInfinite = 0xFFFFFFFFu;
    bool wait(uint32_t timeoutMs = kInfinite);

    // Reads the state without consuming it.
    bool isSet() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable cond_;
    Reset mode_;
    bool signalled_;
};

}  // namespace platform::os
