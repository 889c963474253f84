// ControlledColor and ControlledValue: clamping, the update rule and where
// a change lands.

#include <gtest/gtest.h>

#include <vector>

#include "Src/objects/controlled_color.h"
#include "Src/objects/controlled_value.h"

namespace {

// Checks how the four channels of a colour and a single value move towards a target. change()
// takes the targets and a frame count, each update() then makes one equal step, and the last one
// lands on the target and ends the change. set() jumps at once and stops a running change. Colour
// channels are held between 0 and 255, while ControlledValue has no such limits.
TEST(ControlledColor, NewColourIsOpaqueWhiteAndResting) {
    const ControlledColor c;
    EXPECT_EQ(c.a_, 255.0f);
    EXPECT_EQ(c.r_, 255.0f);
    EXPECT_EQ(c.g_, 255.0f);
    EXPECT_EQ(c.b_, 255.0f);
    EXPECT_FALSE(c.isChanging());
    EXPECT_EQ(c.packed(), 0xFFFFFFFFu);
}

TEST(ControlledColor, SetClampsStopsAChangeAndKeepsTheTargets) {
    ControlledColor c;
    c.change(10.0f, 20.0f, 30.0f, 40.0f, 8);
    c.update();
    // -5 becomes 0 and 300 becomes 255, while 12.5 keeps its fraction. The targets of the stopped
    // change remain, unlike in ControlledValue, where set() writes the target too.
    EXPECT_EQ(c.set(-5.0f, 300.0f, 12.5f, 255.0f), 0);
    EXPECT_EQ(c.a_, 0.0f);
    EXPECT_EQ(c.r_, 255.0f);
    EXPECT_EQ(c.g_, 12.5f);
    EXPECT_EQ(c.b_, 255.0f);
    EXPECT_FALSE(c.isChanging());
    EXPECT_EQ(c.targetA_, 10.0f);
    EXPECT_EQ(c.targetB_, 40.0f);
    c.update();  // resting: nothing moves
    EXPECT_EQ(c.g_, 12.5f);
}

TEST(ControlledColor, FourFrameFadeStepsThenLandsExactly) {
    ControlledColor c;
    c.change(0.0f, 0.0f, 0.0f, 0.0f, 4);
    std::vector<float> alphas;
    for (int i = 0; i < 4; ++i) {
        c.update();
        alphas.push_back(c.a_);
    }
    // The step is 255 / 4 = 63.75, which a float holds exactly, so comparing for equality is
    // reliable here.
    EXPECT_EQ(alphas, (std::vector<float>{191.25f, 127.5f, 63.75f, 0.0f}));
    EXPECT_EQ(c.r_, 0.0f);
    EXPECT_FALSE(c.isChanging());
}

TEST(ControlledColor, ShortAndNonPositiveCountsLandAtTheFirstUpdate) {
    for (const int32_t frames : {1, 0, -3}) {
        ControlledColor c;
        c.change(10.0f, 20.0f, 30.0f, 40.0f, frames);
        // Even a count of 0 or -3 leaves the change pending until update() runs.
        EXPECT_TRUE(c.isChanging()) << frames;
        c.update();
        EXPECT_EQ(c.a_, 10.0f) << frames;
        EXPECT_EQ(c.b_, 40.0f) << frames;
        EXPECT_FALSE(c.isChanging()) << frames;
    }
}

TEST(ControlledColor, TargetsOutsideTheScaleClamp) {
    ControlledColor c(100.0f, 100.0f, 100.0f, 100.0f);
    // The limits apply when the change is given: 400 is stored as 255 and -20 as 0 before the
    // first update.
    c.change(400.0f, -20.0f, 255.0f, 0.0f, 2);
    EXPECT_EQ(c.targetA_, 255.0f);
    EXPECT_EQ(c.targetR_, 0.0f);
    c.update();
    c.update();
    EXPECT_EQ(c.a_, 255.0f);
    EXPECT_EQ(c.r_, 0.0f);
}

TEST(ControlledColor, ANewChangeMidwayRestartsFromThePresentValues) {
    ControlledColor c;
    c.change(0.0f, 0.0f, 0.0f, 0.0f, 5);  // step -51
    c.update();
    c.update();
    EXPECT_EQ(c.a_, 153.0f);
    c.change(253.0f, 0.0f, 0.0f, 0.0f, 2);  // from 153: step 50
    c.update();
    EXPECT_EQ(c.a_, 203.0f);
    c.update();
    EXPECT_EQ(c.a_, 253.0f);
    EXPECT_FALSE(c.isChanging());
}

TEST(ControlledValue, ZeroToTenOverFiveFrames) {
    ControlledValue v;
    EXPECT_EQ(v.current_, 0.0f);
    EXPECT_FALSE(v.isChanging());
    v.change(10.0f, 5);
    std::vector<float> seen;
    for (int i = 0; i < 5; ++i) {
        v.update();
        seen.push_back(v.current_);
    }
    // Each frame adds (10 - 0) / 5 = 2.
    EXPECT_EQ(seen, (std::vector<float>{2.0f, 4.0f, 6.0f, 8.0f, 10.0f}));
    EXPECT_FALSE(v.isChanging());
}

TEST(ControlledValue, NoClampingAndSetOverwritesTheTarget) {
    ControlledValue v;
    // A count of 0 lands at the first update, here on a value that a colour channel would have
    // clamped to 0.
    v.change(-500.0f, 0);
    v.update();
    EXPECT_EQ(v.current_, -500.0f);
    v.change(3.0f, 10);
    v.set(0.5f);
    EXPECT_EQ(v.current_, 0.5f);
    EXPECT_EQ(v.target_, 0.5f);
    EXPECT_FALSE(v.isChanging());
}

}  // namespace
