#pragma once
// Monotonic millisecond clock and sleep.
//
// Every timing decision of the engine reads time through here, so tests can
// swap in a clock they advance by hand (ManualClock) and make the frame pacing
// deterministic. The clock source is process-wide; set it before starting any
// thread that reads it.

#include <cstdint>

namespace platform::os {

// Milliseconds since an arbitrary start; never goes backwards. Wraps after
// about 49 days like the 32-bit tick count the engine was shaped around.
uint32_t tickCountMs();

// Sleeps the calling thread. Under a manual clock it advances that clock by
// the requested amount instead, and returns at once.
void sleepMs(uint32_t ms);

// The pause between two polls of the timer in a busy wait (a CPU relax
// hint). Under a manual clock it advances that clock by 1 ms instead, so a
// loop that polls until a time is reached ends in tests as well.
void pollPause();

// True while the hand-driven clock is in use (MAROVIN_MANUAL_CLOCK=1 or a
// ManualClock installed). Time that other threads spend in real time is then
// invisible to the frame pacing; whoever waits for such a thread by frames
// may ask here whether to wait for it in real time instead.
bool manualClockActive();

// The local wall-clock time (for names and dates shown to the player; never
// for game logic).
struct LocalTime {
    int32_t year = 1970;
    int32_t month = 1;  // 1-12
    int32_t day = 1;    // 1-31
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;
};
LocalTime localTimeNow();

// Test hook: while installed, tickCountMs() returns `now` and sleepMs advances it.
class ManualClock {
public:
    explicit ManualClock(uint32_t start = 0);
    ~ManualClock();
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    void advance(uint32_t ms);
    void set(uint32_t now);
    uint32_t now() const;
};

}  // namespace platform::os
