// The demo's menus in the real game, headless on the hand-driven clock and
// driven by the mouse: the title's buttons and message window with its
// back log, the options' buttons and their cancel.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/demo_game_run.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_lines.h"

namespace {

// The first message line has entered the back log by frame 110: a click on
// the window opens the viewer, the right button closes it. Then Options is
// clicked and the mouse moves onto Watch replay; kMenuShotFrame shows the decided
// and the hovered button with the second message part-way typed. The options
// open and the right button takes them back to the title.
constexpr int kMenuShotFrame = 140;
constexpr const char* kMouseTimeline =
    "110 MOUSE_MOVE 512 504\n112 MOUSE_0 down\n114 MOUSE_0 up\n"
    "120 MOUSE_1 down\n122 MOUSE_1 up\n"
    "130 MOUSE_MOVE 200 216\n132 MOUSE_0 down\n134 MOUSE_0 up\n136 MOUSE_MOVE 200 168\n"
    "150 MOUSE_1 down\n152 MOUSE_1 up\n";

// The debug-log lines of the menus, in order.
std::vector<std::string> menuLines(const std::vector<std::string>& log) {
    std::vector<std::string> out;
    for (const std::string& line : log) {
        for (const char* prefix : {"title ", "options ", "back log "}) {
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
    run.firstDocument = "title.xml";
    run.environment = {{"MAROVIN_SCREENSHOTS", shots.path()},
                       {"MAROVIN_SCREENSHOT_FRAMES", std::to_string(kMenuShotFrame)}};
    run.drawFrames = true;
    std::string error;
    ASSERT_EQ(replay_tool::runGame(run, error), 0) << error;

    const std::vector<std::string> log =
        test_support::readLines(replay_tool::userDataFolder(run) + "debug.txt");
    EXPECT_EQ(menuLines(log), (std::vector<std::string>{"title menu", "back log opened with 1 lines",
                                                        "back log closed", "title chose 3", "options menu",
                                                        "options cancelled", "title menu"}));

    const std::string shot = shots.path() + "/frame_000" + std::to_string(kMenuShotFrame) + ".png";
    const std::string compare = "'" MAROVIN_IMGDIFF "' '" + shot +
                                "' '" MAROVIN_SOURCE_DIR "/tests/script/reference/title_menu.png' >/dev/null";
    EXPECT_EQ(std::system(compare.c_str()), 0) << shot;
}

}  // namespace
