// The demo's menus in the real game, headless on the hand-driven clock and
// driven by the mouse: the title's buttons and message window with its
// back log, the options' buttons and their cancel; and by the keys: Z is OK
// in every menu and result, and the back log's viewer shows its newest line.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/demo_game_run.h"
#include "tests/support/demo_keys.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_lines.h"

namespace {

// The first message line has entered the back log by frame 110: a click on
// the window opens the viewer, the right button closes it. Then Options is
// clicked and the mouse moves onto Continue; kMenuShotFrame shows the decided
// and the hovered button with the second message part-way typed. The options
// open and the right button takes them back to the title.
constexpr int kMenuShotFrame = 140;
constexpr const char* kMouseTimeline =
    "110 MOUSE_MOVE 512 504\n112 MOUSE_0 down\n114 MOUSE_0 up\n"
    "120 MOUSE_1 down\n122 MOUSE_1 up\n"
    "130 MOUSE_MOVE 200 360\n132 MOUSE_0 down\n134 MOUSE_0 up\n136 MOUSE_MOVE 200 168\n"
    "150 MOUSE_1 down\n152 MOUSE_1 up\n";

// The debug-log lines of the menus, in order.
std::vector<std::string> menuLines(const std::vector<std::string>& log) {
    std::vector<std::string> out;
    for (const std::string& line : log) {
        for (const char* prefix : {"title ", "options ", "back log ", "new game ", "no saved game"}) {
            if (line.rfind(prefix, 0) == 0) {
                out.push_back(line);
            }
        }
        EXPECT_EQ(line.find("stack traceback"), std::string::npos) << line;
    }
    return out;
}

TEST(MenuGameTest, TitleButtonsMessageWindowBackLogAndOptionsCancel) {
    test_support::TempDir work;
    test_support::TempDir shots;
    replay_tool::GameRun run = demoGameRun(work, 0, kMouseTimeline, 170);
    run.firstDocument.clear();  // from launch: the title
    run.environment = {{"MAROVIN_SCREENSHOTS", shots.path()},
                       {"MAROVIN_SCREENSHOT_FRAMES", std::to_string(kMenuShotFrame)}};
    run.drawFrames = true;
    std::string error;
    ASSERT_EQ(replay_tool::runGame(run, error), 0) << error;

    const std::vector<std::string> log =
        test_support::readLines(replay_tool::userDataFolder(run) + "debug.txt");
    EXPECT_EQ(menuLines(log), (std::vector<std::string>{"title menu", "back log opened with 1 lines",
                                                        "back log closed", "title chose 6", "options menu",
                                                        "options cancelled", "title menu"}));

    const std::string shot = shots.path() + "/frame_000" + std::to_string(kMenuShotFrame) + ".png";
    const std::string compare = "'" MAROVIN_IMGDIFF "' '" + shot +
                                "' '" MAROVIN_SOURCE_DIR "/tests/script/reference/title_menu.png' >/dev/null";
    EXPECT_EQ(std::system(compare.c_str()), 0) << shot;
}

// The keys light Start while the pointer rests on Quit (it came onto Quit
// first): Return decides Start (its button shows the decided colour for 20
// frames), then the default difficulty, and the stage begins; the game does
// not quit.
TEST(MenuGameTest, ReturnChoosesTheItemTheKeysLitWhileThePointerRestsOnAnother) {
    test_support::TempDir work;
    const std::string keys =
        "10 MOUSE_MOVE 200 408\n"                      // onto Quit
        "20 KEY_DOWN down\n23 KEY_DOWN up\n"          // the keys light Start
        "30 KEY_OK down\n33 KEY_OK up\n"              // Start, after the decided frames
        "70 KEY_OK down\n73 KEY_OK up\n";             // Normal
    replay_tool::GameRun run = demoGameRun(work, 0, keys, 150);
    run.firstDocument.clear();  // from launch: the title
    std::string error;
    ASSERT_EQ(replay_tool::runGame(run, error), 0) << error;
    const std::vector<std::string> log =
        test_support::readLines(replay_tool::userDataFolder(run) + "debug.txt");
    EXPECT_EQ(menuLines(log), (std::vector<std::string>{"title menu", "title chose 1", "new game Normal"}));
}

// The controller works in the menus: its button 0 is OK through the key
// assignment, so pressing it twice starts the first stage at the default
// difficulty. Continue without a save says so and the title stays.
TEST(MenuGameTest, TheControllerChoosesAndContinueWithoutASaveSaysSo) {
    test_support::TempDir work;
    const std::string keys =
        "10 KEY_DOWN down\n13 KEY_DOWN up\n20 KEY_OK down\n23 KEY_OK up\n"  // Continue
        "30 KEY_UP down\n33 KEY_UP up\n"                                     // back to Start
        "40 PAD_0 down\n43 PAD_0 up\n50 PAD_0 down\n53 PAD_0 up\n";
    replay_tool::GameRun run = demoGameRun(work, 0, keys, 90);
    run.firstDocument.clear();  // from launch: the title
    std::string error;
    ASSERT_EQ(replay_tool::runGame(run, error), 0) << error;
    const std::vector<std::string> log =
        test_support::readLines(replay_tool::userDataFolder(run) + "debug.txt");
    EXPECT_EQ(menuLines(log), (std::vector<std::string>{"title menu", "title chose 2", "no saved game",
                                                        "title chose 1", "new game Normal"}));
}

// Z is OK in every menu and on a result, as it is in the stage's menus:
// Z on Start and on Normal starts a run; after the cleared stage (Z held
// through it) a fresh press of Z leaves its result for stage 2.
TEST(MenuGameTest, ZChoosesOnTheTitleAndTheDifficultyAndLeavesAResult) {
    test_support::TempDir work;
    const std::string keys = demoKeyPress(10, "KEY_Z", 2) + demoKeyPress(20, "KEY_Z", 2) +
                             demoClearKeys(kDemoNewGameStage) + demoKeyPress(kDemoNewGameStage + 500, "KEY_Z");
    replay_tool::GameRun run = demoGameRun(work, 0, keys, kDemoNewGameStage + 560);
    run.firstDocument.clear();  // from launch: the title
    run.environment = {{"MAROVIN_SCORE_SERVER", "127.0.0.1:1"}};
    std::string error;
    ASSERT_EQ(replay_tool::runGame(run, error), 0) << error;
    const std::vector<std::string> log =
        test_support::readLines(replay_tool::userDataFolder(run) + "debug.txt");
    EXPECT_EQ(menuLines(log), (std::vector<std::string>{"title menu", "title chose 1", "new game Normal"}));
    EXPECT_NE(std::find(log.begin(), log.end(), "result left by Return"), log.end())
        << ::testing::PrintToString(log);
    EXPECT_EQ(std::find(log.begin(), log.end(), "result left by its timer"), log.end());
}

// Plays `keys` from launch for `frame` drawn frames and compares the last
// one with a reference picture of the source tree (its path from the tree's
// top). The menus' lines of the run's log.
std::vector<std::string> playAndCompare(const std::string& keys, int frame, const std::string& reference) {
    test_support::TempDir work;
    test_support::TempDir shots;
    replay_tool::GameRun run = demoGameRun(work, 0, keys, static_cast<uint32_t>(frame));
    run.firstDocument.clear();  // from launch: the title
    run.environment = {{"MAROVIN_SCREENSHOTS", shots.path()},
                       {"MAROVIN_SCREENSHOT_FRAMES", std::to_string(frame)}};
    run.drawFrames = true;
    std::string error;
    EXPECT_EQ(replay_tool::runGame(run, error), 0) << error;
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%06d.png", frame);
    const std::string compare = "'" MAROVIN_IMGDIFF "' '" + shots.path() + name + "' '" MAROVIN_SOURCE_DIR "/" +
                                reference + "' >/dev/null";
    EXPECT_EQ(std::system(compare.c_str()), 0) << name << " against " << reference;
    return menuLines(test_support::readLines(replay_tool::userDataFolder(run) + "debug.txt"));
}

// The title's three messages have entered the back log (six lines, one of
// them wider than the viewer) by frame 600; the viewer opened at 620 shows
// the newest of them whole at the bottom.
TEST(MenuGameTest, TheBackLogViewerShowsItsNewestLine) {
    EXPECT_EQ(playAndCompare("620 MOUSE_MOVE 512 504\n622 MOUSE_0 down\n624 MOUSE_0 up\n", 630,
                             "tests/script/reference/back_log.png"),
              (std::vector<std::string>{"title menu", "back log opened with 6 lines"}));
}

}  // namespace
