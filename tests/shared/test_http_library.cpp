// libcurl is loaded by the first HTTP transfer, not at the start of the
// program: a process that downloads nothing never maps it. Checked in a
// fresh process (this binary run again for one disabled test), since other
// tests of this process may have made transfers already.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/net/http_get.h"
#include "tests/support/http_test_server.h"

namespace {

bool curlMapped() {
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str().find("libcurl") != std::string::npos;
}

}  // namespace

// Run only by the test below, in a process of its own.
TEST(HttpLibrary, DISABLED_LoadedByTheFirstTransfer) {
    ASSERT_FALSE(curlMapped());
    test_support::HttpTestServer server;
    server.setReply(test_support::HttpTestServer::textReply("twelve bytes"));
    platform::net::HttpRequest request;
    request.host = "127.0.0.1";
    request.port = server.port();
    request.path = "/file";
    request.maxBytes = 100;
    platform::net::HttpCancel cancel;
    std::string body;
    const platform::net::HttpResult result =
        platform::net::httpGet(request, cancel, [&body](std::span<const uint8_t> chunk) {
            body.append(chunk.begin(), chunk.end());
            return true;
        });
    EXPECT_EQ(result.status, platform::net::HttpStatus::Ok) << result.error;
    EXPECT_EQ(body, "twelve bytes");
    EXPECT_TRUE(curlMapped());
}

TEST(HttpLibrary, ProcessStartsWithoutItAndTheFirstTransferLoadsIt) {
    const pid_t pid = fork();
    if (pid == 0) {
        // The one test runs whole in the child, whatever shard of a sharded
        // run this process is.
        unsetenv("GTEST_SHARD_INDEX");
        unsetenv("GTEST_TOTAL_SHARDS");
        execl("/proc/self/exe", "test_shared", "--gtest_also_run_disabled_tests",
              "--gtest_filter=HttpLibrary.DISABLED_LoadedByTheFirstTransfer", nullptr);
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
