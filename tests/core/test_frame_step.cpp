/*
 * Checks which game services a frame step calls, in what order and how often. frameStep wakes the
 * client, looks for a pending scene switch, runs one or more logic steps depending on fpsMode, and
 * then renders and presents once; stepGameClock is the part that moves the play counters and polls
 * input. Both work on the global frameCounter and the installed shell services, so the fixture
 * sets up both before each test. RecordingServices logs each call by name and lets a test take a
 * service away through its flags.
 */
#include "Src/core/frame_step.h"

#include <gtest/gtest.h>

#include "Src/core/frame_counter.h"
#include "platform/os/clock.h"
#include "tests/core/recording_services.h"

namespace {

class FrameStepTest : public ::testing::Test {
protected:
    void SetUp() override {
        installShellServices(&services);
        frameCounter = new FrameCounter();
        frameCounter->beginLoop();
        // The two numbers must differ: equal ones mark the first logic step after a scene switch,
        // which neither counts nor polls input.
        frameCounter->frameNumber = 10;
        frameCounter->sceneStartFrame = 0;
    }
    void TearDown() override {
        // The pointer and the installed services are global, so both are cleared before the
        // fixture's own members go away.
        delete frameCounter;
        frameCounter = nullptr;
        installShellServices(nullptr);
    }

    // As a member, the clock exists before SetUp calls beginLoop and outlives the counter deleted
    // in TearDown.
    platform::os::ManualClock time{0};
    RecordingServices services;
};

using Calls = std::vector<std::string>;

}  // namespace

TEST_F(FrameStepTest, SixtyFpsFrameRunsOneLogicStepInOrder) {
    frameStep();
    const Calls expected = {"wake",        "clearEnemyCache", "kick",     "switchTest",
                            "pauseToggle", "countPlayFrame",  "decayPRate", "supporter",
                            "input",       "recordPlayer",    "mouse",    "execBullet", "gc",
                            "execCollision", "afterStep",     "sound",    "render",
                            "present"};
    // Comparing the whole list also catches an extra, missing or repeated call, which single
    // counts would not.
    EXPECT_EQ(services.calls, expected);
}

TEST_F(FrameStepTest, LogicStepsPerDrawnFrameByMode) {
    const struct {
        int mode;
        int logicSteps;
    } cases[] = {{60, 1}, {30, 2}, {20, 3}};
    for (const auto& c : cases) {
        // All cases share one recorder, so the calls of the previous mode must go first.
        services.calls.clear();
        frameCounter->fpsMode = c.mode;
        frameStep();
        EXPECT_EQ(services.count("execBullet"), c.logicSteps) << "mode " << c.mode;
        EXPECT_EQ(services.count("afterStep"), c.logicSteps) << "mode " << c.mode;
        EXPECT_EQ(services.count("sound"), c.logicSteps) << "mode " << c.mode;
        // Logic runs at 60 steps a second in every mode, so a drawn frame covers 60 / mode steps.
        // In mode 20 that is three steps, two of them marked as not drawn, and one render.
        EXPECT_EQ(services.count("noDraw"), c.logicSteps - 1) << "mode " << c.mode;
        EXPECT_EQ(services.count("render"), 1) << "mode " << c.mode;
        EXPECT_EQ(services.count("present"), 1) << "mode " << c.mode;
    }
}

TEST_F(FrameStepTest, PendingSceneSwitchReplacesTheFrame) {
    services.switchPending = true;
    frameStep();
    // The switch ends the frame: no logic step, sound, render or present follows it.
    const Calls expected = {"wake", "clearEnemyCache", "kick", "switchTest", "switchScene"};
    EXPECT_EQ(services.calls, expected);
}

TEST_F(FrameStepTest, SceneSwitchInASlowFrameEndsIt) {
    frameCounter->fpsMode = 30;
    services.switchPending = true;
    frameStep();
    EXPECT_EQ(services.count("switchScene"), 1);
    // Neither of the two steps of a 30-fps frame may run once the scene has been switched.
    EXPECT_EQ(services.count("execBullet"), 0);
    EXPECT_EQ(services.count("present"), 0);
}

