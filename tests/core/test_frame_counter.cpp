/*
 * Checks FrameCounter's pacing, choice of frame-rate mode, counters, fps history and profiler
 * against exact millisecond values. Time comes from a ManualClock that is never handed to the
 * counter, so tests that depend on time create the clock before they start the counter. beginLoop
 * sets the reference times, waitFrame and updateFpsMode measure from them, and tick moves the
 * frame counts and closes the fps and profiler windows. Game state reaches the counter through a
 * FrameClockEnvironment, whose subclasses here override just the answers a test needs.
 */
#include "Src/core/frame_counter.h"

#include <gtest/gtest.h>

#include "platform/os/clock.h"

namespace {

using platform::os::ManualClock;

// Stands for a replay that is being recorded, not played back, so ticks add to the fps record. The
// two flags can be flipped between ticks, because the counter asks again through the installed
// pointer.
struct RecordingReplay : FrameClockEnvironment {
    bool replayExists() const override { return true; }
    bool replayActive() const override { return true; }
    bool replayPlayingBack() const override { return false; }
    bool gameStateExists() const override { return true; }
    bool gamePaused() const override { return paused; }
    bool playerMovementEnabled() const override { return movement; }
    bool paused = false;
    bool movement = true;
};

const PacingSettings kSelfPaced{true, false};
// The second member asks for vertical blank polling and is off in both constants. Here the present
// call is expected to hold the frame back, with the clock as the fallback.
const PacingSettings kDeviceSynced{false, false};

// How long one wait takes on a hand-driven clock.
uint32_t timedWait(FrameCounter& clock, ManualClock& time, const PacingSettings& pacing) {
    // Setting lastFrameTime to the present moment means none of the frame has elapsed, so the
    // result is the full frame time. The wait itself moves the manual clock; nothing else advances
    // it here.
    const uint32_t start = time.now();
    clock.lastFrameTime = start;
    clock.waitFrame(pacing);
    return time.now() - start;
}

}  // namespace

TEST(FrameCounter, SelfPacedFramesTakeSeventeenSeventeenSixteen) {
    ManualClock time(1000);
    FrameCounter clock;
    clock.beginLoop();
    // Whole milliseconds cannot express 1000/60, so three frames share 50 ms: 17 + 17 + 16. Frame
    // numbers divisible by three get the short one.
    const struct {
        uint32_t frameNumber;
        uint32_t ms;
    } cases[] = {{1, 17}, {2, 17}, {3, 16}, {4, 17}, {5, 17}, {6, 16}};
    for (const auto& c : cases) {
        clock.frameNumber = c.frameNumber;
        EXPECT_EQ(timedWait(clock, time, kSelfPaced), c.ms) << "frame " << c.frameNumber;
        // The end of one wait is the start of the next frame's measurement.
        EXPECT_EQ(clock.lastFrameTime, time.now());
    }
}

TEST(FrameCounter, SlowModesWaitTheirFrameTime) {
    ManualClock time(0);
    FrameCounter clock;
    clock.beginLoop();
    clock.fpsMode = 30;
    EXPECT_EQ(timedWait(clock, time, kSelfPaced), 33u);
    // 1000/30 is cut to 33 ms, while 1000/20 is exactly 50 ms. In these modes the wait does not
    // need the 17, 17, 16 pattern.
    clock.fpsMode = 20;
    EXPECT_EQ(timedWait(clock, time, kSelfPaced), 50u);
}

TEST(FrameCounter, DeviceSyncedFramesAfterAFullPresentDoNotWait) {
    ManualClock time(0);
    FrameCounter clock;
    clock.beginLoop();
    // Each wait must also move lastFrameTime forward although it takes no time. The ten blocked
    // presents must not count as evidence that the device ignores its interval.
    for (int frame = 0; frame < 10; ++frame) {
        time.advance(16);  // the present blocked for the vertical blank
        const uint32_t start = time.now();
        clock.waitFrame(kDeviceSynced);
        EXPECT_EQ(time.now() - start, 0u) << "frame " << frame;
    }
    EXPECT_FALSE(clock.deviceIntervalIgnored());
}

