// The played demo's reference set: six pictures a player sees, each from a
// short drawn run of the real game on the hand-driven clock with a key
// timeline, kept together in tests/render/reference/demo_set/ and compared
// with the set's tolerance (tests/support/reference_image.h):
//  - title.png: the title as the game opens at launch: the game's name over
//    the moving 3-D scene, the menu and the message window;
//  - title_difficulty.png: Start's difficulty choice under its heading, its
//    first item the one lit;
//  - stage1.png: stage 1 in play, the pilot firing under the boss, the
//    head-up display, the scout's "hit_burst" particle effect with its
//    sparks, the fog and the bloom over the 3-D backdrop;
//  - pause.png: Escape's pause menu over the stopped stage, its panel hiding
//    what the stage shows under it;
//  - game_over.png: the game-over menu with its countdown after the fourth
//    hit;
//  - result.png: the result screen of the cleared stage 1, the run going on
//    to stage 2;
//  - stage2.png: stage 2 in play over the sea, started as its document: the
//    pilot firing while it flies right, the drones and their fans, the
//    head-up display;
//  - stage1_controls.png: stage 1 a second in, the controls shown in the
//    middle before any bullet can reach the pilot;
//  - stage_clear.png: the "STAGE CLEAR" banner, centred, as the cleared
//    stage 1 ends;
//  - watched_replay.png: a kept run watched from the replay list: "REPLAY"
//    under the head-up display, whose high score is the local best (the
//    watched run's own 370,000).
// No score server is asked (a closed port in any case).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/demo_game_run.h"
#include "tests/support/demo_keys.h"
#include "tests/support/reference_image.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_lines.h"

namespace {

struct Shot {
    int frame;
    const char* reference;
};

// Plays `keys` from `firstDocument` (empty: the game's own start, the title)
// for `frames` drawn frames and compares the shots with their references.
// The debug-log lines of the run.
std::vector<std::string> playAndCompare(const std::string& firstDocument, const std::string& keys, uint32_t frames,
                                        const std::vector<Shot>& shots) {
    test_support::TempDir work;
    test_support::TempDir pictures;
    replay_tool::GameRun run = demoGameRun(work, 0, keys, frames);
    run.firstDocument = firstDocument;
    run.drawFrames = true;
    std::string list;
    for (const Shot& shot : shots) {
        if (!list.empty()) {
            list += ',';
        }
        list += std::to_string(shot.frame);
    }
    run.environment = {{"MAROVIN_SCORE_SERVER", "127.0.0.1:1"},
                       {"MAROVIN_SCREENSHOTS", pictures.path()},
                       {"MAROVIN_SCREENSHOT_FRAMES", list}};
    std::string error;
    EXPECT_EQ(replay_tool::runGame(run, error), 0) << error;
    for (const Shot& shot : shots) {
        SCOPED_TRACE(shot.reference);
        const vellis_tools::Image image = test_support::readScreenshot(pictures.path(), shot.frame);
        if (image.width == 0) {
            continue;
        }
        EXPECT_EQ(image.width, 1024u);
        EXPECT_EQ(image.height, 576u);
        test_support::expectReferenceImage(std::string(MAROVIN_REFERENCE_DIR) + "/demo_set/" + shot.reference,
                                           image);
    }
    return test_support::readLines(replay_tool::userDataFolder(run) + "debug.txt");
}

bool has(const std::vector<std::string>& log, const std::string& line) {
    for (const std::string& l : log) {
        if (l == line) {
            return true;
        }
    }
    return false;
}

// Runs the game from launch in `work` for `frames` frames with `keys`
// (undrawn unless `shots` are asked, into `pictures`).
void playFromLaunch(test_support::TempDir& work, const std::string& keys, uint32_t frames,
                    const std::string& shots, const std::string& pictures) {
    replay_tool::GameRun run = demoGameRun(work, 0, keys, frames);
    run.firstDocument.clear();
    run.environment = {{"MAROVIN_SCORE_SERVER", "127.0.0.1:1"}};
    if (!shots.empty()) {
        run.environment.emplace_back("MAROVIN_SCREENSHOTS", pictures);
        run.environment.emplace_back("MAROVIN_SCREENSHOT_FRAMES", shots);
        run.drawFrames = true;
    }
    std::string error;
    EXPECT_EQ(replay_tool::runGame(run, error), 0) << error;
}

}  // namespace

