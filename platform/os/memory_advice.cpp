#include "platform/os/memory_advice.h"

#include <gnu/libc-version.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/sanitizer_build.h"

namespace platform::os {

void adviseHugePages(void* base, size_t bytes) noexcept {
#ifdef MADV_HUGEPAGE
    const auto start = reinterpret_cast<uintptr_t>(base);
    const uintptr_t first = (start + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
    const uintptr_t end = (start + bytes) / kHugePageBytes * kHugePageBytes;
    if (end > first) {
        (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
    }
#else
    (void)base;
    (void)bytes;
#endif
}

namespace {

// The sanitizers bring their own allocator: the tunable means nothing there.
#if defined(MAROVIN_ADDRESS_SANITIZER) || defined(MAROVIN_THREAD_SANITIZER)
constexpr bool kSanitizerAllocator = true;
#else
constexpr bool kSanitizerAllocator = false;
#endif

constexpr const char* kTunables = "GLIBC_TUNABLES";
constexpr const char* kHugePageTunable = "glibc.malloc.hugetlb";

// Whether transparent huge pages are given only where asked ("[madvise]"):
// where they are given always there is nothing to gain, and where never
// nothing to ask.
bool hugePagesOnRequest() noexcept {
    FILE* file = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r");
    if (file == nullptr) {
        return false;
    }
    char line[128] = {};
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    return read && std::strstr(line, "[madvise]") != nullptr;
}

// The tunable came with glibc 2.35.
bool libcHasHugePageTunable() noexcept {
    int major = 0;
    int minor = 0;
    return std::sscanf(gnu_get_libc_version(), "%d.%d", &major, &minor) == 2 &&
           (major > 2 || (major == 2 && minor >= 35));
}

}  // namespace

bool hugePageRestartApplies() noexcept {
    if (kSanitizerAllocator) {
        return false;
    }
    const char* tunables = std::getenv(kTunables);
    const char* preload = std::getenv("LD_PRELOAD");
    // Under the memory checker a restarted program would run outside it.
    return (tunables == nullptr || std::strstr(tunables, kHugePageTunable) == nullptr) &&
           (preload == nullptr || std::strstr(preload, "vgpreload") == nullptr) &&
           getauxval(AT_SECURE) == 0 && hugePagesOnRequest() && libcHasHugePageTunable();
}

void restartWithHugePageAllocator(char** argv) noexcept {
    if (argv == nullptr || argv[0] == nullptr || !hugePageRestartApplies()) {
        return;
    }
    try {
        const char* current = std::getenv(kTunables);
        const std::string kept = current != nullptr ? current : "";
        const std::string asked = std::string(kHugePageTunable) + "=1";
        const std::string value = kept.empty() ? asked : kept + ":" + asked;
        if (setenv(kTunables, value.c_str(), 1) != 0) {
            return;
        }
        execv("/proc/self/exe", argv);
        // Not restarted: go on as started, with the environment as it was.
        current != nullptr ? setenv(kTunables, kept.c_str(), 1) : unsetenv(kTunables);
    } catch (...) {
    }
}

}  // namespace platform::os