TEST(FrameCounter, RefusedSwapIntervalFallsBackToTheClock) {
    ManualClock time(0);
    FrameCounter clock;
    clock.beginLoop();
    PacingSettings refused = kDeviceSynced;
    // With the interval refused, the device-synced settings must give the same waits as
    // self-pacing: 17 ms for frame 1, 16 ms for frame 3 and 33 ms in mode 30.
    refused.swapIntervalAccepted = false;
    clock.frameNumber = 1;
    EXPECT_EQ(timedWait(clock, time, refused), 17u);
    clock.frameNumber = 3;
    EXPECT_EQ(timedWait(clock, time, refused), 16u);
    clock.fpsMode = 30;
    EXPECT_EQ(timedWait(clock, time, refused), 33u);
}

TEST(FrameCounter, IgnoredSwapIntervalIsDetectedAndPacedByTheClock) {
    ManualClock time(0);
    FrameCounter clock;
    clock.beginLoop();
    // waitFrame does not change frameNumber, so it stays 1 and every pass of the loop expects the
    // same 17 ms.
    clock.frameNumber = 1;
    // Presents that return at once: every frame waits out its time, and after
    // a few of them the clock keeps pacing even a frame that came late.
    for (uint32_t frame = 0; frame < FrameCounter::kUnpacedFramesToLatch; ++frame) {
        const uint32_t start = time.now();
        clock.waitFrame(kDeviceSynced);
        EXPECT_EQ(time.now() - start, 17u) << "frame " << frame;
    }
    EXPECT_TRUE(clock.deviceIntervalIgnored());
    // With the flag set, the clock fills up what is left of the frame: 17 - 10 = 7 ms.
    time.advance(10);
    const uint32_t start = time.now();
    clock.waitFrame(kDeviceSynced);
    EXPECT_EQ(time.now() - start, 7u);
}

TEST(FrameCounter, VblankPollingWithoutASignalPacesByTheClock) {
    ManualClock time(0);
    FrameCounter clock;  // the default environment has no raster status
    clock.beginLoop();
    clock.frameNumber = 1;
    // Without a raster status to poll, the clock paces the frame whichever way the first member is
    // set.
    EXPECT_EQ(timedWait(clock, time, PacingSettings{true, true}), 17u);
    EXPECT_EQ(timedWait(clock, time, PacingSettings{false, true}), 17u);
}

TEST(FrameCounter, ModeFallsBackToThirtyAfterTwentySixMs) {
    ManualClock time(5000);
    FrameCounter clock;
    clock.beginLoop();  // the first decision measures from the loop start
    time.advance(26);
    clock.updateFpsMode(kDeviceSynced);
    EXPECT_EQ(clock.fpsMode, 30);
    // This is measured from the previous decision at 5026, not from the loop start. 25 ms brings
    // the mode back to 60, whereas the 51 ms since 5000 would have kept it at 30.
    time.advance(25);
    clock.updateFpsMode(kDeviceSynced);
    EXPECT_EQ(clock.fpsMode, 60);
}

// A loop start dated back measures its first frame from that earlier time:
// the same pacing and second count as a loop that waited before its frame.
TEST(FrameCounter, LoopStartDatedBackActsLikeAWaitBeforeTheFirstFrame) {
    // Zero gives a first frame of 10 ms and mode 60. With 1000 the loop starts at 4000, the frame
    // measures 1010 ms and the mode drops to 30.
    for (const uint32_t ago : {0u, 1000u}) {
        ManualClock time(5000);
        FrameCounter dated;
        dated.beginLoop(ago);
        time.advance(10);
        dated.updateFpsMode(kDeviceSynced);

        // The dated counter has already made its decision when this second clock appears; from
        // here on only its stored fields are read.
        ManualClock waitedTime(5000);
        FrameCounter waited;
        waited.beginLoop();
        waitedTime.advance(ago + 10);
        waited.updateFpsMode(kDeviceSynced);

        EXPECT_EQ(dated.fpsMode, waited.fpsMode) << ago;
        EXPECT_EQ(dated.fpsMode, ago == 0 ? 60 : 30);
        EXPECT_EQ(dated.secondStart, 5000u - ago);
        EXPECT_EQ(dated.lastFrameTime, 5000u - ago);
        EXPECT_EQ(dated.lastTickTime, 5000u - ago);
    }
}

