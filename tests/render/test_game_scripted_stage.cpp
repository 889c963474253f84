// The demo's first stage in the real game, headless on the hand-driven
// clock, joined by an object of the test's own that runs a script of the
// test's own:
//  - at quality 3 (shadows and bloom drawn; a fresh user-data folder has no
//    gameconfig.dat, so the run keeps the default quality, 3), the script
//    asks for a device reset and two mode changes: each reset succeeds, and
//    the frames after them are drawn as the same frames of a run without
//    resets;
//  - a document and a script ask for images the pack does not hold: the
//    stage plays on, and one log line names each image and its requester.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Src/core/archive_packer.h"
#include "tests/support/demo_game_run.h"
#include "tests/support/temp_dir.h"
#include "tools/replay_verify.h"

namespace {

namespace fs = std::filesystem;

// The test's object, started by stage1.xml next to its others: it loads
// the test's script "stagetest.lua" and runs `steps`.
std::string testObject(const std::string& steps) {
    return "\n  <object label=\"stagetest\">\n    <cx>0</cx><cy>0</cy>\n"
           "    <loadxtal><file>stagetest.lua</file></loadxtal>\n" +
           steps + "    <vanish/>\n  </object>\n";
}

// A reset at step 180, full screen at 300 and back to the window at 420,
// each asked for by a script function (left out for the plain run).
std::string resetSteps(bool withResets) {
    const std::string reset = withResets ? "    <runxtal name=\"AskForReset\"/>\n" : "";
    const std::string change = withResets ? "    <runxtal name=\"AskForModeChange\"/>\n" : "";
    return "    <wait>180</wait>\n" + reset + "    <wait>120</wait>\n" + change +
           "    <wait>120</wait>\n" + change;
}

constexpr const char* kTestScript =
    "function AskForReset() ResetScreenDevice() end\n"
    "function AskForModeChange() ChangeScreenMode() end\n"
    "function MissingImage(receiver)\n"
    "  local asked = false\n"
    "  return function()\n"
    "    if not asked then asked = true SetImgFile('no_such_image.dds') SetImgSize(32, 32) end\n"
    "  end\n"
    "end\n";

// Frames a little after each request (on the hand-driven clock the requests
// come with the drawn frames 92, 152 and 212).
constexpr const char* kShotFrames[] = {"100", "170", "230"};

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int countOf(const std::string& text, const std::string& needle) {
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++n;
    }
    return n;
}

class GameScriptedStageTest : public ::testing::Test {
protected:
    void SetUp() override { makeGameFolder(); }

    // The built game folder with the demo's script pack joined by
    // stagetest.lua.
    void makeGameFolder() {
        const fs::path contents = fs::path(game_.path()) / "Contents";
        fs::create_directories(contents);
        for (const auto& entry : fs::directory_iterator(fs::path(MAROVIN_GAME_DIR) / "Contents")) {
            if (entry.path().filename() != "xtal") {
                fs::create_directory_symlink(entry.path(), contents / entry.path().filename());
            }
        }
        const fs::path staged = fs::path(sources_.path()) / "xtal";
        fs::create_directories(staged);
        for (const auto& entry :
             fs::directory_iterator(fs::path(MAROVIN_SOURCE_DIR) / "content/xtal/ver1.00")) {
            fs::copy_file(entry.path(), staged / (entry.path().filename().string() + "o"));
        }
        std::ofstream(staged / "stagetest.luao", std::ios::binary) << kTestScript;
        const fs::path pack = contents / "xtal" / "ver1.00";
        fs::create_directories(pack);
        ASSERT_EQ(archive::packFolder(staged.string(), pack.string(), archive::PackMode::Scrambled),
                  S_OK);
    }

    // The demo's scripts in the folder `name`, with `object` started by
    // stage1.xml.
    std::string scripts(const std::string& name, const std::string& object) {
        const fs::path dir = fs::path(sources_.path()) / name;
        fs::create_directories(dir);
        for (const auto& entry : fs::directory_iterator(MAROVIN_DEMO_SCRIPT_DIR)) {
            fs::copy_file(entry.path(), dir / entry.path().filename(),
                          fs::copy_options::overwrite_existing);
        }
        std::string stage = readAll((dir / "stage1.xml").string());
        const size_t at = stage.find("<objectref label=\"embers\"/>");
        const size_t end = stage.rfind("</exbulletml>");
        EXPECT_NE(at, std::string::npos);
        EXPECT_NE(end, std::string::npos);
        if (at != std::string::npos && end != std::string::npos) {
            stage.insert(end, object);
            stage.insert(at, "<objectref label=\"stagetest\"/>\n    ");
            std::ofstream(dir / "stage1.xml", std::ios::binary | std::ios::trunc) << stage;
        }
        return dir.string();
    }

