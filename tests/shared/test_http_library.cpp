// libcurl is loaded by the first HTTP transfer, not at the start of the
// program: a process that downloads nothing never maps it. Checked in a
// fresh process (this binary run again for one disabled test), since other
// tests of this process may have made transfers already.

#include <gtest/gtest.h>

#include <string>

#include "platform/net/http_get.h"
#include "tests/support/fresh_process.h"
#include "tests/support/http_test_server.h"

namespace {

bool curlMapped() { return test_support::libraryMapped("libcurl"); }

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
    test_support::runAloneInChild("HttpLibrary.DISABLED_LoadedByTheFirstTransfer");
}
