#include "platform/os/clock.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace platform::os {
namespace {

// MAROVIN_MANUAL_CLOCK=1 (tests of the whole program) starts the process on
// the hand-driven clock: time then moves only by the program's own sleeps
// and waits, so frame pacing, and with it the number of logic steps per
// drawn frame, no longer depends on how busy the machine is.
bool manualClockFromEnvironment() {
    const char* value = std::getenv("MAROVIN_MANUAL_CLOCK");
    return value != nullptr && value[0] == '1';
}

std::atomic<bool> manualActive{manualClockFromEnvironment()};
std::atomic<uint32_t> manualNow{0};

const std::chrono::steady_clock::time_point processStart = std::chrono::steady_clock::now();

}  // namespace

uint32_t tickCountMs() {
    if (manualActive.load(std::memory_order_acquire)) {
        return manualNow.load(std::memory_order_acquire);
    }
    const auto elapsed = std::chrono::steady_clock::now() - processStart;
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

void sleepMs(uint32_t ms) {
    if (manualActive.load(std::memory_order_acquire)) {
        manualNow.fetch_add(ms, std::memory_order_acq_rel);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void pollPause() {
    if (manualActive.load(std::memory_order_acquire)) {
        manualNow.fetch_add(1, std::memory_order_acq_rel);
        return;
    }
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

bool manualClockActive() { return manualActive.load(std::memory_order_acquire); }

ManualClock::ManualClock(uint32_t start) {
    manualNow.store(start, std::memory_order_release);
    manualActive.store(true, std::memory_order_release);
}

ManualClock::~ManualClock() { manualActive.store(false, std::memory_order_release); }

void ManualClock::advance(uint32_t ms) { manualNow.fetch_add(ms, std::memory_order_acq_rel); }
void ManualClock::set(uint32_t now) { manualNow.store(now, std::memory_order_release); }
uint32_t ManualClock::now() const { return manualNow.load(std::memory_order_acquire); }

LocalTime localTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    LocalTime t;
    if (localtime_r(&now, &parts) == nullptr) {
        return t;
    }
    t.year = parts.tm_year + 1900;
    t.month = parts.tm_mon + 1;
    t.day = parts.tm_mday;
    t.hour = parts.tm_hour;
    t.minute = parts.tm_min;
    t.second = parts.tm_sec;
    return t;
}

}  // namespace platform::os
