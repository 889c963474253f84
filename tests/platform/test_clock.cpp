/*
 * Checks that a ManualClock takes over the tick count and sleeping while it exists, and that
 * without one successive tick counts do not fall.
 */
#include "platform/os/clock.h"

#include <gtest/gtest.h>

TEST(Clock, ManualClockDrivesTicksAndSleep) {
    platform::os::ManualClock clock(1000);
    EXPECT_EQ(platform::os::tickCountMs(), 1000u);
    platform::os::sleepMs(16);
    EXPECT_EQ(platform::os::tickCountMs(), 1016u);
    clock.advance(4);
    EXPECT_EQ(clock.now(), 1020u);
}

TEST(Clock, RealClockNeverGoesBack) {
    uint32_t last = platform::os::tickCountMs();
    for (int i = 0; i < 1000; ++i) {
        const uint32_t now = platform::os::tickCountMs();
        EXPECT_GE(now, last);
        last = now;
    }
}
