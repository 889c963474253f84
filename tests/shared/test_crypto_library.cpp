// libcrypto is loaded by the first checksum or signature, not at the start
// of the program: a process that checks no patch never maps it. Checked in
// a fresh process (this binary run again for one disabled test), since
// other tests of this process may have loaded it already.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "shared/sha256.h"

namespace {

bool cryptoMapped() {
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str().find("libcrypto") != std::string::npos;
}

}  // namespace

// Run only by the test below, in a process of its own.
TEST(CryptoLibrary, DISABLED_LoadedByTheFirstChecksum) {
    ASSERT_FALSE(cryptoMapped());
    Sha256 sha;
    const std::string text = "abc";
    sha.add(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    EXPECT_EQ(sha.hexDigest(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_TRUE(cryptoMapped());
}

TEST(CryptoLibrary, ProcessStartsWithoutItAndTheFirstChecksumLoadsIt) {
    const pid_t pid = fork();
    if (pid == 0) {
        // The one test runs whole in the child, whatever shard of a sharded
        // run this process is.
        unsetenv("GTEST_SHARD_INDEX");
        unsetenv("GTEST_TOTAL_SHARDS");
        execl("/proc/self/exe", "test_shared", "--gtest_also_run_disabled_tests",
              "--gtest_filter=CryptoLibrary.DISABLED_LoadedByTheFirstChecksum", nullptr);
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
