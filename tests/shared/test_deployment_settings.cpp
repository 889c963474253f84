// The update host and the bridge's pin: build settings with environment
// overrides (the tests' main points MAROVIN_SCORE_SERVER at 127.0.0.1:1).

#include "shared/deployment_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(DeploymentSettings, UpdateHostDefaultsToTheScoreServersHostOnPort80) {
    struct Case {
        const char* value;  // null: unset
        ServerAddress expected;
    };
    const Case cases[] = {
        {nullptr, {"127.0.0.1", 80}},
        {"patches.example.org", {"patches.example.org", 80}},
        {"127.0.0.1:8080", {"127.0.0.1", 8080}},
        {"patches.example.org:0", {"127.0.0.1", 80}},
        {"patches.example.org:http", {"127.0.0.1", 80}},
    };
    for (const Case& c : cases) {
        if (c.value == nullptr) {
            ::unsetenv("MAROVIN_UPDATE_HOST");
        } else {
            ::setenv("MAROVIN_UPDATE_HOST", c.value, 1);
        }
        EXPECT_EQ(updateHost(), c.expected) << (c.value != nullptr ? c.value : "unset");
    }
    ::unsetenv("MAROVIN_UPDATE_HOST");
}

TEST(DeploymentSettings, PinIsLowerCaseHexAndEmptyByDefault) {
    ::unsetenv("MAROVIN_BRIDGE_PATCH_SHA256");
    EXPECT_EQ(bridgePatchSha256(), "");
    ::setenv("MAROVIN_BRIDGE_PATCH_SHA256", std::string(64, 'A').c_str(), 1);
    EXPECT_EQ(bridgePatchSha256(), std::string(64, 'a'));
    ::unsetenv("MAROVIN_BRIDGE_PATCH_SHA256");
}

}  // namespace
