// What the demo keeps of a run, as a player meets it from launch in a fresh
// user folder: the real game, headless and undrawn on the hand-driven
// clock, with key timelines. The party menu shows and keeps the saved run;
// Continue goes on from the saved score and its replay holds that run
// alone; a watched replay plays at its own difficulty whatever run came
// before it; a replay commit killed on the way leaves the newest file.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Src/progress/save_format.h"
#include "platform/os/file_system.h"
#include "tests/support/demo_game_run.h"
#include "tests/support/demo_keys.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_lines.h"

namespace {

namespace fs = std::filesystem;

bool has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::vector<std::string> linesFrom(const std::vector<std::string>& all, const std::string& prefix) {
    return test_support::linesStartingWith(all, prefix);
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

    std::vector<std::string> namesIn(const std::string& folder) {
        std::vector<std::string> names = platform::os::listDirectory(userData() + folder);
        std::sort(names.begin(), names.end());
        return names;
    }

    SaveImage savedGame() {
        SaveImage image;
        const auto file = platform::os::readFile(userData() + "savedata/zadazeradir_00.dat");
        EXPECT_TRUE(file);
        if (file) {
            std::vector<uint32_t> words;
            std::string error;
            EXPECT_TRUE(unpackSaveFile(*file, words, error)) << error;
            EXPECT_TRUE(saveImageFromWords(words, image, error)) << error;
        }
        return image;
    }

    test_support::TempDir work_;
};

// A whole number as the game shows it, thousands apart with commas.
std::string numberText(int32_t n) {
    std::string text = std::to_string(n);
    for (int at = static_cast<int>(text.size()) - 3; at > 0; at -= 3) {
        text.insert(static_cast<size_t>(at), ",");
    }
    return text;
}

bool holdsFlag(const SaveImage& image, SaveFlag flag) {
    return std::find(image.flags.begin(), image.flags.end(), flag) != image.flags.end();
}

// Start (OK), then a click on the difficulty `downs` below Normal, and the
// pointer goes to a corner: no key is down as the stage starts, and no menu
// of the stage lies under the pointer. Stage 1 begins by kNewGameStage (no
// save to ask about).
constexpr int kNewGameStage = 40;
std::string newGameKeys(int downs) {
    return demoKeyPress(10, "KEY_OK", 2) + "14 MOUSE_MOVE 620 " + std::to_string(296 + 48 * downs) + "\n" +
           demoKeyPress(16, "MOUSE_0", 2) + "20 MOUSE_MOVE 1000 20\n";
}

// Frames from a stage 1 start by which its clear (demoClearKeys) has shown
// its result, which saved slot 0 and kept the replay.
constexpr int kClearedAndSaved = 520;

// Slot 0 holds an Expert run whose stage 1 was cleared (the party at level
// 2). After a restart the title's Party shows that party, not the
// session's new one at level 1, and its Return saves it with the run's
// stage, difficulty and score; Continue then goes on at stage 2 on Expert.
TEST_F(SavedRunGameTest, ThePartyMenuShowsAndKeepsTheSavedRun) {
    const std::vector<std::string> first =
        play(newGameKeys(2) + demoClearKeys(kNewGameStage), kNewGameStage + kClearedAndSaved);
    ASSERT_TRUE(has(first, "new game Expert")) << ::testing::PrintToString(first);
    ASSERT_TRUE(has(first, "stage cleared"));
    const std::vector<std::string> scores = linesFrom(first, "result score ");
    ASSERT_EQ(scores.size(), 1u);
    const int32_t score = std::stoi(scores[0].substr(13));
    ASSERT_GT(score, 250000);
    const SaveImage saved = savedGame();

    // Party (up over Quit and Options), Return: saved; Return again: the
    // title; up over Rankings and Watch replay to Continue.
    std::string keys = demoKeyPress(10, "KEY_UP", 2) + demoKeyPress(16, "KEY_UP", 2) + demoKeyPress(22, "KEY_UP", 2) +
                       demoKeyPress(28, "KEY_OK", 2) + demoKeyPress(60, "KEY_OK", 2) + demoKeyPress(80, "KEY_OK", 2);
    keys += demoKeyPress(120, "KEY_UP", 2) + demoKeyPress(126, "KEY_UP", 2) + demoKeyPress(132, "KEY_UP", 2) +
            demoKeyPress(138, "KEY_OK", 2);
    const std::vector<std::string> second = play(keys, 180);
    EXPECT_EQ(linesFrom(second, "party "),
              (std::vector<std::string>{"party shown money 150 levels 2 2 2 chapter flag 1",
                                        "party saved money 150 levels 2 2 2 chapter flag 1",
                                        "party continued money 150 levels 2 2 2 chapter flag 1"}));
    EXPECT_TRUE(has(second, "continue at stage 2 Expert")) << ::testing::PrintToString(second);
    EXPECT_TRUE(has(second, "continue from score " + numberText(score)));

    // The menu's save holds the run as the result saved it, with the
    // menu's changes.
    const SaveImage menuSaved = savedGame();
    EXPECT_EQ(menuSaved.characterExp, saved.characterExp);
    EXPECT_EQ(menuSaved.money, saved.money);
    EXPECT_EQ(menuSaved.accessoryWords[0][0], 7);
    for (const SaveFlag& flag : saved.flags) {
        EXPECT_TRUE(holdsFlag(menuSaved, flag)) << flag.chapter << " " << flag.no << " = " << flag.value;
    }
    EXPECT_TRUE(holdsFlag(menuSaved, SaveFlag{1, 1, 1}));  // stage 1 cleared
    EXPECT_TRUE(holdsFlag(menuSaved, SaveFlag{2, 1, 2}));  // Expert
}

// A run whose stage 1 was cleared and saved goes on after a restart by
// Continue at stage 2 from the saved score; stage 2, lost, ends the run at
// that score, which its result shows and its ranking records. Its replay
// (slot 2: slot 1 keeps the first run's) holds stage 2 alone, listed with
// the run's score, and watched it steps through the states of the live
// stage 2 exactly, step by step.
TEST_F(SavedRunGameTest, AContinuedRunKeepsItsScoreAndItsOwnReplay) {
    const std::vector<std::string> first =
        play(demoNewGameKeys() + demoClearKeys(kDemoNewGameStage), kDemoNewGameStage + kClearedAndSaved);
    ASSERT_TRUE(has(first, "result score 370000")) << ::testing::PrintToString(first);

    // A click on Continue (no key is down as the stage starts), the pointer
    // then in a corner; stage 2 is lost (nobody flies the pilot) and its
    // result leaves by its timer; at the title (by kTitle), down to Watch
    // replay, the second listed slot and its Watch.
    constexpr int kTitle = 1450;
    const std::string keys = "10 MOUSE_MOVE 200 168\n" + demoKeyPress(12, "MOUSE_0", 2) + "16 MOUSE_MOVE 1000 20\n" +
                             demoKeyPress(kTitle, "KEY_DOWN", 2) +
                             demoKeyPress(kTitle + 10, "KEY_OK", 2) + demoKeyPress(kTitle + 40, "KEY_DOWN", 2) +
                             demoKeyPress(kTitle + 50, "KEY_OK", 2) + demoKeyPress(kTitle + 60, "KEY_OK", 2);
    std::vector<replay_tool::TraceStep> trace;
    const std::vector<std::string> second = play(keys, kTitle + 1500, &trace);
    EXPECT_TRUE(has(second, "continue at stage 2 Normal")) << ::testing::PrintToString(second);
    EXPECT_TRUE(has(second, "continue from score 370,000"));
    EXPECT_EQ(linesFrom(second, "result score "),
              (std::vector<std::string>{"result score 370000", "result score 370000"}))
        << "the continued stage 2, then watched";
    EXPECT_TRUE(has(second, "result online offline   (local best 370,000)"));
    const std::vector<std::string> listed = linesFrom(second, "replay Slot ");
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_NE(listed[1].find(" 370000  Normal"), std::string::npos) << listed[1];
    EXPECT_TRUE(has(second, "replay chose slot 2"));

    const auto plays = stagePlays(trace);
    ASSERT_EQ(plays.size(), 2u) << "stage 2 played, then watched";
    for (const auto& p : plays) {
        EXPECT_EQ(p.front().stage, 2);
    }
    EXPECT_GT(plays[0].size(), 1000u);
    EXPECT_EQ(plays[0], plays[1]) << firstDifferenceText(plays[0], plays[1]);
}

// A save written before saves kept the run's score (its chapter flags 2 to
// 4 of chapter 2 missing) goes on at stage 2 from 0 points: the result and
// its ranking line say that the run's score is stage 2's alone.
TEST_F(SavedRunGameTest, AContinuedRunFromASaveWithoutItsScoreSaysItCountsStageTwoAlone) {
    play(demoNewGameKeys() + demoClearKeys(kDemoNewGameStage), kDemoNewGameStage + kClearedAndSaved);
    SaveImage image = savedGame();
    ASSERT_TRUE(holdsFlag(image, SaveFlag{1, 1, 1}));
    std::erase_if(image.flags, [](const SaveFlag& f) { return f.chapter == 2 && f.no >= 2; });
    ASSERT_TRUE(platform::os::writeFileAtomic(userData() + "savedata/zadazeradir_00.dat",
                                              packSaveWords(saveImageToWords(image))));

    const std::vector<std::string> log = play(demoKeyPress(10, "KEY_DOWN", 2) + demoKeyPress(20, "KEY_OK", 2), 1300);
    EXPECT_TRUE(has(log, "continue at stage 2 Normal")) << ::testing::PrintToString(log);
    EXPECT_TRUE(has(log, "continue from score 0: the save kept no score"));
    EXPECT_EQ(linesFrom(log, "result score "), std::vector<std::string>{"result score 0"});
    EXPECT_EQ(linesFrom(log, "result online "),
              std::vector<std::string>{"result online stage 2 alone: offline   (local best 100,000)"});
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
            demoKeyPress(kWatch + 12, "KEY_OK", 2) + demoKeyPress(kWatch + 40, "KEY_OK", 2) +
            demoKeyPress(kWatch + 50, "KEY_OK", 2);  // the slot's Watch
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

// A run's replay is kept in slot 1 at stage 1's result and again, with
// stage 2, at stage 2's. A kill right after the second commit's new file
// was complete (its staged name) left the slot's first file in place. The
// next start finishes the commit: slot 1 holds the newest file alone (Watch
// replay lists it), the first one is in oldreplay.
TEST_F(SavedRunGameTest, AKilledReplayCommitLeavesTheNewestFileAtTheNextStart) {
    play(demoNewGameKeys() + demoClearKeys(kDemoNewGameStage), kDemoClearToTitle + kDemoNewGameStage);
    const std::vector<std::string> kept = namesIn("replay");
    const std::vector<std::string> replaced = namesIn("oldreplay");
    ASSERT_EQ(kept.size(), 1u);
    ASSERT_EQ(replaced.size(), 1u);
    const auto twoStages = platform::os::readFile(userData() + "replay/" + kept[0]);
    const auto oneStage = platform::os::readFile(userData() + "oldreplay/" + replaced[0]);
    ASSERT_TRUE(twoStages && oneStage);
    ASSERT_NE(*twoStages, *oneStage);
    // The folder as the kill left it (the two commits may share a second,
    // and so a name).
    ASSERT_TRUE(platform::os::renameFile(userData() + "replay/" + kept[0], userData() + "replay/" + kept[0] + ".new"));
    ASSERT_TRUE(platform::os::renameFile(userData() + "oldreplay/" + replaced[0], userData() + "replay/" + replaced[0]));

    // Watch replay: the list.
    const std::vector<std::string> log =
        play(demoKeyPress(10, "KEY_DOWN", 2) + demoKeyPress(16, "KEY_DOWN", 2) + demoKeyPress(22, "KEY_OK", 2), 60);
    EXPECT_EQ(namesIn("replay"), kept);
    EXPECT_EQ(platform::os::readFile(userData() + "replay/" + kept[0]), twoStages);
    EXPECT_EQ(namesIn("oldreplay"), replaced);
    EXPECT_EQ(platform::os::readFile(userData() + "oldreplay/" + replaced[0]), oneStage);
    EXPECT_EQ(linesFrom(log, "replay Slot ").size(), 1u);
}

}  // namespace
