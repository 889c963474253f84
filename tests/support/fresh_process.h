#pragma once
// What a test can only see in a process that nothing else ran in: which
// libraries are mapped, and one disabled test of this binary run again
// alone in a child.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

// A mapped file of this process has `name` in its path.
inline bool libraryMapped(const std::string& name) {
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str().find(name) != std::string::npos;
}

// Runs this binary again for the one test `filter` (a DISABLED_ test, so
// that the normal run skips it) and expects it to pass. `environment`
// sets variables for the child alone; a null value removes one.
inline void runAloneInChild(
    const std::string& filter,
    const std::vector<std::pair<std::string, const char*>>& environment = {}) {
    const std::string filterFlag = "--gtest_filter=" + filter;
    const pid_t pid = fork();
    if (pid == 0) {
        // The one test runs whole in the child, whatever shard of a sharded
        // run this process is.
        unsetenv("GTEST_SHARD_INDEX");
        unsetenv("GTEST_TOTAL_SHARDS");
        for (const auto& [name, value] : environment) {
            value != nullptr ? setenv(name.c_str(), value, 1) : unsetenv(name.c_str());
        }
        execl("/proc/self/exe", "test", "--gtest_also_run_disabled_tests", filterFlag.c_str(),
              nullptr);
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace test_support