TEST(FrameCounter, SelfPacedModeStaysSixtyHoweverLongFramesTake) {
    ManualClock time(0);
    FrameCounter clock;
    clock.beginLoop();
    // 200 ms is far beyond the 26 ms that lowers the mode of a device-synced game.
    time.advance(200);
    clock.updateFpsMode(kSelfPaced);
    EXPECT_EQ(clock.fpsMode, 60);
}

TEST(FrameCounter, TenSecondsRecordedAtSixtyFps) {
    RecordingReplay replay;
    ManualClock time(0);
    FrameCounter clock;
    clock.setEnvironment(&replay);
    clock.beginLoop();
    for (uint32_t frame = 0; frame <= 600; ++frame) {
        // Multiplying before dividing keeps the times from drifting: frame 600 falls on 10000 ms,
        // while 600 * (50 / 3) would give 9600. The loop includes frame 600 because that tick
        // closes the tenth second.
        time.set(frame * 50 / 3);  // 16, 17, 17 ms: exactly 60 frames a second
        clock.tick();
    }
    ASSERT_EQ(clock.fpsRecord.size(), 10u);
    // The average is in hundredths, so 6000 means 60.00 fps.
    EXPECT_EQ(clock.getAverageFps100(), 6000);
    size_t length = 0;
    const auto bytes = clock.saveFpsHistory(length);
    // Ten seconds take two bytes each, high byte first: 0x00 0x3C is 60.
    ASSERT_EQ(length, 20u);
    for (size_t i = 0; i < length; i += 2) {
        EXPECT_EQ(bytes[i], 0x00);
        EXPECT_EQ(bytes[i + 1], 0x3C);
    }
    EXPECT_FLOAT_EQ(clock.fps, 60.0f);
}

TEST(FrameCounter, AverageFpsOfEmptyRecordIsZero) {
    FrameCounter clock;
    EXPECT_EQ(clock.getAverageFps100(), 0);
}

TEST(FrameCounter, LoadFpsHistoryIgnoresAnOddLastByte) {
    FrameCounter clock;
    const uint8_t bytes[] = {0x00, 0x3C, 0x00, 0x1E, 0x7F};
    // Five bytes hold two whole entries, 0x003C = 60 and 0x001E = 30; the lone 0x7F makes no
    // third.
    EXPECT_EQ(clock.loadFpsHistory(bytes, sizeof bytes), 2u);
    EXPECT_EQ(clock.getRecordedFps(), 60);
    // Reading the recorded fps does not consume it; the caller pops the front entry. An empty
    // queue reads as 0.
    clock.fpsPlayback.pop_front();
    EXPECT_EQ(clock.getRecordedFps(), 30);
    clock.fpsPlayback.pop_front();
    EXPECT_EQ(clock.getRecordedFps(), 0);
}

TEST(FrameCounter, ProfilerAverageAfterTheWindowAndMaximumKept) {
    ManualClock time(0);
    FrameCounter clock;
    clock.beginLoop();
    for (const uint32_t ms : {2u, 3u, 4u}) {
        clock.profileBegin("Render");
        time.advance(ms);
        EXPECT_EQ(clock.profileEnd("Render"), ms);
    }
    EXPECT_FLOAT_EQ(clock.profileAverage("Render"), 0.0f);  // window still open
    // The tick at 500 ms closes the window, and only then is the average available: (2 + 3 + 4) /
    // 3 = 3 ms.
    time.set(500);
    clock.tick();
    EXPECT_FLOAT_EQ(clock.profileAverage("Render"), 3.0f);
    EXPECT_EQ(clock.section("Render").maximum, 4u);

    // The new window starts with empty sums, so one call of 1 ms averages 1.0. The maximum of 4
    // belongs to the whole run and survives.
    clock.profileBegin("Render");
    time.advance(1);
    clock.profileEnd("Render");
    time.advance(500);
    clock.tick();
    EXPECT_FLOAT_EQ(clock.profileAverage("Render"), 1.0f);
    EXPECT_EQ(clock.section("Render").maximum, 4u);
}