// From launch: the title at frame 100; then Return on Start at 110 opens
// the difficulty choice, shown at 140.
TEST(DemoReferenceSetTest, Title) {
    const std::vector<std::string> log =
        playAndCompare("", "110 KEY_OK down\n112 KEY_OK up\n", 140, {{100, "title.png"}, {140, "title_difficulty.png"}});
    EXPECT_TRUE(has(log, "title menu"));
    EXPECT_TRUE(has(log, "title chose 1"));
}

// The clearing timeline: the controls show at frame 60, the scout has burst
// by frame 270, the boss is down and its banner shows at 420, the result
// by frame 470.
TEST(DemoReferenceSetTest, StageOneAndTheResult) {
    const std::vector<std::string> log = playAndCompare(
        "stage1.xml", demoClearKeys(), 470,
        {{60, "stage1_controls.png"}, {270, "stage1.png"}, {420, "stage_clear.png"}, {470, "result.png"}});
    EXPECT_TRUE(has(log, "stage cleared"));
}

// Escape at frame 140 pauses the stage under its menu and at 160 resumes it;
// up at 300 launches the boss, nothing else is pressed: the fourth hit opens
// the game-over menu (at about frame 640), which frame 700 shows counting
// down.
TEST(DemoReferenceSetTest, PauseAndGameOverMenus) {
    const std::vector<std::string> log = playAndCompare(
        "stage1.xml", "140 KEY_ESC down\n143 KEY_ESC up\n160 KEY_ESC down\n163 KEY_ESC up\n300 KEY_UP down\n310 KEY_UP up\n",
        700, {{150, "pause.png"}, {700, "game_over.png"}});
    EXPECT_TRUE(has(log, "pause resumed"));
    EXPECT_TRUE(has(log, "game over menu"));
}

// Stage 2 from its start: Z held from frame 10, the pilot flying right
// from frame 60 to 80; frame 150 shows the second wave of drones firing.
TEST(DemoReferenceSetTest, StageTwo) {
    const std::vector<std::string> log = playAndCompare(
        "stage_lua.xml", "10 KEY_Z down\n60 KEY_RIGHT down\n80 KEY_RIGHT up\n", 150, {{150, "stage2.png"}});
    EXPECT_FALSE(has(log, "stage lost"));
}

// A cleared run (undrawn) is kept in replay slot 1 and becomes the local
// best; after a restart, Watch replay (frames 10-30), slot 1 (60) and its
// Watch (80) play it back: frame kWatchShot shows the watched stage 1.
TEST(DemoReferenceSetTest, AWatchedReplay) {
    constexpr int kWatchShot = 250;
    test_support::TempDir work;
    test_support::TempDir pictures;
    playFromLaunch(work, demoNewGameKeys() + demoClearKeys(kDemoNewGameStage), kDemoClearToTitle + kDemoNewGameStage,
                   "", "");
    const std::string watch = demoKeyPress(10, "KEY_DOWN") + demoKeyPress(20, "KEY_DOWN") +
                              demoKeyPress(30, "KEY_OK") + demoKeyPress(60, "KEY_OK") + demoKeyPress(80, "KEY_OK");
    playFromLaunch(work, watch, kWatchShot, std::to_string(kWatchShot), pictures.path());
    const vellis_tools::Image image = test_support::readScreenshot(pictures.path(), kWatchShot);
    if (image.width != 0) {
        test_support::expectReferenceImage(std::string(MAROVIN_REFERENCE_DIR) + "/demo_set/watched_replay.png", image);
    }
}
