#pragma once
// Hints to the kernel about how memory will be used.

#include <cstddef>

namespace platform::os {

// The size of a huge page where the system has them (2 MiB on x86-64).
inline constexpr size_t kHugePageBytes = size_t{2} << 20;

// Asks that the whole huge pages inside [base, base + bytes) be backed by
// huge pages, so that a large block filled at once costs a few page faults
// instead of one per 4 KiB page. Only a hint: nothing happens where the
// system does not offer it, and the memory reads the same either way.
void adviseHugePages(void* base, size_t bytes) noexcept;

}  // namespace platform::os
