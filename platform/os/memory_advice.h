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

// Starts the program again, once, with the C library's allocator asked to
// back its large blocks with huge pages (the "glibc.malloc.hugetlb" tunable,
// which the C library reads only when a program starts). The software
// renderer's targets and depth surfaces are such blocks: filled one 4 KiB
// page at a time they cost a page fault each, thousands before the first
// picture. The environment and the arguments are kept; the tunable is added
// to any the user set. Returns, with nothing changed, where the restart
// does not apply (below) or fails.
void restartWithHugePageAllocator(char** argv) noexcept;

// Whether that restart applies: the system gives huge pages only where asked
// (not always, not never), the C library has the tunable (2.35 and later)
// and its allocator is the one in use (no sanitizer, no memory checker),
// the tunable is not set yet (by this restart or by the user), and the
// program does not run set-id (the C library then ignores the tunable).
bool hugePageRestartApplies() noexcept;

}  // namespace platform::os
