// The scripted demo stage (stage_lua.xml with stage.lua), stage 2, in the
// real game on the hand-driven clock, started as its document: a key
// timeline steers the pilot (PilotFlight, pilot.lua) to a pinned state hash
// and the stage's end (the pilot lost, not a timer), the recorded stage
// plays back step for step while other keys are pressed, and, drawn and
// heard, the stage shows its backdrop (the water), and the pilot, the
// enemies and the head-up display whose frames change as the pilot moves,
// and it plays its music and effects.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/os/file_system.h"
#include "tests/support/demo_game_run.h"
#include "tests/support/pcm_level.h"
#include "tests/support/reference_image.h"
#include "tests/support/temp_dir.h"
#include "tools/replay_verify.h"

namespace {

using replay_tool::TraceStep;

// Right and Z held from step 100, up from 400, left from 700 with Z let go.
constexpr const char* kKeys =
    "100 KEY_RIGHT down\n100 KEY_Z down\n400 KEY_RIGHT up\n400 KEY_UP down\n"
    "700 KEY_UP up\n700 KEY_LEFT down\n700 KEY_Z up\n900 KEY_LEFT up\n";
// The steps of the keyed stage, up to its loss.
constexpr size_t kKeyedSteps = 1419;

class LuaStageTest : public ::testing::Test {
protected:
    replay_tool::GameRun gameRun(int32_t replaySetting, const std::string& keys, uint32_t frames) {
        replay_tool::GameRun run = demoGameRun(work_, replaySetting, keys, frames);
        run.firstDocument = "stage_lua.xml";
        return run;
    }

    // Plays the run; the scripts must run without an error or a missing
    // function (the game's log says so).
    std::vector<TraceStep> play(const replay_tool::GameRun& run) {
        std::vector<TraceStep> trace;
        std::string error;
        EXPECT_EQ(replay_tool::runReplayGame(run, trace, error), 0) << error;
        std::ifstream in(replay_tool::userDataFolder(run) + "debug.txt");
        const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(log.find("stack traceback"), std::string::npos) << log;
        EXPECT_EQ(log.find("が見つかりません"), std::string::npos) << log;
        return trace;
    }

    static std::string hex(uint64_t v) {
        char text[32];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
        return text;
    }

