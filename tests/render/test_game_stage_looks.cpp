// What the first stage shows a player, from drawn runs of the real game on
// the hand-driven clock, started at its document (or through newgame.xml
// at a difficulty, as the title's Start does):
//  - Shift shows the pilot's hit point, before and after the pilot's first
//    hit: the pixels at the pilot change, and nowhere far from it;
//  - the difficulty changes the play: Normal and Expert give different
//    pictures outside the head-up display;
//  - the stage's fog is switched on (without it the backdrop looks
//    different);
//  - the head-up display's labels and values share their rows.
// No score server is asked (a closed port in any case).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/demo_game_run.h"
#include "tests/support/demo_keys.h"
#include "tests/support/reference_image.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_lines.h"

namespace {

namespace fs = std::filesystem;

// The pilot's start (stage1.xml) and the head-up display's panel.
constexpr uint32_t kPilotX = 512, kPilotY = 480;
constexpr uint32_t kHudLeft = 720, kHudBottom = 120;

// Draws `frames` frames of a run from `firstDocument` with `keys` (scripts
// from `scriptDir`, the demo's when empty) and returns the last one.
vellis_tools::Image lastFrame(const std::string& firstDocument, const std::string& keys, uint32_t frames,
                              const std::string& scriptDir = "") {
    test_support::TempDir work;
    test_support::TempDir pictures;
    replay_tool::GameRun run = demoGameRun(work, 0, keys, frames);
    run.firstDocument = firstDocument;
    if (!scriptDir.empty()) {
        run.scriptDir = scriptDir;
    }
    run.drawFrames = true;
    run.environment = {{"MAROVIN_SCORE_SERVER", "127.0.0.1:1"},
                       {"MAROVIN_SCREENSHOTS", pictures.path()},
                       {"MAROVIN_SCREENSHOT_FRAMES", std::to_string(frames)}};
    std::string error;
    EXPECT_EQ(replay_tool::runGame(run, error), 0) << error;
    return test_support::readScreenshot(pictures.path(), static_cast<int>(frames));
}

// A copy of the demo's script sources in `folder`.
void copyDemoScripts(const test_support::TempDir& folder) {
    for (const auto& entry : fs::directory_iterator(MAROVIN_DEMO_SCRIPT_DIR)) {
        fs::copy_file(entry.path(), fs::path(folder.path()) / entry.path().filename());
    }
}

// Shift held ten frames before the picture, the pilot standing at its
// start: the hit point shows over the ship's centre, and the rest of the
// picture is the same. Frame 36 comes before the first hit; by frame 170
// the pilot was hit (at about frame 70), burst and flies again, blinking:
// the hit point, the pilot's child, outlived the hit.
TEST(StageLooksTest, ShiftShowsTheHitPointAtThePilot) {
    for (const uint32_t frame : {36u, 170u}) {
        SCOPED_TRACE(frame);
        const vellis_tools::Image plain = lastFrame("stage1.xml", "", frame);
        const vellis_tools::Image slow =
            lastFrame("stage1.xml", std::to_string(frame - 10) + " KEY_SHIFT down\n", frame);
        ASSERT_EQ(plain.width, 1024u);
        ASSERT_EQ(slow.width, 1024u);
        EXPECT_GT(test_support::changedPixels(plain, slow, kPilotX - 8, kPilotY - 8, kPilotX + 8, kPilotY + 8), 40u)
            << "the hit point over the ship";
        EXPECT_EQ(test_support::changedPixels(plain, slow, 0, 0, 1024, kPilotY - 40), 0u) << "nothing else changes";
    }
}

// A new game at Normal and at Expert (newgame.xml takes the difficulty and
// its rank from the globals the title's Start sets; a document of the
// test's own sets them here): by frame 200 the scout's fans, the drones'
// fire and their bullets differ.
TEST(StageLooksTest, NormalAndExpertDifferOutsideTheHud) {
    test_support::TempDir scripts;
    copyDemoScripts(scripts);
    const auto start = [&](const std::string& name, int difficulty, int rank) {
        std::ofstream(scripts.file(name))
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<exbulletml>\n"
               "  <action label=\"player_top\"><wait>1</wait></action>\n"
               "  <action label=\"pause_top\"><wait>1</wait></action>\n"
               "  <action label=\"top\">\n"
               "    <global name=\"newdifficulty\">"
            << difficulty << "</global>\n    <global name=\"newrank\">" << rank
            << "</global>\n    <exefile><file>newgame.xml</file></exefile>\n    <wait>-1</wait>\n  </action>\n"
               "</exbulletml>\n";
    };
    start("start_normal.xml", 0, 0);
    start("start_expert.xml", 2, 600);
    const vellis_tools::Image normal = lastFrame("start_normal.xml", "", 200, scripts.path());
    const vellis_tools::Image expert = lastFrame("start_expert.xml", "", 200, scripts.path());
    ASSERT_EQ(normal.width, 1024u);
    ASSERT_EQ(expert.width, 1024u);
    const uint32_t changed = test_support::changedPixels(normal, expert, 0, kHudBottom, 1024, 576) +
                             test_support::changedPixels(normal, expert, 0, 0, kHudLeft, kHudBottom);
    EXPECT_GT(changed, 500u);
}

// The stage switches its fog on: the same frame of stage 1 from scripts
// whose stage1.xml leaves out its "enablefog" shows the 3-D backdrop (the
// hall of pillars, below the head-up display and above the scenery strip)
// differently.
TEST(StageLooksTest, TheFogIsSwitchedOn) {
    test_support::TempDir scripts;
    copyDemoScripts(scripts);
    const std::string path = scripts.file("stage1.xml");
    std::string text = test_support::fileText(path);
    const std::string enable = "<system><command>enablefog</command></system>";
    const size_t at = text.find(enable);
    ASSERT_NE(at, std::string::npos) << "stage1.xml switches the fog on";
    text.erase(at, enable.size());
    std::ofstream(path, std::ios::trunc) << text;
    const vellis_tools::Image fogged = lastFrame("stage1.xml", "", 60);
    const vellis_tools::Image clear = lastFrame("stage1.xml", "", 60, scripts.path());
    ASSERT_EQ(fogged.width, 1024u);
    ASSERT_EQ(clear.width, 1024u);
    EXPECT_GT(test_support::changedPixels(fogged, clear, 0, kHudBottom, 1024, 520), 20000u);
}

// The vertical centres of the runs of rows in which the columns x0..x1 of
// the rows y0..y1 hold a bright pixel (text over the dark panel).
std::vector<uint32_t> textRowCentres(const vellis_tools::Image& image, uint32_t x0, uint32_t x1, uint32_t y0,
                                     uint32_t y1) {
    std::vector<uint32_t> centres;
    uint32_t runStart = 0;
    bool inRun = false;
    for (uint32_t y = y0; y <= y1; ++y) {
        bool bright = false;
        for (uint32_t x = x0; y < y1 && x < x1 && !bright; ++x) {
            const uint32_t p = image.argb[y * image.width + x];
            bright = ((p >> 16) & 0xFFu) + ((p >> 8) & 0xFFu) + (p & 0xFFu) > 450;
        }
        if (bright && !inRun) {
            runStart = y;
        } else if (!bright && inRun) {
            centres.push_back((runStart + y - 1) / 2);
        }
        inRun = bright;
    }
    return centres;
}

// The head-up display's four labels stand on the rows of their values (24
// pixels apart), on its panel.
TEST(StageLooksTest, TheHudLabelsStandOnTheRowsOfTheirValues) {
    const vellis_tools::Image frame = lastFrame("stage1.xml", "", 36);
    ASSERT_EQ(frame.width, 1024u);
    const std::vector<uint32_t> labels = textRowCentres(frame, 740, 860, 0, kHudBottom);
    const std::vector<uint32_t> values = textRowCentres(frame, 870, 1000, 0, kHudBottom);
    ASSERT_EQ(labels.size(), 4u);
    ASSERT_EQ(values.size(), 4u);
    for (size_t row = 0; row < 4; ++row) {
        EXPECT_NEAR(static_cast<double>(labels[row]), static_cast<double>(values[row]), 3.0) << row;
    }
}

// The share of the pixels of the lower left corner (x < 200, y >= 420,
// below the stage's bullets at its start) that are the sea's blue: blue
// well above red and green.
double seaBlueShare(const vellis_tools::Image& image) {
    uint32_t blue = 0;
    uint32_t all = 0;
    for (uint32_t y = 420; y < image.height; ++y) {
        for (uint32_t x = 0; x < 200 && x < image.width; ++x) {
            const uint32_t p = image.argb[y * image.width + x];
            const uint32_t r = (p >> 16) & 0xFFu, g = (p >> 8) & 0xFFu, b = p & 0xFFu;
            blue += b >= 120 && b >= r + 50 && b >= g + 30 ? 1 : 0;
            ++all;
        }
    }
    return all != 0 ? static_cast<double>(blue) / all : 0.0;
}

// Stage 2's sea keeps its look, as its reference picture shows it, through
// what stands between a player and it: a pause (the sea under the pause
// menu, and after Escape resumed the stage), and a Continue from the title
// (a saved run whose stage 1 was cleared, so stage 2 starts from the
// title), from its first frames.
TEST(StageLooksTest, StageTwosSeaKeepsItsBlueThroughAPauseAndAContinue) {
    test_support::TempDir work;
    test_support::TempDir pictures;
    replay_tool::GameRun paused = demoGameRun(work, 0, demoKeyPress(40, "KEY_ESC") + demoKeyPress(70, "KEY_ESC"), 90);
    paused.firstDocument = "stage_lua.xml";
    paused.drawFrames = true;
    paused.environment = {{"MAROVIN_SCORE_SERVER", "127.0.0.1:1"},
                          {"MAROVIN_SCREENSHOTS", pictures.path()},
                          {"MAROVIN_SCREENSHOT_FRAMES", "30,60,90"}};
    std::string error;
    ASSERT_EQ(replay_tool::runGame(paused, error), 0) << error;
    for (const int frame : {30, 60, 90}) {
        const vellis_tools::Image image = test_support::readScreenshot(pictures.path(), frame);
        ASSERT_EQ(image.width, 1024u) << frame;
        EXPECT_GT(seaBlueShare(image), 0.9) << "frame " << frame << (frame == 30 ? ", before the pause" : frame == 60 ? ", paused" : ", resumed");
    }

    // A cleared stage 1 saved in slot 0 (undrawn, from launch), then a
    // start that continues it: Continue is the title's second item.
    test_support::TempDir saveWork;
    replay_tool::GameRun saving = demoGameRun(saveWork, 0, demoNewGameKeys() + demoClearKeys(kDemoNewGameStage),
                                              kDemoNewGameStage + 600);
    saving.firstDocument.clear();
    ASSERT_EQ(replay_tool::runGame(saving, error), 0) << error;
    test_support::TempDir continuedPictures;
    replay_tool::GameRun continued = demoGameRun(saveWork, 0, demoKeyPress(10, "KEY_DOWN") + demoKeyPress(20, "KEY_OK"), 70);
    continued.firstDocument.clear();
    continued.drawFrames = true;
    continued.environment = {{"MAROVIN_SCORE_SERVER", "127.0.0.1:1"},
                             {"MAROVIN_SCREENSHOTS", continuedPictures.path()},
                             {"MAROVIN_SCREENSHOT_FRAMES", "70"}};
    ASSERT_EQ(replay_tool::runGame(continued, error), 0) << error;
    const std::vector<std::string> log = test_support::readLines(replay_tool::userDataFolder(continued) + "debug.txt");
    EXPECT_NE(std::find(log.begin(), log.end(), "continue at stage 2 Normal"), log.end());
    const vellis_tools::Image image = test_support::readScreenshot(continuedPictures.path(), 70);
    ASSERT_EQ(image.width, 1024u);
    EXPECT_GT(seaBlueShare(image), 0.9) << "stage 2 continued";
}

}  // namespace
