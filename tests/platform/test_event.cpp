/*
 * Checks both reset modes of Event: an automatic one is cleared by the wait it satisfies, a manual
 * one stays set until reset.
 */
#include "platform/os/event.h"

#include <gtest/gtest.h>

#include <thread>

using platform::os::Event;

TEST(Event, AutoResetReleasesOneWaitAndClears) {
    Event event(Event::Reset::Auto);
    EXPECT_FALSE(event.wait(0));
    event.set();
    EXPECT_TRUE(event.isSet());
    EXPECT_TRUE(event.isSet());  // reading does not consume
    EXPECT_TRUE(event.wait(0));
    EXPECT_FALSE(event.wait(0));
}

TEST(Event, ManualResetStaysSetUntilReset) {
    Event event(Event::Reset::Manual, true);
    EXPECT_TRUE(event.wait(0));
    EXPECT_TRUE(event.wait(0));
    event.reset();
    EXPECT_FALSE(event.wait(0));
}

TEST(Event, WakesAWaitingThread) {
    Event event(Event::Reset::Auto);
    bool woke = false;
    std::thread waiter([&] { woke = event.wait(); });
    // May run before the waiter waits; the event stays set, so the wake-up is not lost.
    event.set();
    waiter.join();
    EXPECT_TRUE(woke);
}
