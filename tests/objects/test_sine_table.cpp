#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "Src/objects/bullet_object_manager.h"

namespace {

TEST(SineTable, LooksUpByTruncatedTenthsOfADegree) {
    const double* table = sine_table::values;
    struct Case {
        double degrees;
        int entry;
    };
    const Case cases[] = {
        {90.0, 900}, {-90.0, 2700}, {3600.04, 0}, {-0.09, 0}, {0.19, 1}, {-0.15, 3599},
        {359.99, 3599}, {360.0, 0}, {725.0, 3650 % 3600}, {719.99, 3599}, {720.0, 0},
        {-359.99, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BulletObjectManager::getSin(c.degrees), table[c.entry]) << c.degrees;
    }
    EXPECT_EQ(table[0], 0.0);
}

TEST(SineTable, UsesTheSinglePrecisionPiFactor) {
    // Entry 900 is slightly below 1 because the factor is not exact pi/180.
    const double s90 = BulletObjectManager::getSin(90.0);
    EXPECT_LT(s90, 1.0);
    EXPECT_GT(s90, 0.99999999999999);
    EXPECT_EQ(s90, static_cast<double>(std::sin(static_cast<long double>(900) * 0.1L *
                                                static_cast<long double>(0.017453293005625408))));
}

TEST(SineTable, AnglesOutsideTheIntegerRangeAreSafe) {
    // The processor's truncation gives -2^31 there; -2^31 % 3600 = -848.
    const double expected = sine_table::values[3600 - 848];
    EXPECT_EQ(BulletObjectManager::getSin(1e300), expected);
    EXPECT_EQ(BulletObjectManager::getSin(-1e300), expected);
    EXPECT_EQ(BulletObjectManager::getSin(std::nan("")), expected);
}

TEST(SineTable, ContentIsPinned) {
    // The table is part of the replay format: any change to how it is built
    // changes every trajectory.
    uint64_t hash = 1469598103934665603ull;
    for (int i = 0; i < sine_table::kEntries; ++i) {
        hash ^= std::bit_cast<uint64_t>(sine_table::values[i]);
        hash *= 1099511628211ull;
    }
    EXPECT_EQ(hash, 0xc2629fe6c4bd08fcull) << std::hex << hash;
}

}  // namespace
