#include "platform/os/memory_advice.h"

#include <sys/mman.h>

#include <cstdint>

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

}  // namespace platform::os
