// The real game program, headless, writing screenshots of presented frames.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/gfx/png_file.h"
#include "platform/os/file_system.h"
#include "tests/support/temp_dir.h"

namespace {

// Starts the built game as a child process through the shell and judges it by what it leaves
// behind: exit code, console output, debug log and PNG files. SetUp prepares the user data folder,
// then a test calls runGame with environment assignments and reads the results through output, log
// and count. These read files on disk, so they describe the latest run and mean nothing before
// one.
class GameScreenshotTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = test_support::userDataRoot();
        platform::os::createDirectories(root_ + "UserData");
        platform::os::touchFile(root_ + "UserData/nodialog.txt");
    }

    // Runs `command` in the shell; returns its exit code.
    int shell(const std::string& command) {
        // The exit code travels through a file, because the status std::system returns here is
        // that of the closing echo, not of the command.
        const std::string rcFile = scratch_.file("rc");
        if (std::system((command + " >'" + scratch_.file("out") + "' 2>&1; echo $? > '" + rcFile +
                         "'")
                            .c_str()) != 0) {
            return -1;
        }
        std::ifstream in(rcFile);
        // Stays -1 when the file is missing or empty, so a lost result cannot pass for exit code
        // 0.
        int code = -1;
        in >> code;
        return code;
    }
    // `environment` is pasted unquoted so that it can hold several assignments; callers put their
    // own quotes around paths.
    int runGame(const std::string& environment) {
        return shell("cd '" MAROVIN_STAGE_GAME_DIR "' && env SDL_VIDEODRIVER=offscreen "
                     "SDL_AUDIODRIVER=dummy MAROVIN_MANUAL_CLOCK=1 " +
                     environment + " '" MAROVIN_BINARY "'");
    }
    // Each shell call overwrites this text, so after an image comparison it holds the comparison's
    // words, not the game's.
    std::string output() {
        std::ifstream in(scratch_.file("out"));
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::vector<std::string> log() const {
        std::vector<std::string> out;
        std::ifstream in(root_ + "UserData/debug.txt");
        for (std::string line; std::getline(in, line);) {
            out.push_back(line);
        }
        return out;
    }
    // Counts whole-line matches; a line with anything before or after the text is not counted.
    int count(const std::string& line) const {
        int n = 0;
        for (const auto& l : log()) {
            n += l == line ? 1 : 0;
        }
        return n;
    }

    std::string root_;
    test_support::TempDir scratch_;
    test_support::TempDir shots_;
};

// The same run shows that the start-up render state (camera, lights, fog)
// and the program warm-up log no failure line.
TEST_F(GameScreenshotTest, SixtyFramesWriteTheSixtiethFrame) {
    ASSERT_EQ(runGame("MAROVIN_FRAMES=60 MAROVIN_SCREENSHOTS='" + shots_.path() +
                      "' MAROVIN_SCREENSHOT_FRAMES=60"),
              0)
        << output();
    EXPECT_EQ(count("グラフィックボードの能力を調査中"), 1);
    EXPECT_EQ(count("Direct3D デバイス作成成功"), 1);
    EXPECT_EQ(count("開放処理が終了しました"), 1);
    // A substring search, since the marker may stand anywhere in a line.
    for (const std::string& line : log()) {
        EXPECT_EQ(line.find("  FAILED"), std::string::npos) << line;
    }
    const std::string shot = shots_.path() + "/frame_000060.png";
    uint32_t w = 0;
    uint32_t h = 0;
    std::vector<uint32_t> argb;
    std::string error;
    ASSERT_TRUE(platform::gfx::readPng(shot, w, h, argb, error)) << error;
    EXPECT_EQ(w, 1024u);
    EXPECT_EQ(h, 576u);
    // The demo's first scene: its 3-D background, the scout's image at the
    // top centre, where it starts, with its first bullets, the pilot at the
    // bottom, the head-up display, the stage's scenery and its radio line.
    EXPECT_EQ(shell("'" MAROVIN_IMGDIFF "' '" + shot +
                    "' '" MAROVIN_SOURCE_DIR "/tests/render/reference/frame_000060.png'"),
              0)
        << output();
}

struct BadSetting {
    const char* environment;
    // Null marks the case where the folder itself is the bad setting; its expected line holds a
    // path known only at run time.
    const char* line;
};

TEST_F(GameScreenshotTest, BadSettingLogsOneLineAndTheGameRunsOn) {
    // A regular file given as the screenshot folder, so no picture can be written into it.
    const std::string file = scratch_.file("not_a_folder");
    std::ofstream(file) << "x";
    for (const BadSetting& c :
         {BadSetting{"MAROVIN_SCREENSHOT_FRAMES=6o", "MAROVIN_SCREENSHOT_FRAMES: not a list of frame numbers: \"6o\""},
          BadSetting{"MAROVIN_SCREENSHOT_FRAMES=10", nullptr}}) {
        const std::string folder = c.line != nullptr ? shots_.path() : file;
        ASSERT_EQ(
            runGame("MAROVIN_FRAMES=20 MAROVIN_SCREENSHOTS='" + folder + "' " + c.environment), 0)
            << c.environment << "\n"
            << output();
        const std::string expected =
            c.line != nullptr ? c.line : "MAROVIN_SCREENSHOTS: cannot write into the folder " + file;
        EXPECT_EQ(count(expected), 1) << expected;
        EXPECT_EQ(count("開放処理が終了しました"), 1);
        // Removed so that the next pass cannot count this pass's lines.
        std::remove((root_ + "UserData/debug.txt").c_str());
    }
}

}  // namespace
