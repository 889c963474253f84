// The demo's first stage in the real game at quality 3 (shadows and bloom
// drawn), headless on the hand-driven clock, with an object of the stage
// asking the scripts for a device reset and two mode changes: each reset
// succeeds, and the frames after them are drawn as the same frames of a run
// without resets.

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

// The stage's resetter: a reset at step 180, full screen at 300 and back
// to the window at 420, each asked for by a script function.
constexpr const char* kResetter = R"(
  <object label="devicereset">
    <cx>0</cx><cy>0</cy>
    <loadxtal><file>devicereset.lua</file></loadxtal>
    <wait>180</wait>
    <runxtal name="AskForReset"/>
    <wait>120</wait>
    <runxtal name="AskForModeChange"/>
    <wait>120</wait>
    <runxtal name="AskForModeChange"/>
    <vanish/>
  </object>
)";

constexpr const char* kResetScript =
    "function AskForReset() ResetScreenDevice() end\n"
    "function AskForModeChange() ChangeScreenMode() end\n";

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

class GameDeviceResetTest : public ::testing::Test {
protected:
    void SetUp() override { makeGameFolder(); }

    // The built game folder with the demo's script pack joined by
    // devicereset.lua.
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
        std::ofstream(staged / "devicereset.luao", std::ios::binary) << kResetScript;
        const fs::path pack = contents / "xtal" / "ver1.00";
        fs::create_directories(pack);
        ASSERT_EQ(archive::packFolder(staged.string(), pack.string(), archive::PackMode::Scrambled),
                  S_OK);
    }

    // The demo's scripts with the resetter started by stage1.xml; without
    // `withResets` it loads its script and asks for nothing.
    std::string scripts(bool withResets) {
        const fs::path dir = fs::path(sources_.path()) / (withResets ? "resets" : "plain");
        fs::create_directories(dir);
        for (const auto& entry : fs::directory_iterator(MAROVIN_DEMO_SCRIPT_DIR)) {
            fs::copy_file(entry.path(), dir / entry.path().filename(),
                          fs::copy_options::overwrite_existing);
        }
        std::string resetter = kResetter;
        if (!withResets) {
            for (const char* call : {"<runxtal name=\"AskForReset\"/>",
                                     "<runxtal name=\"AskForModeChange\"/>"}) {
                for (size_t at = resetter.find(call); at != std::string::npos;
                     at = resetter.find(call)) {
                    resetter.erase(at, std::string(call).size());
                }
            }
        }
        std::string stage = readAll((dir / "stage1.xml").string());
        const size_t at = stage.find("<objectref label=\"embers\"/>");
        const size_t end = stage.rfind("</exbulletml>");
        EXPECT_NE(at, std::string::npos);
        EXPECT_NE(end, std::string::npos);
        if (at != std::string::npos && end != std::string::npos) {
            stage.insert(end, resetter);
            stage.insert(at, "<objectref label=\"devicereset\"/>\n    ");
            std::ofstream(dir / "stage1.xml", std::ios::binary | std::ios::trunc) << stage;
        }
        return dir.string();
    }

    // Runs 240 frames; the log of the run.
    std::string play(bool withResets, test_support::TempDir& work, test_support::TempDir& shots) {
        replay_tool::GameRun run = demoGameRun(work, 0, "", 240);
        run.gameDir = game_.path();
        run.scriptDir = scripts(withResets);
        run.environment = {{"MAROVIN_SCREENSHOTS", shots.path()},
                           {"MAROVIN_SCREENSHOT_FRAMES", "100,170,230"}};
        std::string error;
        EXPECT_EQ(replay_tool::runGame(run, error), 0) << error;
        return readAll(replay_tool::userDataFolder(run) + "debug.txt");
    }

    test_support::TempDir game_;
    test_support::TempDir sources_;
};

TEST_F(GameDeviceResetTest, ResetAndModeChangesSucceedAndEveryLaterFrameIsDrawn) {
    test_support::TempDir plainWork;
    test_support::TempDir plainShots;
    const std::string plainLog = play(false, plainWork, plainShots);
    test_support::TempDir work;
    test_support::TempDir shots;
    const std::string log = play(true, work, shots);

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

}  // namespace
