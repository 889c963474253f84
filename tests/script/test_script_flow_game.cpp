// The demo as a player meets it, from launch (the title) and across runs,
// scenes and sessions: the real game, headless and undrawn on the
// hand-driven clock, with key timelines. A lost play leaves a working title;
// every run starts at 0 points; Return leaves each result; the rankings, the
// save and the kept replays outlive a run and a restart unless the player
// chose otherwise; Continue resumes the saved run; the party menu has a way
// back.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/file_system.h"
#include "tests/support/demo_game_run.h"
#include "tests/support/demo_keys.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_lines.h"

namespace {

namespace fs = std::filesystem;

// The lines of the log that tell the flow, in order.
std::vector<std::string> flowLines(const std::vector<std::string>& log) {
    std::vector<std::string> out;
    for (const std::string& line : log) {
        EXPECT_EQ(line.find("stack traceback"), std::string::npos) << line;
        for (const char* prefix : {"title ", "new game", "game over ", "stage lost", "stage cleared", "result score",
                                   "result left", "continue at", "no saved game", "party left", "ranking Normal 1",
                                   "replay kept", "replay not kept"}) {
            if (line.rfind(prefix, 0) == 0) {
                out.push_back(line);
            }
        }
    }
    return out;
}

bool has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

long countOf(const std::vector<std::string>& lines, const std::string& line) {
    return std::count(lines.begin(), lines.end(), line);
}

class FlowGameTest : public ::testing::Test {
protected:
    // Runs the game from launch in this test's work folder (its user data
    // stays from run to run: a restart) and returns the flow lines of this
    // run's log.
    std::vector<std::string> play(const std::string& keys, uint32_t frames) {
        replay_tool::GameRun run = demoGameRun(work_, 0, keys, frames);
        run.firstDocument.clear();  // from launch
        const std::string log = replay_tool::userDataFolder(run) + "debug.txt";
        std::error_code ec;
        fs::remove(log, ec);
        std::string error;
        EXPECT_EQ(replay_tool::runGame(run, error), 0) << error;
        return flowLines(test_support::readLines(log));
    }

    // Starts the next run on empty user data (a first start).
    void fresh() {
        std::error_code ec;
        fs::remove_all(userData(), ec);
    }

    std::string userData() {
        replay_tool::GameRun run;
        run.workDir = work_.path();
        return replay_tool::userDataFolder(run);
    }

    // Every file of a user-data folder with its bytes.
    std::map<std::string, std::vector<uint8_t>> filesIn(const std::string& folder) {
        std::map<std::string, std::vector<uint8_t>> out;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(userData() + folder, ec)) {
            out[entry.path().filename().string()] = platform::os::readFile(entry.path().string()).value_or(
                std::vector<uint8_t>{});
        }
        return out;
    }

    test_support::TempDir work_;
};

