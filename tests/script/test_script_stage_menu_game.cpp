// The first stage's pause and game-over menus in the real game, headless on
// the hand-driven clock, undrawn: Escape opens the pause menu and the stage
// stands still until Escape, Resume (Return) or a click on Resume lets it go
// on where it stood; Retry starts the stage afresh, Title goes to the title;
// a lost play opens the game-over menu, whose Continue plays on with the
// tension restored and whose Retry starts the stage again. A game over ends
// the stage's replay: a play continued after it plays back to the same trace
// as it was recorded, lost at the game over, whatever keys are pressed live;
// leaving the stage by its menus ends its replay too.

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/file_system.h"
#include "tests/support/demo_game_run.h"
#include "tests/support/demo_keys.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_lines.h"
#include "tools/replay_verify.h"

namespace {

using replay_tool::TraceStep;

// A key pressed for four frames from `frame`.
struct Played {
    std::vector<TraceStep> trace;     // the stage steps, every stage of the run
    std::vector<std::string> menus;   // the menus' lines of the log, in order
    std::vector<std::string> log;
};

class StageMenuTest : public ::testing::Test {
protected:
    // Plays the first stage with the keys for `frames` frames; with a
    // `replaySetting` of 1 the stage plays replay slot 1 back.
    Played play(const std::string& keys, uint32_t frames, int32_t replaySetting = 0) {
        Played played;
        const replay_tool::GameRun run = demoGameRun(work_, replaySetting, keys, frames);
        std::string error;
        EXPECT_EQ(replay_tool::runReplayGame(run, played.trace, error), 0) << error;
        played.log = test_support::readLines(replay_tool::userDataFolder(run) + "debug.txt");
        for (const std::string& line : played.log) {
            EXPECT_EQ(line.find("stack traceback"), std::string::npos) << line;
            EXPECT_EQ(line.find("が見つかりません"), std::string::npos) << line;
            for (const char* prefix : {"pause ", "game over ", "title menu", "stage lost", "stage cleared"}) {
                if (line.rfind(prefix, 0) == 0) {
                    played.menus.push_back(line);
                }
            }
        }
        return played;
    }

    // The steps of the run's `n`th stage (from 0), in order.
    static std::vector<TraceStep> stageRun(const std::vector<TraceStep>& trace, int n) {
        std::vector<TraceStep> out;
        int at = -1;
        for (const TraceStep& step : trace) {
            if (step.step == 1) {
                ++at;
            }
            if (at == n) {
                out.push_back(step);
            }
        }
        return out;
    }

    // Where `run` first differs from the same steps of `reference` ("" when
    // it does not): the step and both hashes.
    static std::string firstDifference(const std::vector<TraceStep>& run,
                                       const std::vector<TraceStep>& reference) {
        for (size_t i = 0; i < run.size(); ++i) {
            if (i >= reference.size()) {
                return "step " + std::to_string(run[i].step) + " past the reference";
            }
            if (!(run[i] == reference[i])) {
                return "step " + std::to_string(run[i].step) + ": " + std::to_string(run[i].hash) +
                       " against " + std::to_string(reference[i].hash);
            }
        }
        return "";
    }

    // The names in the user data's replay folder.
    std::vector<std::string> replayFiles() {
        return platform::os::listDirectory(replay_tool::userDataFolder(demoGameRun(work_, 0, "", 1)) + "replay/");
    }

