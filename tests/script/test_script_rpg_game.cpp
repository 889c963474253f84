// The role-playing demo in the real game, headless on the hand-driven
// clock: the first stage, its result screen (rewards, numbers drawn digit by
// digit, the stage's row in the script database, the chapter flag, slot 0),
// the party menu from the title (equipment, affection, a strength buff, slot
// 0 again), then after a restart the title's Continue, which loads slot 0.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "Src/progress/save_format.h"
#include "platform/os/file_system.h"
#include "tests/support/demo_game_run.h"
#include "tests/support/demo_keys.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_lines.h"

namespace {

// The first stage is cleared (demoClearKeys); the result screen shows from
// frame 440 (its picture is taken at kShotFrame) and leaves for stage 2 by
// itself; the clearing keys are all up from frame 460. Stage 2 and its
// result (rewards again) lead to the title by kDemoClearToTitle. There the
// cursor goes up three times (over Quit and Options) to Party, whose OK
// saves ("Saved to slot 0.") and whose next OK returns to the title, then
// down twice to Quit, which ends the run.
constexpr int kShotFrame = 560;
std::string firstRunKeys() {
    std::string keys = demoClearKeys();
    for (const auto& [frame, key] : std::vector<std::pair<int, const char*>>{
             {20, "KEY_UP"}, {35, "KEY_UP"}, {50, "KEY_UP"}, {65, "KEY_OK"}, {100, "KEY_OK"}, {130, "KEY_OK"},
             {160, "KEY_DOWN"}, {175, "KEY_DOWN"}, {190, "KEY_OK"}}) {
        const int at = kDemoClearToTitle + frame;
        keys += std::to_string(at) + " " + key + " down\n" + std::to_string(at + 5) + " " + key + " up\n";
    }
    return keys;
}
const std::string kFirstRunKeys = firstRunKeys();
// The restart begins at the title: down to Continue, OK.
constexpr const char* kContinueKeys = "10 KEY_DOWN down\n15 KEY_DOWN up\n20 KEY_OK down\n25 KEY_OK up\n";

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> lines(const std::string& path) { return test_support::readLines(path); }

std::vector<std::string> linesFrom(const std::vector<std::string>& all, const std::string& prefix) {
    return test_support::linesStartingWith(all, prefix);
}

TEST(RpgGameTest, ResultPartyMenuAndSlotZeroAcrossARestart) {
    test_support::TempDir work;
    test_support::TempDir shots;
    std::string error;
    {
        // The first run up to the result screen again, drawn, in a folder of
        // its own, for the picture.
        test_support::TempDir pictureWork;
        replay_tool::GameRun picture = demoGameRun(pictureWork, 0, kFirstRunKeys, kShotFrame + 5);
        picture.environment = {{"MAROVIN_SCREENSHOTS", shots.path()},
                               {"MAROVIN_SCREENSHOT_FRAMES", std::to_string(kShotFrame)}};
        picture.drawFrames = true;
        ASSERT_EQ(replay_tool::runGame(picture, error), 0) << error;
    }
    replay_tool::GameRun first = demoGameRun(work, 0, kFirstRunKeys, kDemoClearToTitle + 400);
    ASSERT_EQ(replay_tool::runGame(first, error), 0) << error;
    const std::string userData = replay_tool::userDataFolder(first);
    const std::vector<std::string> log = lines(userData + "debug.txt");
    for (const std::string& line : log) {
        EXPECT_EQ(line.find("stack traceback"), std::string::npos) << line;
    }
    EXPECT_EQ(linesFrom(log, "title menu").size(), 2u) << "after the result and after the party menu";

    // The result screens' digits (after stage 1, then after stage 2) are
    // the party's state as the party menu reads it back through the plain
    // getters. A level gained refills the HP. Stage 2, left alone, is lost:
    // it grants nothing. The run goes online when it ends, after stage 2.
    const std::vector<std::string> shown = {
        "result character 1 level 2 hp 130", "result character 2 level 2 hp 140",
        "result character 3 level 2 hp 150", "result money 150", "result score 370000",
        "result online sent when the run ends", "result left by its timer",
        "result character 1 level 2 hp 130", "result character 2 level 2 hp 140",
        "result character 3 level 2 hp 150", "result money 150", "result score 370000",
        "result online offline   (local best 370,000)", "result left by its timer"};
    EXPECT_EQ(linesFrom(log, "result "), shown);
    EXPECT_EQ(linesFrom(log, "party "),
              (std::vector<std::string>{"party shown money 150 levels 2 2 2 chapter flag 1",
                                        "party saved money 150 levels 2 2 2 chapter flag 1"}));
    EXPECT_EQ(linesFrom(log, "affection "), std::vector<std::string>{"affection 10 lover 2"});
    EXPECT_EQ(linesFrom(log, "member 1 ").size(), 1u);
    // The party menu's objects are linked to the characters' records: ids
    // from AssignGroupID, HP read through the link.
    EXPECT_EQ(linesFrom(log, "linked member "),
              (std::vector<std::string>{"linked member 1 id 1 hp 130", "linked member 2 id 2 hp 140",
                                        "linked member 3 id 3 hp 150"}));
    const std::vector<std::string> saved = linesFrom(log, "saved member ");
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(saved[0], "saved member 1 level 2 hp 130/130 str 22 def 12 speed 1.25 accessory 7");

    // Standard output: the stage's row and its chapter flag.
    const std::string printed = readAll(replay_tool::gameOutputFile(first));
    EXPECT_NE(printed.find("INSERT INTO stage_results VALUES (1, 250, 150)\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("フラグ設定 Chapter1 No.1 = 1\n"), std::string::npos);
    // Stage 2's loss grants nothing: no row and no flag under its number.
    EXPECT_EQ(printed.find("INSERT INTO stage_results VALUES (2,"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("フラグ設定 Chapter1 No.2 = 1\n"), std::string::npos);

    // Slot 0 holds the money and the flag.
    const auto file = platform::os::readFile(userData + "savedata/zadazeradir_00.dat");
    ASSERT_TRUE(file);
    std::vector<uint32_t> words;
    SaveImage image;
    ASSERT_TRUE(unpackSaveFile(*file, words, error)) << error;
    ASSERT_TRUE(saveImageFromWords(words, image, error)) << error;
    EXPECT_EQ(image.money, 150u);
    EXPECT_EQ(image.love[0][1], 10);
    EXPECT_EQ(image.accessoryWords[0][0], 7);
    bool flag = false;
    for (const SaveFlag& f : image.flags) {
        flag = flag || f == SaveFlag{1, 1, 1};
    }
    EXPECT_TRUE(flag);

    // The result screen as drawn.
    const std::string shot = shots.path() + "/frame_" + std::string(6 - std::to_string(kShotFrame).size(), '0') +
                             std::to_string(kShotFrame) + ".png";
    const std::string compare = "'" MAROVIN_IMGDIFF "' '" + shot +
                                "' '" MAROVIN_SOURCE_DIR "/tests/script/reference/result_screen.png' >/dev/null";
    EXPECT_EQ(std::system(compare.c_str()), 0) << shot;

    // After a restart at the title, Continue loads slot 0 and resumes the
    // saved run (its stage 1 was cleared: at stage 2) with the same money,
    // levels and flag.
    std::remove((userData + "debug.txt").c_str());
    replay_tool::GameRun second = demoGameRun(work, 0, kContinueKeys, 90);
    second.firstDocument.clear();  // from launch: the title
    ASSERT_EQ(replay_tool::runGame(second, error), 0) << error;
    const std::vector<std::string> continued = lines(userData + "debug.txt");
    EXPECT_EQ(linesFrom(continued, "party "),
              std::vector<std::string>{"party continued money 150 levels 2 2 2 chapter flag 1"});
    EXPECT_EQ(linesFrom(continued, "continue at "), std::vector<std::string>{"continue at stage 2 Normal"});
    // Each member as saved: level, HP of the maximum, strength with the
    // equipment, equipment.
    std::vector<std::string> members;
    for (const std::string& line : linesFrom(continued, "member ")) {
        members.push_back("saved " + line);
    }
    EXPECT_EQ(members, saved);
}

}  // namespace
