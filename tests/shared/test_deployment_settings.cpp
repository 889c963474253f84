// The update host and the bridge's pin: build settings with environment
// overrides (the tests' main points MAROVIN_SCORE_SERVER at 127.0.0.1:1).

#include "shared/online/deployment_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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

// The pin is folded to lower case, so 64 times 'A' comes back as 64 times 'a' and can be compared
// with the lower-case text that hexDigest gives.
TEST(DeploymentSettings, PinIsLowerCaseHexAndEmptyByDefault) {
    ::unsetenv("MAROVIN_BRIDGE_PATCH_SHA256");
    EXPECT_EQ(bridgePatchSha256(), "");
    ::setenv("MAROVIN_BRIDGE_PATCH_SHA256", std::string(64, 'A').c_str(), 1);
    EXPECT_EQ(bridgePatchSha256(), std::string(64, 'a'));
    ::unsetenv("MAROVIN_BRIDGE_PATCH_SHA256");
}

TEST(DeploymentSettings, PatchKeyIsEmptyByDefaultAndTheEnvironmentsWhenSet) {
    ::unsetenv("MAROVIN_PATCH_PUBLIC_KEY");
    EXPECT_EQ(patchPublicKeySetting(), "");
    const std::string key(64, 'b');
    ::setenv("MAROVIN_PATCH_PUBLIC_KEY", key.c_str(), 1);
    EXPECT_EQ(patchPublicKeySetting(), key);
    ::unsetenv("MAROVIN_PATCH_PUBLIC_KEY");
}

// One number of milliseconds replaces four limits at once, while the minimum pace keeps its
// default. Zero, negative numbers, trailing text as in "12ms" and values too large for 32 bits
// (99999999999 is above 4294967295) all fall back to the defaults.
TEST(DeploymentSettings, DownloadTimeOutsComeFromTheEnvironmentOrTheDefaults) {
    const platform::net::HttpTimeouts defaults;
    struct Case {
        const char* value;  // null: unset
        // Zero can stand for the defaults here because a setting of "0" is itself refused.
        uint32_t expected;  // 0: the defaults
    };
    const Case cases[] = {
        {nullptr, 0}, {"250", 250}, {"0", 0}, {"-5", 0}, {"12ms", 0}, {"99999999999", 0},
    };
    for (const Case& c : cases) {
        if (c.value == nullptr) {
            ::unsetenv("MAROVIN_DOWNLOAD_TIMEOUT_MS");
        } else {
            ::setenv("MAROVIN_DOWNLOAD_TIMEOUT_MS", c.value, 1);
        }
        const platform::net::HttpTimeouts got = downloadTimeouts();
        const char* name = c.value != nullptr ? c.value : "unset";
        EXPECT_EQ(got.connectMs, c.expected != 0 ? c.expected : defaults.connectMs) << name;
        EXPECT_EQ(got.firstByteMs, c.expected != 0 ? c.expected : defaults.firstByteMs) << name;
        EXPECT_EQ(got.idleMs, c.expected != 0 ? c.expected : defaults.idleMs) << name;
        EXPECT_EQ(got.lowSpeedWindowMs, c.expected != 0 ? c.expected : defaults.lowSpeedWindowMs)
            << name;
        EXPECT_EQ(got.minBytesPerSecond, defaults.minBytesPerSecond) << name;
    }
    ::unsetenv("MAROVIN_DOWNLOAD_TIMEOUT_MS");
}

}  // namespace
