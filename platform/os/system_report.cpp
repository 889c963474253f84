/*
 * Asks the kernel for its version, memory, clock rate and network address through system calls,
 * the time-stamp counter, /proc and /sys. The functions share no state and can be called in any
 * order. A source that cannot be read is not reported as an error: the caller gets zeros, an empty
 * name or an empty optional.
 */
#include "platform/os/system_report.h"

#include <sys/sysinfo.h>
#include <sys/utsname.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/os/file_system.h"

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace platform::os {

OsVersion readOsVersion() {
    OsVersion version;
    utsname names{};
    if (::uname(&names) != 0) {
        return version;
    }
    version.name = std::string(names.sysname) + " ";
    // Parsing stops at the first mismatch and leaves the later fields at 0: 6.8.0-45-generic gives
    // 6, 8, 0, and 6.8-rc1 gives 6, 8 and build 0.
    std::sscanf(names.release, "%d.%d.%d", &version.major, &version.minor, &version.build);
    return version;
}

MemoryStatus readMemoryStatus() {
    MemoryStatus status;
    struct sysinfo info {};
    if (::sysinfo(&info) != 0) {
        return status;
    }
    status.totalPhysical = static_cast<uint64_t>(info.totalram) * info.mem_unit;
    // Free memory alone, counted in units of mem_unit bytes; it stands only when /proc/meminfo
    // yields no MemAvailable.
    status.availablePhysical = static_cast<uint64_t>(info.freeram) * info.mem_unit;
    // MemAvailable counts reclaimable caches as available, as a desktop would.
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    uint64_t kb = 0;
    std::string unit;
    while (meminfo >> key >> kb >> unit) {
        if (key == "MemAvailable:") {
            status.availablePhysical = kb * 1024;
            break;
        }
    }
    if (status.totalPhysical > 0) {
        const uint64_t used = status.totalPhysical - status.availablePhysical;
        // Rounded down: 8000 bytes in total with 6000 available gives 2000 * 100 / 8000 = 25.
        status.loadPercent = static_cast<uint32_t>(used * 100 / status.totalPhysical);
    }
    return status;
}

uint32_t measureCpuMHz(uint32_t windowMs, std::stop_token stop) {
#if defined(__x86_64__) || defined(__i386__)
    // The time-stamp counter runs at a constant rate, asleep or not, so the
    // window is slept rather than spun: the measurement costs no processor
    // time beside start-up, and a stop ends it early.
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const uint64_t ticksStart = __rdtsc();
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    // The predicate stays false, so a spurious wake-up cannot shorten the window; only the timeout
    // or a stop ends it.
    wake.wait_for(lock, stop, std::chrono::milliseconds(windowMs), [] { return false; });
    const uint64_t ticks = __rdtsc() - ticksStart;
    const auto now = Clock::now();
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now - start).count();
    // Ticks per nanosecond times 1000 is MHz: 300,000,000 ticks in 100,000,000 ns give 3000.
    // Dividing by the time measured, not by windowMs, keeps the rate right after an early stop or
    // a late wake-up.
    return nanos > 0 ? static_cast<uint32_t>(ticks * 1000 / static_cast<uint64_t>(nanos)) : 0;
#else
    (void)windowMs;
    (void)stop;
    return 0;
#endif
}

std::optional<std::array<uint8_t, 6>> firstHardwareAddress() {
    for (const std::string& name : listDirectory("/sys/class/net")) {
        if (name == "lo") {
            continue;
        }
        std::ifstream in("/sys/class/net/" + name + "/address");
        std::string text;
        if (!(in >> text)) {
            continue;
        }
        // %x writes a whole unsigned int, so the parts are read wide and narrowed to bytes
        // afterwards.
        std::array<unsigned, 6> parts{};
        if (std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x", &parts[0], &parts[1], &parts[2],
                        &parts[3], &parts[4], &parts[5]) != 6) {
            continue;
        }
        std::array<uint8_t, 6> address{};
        bool allZero = true;
        for (size_t i = 0; i < 6; ++i) {
            address[i] = static_cast<uint8_t>(parts[i]);
            allZero = allZero && address[i] == 0;
        }
        if (!allZero) {
            return address;
        }
    }
    return std::nullopt;
}

}  // namespace platform::os
