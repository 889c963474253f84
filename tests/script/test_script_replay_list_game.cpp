// The replay list's Delete in the real game, from launch, headless and
// undrawn on the hand-driven clock, over a user folder whose five replay
// slots are all taken (five copies of the demo's kept replay): a kept replay
// goes only when the player confirms, and then its slot keeps the next run's
// replay; with every slot taken a run's result says so in lines that fit.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/demo_game_run.h"
#include "tests/support/demo_keys.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_lines.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> filesOf(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool logHas(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// From the title: Watch replay (frames 10-30); OK on the list's first slot
// (60) offers Watch, Delete and Back: Delete (80, 90) asks, the light on
// "Keep it"; `confirm` answers (Down first at 110 for "Delete it", OK at
// 120). Escape (170) goes back to the title, where the cursor goes up to
// Start (180, 190), a new game starts at 200 and clears stage 1: its result
// shows by frame 700.
constexpr int kNewGame = 200;
std::string deleteKeys(bool confirm) {
    std::string keys = demoKeyPress(10, "KEY_DOWN") + demoKeyPress(20, "KEY_DOWN") + demoKeyPress(30, "KEY_OK") +
                       demoKeyPress(60, "KEY_OK") + demoKeyPress(80, "KEY_DOWN") + demoKeyPress(90, "KEY_OK");
    if (confirm) {
        keys += demoKeyPress(110, "KEY_DOWN");
    }
    keys += demoKeyPress(120, "KEY_OK") + demoKeyPress(170, "KEY_ESC") + demoKeyPress(180, "KEY_UP") +
            demoKeyPress(190, "KEY_UP");
    return keys + demoNewGameKeys(kNewGame) + demoClearKeys(kNewGame + kDemoNewGameStage);
}

TEST(ReplayListGameTest, DeleteAsksFirstAndFreesTheSlotForTheNextRunsReplay) {
    const struct {
        const char* name;
        bool confirm;
        const char* result;  // the result's line of the run's replay
    } cases[] = {
        {"kept", false, "replay not kept: every slot holds a replay"},
        {"deleted", true, "replay kept in slot 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::TempDir work;
        replay_tool::GameRun run = demoGameRun(work, 0, deleteKeys(c.confirm), kNewGame + 520);
        run.firstDocument.clear();  // from launch: the title
        run.environment = {{"MAROVIN_SCORE_SERVER", "127.0.0.1:1"}};
        const std::string replays = replay_tool::userDataFolder(run) + "replay/";
        fs::create_directories(replays);
        std::vector<std::string> seeded;
        for (int slot = 1; slot <= 5; ++slot) {
            seeded.push_back("replay" + std::to_string(slot) + "_2026121710000" + std::to_string(slot) + ".rpy");
            fs::copy_file(MAROVIN_REPLAY_TEST_DATA "/demo_stage1.rpy", replays + seeded.back());
        }
        std::string error;
        ASSERT_EQ(replay_tool::runGame(run, error), 0) << error;

        const std::vector<std::string> log =
            test_support::readLines(replay_tool::userDataFolder(run) + "debug.txt");
        for (const std::string& line : log) {
            EXPECT_EQ(line.find("stack traceback"), std::string::npos) << line;
            EXPECT_NE(line.rfind("text cut", 0), 0u) << line;
        }
        EXPECT_TRUE(logHas(log, "title chose 3")) << ::testing::PrintToString(log);
        EXPECT_FALSE(logHas(log, "replay chose slot 1"));  // nothing was watched
        EXPECT_EQ(logHas(log, "replay deleted slot 1"), c.confirm);
        EXPECT_TRUE(logHas(log, "stage cleared"));
        EXPECT_TRUE(logHas(log, c.result));

        const std::vector<std::string> now = filesOf(replays);
        const std::vector<std::string> old = filesOf(replay_tool::userDataFolder(run) + "oldreplay/");
        if (c.confirm) {
            // The deleted file is kept aside; slot 1 holds the new run.
            EXPECT_EQ(old, std::vector<std::string>{seeded[0]});
            ASSERT_EQ(now.size(), 5u);
            EXPECT_EQ(now[0].rfind("replay1_", 0), 0u);
            EXPECT_NE(now[0], seeded[0]);
            EXPECT_EQ(std::vector<std::string>(now.begin() + 1, now.end()),
                      std::vector<std::string>(seeded.begin() + 1, seeded.end()));
        } else {
            EXPECT_EQ(now, seeded);
            EXPECT_TRUE(old.empty());
        }
    }
}

}  // namespace
