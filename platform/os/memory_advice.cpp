#include "platform/os/memory_advice.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>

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

bool reserveHugePageHeap(size_t bytes) noexcept {
#if defined(__GLIBC__) && !defined(MAROVIN_ADDRESS_SANITIZER) && !defined(MAROVIN_THREAD_SANITIZER)
    // The library's defaults for the two settings put back below, and the
    // largest mmap threshold it would reach by itself.
    constexpr int kDefaultTopPad = 128 * 1024;
    constexpr int kLargestMmapThreshold = 32 * 1024 * 1024;
    constexpr size_t kProbeBlock = size_t{1} << 20;
    if (bytes == 0 || bytes > size_t{INT_MAX} - kLargestMmapThreshold) {
        return false;
    }
    // Freeing must not hand the room back, and blocks that would otherwise
    // get a mapping of their own (fresh 4 KiB pages each time) come from it.
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(bytes) + kLargestMmapThreshold);
    mallopt(M_MMAP_THRESHOLD, kLargestMmapThreshold);
    // The next growth of the heap takes `bytes` more than it needs. A few
    // blocks larger than the heap's free top make that growth happen.
    char* const before = static_cast<char*>(sbrk(0));
    mallopt(M_TOP_PAD, static_cast<int>(bytes));
    std::array<void*, 8> probes{};
    size_t taken = 0;
    while (taken < probes.size() && static_cast<char*>(sbrk(0)) == before) {
        probes[taken] = std::malloc(kProbeBlock);
        if (probes[taken] == nullptr) {
            break;
        }
        ++taken;
    }
    char* const after = static_cast<char*>(sbrk(0));
    mallopt(M_TOP_PAD, kDefaultTopPad);
    for (size_t i = 0; i < taken; ++i) {
        std::free(probes[i]);
    }
    if (before == reinterpret_cast<char*>(-1) || after <= before) {
        return false;
    }
    adviseHugePages(before, static_cast<size_t>(after - before));
    return true;
#else
    (void)bytes;
    return false;
#endif
}

}  // namespace platform::os
