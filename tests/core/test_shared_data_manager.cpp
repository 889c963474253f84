/*
 * Tests the shared memory block that SharedDataManager publishes: its default name, its size and
 * its zeroed content. The mapping test uses a name with the process id, so parallel runs and a
 * running game do not meet in one block.
 */
#include "Src/core/shared_data_manager.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A name of this test process only.
std::string testBlockName() { return "VellisEngineMapFile-test-" + std::to_string(getpid()); }

}  // namespace

TEST(SharedDataManager, PublishesUnderTheGameName) {
    EXPECT_EQ(SharedDataManager().mappingName(), "VellisEngineMapFile");
}

TEST(SharedDataManager, PublishesAZeroedBlockOf1024RecordsOverAStaleOne) {
    // A block an earlier run left behind, still full of its data.
    platform::os::SharedMemory stale;
    // Smaller than the new block and filled with 0xA5, so a block reused as it was would show in
    // the size or the bytes.
    ASSERT_TRUE(stale.create(testBlockName(), 4096));
    std::memset(stale.data(), 0xA5, stale.size());

    SharedDataManager manager(testBlockName());
    ASSERT_TRUE(manager.mapSharedData());
    // 1024 records of 72 bytes: 1024 * 72 = 73728.
    EXPECT_EQ(manager.mappedBytes(), 73728);
    EXPECT_EQ(manager.mappingName(), testBlockName());
    ASSERT_NE(manager.view(), nullptr);
    std::vector<uint8_t> zeros(73728, 0);
    EXPECT_EQ(std::memcmp(manager.view(), zeros.data(), zeros.size()), 0);
    manager.releaseSharedData();
    EXPECT_EQ(manager.view(), nullptr);
}
