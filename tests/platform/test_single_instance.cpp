#include "platform/os/single_instance.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

TEST(SingleInstanceLock, SecondHolderIsRefusedUntilTheFirstLetsGo) {
    test_support::TempDir dir;
    const std::string path = dir.file("sub/Marovin.lock");
    auto first = platform::os::SingleInstanceLock::acquire(path);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(platform::os::SingleInstanceLock::acquire(path), nullptr);
    first.reset();
    EXPECT_NE(platform::os::SingleInstanceLock::acquire(path), nullptr);
}

TEST(SingleInstanceLock, UnopenablePathIsRefused) {
    EXPECT_EQ(platform::os::SingleInstanceLock::acquire("/proc/no/such/Marovin.lock"), nullptr);
}
