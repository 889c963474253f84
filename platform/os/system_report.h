#pragma once
// What the machine tells about itself for the start-up report.

#include <array>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

namespace platform::os {

struct OsVersion {
    std::string name;     // kernel name followed by one blank, e.g. "Linux "
    int major = 0;
    int minor = 0;
    int build = 0;        // the third number of the release, 0 when absent
};

struct MemoryStatus {
    uint64_t totalPhysical = 0;      // bytes
    uint64_t availablePhysical = 0;  // bytes
    uint32_t loadPercent = 0;        // 0..100, share of physical memory in use
};

OsVersion readOsVersion();
MemoryStatus readMemoryStatus();

// Measures the processor clock in MHz by counting time-stamp ticks over a
// wait of `windowMs` milliseconds, or until `stop` is requested: the rate is
// taken over the time waited. 0 where no counter is available.
uint32_t measureCpuMHz(uint32_t windowMs, std::stop_token stop = {});

// The hardware address of the first network adapter (by interface name,
// loopback and all-zero addresses skipped), read from the system on each call.
std::optional<std::array<uint8_t, 6>> firstHardwareAddress();

}  // namespace platform::os
