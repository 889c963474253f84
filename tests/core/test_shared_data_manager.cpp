#include "Src/core/shared_data_manager.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(SharedDataManager, PublishesAZeroedBlockOf1024Records) {
    SharedDataManager manager;
    ASSERT_TRUE(manager.mapSharedData());
    EXPECT_EQ(manager.mappedBytes(), 73728);
    EXPECT_EQ(manager.mappingName(), "VellisEngineMapFile");
    ASSERT_NE(manager.view(), nullptr);
    std::vector<uint8_t> zeros(73728, 0);
    EXPECT_EQ(std::memcmp(manager.view(), zeros.data(), zeros.size()), 0);
    manager.releaseSharedData();
    EXPECT_EQ(manager.view(), nullptr);
}
