// The huge-page advice on a block: what the kernel was asked for each of its
// mappings, read back from this process's own map (the "hg" VmFlag), which
// does not depend on the kernel having a free huge page at that moment.

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/os/memory_advice.h"

namespace {

// Whether the mapping that holds `address` is advised for huge pages.
bool adviseHugeAt(const void* address) {
    const auto at = reinterpret_cast<uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        uintptr_t start = 0;
        uintptr_t end = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &start, &end) == 2 &&
            line.find(':') > line.find(' ')) {
            inside = start <= at && at < end;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            return (line + " ").find(" hg ") != std::string::npos;
        }
    }
    return false;
}

}  // namespace

// Only the whole huge pages inside the range are advised: the partial huge
// page at either end keeps ordinary pages, and memory outside stays as it was.
TEST(MemoryAdvice, AdvisesTheWholeHugePagesInsideTheRangeOnly) {
    if (!std::filesystem::exists("/sys/kernel/mm/transparent_hugepage/enabled")) {
        GTEST_SKIP() << "the system has no transparent huge pages";
    }
    constexpr size_t kHuge = platform::os::kHugePageBytes;
    constexpr size_t kMapped = 6 * kHuge;
    void* mapped = mmap(nullptr, kMapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    const auto raw = reinterpret_cast<uintptr_t>(mapped);
    // Four huge pages on huge-page bounds, inside the mapping.
    char* const pages = reinterpret_cast<char*>((raw + kHuge - 1) / kHuge * kHuge);
    // From half-way into the first to half-way into the fourth: the second
    // and third are whole.
    platform::os::adviseHugePages(pages + kHuge / 2, 3 * kHuge);

    struct Case {
        size_t offset;
        bool advised;
    };
    const Case cases[] = {
        {0, false},                    // before the range
        {kHuge / 2, false},            // the range's partial first huge page
        {kHuge, true},                 // its first whole one
        {3 * kHuge - 1, true},         // the end of its last whole one
        {3 * kHuge, false},            // its partial last huge page
        {3 * kHuge + kHuge / 2, false} // after the range
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(adviseHugeAt(pages + c.offset), c.advised);
    }
    munmap(mapped, kMapped);
}

// A block that holds no whole huge page is left alone.
TEST(MemoryAdvice, LeavesABlockSmallerThanAHugePageAlone) {
    constexpr size_t kHuge = platform::os::kHugePageBytes;
    void* mapped =
        mmap(nullptr, 2 * kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    char* const pages = reinterpret_cast<char*>(
        (reinterpret_cast<uintptr_t>(mapped) + kHuge - 1) / kHuge * kHuge);
    platform::os::adviseHugePages(pages + 4096, kHuge - 4096);
    EXPECT_FALSE(adviseHugeAt(pages + kHuge / 2));
    munmap(mapped, 2 * kHuge);
}