// A lost play lands on the title, whichever way it leaves the game-over
// menu: the countdown, Title by keys with Return held (a real press), Title
// by the mouse. The title then takes keys and the mouse, each item in one
// of the cases, Escape coming back from each scene: it was dead (its cursor
// taken by the lost play's tension, so no key was read) and Return held on
// Title started a new game at once.
TEST_F(FlowGameTest, ALostPlayLeavesATitleThatTakesKeysAndTheMouse) {
    // The game-over menu is open from about frame 850 to 1130, the lost
    // stage's result from about 1250.
    const std::string titleByKeys =
        demoKeyPress(900, "KEY_DOWN") + demoKeyPress(910, "KEY_DOWN") + demoKeyPress(920, "KEY_OK");
    const std::string titleByMouse = "900 MOUSE_MOVE 512 354\n" + demoKeyPress(905, "MOUSE_0", 2);
    const struct {
        const char* name;
        std::string leave;
        int title;      // a frame by which the title shows
        int keysItem;   // the item chosen by keys (the cursor is on Start)
        int mouseItem;  // then the item clicked
        bool quit;      // then Quit by keys
    } cases[] = {
        {"countdown", demoKeyPress(1280, "KEY_OK"), 1300, 2, 4, false},   // Continue, Rankings
        {"Title by keys", titleByKeys, 940, 3, 6, false},                // Watch replay, Options
        {"Title by mouse", titleByMouse, 940, 5, 1, true},               // Party, Start (Escape), Quit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        std::string keys = demoNewGameKeys() + c.leave;
        int t = c.title + 20;
        for (int i = 1; i < c.keysItem; ++i, t += 10) {
            keys += demoKeyPress(t, "KEY_DOWN");
        }
        keys += demoKeyPress(t, "KEY_OK") + demoKeyPress(t + 40, "KEY_ESC");
        t += 80;
        keys += std::to_string(t) + " MOUSE_MOVE 200 " + std::to_string(120 + 48 * (c.mouseItem - 1)) + "\n" +
                demoKeyPress(t + 5, "MOUSE_0", 2) + demoKeyPress(t + 60, "KEY_ESC");
        t += 100;
        if (c.quit) {
            keys += demoKeyPress(t, "KEY_UP") + demoKeyPress(t + 10, "KEY_OK");
        }
        const std::vector<std::string> lines = play(keys, static_cast<uint32_t>(t + 60));
        EXPECT_EQ(countOf(lines, "new game Normal"), 1) << ::testing::PrintToString(lines);
        EXPECT_TRUE(has(lines, "title chose " + std::to_string(c.keysItem)));
        EXPECT_TRUE(has(lines, "title chose " + std::to_string(c.mouseItem)));
        EXPECT_EQ(has(lines, "title chose 7"), c.quit);
        // Back at the title after each scene the keys and the mouse left
        // for (Continue and Start stay on it).
        const long scenes = (c.keysItem == 2 ? 0 : 1) + (c.mouseItem == 1 ? 0 : 1);
        EXPECT_EQ(countOf(lines, "title menu"), 2 + scenes);
    }
}

// Two runs in one session both start at 0 points: a cleared run scores
// 370,000, the next one, lost doing nothing, 0; a retry from the pause menu
// drops the points of the play it leaves.
TEST_F(FlowGameTest, EveryRunAndEveryRetryStartsAtZero) {
    const int second = kDemoClearToTitle + kDemoNewGameStage;
    std::string keys = demoNewGameKeys() + demoClearKeys(kDemoNewGameStage);
    keys += demoNewGameKeys(second, 2);  // slot 0 holds the first run now: play without saving
    const std::vector<std::string> lines = play(keys, static_cast<uint32_t>(second + 1700));
    std::vector<std::string> scores;
    for (const std::string& line : lines) {
        if (line.rfind("result score", 0) == 0) {
            scores.push_back(line);
        }
    }
    EXPECT_EQ(scores, (std::vector<std::string>{"result score 370000", "result score 370000", "result score 0"}));

    // On a first start (no save to ask about), the scout is shot down (Z
    // held), the pause menu's Retry plays the stage again: the lost retry
    // scores 0.
    fresh();
    const std::string retry = demoNewGameKeys(0, 0) + "60 KEY_Z down\n300 KEY_Z up\n" + demoKeyPress(320, "KEY_ESC") +
                              demoKeyPress(340, "KEY_DOWN") + demoKeyPress(350, "KEY_OK");
    const std::vector<std::string> retried = play(retry, 1850 + 400);
    EXPECT_TRUE(has(retried, "result score 0")) << ::testing::PrintToString(retried);
    EXPECT_FALSE(has(retried, "result score 20000"));
}

