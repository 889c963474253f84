// The huge-page advice on a block: what the kernel was asked for each of its
// mappings, read back from this process's own map (the "hg" VmFlag), which
// does not depend on the kernel having a free huge page at that moment.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/sanitizer_build.h"
#include "platform/os/memory_advice.h"

namespace {

// The mapping of this process that holds `address`: its name ("[heap]",
// a file, or empty for an anonymous mapping) and whether it is advised for
// huge pages.
struct Mapping {
    std::string name;
    bool hugeAdvised = false;
};

Mapping mappingAt(const void* address) {
    const auto at = reinterpret_cast<uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    Mapping found;
    for (std::string line; std::getline(smaps, line);) {
        uintptr_t start = 0;
        uintptr_t end = 0;
        int nameAt = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx %*s %*s %*s %*s %n", &start, &end, &nameAt) == 2 &&
            line.find(':') > line.find(' ')) {
            inside = start <= at && at < end;
            if (inside) {
                found.name = nameAt > 0 ? line.substr(static_cast<size_t>(nameAt)) : std::string();
            }
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            found.hugeAdvised = (line + " ").find(" hg ") != std::string::npos;
            return found;
        }
    }
    return found;
}

bool adviseHugeAt(const void* address) { return mappingAt(address).hugeAdvised; }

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

// The room reserved for start-up: the heap grows by it at once, its whole
// huge pages are advised, a large block is then served from inside it rather
// than from a mapping of its own, and freeing that block keeps the room.
// Runs in a child process, since it changes how this process allocates.
TEST(MemoryAdvice, AReservedHeapServesLargeBlocksFromAdvisedRoomAndKeepsIt) {
#if !defined(__GLIBC__) || defined(MAROVIN_ADDRESS_SANITIZER) || defined(MAROVIN_THREAD_SANITIZER)
    GTEST_SKIP() << "only the C library's own allocator is reserved for";
#else
    const bool thp = std::filesystem::exists("/sys/kernel/mm/transparent_hugepage/enabled");
    EXPECT_EXIT(
        {
            constexpr size_t kRoom = size_t{64} << 20;
            constexpr size_t kHuge = platform::os::kHugePageBytes;
            char* const before = static_cast<char*>(sbrk(0));
            const bool grew = platform::os::reserveHugePageHeap(kRoom);
            char* const after = static_cast<char*>(sbrk(0));
            int fault = 0;
            if (!grew || after < before + kRoom) {
                fault = 1;
            }
            char* const middle = reinterpret_cast<char*>(
                (reinterpret_cast<uintptr_t>(before) + kRoom / 2) / kHuge * kHuge);
            if (fault == 0 && thp && !adviseHugeAt(middle)) {
                fault = 2;
            }
            void* const block = std::malloc(size_t{4} << 20);
            if (fault == 0 && mappingAt(block).name != "[heap]") {
                fault = 3;
            }
            std::free(block);
            if (fault == 0 && static_cast<char*>(sbrk(0)) != after) {
                fault = 4;
            }
            std::fprintf(stderr, "fault %d\n", fault);
            std::_Exit(fault);
        },
        ::testing::ExitedWithCode(0), "fault 0");
#endif
}

// Nothing to reserve: the heap stays as it was.
TEST(MemoryAdvice, ReservingNothingLeavesTheHeapAlone) {
    char* const before = static_cast<char*>(sbrk(0));
    EXPECT_FALSE(platform::os::reserveHugePageHeap(0));
    EXPECT_EQ(static_cast<char*>(sbrk(0)), before);
}
