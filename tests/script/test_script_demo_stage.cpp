// The scripted demo stage (stage_lua.xml with stage.lua) in the real game,
// headless on the hand-driven clock: a key timeline steers the Lua player
// (arrows and Z read through GetKeyboardInput) to a pinned state hash, the
// recorded stage plays back step for step while other keys are pressed, and
// the backdrop the Lua builds (a mesh grid and a water surface) is drawn.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/demo_game_run.h"
#include "tests/support/temp_dir.h"
#include "tools/replay_verify.h"

namespace {

using replay_tool::TraceStep;

// Right and Z held from step 100, up from 400, left from 700 with Z let go.
constexpr const char* kKeys =
    "100 KEY_RIGHT down\n100 KEY_Z down\n400 KEY_RIGHT up\n400 KEY_UP down\n"
    "700 KEY_UP up\n700 KEY_LEFT down\n700 KEY_Z up\n900 KEY_LEFT up\n";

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

    test_support::TempDir work_;
};

TEST_F(LuaStageTest, TheKeysSteerTheStageToItsPinnedHash) {
    const std::vector<TraceStep> keyed = play(gameRun(0, kKeys, 2000));
    // One line per step of the recorded stage, from its start to its end.
    ASSERT_EQ(keyed.size(), 1800u);
    EXPECT_EQ(keyed.front().step, 1u);
    EXPECT_EQ(hex(keyed[899].hash), "a072696ac6f141ce");
    EXPECT_EQ(hex(keyed.back().hash), "147ef08d73464686");
    // Without the keys the player stands still and shoots nothing.
    const std::vector<TraceStep> still = play(gameRun(0, "", 2000));
    ASSERT_EQ(still.size(), keyed.size());
    EXPECT_EQ(still[98].hash, keyed[98].hash);
    EXPECT_NE(still[899].hash, keyed[899].hash);
}

TEST_F(LuaStageTest, TheRecordedStagePlaysBackStepForStep) {
    const std::vector<TraceStep> recorded = play(gameRun(0, kKeys, 2000));
    ASSERT_EQ(recorded.size(), 1800u);
    const std::vector<TraceStep> played =
        play(gameRun(1, "50 KEY_DOWN down\n300 KEY_Z down\n800 KEY_DOWN up\n", 2000));
    EXPECT_EQ(replay_tool::firstDifference(recorded, played), std::nullopt);
}

// Frame 120 of the keyed run: the textured grid turned under the camera and
// the water beyond it mirroring the sky cube.
TEST_F(LuaStageTest, TheBackdropShowsTheMeshGridAndTheWater) {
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

}  // namespace