TEST_F(FrameStepTest, WithoutObjectManagerOnlyTheClientIsWoken) {
    services.objectManager = false;
    frameStep();
    EXPECT_EQ(services.calls, Calls{"wake"});
}

TEST_F(FrameStepTest, FirstLogicStepAfterSwitchNeitherCountsNorPolls) {
    // Equal numbers make the next step the first of the scene. The second call below sees the same
    // frameNumber, so the comparison alone cannot tell them apart; sceneFirstStepTaken must
    // remember that the first one is over.
    frameCounter->sceneStartFrame = frameCounter->frameNumber;
    const uint32_t ttc = frameCounter->ttcFrame;
    EXPECT_EQ(stepGameClock(), S_OK);
    EXPECT_TRUE(services.calls.empty());
    EXPECT_EQ(frameCounter->ttcFrame, ttc);
    EXPECT_EQ(frameCounter->stagePlayFrame, 0u);
    // A second logic step in the same frame (30 fps) is an ordinary one.
    EXPECT_EQ(stepGameClock(), S_OK);
    EXPECT_EQ(services.count("input"), 1);
    EXPECT_EQ(frameCounter->stagePlayFrame, 1u);
}

// Wherever a switch falls in a 30-fps frame, exactly one logic step after it
// polls no input.
TEST_F(FrameStepTest, ASwitchInASlowFrameSkipsOneLogicStepWhereverItFalls) {
    frameCounter->fpsMode = 30;
    services.switchPending = true;
    frameStep();  // the switch ends the frame before its steps
    ASSERT_EQ(services.count("switchScene"), 1);
    frameCounter->sceneStartFrame = frameCounter->frameNumber;  // as the switch sets it
    // The recorder only logs switchScene, so the test makes the counter changes of a real switch
    // itself. Of the two steps in the next frame, the first then skips input and the second polls
    // it.
    frameCounter->sceneFirstStepTaken = false;
    services.switchPending = false;
    services.calls.clear();
    frameStep();
    EXPECT_EQ(services.count("execBullet"), 2);
    EXPECT_EQ(services.count("input"), 1);
}

TEST_F(FrameStepTest, PlayStepAdvancesCountersAndFollowPosition) {
    // Starting from values other than zero shows that the step adds one instead of resetting the
    // counters.
    frameCounter->ttcFrame = 5;
    frameCounter->eventFrame5 = 7;
    stepGameClock();
    EXPECT_EQ(frameCounter->ttcFrame, 6u);
    EXPECT_EQ(frameCounter->eventFrame5, 8u);
    EXPECT_EQ(frameCounter->stagePlayFrame, 1u);
    EXPECT_EQ(services.count("recordPlayer"), 1);
}

TEST_F(FrameStepTest, PausedStepCountsNothingButPollsInput) {
    services.paused = true;
    frameCounter->deathFrame = 5;
    stepGameClock();
    EXPECT_EQ(frameCounter->deathFrame, 5u);
    EXPECT_EQ(services.count("countPlayFrame"), 0);
    EXPECT_EQ(services.count("input"), 1);
}

TEST_F(FrameStepTest, WithoutPlayerNoInputIsPolled) {
    services.player = false;
    stepGameClock();
    EXPECT_EQ(services.count("input"), 0);
    EXPECT_EQ(services.count("recordPlayer"), 0);
    EXPECT_EQ(frameCounter->stagePlayFrame, 0u);
}

TEST_F(FrameStepTest, MissingDevicesFailTheClockStep) {
    struct NoDevices : RecordingServices {
        bool frameDevicesReady() const override { return false; }
    } noDevices;
    installShellServices(&noDevices);
    // The device check comes before any service is called, so a failed step leaves the call list
    // empty.
    EXPECT_EQ(stepGameClock(), E_FAIL);
    EXPECT_TRUE(noDevices.calls.empty());
}

TEST_F(FrameStepTest, WithoutSoundManagerNothingIsDrawn) {
    services.sound = false;
    frameStep();
    // The logic step gets as far as the collisions, but the frame ends before render.
    EXPECT_EQ(services.count("execCollision"), 1);
    EXPECT_EQ(services.count("render"), 0);
}
