// The find-or-insert int maps: iteration order, growth and stable values.

#include <gtest/gtest.h>

#include <vector>

#include "Src/progress/int_map.h"

namespace {

std::vector<int32_t> keysOf(const IntMap& map) {
    std::vector<int32_t> keys;
    map.forEach([&keys](int32_t key, int32_t) { keys.push_back(key); });
    return keys;
}

IntMap mapOf(const std::vector<int32_t>& keys) {
    IntMap map;
    for (const int32_t key : keys) {
        map[key] = key * 10;
    }
    return map;
}

}  // namespace

TEST(IntMapTest, LookupOfAMissingKeyInsertsZero) {
    IntMap map;
    EXPECT_EQ(map.find(7), nullptr);
    EXPECT_EQ(map[7], 0);
    ASSERT_NE(map.find(7), nullptr);
    EXPECT_EQ(map.size(), 1u);
}

TEST(IntMapTest, IterationIsAscendingBucketsNewestFirst) {
    struct Case {
        std::vector<int32_t> inserted;
        std::vector<int32_t> visited;
        size_t buckets;
    };
    const Case cases[] = {
        {{5, 3, 1, 4, 2}, {1, 2, 3, 4, 5}, 11},
        // One bucket (key mod 11 = 0): the newest key first.
        {{0, 11, 22}, {22, 11, 0}, 11},
        {{12, 1, 23}, {23, 1, 12}, 11},
        // The twelfth key takes the map to 23 buckets: keys below 23 ascend.
        {{11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 23},
        // After growth a shared bucket still holds the newest key first.
        {{0, 23, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {23, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 23},
        // A negative key hashes by its unsigned pattern: 2^32 - 1 mod 11 = 3.
        {{-1, 3}, {3, -1}, 11},
    };
    for (const Case& c : cases) {
        const IntMap map = mapOf(c.inserted);
        EXPECT_EQ(keysOf(map), c.visited);
        EXPECT_EQ(map.bucketCount(), c.buckets);
    }
}

TEST(IntMapTest, GrowthSequenceIsTwiceAndOneAtLoadFactorOne) {
    IntMap map;
    std::vector<size_t> counts{map.bucketCount()};
    for (int32_t key = 0; key < 400; ++key) {
        map[key] = key;
        if (map.bucketCount() != counts.back()) {
            counts.push_back(map.bucketCount());
            EXPECT_EQ(map.size(), counts[counts.size() - 2] + 1) << "grew at key " << key;
        }
    }
    EXPECT_EQ(counts, (std::vector<size_t>{11, 23, 47, 95, 191, 383, 767}));
}

TEST(IntMapTest, ValuesKeepTheirAddressThroughGrowthAndClearResets) {
    IntMap map;
    int32_t& first = map[1];
    first = 42;
    for (int32_t key = 2; key < 100; ++key) {
        map[key] = key;
    }
    EXPECT_EQ(&first, map.find(1));
    EXPECT_EQ(first, 42);
    map.clear();
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map.bucketCount(), 11u);
    EXPECT_EQ(map[1], 0);
}

TEST(IntMapTest, SharedMapInsertsAnEmptyPointer) {
    IntSharedMap<int> map;
    EXPECT_EQ(map[3], nullptr);
    EXPECT_TRUE(map.contains(3));
}