TEST(FrameCounter, NineteenMsTickIsDroppedEighteenIsNot) {
    RecordingReplay replay;
    ManualClock time(0);
    FrameCounter clock;
    clock.setEnvironment(&replay);
    clock.beginLoop();
    time.advance(18);
    clock.tick();
    EXPECT_EQ(clock.droppedFrames, 0u);
    // Measured from the previous tick at 18 ms, so this frame took 19 ms, not 37.
    time.advance(19);
    clock.tick();
    EXPECT_EQ(clock.droppedFrames, 1u);
    EXPECT_EQ(clock.stageDroppedFrames, 1u);

    replay.movement = false;
    time.advance(40);
    clock.tick();
    EXPECT_EQ(clock.droppedFrames, 1u);
    // Movement is switched back on first, so that the pause alone must keep this 40 ms tick from
    // counting as dropped.
    replay.movement = true;
    replay.paused = true;
    time.advance(40);
    clock.tick();
    EXPECT_EQ(clock.droppedFrames, 1u);
    EXPECT_EQ(clock.pausedFrames, 1u);
}

TEST(FrameCounter, PlayCountersFollowPauseAndModes) {
    struct Game : FrameClockEnvironment {
        bool gameStateExists() const override { return true; }
        bool gamePaused() const override { return paused; }
        bool cutinOrInterruptMode() const override { return cutin; }
        bool clickGroupsFree() const override { return true; }
        bool paused = false;
        bool cutin = false;
    } game;
    ManualClock time(0);
    FrameCounter clock;
    clock.setEnvironment(&game);
    clock.beginLoop();
    clock.tick();
    // A cut-in frame still counts as a play frame but no longer as active or free. The paused tick
    // after it adds only to frameNumber and pausedFrames.
    game.cutin = true;
    clock.tick();
    game.paused = true;
    clock.tick();
    EXPECT_EQ(clock.frameNumber, 3u);
    EXPECT_EQ(clock.playFrames, 2u);
    EXPECT_EQ(clock.activeFrames, 1u);
    EXPECT_EQ(clock.freeFrames, 1u);
    EXPECT_EQ(clock.pausedFrames, 1u);
}

TEST(FrameCounter, PlaySecondsCountFromTheTimerStart) {
    ManualClock time(10000);
    FrameCounter clock;
    clock.startPlayTimer();
    // This must follow startPlayTimer, which resets it to zero. The 2999 ms count as two whole
    // seconds, giving 100 + 2 = 102.
    clock.playSecondsBefore = 100;
    time.advance(2999);
    EXPECT_EQ(clock.getPlaySeconds(), 102);
    clock.startPlayTimer();
    EXPECT_EQ(clock.getPlaySeconds(), 0);
}

TEST(FrameCounter, ReplaySkipFrameAtSpeedAboveOne) {
    struct Playback : FrameClockEnvironment {
        bool replayExists() const override { return true; }
        bool replayPlayingBack() const override { return true; }
        int32_t replaySpeed() const override { return 3; }
    } playback;
    FrameCounter clock;
    clock.setEnvironment(&playback);
    // At speed 3, frame 3 is kept and frame 4 is skipped.
    clock.frameNumber = 3;
    EXPECT_FALSE(clock.isReplaySkipFrame());
    clock.frameNumber = 4;
    EXPECT_TRUE(clock.isReplaySkipFrame());
}
