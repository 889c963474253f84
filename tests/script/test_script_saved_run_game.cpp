// What the demo keeps of a run, as a player meets it from launch in a fresh
// user folder: the real game, headless and undrawn on the hand-driven
// clock, with key timelines. A watched replay plays at its own difficulty
// whatever run came before it.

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

bool has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The trace's stage plays in order: each run of steps from step 1 of a
// stage on.
std::vector<std::vector<replay_tool::TraceStep>> stagePlays(const std::vector<replay_tool::TraceStep>& trace) {
    std::vector<std::vector<replay_tool::TraceStep>> plays;
    for (const replay_tool::TraceStep& step : trace) {
        if (step.step == 1 || plays.empty()) {
            plays.emplace_back();
        }
        plays.back().push_back(step);
    }
    return plays;
}

// Where two plays of a stage first differ, for a failure message.
std::string firstDifferenceText(const std::vector<replay_tool::TraceStep>& live,
                                const std::vector<replay_tool::TraceStep>& watched) {
    const auto at = replay_tool::firstDifference(live, watched);
    if (!at) {
        return "the same";
    }
    const auto show = [](const std::vector<replay_tool::TraceStep>& t, size_t i) {
        return i < t.size() ? replay_tool::formatTrace({t[i]}) : std::string("(end)\n");
    };
    return "live " + show(live, *at) + "watched " + show(watched, *at);
}

class SavedRunGameTest : public ::testing::Test {
protected:
    // Runs the game from launch in this test's work folder (its user data
    // stays from run to run: a restart); the run's log, and its trace in
    // `trace`.
    std::vector<std::string> play(const std::string& keys, uint32_t frames,
                                  std::vector<replay_tool::TraceStep>* trace = nullptr) {
        replay_tool::GameRun run = demoGameRun(work_, 0, keys, frames);
        run.firstDocument.clear();  // from launch: the title
        const std::string log = userData() + "debug.txt";
        std::error_code ec;
        fs::remove(log, ec);
        std::string error;
        std::vector<replay_tool::TraceStep> steps;
        const int code = trace != nullptr ? replay_tool::runReplayGame(run, steps, error)
                                          : replay_tool::runGame(run, error);
        EXPECT_EQ(code, 0) << error;
        if (trace != nullptr) {
            *trace = steps;
        }
        std::vector<std::string> lines = test_support::readLines(log);
        for (const std::string& line : lines) {
            EXPECT_EQ(line.find("stack traceback"), std::string::npos) << line;
        }
        return lines;
    }

    std::string userData() {
        replay_tool::GameRun run;
        run.workDir = work_.path();
        return replay_tool::userDataFolder(run);
    }

    test_support::TempDir work_;
};

// Start (OK), then a click on the difficulty `downs` below Normal, and the
// pointer goes to a corner: no key is down as the stage starts, and no menu
// of the stage lies under the pointer. Stage 1 begins by kNewGameStage (no
// save to ask about).
constexpr int kNewGameStage = 40;
std::string newGameKeys(int downs) {
    return demoKeyPress(10, "KEY_OK", 2) + "14 MOUSE_MOVE 620 " + std::to_string(296 + 48 * downs) + "\n" +
           demoKeyPress(16, "MOUSE_0", 2) + "20 MOUSE_MOVE 1000 20\n";
}

// A Hard run's stage 1 is cleared (its replay kept in slot 1) and left at
// stage 2; a Normal run is started and left; then slot 1 is watched: it
// plays Hard's stage 1, the live trace's steps exactly, though the run
// before it left Normal's rank.
TEST_F(SavedRunGameTest, AWatchedReplayPlaysAtItsOwnDifficultyAfterAnotherRun) {
    constexpr int kStageTwo = kNewGameStage + 560;  // stage 2 runs by then
    constexpr int kNormal = kStageTwo + 120;        // the title again
    constexpr int kWatch = kNormal + 120;           // the title after the Normal run
    // The pause menu: down over Retry to Title.
    const auto leaveByPause = [](int at) {
        return demoKeyPress(at, "KEY_ESC", 2) + demoKeyPress(at + 20, "KEY_DOWN", 2) +
               demoKeyPress(at + 26, "KEY_DOWN", 2) + demoKeyPress(at + 32, "KEY_OK", 2);
    };
    std::string keys = newGameKeys(1) + demoClearKeys(kNewGameStage) + demoKeyPress(kStageTwo - 60, "KEY_OK", 2) +
                       leaveByPause(kStageTwo);
    keys += demoKeyPress(kNormal, "KEY_OK", 2) + demoKeyPress(kNormal + 10, "KEY_OK", 2) +
            demoKeyPress(kNormal + 20, "KEY_OK", 2) + leaveByPause(kNormal + 60);
    keys += demoKeyPress(kWatch, "KEY_DOWN", 2) + demoKeyPress(kWatch + 6, "KEY_DOWN", 2) +
            demoKeyPress(kWatch + 12, "KEY_OK", 2) + demoKeyPress(kWatch + 40, "KEY_OK", 2);
    std::vector<replay_tool::TraceStep> trace;
    const std::vector<std::string> log = play(keys, kWatch + 700, &trace);
    EXPECT_TRUE(has(log, "new game Hard")) << ::testing::PrintToString(log);
    EXPECT_TRUE(has(log, "new game Normal"));
    EXPECT_TRUE(has(log, "replay chose slot 1"));

    std::vector<std::vector<replay_tool::TraceStep>> stageOne;
    for (const auto& p : stagePlays(trace)) {
        if (p.front().stage == 1) {
            stageOne.push_back(p);
        }
    }
    ASSERT_EQ(stageOne.size(), 3u) << "Hard played, Normal played, Hard watched";
    EXPECT_GT(stageOne[0].size(), 400u);
    EXPECT_EQ(stageOne[0], stageOne[2]) << firstDifferenceText(stageOne[0], stageOne[2]);
}

}  // namespace
