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

// Grows the C library's heap by `bytes` at once and advises that room for
// huge pages, so that what the process allocates while it starts (its own
// blocks and those of the libraries it loads, the graphics driver's above
// all) is backed a huge page at a time instead of at one page fault per
// 4 KiB, and blocks up to 32 MiB are served from that room instead of from
// mappings of their own. Freed blocks go back to the room; the heap keeps
// it. Call it once, first thing in main, before any thread starts. Nothing
// happens under another C library or a sanitizer's allocator; where the
// system offers no huge pages the room is an ordinary heap.
// Returns whether the heap grew.
bool reserveHugePageHeap(size_t bytes) noexcept;

}  // namespace platform::os