    test_support::TempDir work_;
};

// Three pauses, left by Escape, by a click on Resume and by Return on the
// lit Resume: the stage's steps are those of an unpaused play, fewer by the
// paused frames, since nothing of the stage moves in a pause, up to the
// Return's resume. Return is the OK key, which fires: the step it resumes in
// sees it held, and the pilot's volley takes the play its own way.
TEST_F(StageMenuTest, EscapeResumeOrAClickLeavesThePauseAndTheStageGoesOnWhereItStood) {
    const std::string toReturnsPause = demoKeyPress(100, "KEY_ESC") + demoKeyPress(200, "KEY_ESC") +
                                       demoKeyPress(260, "KEY_ESC") + "300 MOUSE_MOVE 512 250\n" +
                                       demoKeyPress(320, "MOUSE_0") + demoKeyPress(380, "KEY_ESC");
    const Played paused = play(toReturnsPause + demoKeyPress(450, "KEY_OK"), 560);
    EXPECT_EQ(paused.menus, (std::vector<std::string>{"pause menu", "pause resumed", "pause menu",
                                                      "pause resumed", "pause menu", "pause resumed"}));
    // The steps played before the Return's pause.
    const size_t beforeReturn = play(toReturnsPause, 420).trace.size();
    const Played plain = play("", 560);
    ASSERT_GT(plain.trace.size(), 400u);
    // About 100 + 60 + 70 frames paused.
    EXPECT_GE(plain.trace.size(), paused.trace.size() + 200);
    ASSERT_GT(beforeReturn, 200u);
    ASSERT_GT(paused.trace.size(), beforeReturn + 10);
    const std::vector<TraceStep> stood(paused.trace.begin(), paused.trace.begin() + static_cast<std::ptrdiff_t>(beforeReturn));
    EXPECT_EQ(firstDifference(stood, plain.trace), "");
    EXPECT_NE(firstDifference(paused.trace, plain.trace), "") << "Return's volley";
}

// Retry from the pause menu starts the stage afresh: its steps are those of
// a first start (Return, the OK key, is up by then). Up wraps to Title, which leads to the title. Leaving the
// stage either way ends its replay as the stage's end does: each stage's
// steps stop where it was paused, and the title counts none.
TEST_F(StageMenuTest, PauseMenuRetryRestartsTheStageAndTitleLeavesIt) {
    const std::string keys = demoKeyPress(100, "KEY_ESC") + demoKeyPress(130, "KEY_DOWN") + demoKeyPress(160, "KEY_OK", 1) +
                             demoKeyPress(300, "KEY_ESC") + demoKeyPress(330, "KEY_UP") + demoKeyPress(360, "KEY_Z");
    const Played played = play(keys, 460);
    EXPECT_EQ(played.menus, (std::vector<std::string>{"pause menu", "pause chose retry", "pause menu",
                                                      "pause chose title", "title menu"}));
    const std::vector<TraceStep> first = stageRun(played.trace, 0);
    const std::vector<TraceStep> retried = stageRun(played.trace, 1);
    // Two steps a frame (the hand-driven clock runs the stage at 30 frames
    // a second): the first stage paused at frame 100, the retried one ran
    // from about frame 165 to its pause at frame 300.
    EXPECT_EQ(first.size() + retried.size(), played.trace.size());
    EXPECT_LE(first.size(), 200u);
    EXPECT_GT(retried.size(), 200u);
    EXPECT_LE(retried.size(), 280u);
    const Played fresh = play("", 300);
    EXPECT_EQ(firstDifference(retried, fresh.trace), "");
}

// The pointer and the pause menu: a pointer resting over where Retry opens,
// since before the pause, lights nothing, so Return chooses the lit Resume;
// moved onto Retry after the menu opened, it lights Retry, which Return
// then chooses; a click on Retry chooses it without a move.
TEST_F(StageMenuTest, APointerRestingSinceThePauseOpenedMovesNoLight) {
    // Retry, the second item, is at (512, 302); (512, 200) is over no item.
    const std::string pause = demoKeyPress(100, "KEY_ESC");
    const struct {
        const char* what;
        std::string keys;
        const char* chosen;
    } cases[] = {
        {"resting over Retry", "20 MOUSE_MOVE 512 302\n" + pause + demoKeyPress(140, "KEY_OK"), "pause resumed"},
        {"moved onto Retry", "20 MOUSE_MOVE 512 200\n" + pause + "120 MOUSE_MOVE 512 302\n" + demoKeyPress(140, "KEY_OK"),
         "pause chose retry"},
        {"clicked resting on Retry", "20 MOUSE_MOVE 512 302\n" + pause + demoKeyPress(140, "MOUSE_0"),
         "pause chose retry"},
    };
    for (const auto& c : cases) {
        const Played played = play(c.keys, 200);
        ASSERT_GE(played.menus.size(), 2u) << c.what;
        EXPECT_EQ(played.menus[0], "pause menu") << c.what;
        EXPECT_EQ(played.menus[1], c.chosen) << c.what;
    }
}

// A watched replay (the kept demo replay in slot 1) left by its pause menu's
// Title: its playback ends where it was paused, as it played so far, and the
// title is no replay: the keys are live again and Start plays a new stage,
// which the replay's keys (up at frame 300, launching the boss) do not steer.
TEST_F(StageMenuTest, WatchedReplayLeftForTheTitleEndsItsPlayback) {
    const std::string folder = replay_tool::userDataFolder(demoGameRun(work_, 0, "", 1)) + "replay/";
    const std::optional<std::vector<uint8_t>> kept = platform::os::readFile(MAROVIN_REPLAY_TEST_DATA "/demo_stage1.rpy");
    ASSERT_TRUE(kept);
    ASSERT_TRUE(platform::os::createDirectories(folder));
    ASSERT_TRUE(platform::os::writeFileAtomic(folder + "replay1_20000101000000.rpy", *kept));
    std::vector<TraceStep> keptTrace;
    {
        std::ifstream in(MAROVIN_REPLAY_TEST_DATA "/demo_stage1_trace.txt");
        std::stringstream text;
        text << in.rdbuf();
        ASSERT_TRUE(replay_tool::parseTrace(text.str(), keptTrace));
    }

    // Start, then the default difficulty.
    const std::string keys = demoKeyPress(100, "KEY_ESC") + demoKeyPress(130, "KEY_UP") + demoKeyPress(160, "KEY_Z") +
                             demoKeyPress(240, "KEY_OK") + demoKeyPress(280, "KEY_OK");
    const Played played = play(keys, 640, 1);
    EXPECT_EQ(played.menus, (std::vector<std::string>{"pause menu", "pause chose title", "title menu"}));
    const std::vector<TraceStep> watched = stageRun(played.trace, 0);
    EXPECT_GT(watched.size(), 180u);
    EXPECT_LE(watched.size(), 200u);
    EXPECT_EQ(firstDifference(watched, keptTrace), "");
    const std::vector<TraceStep> started = stageRun(played.trace, 1);
    EXPECT_EQ(watched.size() + started.size(), played.trace.size());
    ASSERT_GT(started.size(), 640u);
    EXPECT_NE(firstDifference(started, keptTrace), "");
}

// Frames by which the game-over menu has opened with no key pressed (about
// frame 800), and again after its Continue at kFirstMenu + 100 (about frame
// 1410); the menu waits ten seconds, 600 steps, for a choice.
constexpr int kFirstMenu = 820;
constexpr int kSecondMenu = 1430;

// A game over ends the stage's replay: the recording of a play continued
// after it holds the play up to the game-over menu (no step is counted
// after it) and is kept at the stage's end. Played back, with OK pressed
// live when the recording's menus were open, it steps as recorded and the
// play is lost at once: no menu is offered.
TEST_F(StageMenuTest, PlayContinuedAfterItsGameOverPlaysBackToTheSameTrace) {
    const Played recorded = play(demoKeyPress(kFirstMenu + 100, "KEY_OK"), kSecondMenu + 700);
    EXPECT_EQ(recorded.menus, (std::vector<std::string>{"game over menu", "game over chose continue",
                                                        "game over menu", "game over not continued",
                                                        "stage lost", "title menu"}));
    // Two steps a frame: the recording's steps end at the first menu.
    ASSERT_GT(recorded.trace.size(), 1400u);
    EXPECT_LT(recorded.trace.size(), static_cast<size_t>(2 * kFirstMenu));
    EXPECT_EQ(recorded.trace.back().step, recorded.trace.size());
    const std::vector<std::string> files = replayFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].rfind("replay1_", 0), 0u);

    const std::string liveKeys = demoKeyPress(kFirstMenu + 20, "KEY_OK") + demoKeyPress(kFirstMenu + 100, "KEY_OK");
    const Played played = play(liveKeys, kFirstMenu + 300, 1);
    EXPECT_EQ(played.menus, (std::vector<std::string>{"stage lost", "title menu"}));
    EXPECT_EQ(replay_tool::firstDifference(recorded.trace, played.trace), std::nullopt);
}

// No key: the pilot is lost and the game-over menu opens. Continue plays on
// with the tension back at its start (three more hits survived, the fourth
// opens the menu again); Retry then starts the stage afresh.
TEST_F(StageMenuTest, GameOverMenuContinuesWithTheTensionRestoredAndRetries) {
    const std::string keys = demoKeyPress(kFirstMenu + 100, "KEY_OK") + demoKeyPress(kSecondMenu + 100, "KEY_DOWN") +
                             demoKeyPress(kSecondMenu + 130, "KEY_OK");
    const Played played = play(keys, kSecondMenu + 300);
    EXPECT_EQ(played.menus, (std::vector<std::string>{"game over menu", "game over chose continue",
                                                      "game over menu", "game over chose retry"}));
    int hits = 0;
    bool between = false;
    for (const std::string& line : played.log) {
        if (line == "game over chose continue") {
            between = true;
        } else if (line == "game over menu" && between) {
            break;
        } else if (between && line.rfind("pilot hit at ", 0) == 0) {
            ++hits;
        }
    }
    EXPECT_EQ(hits, 4);
    EXPECT_GT(stageRun(played.trace, 1).size(), 100u);
}

}  // namespace