    // Runs `frames` frames of the stage with `object`, with screenshots of
    // `shotFrames` into `shots` when given; the log of the run.
    std::string play(const std::string& name, const std::string& object, uint32_t frames,
                     test_support::TempDir& work, test_support::TempDir* shots = nullptr) {
        replay_tool::GameRun run = demoGameRun(work, 0, "", frames);
        run.gameDir = game_.path();
        run.scriptDir = scripts(name, object);
        if (shots != nullptr) {
            run.environment = {{"MAROVIN_SCREENSHOTS", shots->path()},
                               {"MAROVIN_SCREENSHOT_FRAMES", "100,170,230"}};
        }
        std::string error;
        EXPECT_EQ(replay_tool::runGame(run, error), 0) << error;
        return readAll(replay_tool::userDataFolder(run) + "debug.txt");
    }

    test_support::TempDir game_;
    test_support::TempDir sources_;
};

TEST_F(GameScriptedStageTest, ResetAndModeChangesSucceedAndEveryLaterFrameIsDrawn) {
    test_support::TempDir plainWork;
    test_support::TempDir plainShots;
    const std::string plainLog = play("plain", testObject(resetSteps(false)), 240, plainWork, &plainShots);
    test_support::TempDir work;
    test_support::TempDir shots;
    const std::string log = play("resets", testObject(resetSteps(true)), 240, work, &shots);

    EXPECT_EQ(countOf(log, "Reset 呼び出し失敗"), 0) << log;
    // The script's reset and the return to the window reset in window mode,
    // the change to full screen in full screen.
    EXPECT_EQ(countOf(log, "ウィンドウモードの Reset 成功") -
                  countOf(plainLog, "ウィンドウモードの Reset 成功"),
              2)
        << log;
    EXPECT_EQ(countOf(log, "フルスクリーンモードの Reset 成功") -
                  countOf(plainLog, "フルスクリーンモードの Reset 成功"),
              1)
        << log;
    EXPECT_EQ(countOf(log, "  FAILED"), 0) << log;
    EXPECT_EQ(countOf(log, "が見つかりません"), 0) << log;
    // A frame left undrawn or black differs almost everywhere. The turning
    // block of the backdrop may differ: its meshes are built again after a
    // reset, and in the plain run it is not turned until they are.
    for (const char* frame : kShotFrames) {
        SCOPED_TRACE(frame);
        const std::string name = std::string("/frame_000") + frame + ".png";
        const std::string said = work.file("imgdiff.txt");
        const std::string compare = "'" MAROVIN_IMGDIFF "' '" + shots.path() + name + "' '" +
                                    plainShots.path() + name + "' --bad-pixels 60000 --diff '" + work.file("diff.png") +
                                    "' >'" + said + "' 2>&1";
        EXPECT_EQ(std::system(compare.c_str()), 0) << readAll(said);
    }
}

// An image missing from the pack, asked for by the document's image command
// and by SetImgFile in an object's script function: the stage plays to its
// end, each image is named once with its requester.
TEST_F(GameScriptedStageTest, MissingImagesAreNamedAndTheStagePlaysOn) {
    test_support::TempDir work;
    const std::string log = play(
        "missing",
        testObject("    <img><file type=\"dds\">no_such_picture</file>"
                   "<width>32</width><height>32</height></img>\n"
                   "    <wait>10</wait>\n    <callxtal name=\"MissingImage\"/>\n"
                   "    <wait>20</wait>\n"),
        90, work);
    // The document's request is named with the line and column of its command.
    EXPECT_EQ(countOf(log, "no_such_picture.dds: image not in the \"texture\" pack, asked for by "
                           "document stage1.xml, line "),
              1)
        << log;
    EXPECT_EQ(countOf(log, "no_such_image.dds: image not in the \"texture\" pack, asked for by "
                           "script function MissingImage; drawn blank"),
              1)
        << log;
    EXPECT_EQ(countOf(log, "開放処理が終了しました"), 1) << log;
}

}  // namespace
