// The restart that gives the C library's allocator huge pages, seen in a
// child run of this binary: the child notes each of its starts in a file,
// asks for the restart, then notes the tunables it runs with and whether
// the allocator asked for huge pages for a large block it filled.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/memory_advice.h"
#include "tests/support/fresh_process.h"
#include "tests/support/text_lines.h"

namespace {

constexpr const char* kLogVariable = "MAROVIN_TEST_RESTART_LOG";

void appendLine(const char* path, const std::string& line) {
    std::ofstream(path, std::ios::app) << line << '\n';
}

std::vector<std::string> commandLine() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> words;
    for (std::string word; std::getline(file, word, '\0');) {
        words.push_back(word);
    }
    return words;
}

// Whether the mapping that holds `address` is advised for huge pages (the
// "hg" flag of its VmFlags): what the allocator asked of the kernel, whether
// or not the kernel had a free huge page at that moment.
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

// Run only by the test below, in a process of its own.
TEST(HugePageRestart, DISABLED_ChildRun) {
    const char* log = std::getenv(kLogVariable);
    ASSERT_NE(log, nullptr);
    appendLine(log, "start");
    std::vector<std::string> words = commandLine();
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    platform::os::restartWithHugePageAllocator(argv.data());
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    appendLine(log, std::string("tunables ") + (tunables != nullptr ? tunables : "-"));
    constexpr size_t kBytes = size_t{16} << 20;
    const std::unique_ptr<char[]> block(new char[kBytes]);
    std::memset(block.get(), 1, kBytes);
    appendLine(log, "huge " + std::to_string(adviseHugeAt(block.get() + kBytes / 2)));
}

TEST(HugePageRestart, StartsAgainOnceWithTheTunableAddedToTheUsersOwn) {
    if (!platform::os::hugePageRestartApplies()) {
        GTEST_SKIP() << "no restart here: huge pages are not given on request, the C library "
                        "has no tunable for them, or a sanitizer owns the allocator";
    }
    struct Case {
        const char* given;  // GLIBC_TUNABLES as the user started the program
        size_t starts;
        std::string runsWith;
        bool hugePages;
    };
    const Case cases[] = {
        {nullptr, 2, "glibc.malloc.hugetlb=1", true},
        {"glibc.malloc.tcache_count=7", 2, "glibc.malloc.tcache_count=7:glibc.malloc.hugetlb=1",
         true},
        // The user's own choice stands: no restart.
        {"glibc.malloc.hugetlb=0", 1, "glibc.malloc.hugetlb=0", false},
    };
    const std::filesystem::path log = std::filesystem::temp_directory_path() /
                                      ("marovin_restart_" + std::to_string(::getpid()) + ".txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given != nullptr ? c.given : "(unset)");
        std::filesystem::remove(log);
        test_support::runAloneInChild("HugePageRestart.DISABLED_ChildRun",
                                      {{kLogVariable, log.c_str()}, {"GLIBC_TUNABLES", c.given}});
        std::vector<std::string> expected(c.starts, "start");
        expected.push_back("tunables " + c.runsWith);
        expected.push_back(std::string("huge ") + (c.hugePages ? "1" : "0"));
        EXPECT_EQ(test_support::readLines(log.string()), expected);
    }
    std::filesystem::remove(log);
}