    // The log of the run.
    static std::string logOf(const replay_tool::GameRun& run) {
        std::ifstream in(replay_tool::userDataFolder(run) + "debug.txt");
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    test_support::TempDir work_;
};

// The keyed pilot is hit four times (each hit logged) and the stage ends
// there: the play is lost, and the trace, one line per step of the stage,
// ends with it, long before the frames run out.
TEST_F(LuaStageTest, TheKeysSteerTheStageToItsPinnedHash) {
    const replay_tool::GameRun keyedRun = gameRun(0, kKeys, 2000);
    const std::vector<TraceStep> keyed = play(keyedRun);
    ASSERT_EQ(keyed.size(), kKeyedSteps);
    EXPECT_EQ(keyed.front().step, 1u);
    EXPECT_EQ(hex(keyed[899].hash), "7f10b215680c8c78");
    EXPECT_EQ(hex(keyed.back().hash), "e67f4d224ad277ba");
    const std::string log = logOf(keyedRun);
    EXPECT_NE(log.find("stage lost"), std::string::npos) << log;
    EXPECT_NE(log.find("result "), std::string::npos) << "the result scene follows";
    // Without the keys the player stands still and shoots nothing.
    const std::vector<TraceStep> still = play(gameRun(0, "", 2000));
    ASSERT_GT(still.size(), 899u);
    EXPECT_EQ(still[98].hash, keyed[98].hash);
    EXPECT_NE(still[899].hash, keyed[899].hash);
}

TEST_F(LuaStageTest, TheRecordedStagePlaysBackStepForStep) {
    const std::vector<TraceStep> recorded = play(gameRun(0, kKeys, 2000));
    ASSERT_EQ(recorded.size(), kKeyedSteps);
    const std::vector<TraceStep> played =
        play(gameRun(1, "50 KEY_DOWN down\n300 KEY_Z down\n800 KEY_DOWN up\n", 2000));
    EXPECT_EQ(replay_tool::firstDifference(recorded, played), std::nullopt);
}

// Escape pauses the stage under the pause menu and Escape again resumes it:
// the paused steps are no steps of the stage (the trace skips them), and
// the stage goes on as without the pause (compared up to the boss, whose
// rings start at a random angle: the random numbers drawn while paused
// are not the stage's).
TEST_F(LuaStageTest, EscapePausesAndResumesTheStage) {
    const replay_tool::GameRun pausedRun =
        gameRun(0, "100 KEY_ESC down\n103 KEY_ESC up\n160 KEY_ESC down\n163 KEY_ESC up\n", 400);
    const std::vector<TraceStep> paused = play(pausedRun);
    const std::string log = logOf(pausedRun);
    EXPECT_NE(log.find("pause menu"), std::string::npos) << log;
    EXPECT_NE(log.find("pause resumed"), std::string::npos) << log;
    const std::vector<TraceStep> plain = play(gameRun(0, "", 400));
    ASSERT_GT(plain.size(), paused.size()) << "the paused frames ran no step";
    ASSERT_GT(paused.size(), 600u);
    EXPECT_EQ(replay_tool::firstDifference(std::vector<TraceStep>(plain.begin(), plain.begin() + 600),
                                           std::vector<TraceStep>(paused.begin(), paused.begin() + 600)),
              std::nullopt);
}

// Frame 120 of the keyed run: the water mirroring the sky cube under the
// fog, the pilot's ship firing, the drones and the head-up display.
TEST_F(LuaStageTest, TheBackdropShowsTheWater) {
    test_support::TempDir shots;
    replay_tool::GameRun run = gameRun(0, kKeys, 130);
    run.environment = {{"MAROVIN_SCREENSHOTS", shots.path()}, {"MAROVIN_SCREENSHOT_FRAMES", "120"}};
    run.drawFrames = true;
    std::string error;
    ASSERT_EQ(replay_tool::runGame(run, error), 0) << error;
    const std::string shot = shots.path() + "/frame_000120.png";
    const std::string compare = "'" MAROVIN_IMGDIFF "' '" + shot +
                                "' '" MAROVIN_SOURCE_DIR "/tests/script/reference/lua_backdrop.png' >/dev/null";
    EXPECT_EQ(std::system(compare.c_str()), 0) << shot;
}

// The stage is drawn and follows the player: the pilot flies right from
// frame 20 to 60 (Z held). The band the pilot flies in (rows 440 to 520,
// where no enemy has come yet) changes between the two frames, at the
// pilot's start and where it went.
TEST_F(LuaStageTest, TheFramesChangeAsThePilotMoves) {
    test_support::TempDir shots;
    replay_tool::GameRun run = gameRun(0, "10 KEY_Z down\n20 KEY_RIGHT down\n60 KEY_RIGHT up\n", 62);
    run.environment = {{"MAROVIN_SCREENSHOTS", shots.path()}, {"MAROVIN_SCREENSHOT_FRAMES", "20,60"}};
    run.drawFrames = true;
    std::string error;
    ASSERT_EQ(replay_tool::runGame(run, error), 0) << error;
    const vellis_tools::Image before = test_support::readScreenshot(shots.path(), 20);
    const vellis_tools::Image after = test_support::readScreenshot(shots.path(), 60);
    ASSERT_EQ(before.width, 1024u);
    ASSERT_EQ(before.height, 576u);
    ASSERT_EQ(after.width, before.width);
    ASSERT_EQ(after.height, before.height);
    EXPECT_GT(test_support::changedPixels(before, after, 480, 440, 544, 520), 200u) << "the pilot left its start";
    EXPECT_GT(test_support::changedPixels(before, after, 544, 440, 1024, 520), 200u) << "the pilot came further right";
}

// The stage is heard: its music (and the shots' and fans' effects) in SDL's
// disk driver's capture of 450 undrawn frames, all of them in the stage.
// The driver writes a buffer every 5 ms instead of in real time so that
// the stage's stretch of output is long whatever the load.
TEST_F(LuaStageTest, TheStageIsHeard) {
    const std::string capture = work_.file("capture.raw");
    replay_tool::GameRun run = gameRun(0, "10 KEY_Z down\n", 450);
    run.environment = {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIODELAY", "5"}, {"SDL_DISKAUDIOFILE", capture}};
    std::string error;
    ASSERT_EQ(replay_tool::runGame(run, error), 0) << error;
    const auto bytes = platform::os::readFile(capture);
    ASSERT_TRUE(bytes);
    std::vector<int16_t> samples(bytes->size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<int16_t>((*bytes)[2 * i] | ((*bytes)[2 * i + 1] << 8));
    }
    ASSERT_GT(samples.size(), 8192u) << "a tenth of a second of output at least";
    EXPECT_GT(test_support::rmsLeft(samples), 300.0);
}

}  // namespace