// Return leaves each result before its timer: the lost stage's, the cleared
// stage 1's (on to stage 2).
TEST_F(FlowGameTest, ReturnLeavesEachResultBeforeItsTimer) {
    // The lost stage's result shows from about frame 1250; its timer would
    // keep it past 1550.
    const std::string lost = demoNewGameKeys() + demoKeyPress(1280, "KEY_OK");
    const std::vector<std::string> lines = play(lost, 1350);
    EXPECT_TRUE(has(lines, "result left by Return"));
    EXPECT_FALSE(has(lines, "result left by its timer"));
    EXPECT_EQ(countOf(lines, "title menu"), 2);

    fresh();
    const std::string cleared = demoNewGameKeys() + demoClearKeys(kDemoNewGameStage) +
                                demoKeyPress(kDemoNewGameStage + 500, "KEY_OK");
    const std::vector<std::string> on = play(cleared, kDemoNewGameStage + 560);
    EXPECT_TRUE(has(on, "stage cleared"));
    EXPECT_TRUE(has(on, "result left by Return"));
}

// What a run keeps outlives it: the rankings come back after a restart, in
// the table of the run's difficulty; a second run that the player chose
// not to save leaves the save and the kept replay as they were and keeps
// its own replay in the next free slot; Continue resumes the saved run (its
// stage 1 was cleared: at stage 2); the party menu's Escape changes
// nothing.
TEST_F(FlowGameTest, RankingsSaveAndReplaysOutliveRunsAndRestarts) {
    play(demoNewGameKeys() + demoClearKeys(kDemoNewGameStage), kDemoClearToTitle + kDemoNewGameStage);
    const auto saves = filesIn("savedata");
    const auto replays = filesIn("replay");
    ASSERT_EQ(saves.size(), 1u);
    ASSERT_EQ(replays.size(), 1u);
    EXPECT_EQ(replays.begin()->first.rfind("replay1_", 0), 0u);

    // A restart: Rankings (the fourth item) lists the cleared run.
    const std::vector<std::string> ranked =
        play(demoKeyPress(10, "KEY_DOWN") + demoKeyPress(20, "KEY_DOWN") + demoKeyPress(30, "KEY_DOWN") + demoKeyPress(40, "KEY_OK"), 80);
    EXPECT_TRUE(std::any_of(ranked.begin(), ranked.end(),
                            [](const std::string& l) { return l.rfind("ranking Normal 1.  370,000 ", 0) == 0; }))
        << ::testing::PrintToString(ranked);

    // Start, Normal, "Play without saving", lost doing nothing.
    const std::vector<std::string> second = play(demoNewGameKeys(0, 2), 1700);
    EXPECT_TRUE(has(second, "new game Normal (not saved)"));
    EXPECT_TRUE(has(second, "replay kept in slot 2"));
    EXPECT_EQ(filesIn("savedata"), saves);
    const auto after = filesIn("replay");
    EXPECT_EQ(after.size(), 2u);
    EXPECT_EQ(after.at(replays.begin()->first), replays.begin()->second);

    // Continue; then, after a restart, the party menu left with Escape.
    const std::vector<std::string> continued = play(demoKeyPress(10, "KEY_DOWN") + demoKeyPress(20, "KEY_OK"), 60);
    EXPECT_TRUE(has(continued, "continue at stage 2 Normal"));
    // The run's steps are stage 2's: the log line comes before the document
    // is chosen, the trace (one line per stage step) after.
    std::string trace;
    for (const std::string& line : test_support::readLines(work_.file("trace.txt"))) {
        trace += line + "\n";
    }
    std::vector<replay_tool::TraceStep> steps;
    ASSERT_TRUE(replay_tool::parseTrace(trace, steps));
    ASSERT_FALSE(steps.empty()) << "no stage step within the run";
    EXPECT_EQ(steps.front().stage, 2);
    const std::vector<std::string> party = play(
        demoKeyPress(10, "KEY_UP") + demoKeyPress(20, "KEY_UP") + demoKeyPress(30, "KEY_UP") + demoKeyPress(40, "KEY_OK") + demoKeyPress(60, "KEY_ESC"),
        100);
    EXPECT_TRUE(has(party, "party left unchanged"));
    EXPECT_EQ(countOf(party, "title menu"), 2);
    EXPECT_EQ(filesIn("savedata"), saves);
}

}  // namespace
