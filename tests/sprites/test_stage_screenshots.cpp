// The real game program, headless on the hand-driven clock, playing the
// demo's first stage without a key pressed: the presented frames 120, 300,
// 600, 900 and 1200 (quality 3) match their references. Between them the
// stage shows every blend kind, circles with sweeping rims, a pulsing ring,
// images turning with their direction, lasers, drones, the pilot and the
// head-up display, a radio line typing over its red outline, over its 3-D
// background (the camera flying through a changing fog, lit meshes with the
// shadow map, a bump material, screen particles, bloom and star); nobody
// flies the pilot, so frame 900 shows the game-over menu counting down over
// the still stage and frame 1200, the countdown run out, the lost stage's
// "GAME OVER". Each quality level plays the stage
// without a failure line. Renew the references (MAROVIN_WRITE_REFERENCES=1)
// only with a commit that says why the stage looks different.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "platform/gfx/png_file.h"
#include "platform/os/file_system.h"
#include "shared/system_info.h"
#include "tests/support/reference_image.h"
#include "tests/support/temp_dir.h"

namespace {

// The settings the game reads at start (no dialog): the defaults with the
// given quality level.
void keepSettings(int32_t quality) {
    SystemInfo settings;
    settings.resolveUserDataRoot();
    settings.quality_ = quality;
    ASSERT_TRUE(settings.writeGameConfig());
    platform::os::touchFile(settings.getBaseDir() + "UserData/nodialog.txt");
}

// Plays `frames` frames of the held first stage at `quality`, with the
// screenshots `shotFrames` (may be empty) into `shots`; the log's lines.
// Without screenshots nothing is drawn: every load and every device call
// still runs and reports as in a drawn run.
std::string playStage(int32_t quality, int frames, const std::string& shotFrames,
                      const test_support::TempDir& shots) {
    keepSettings(quality);
    const std::string root = test_support::userDataRoot();
    std::remove((root + "UserData/debug.txt").c_str());
    const std::string out = shots.file("out.txt");
    std::string command = "cd '" MAROVIN_GAME_DIR
                          "' && env SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "
                          "MAROVIN_MANUAL_CLOCK=1 MAROVIN_FRAMES=" +
                          std::to_string(frames);
    if (!shotFrames.empty()) {
        command += " MAROVIN_SCREENSHOTS='" + shots.path() +
                   "' MAROVIN_SCREENSHOT_FRAMES=" + shotFrames;
    } else {
        command += " MAROVIN_NO_DRAW=1";
    }
    command += " '" MAROVIN_BINARY "' >'" + out + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0)
        << test_support::fileText(out) << test_support::crashReportsText(root);
    return test_support::fileText(root + "UserData/debug.txt");
}

// Every image, mesh, particle and effect of the stage was found and drawn.
void expectNoFailureLine(const std::string& log, int32_t quality) {
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_EQ(line.find("  FAILED"), std::string::npos) << "quality " << quality << ": " << line;
    }
}

TEST(DemoStageScreenshotTest, FramesOfTheHeldFirstStageMatchTheirReferences) {
    test_support::TempDir shots;
    const std::string log = playStage(3, 1200, "120,300,600,900,1200", shots);
    for (const char* frame : {"000120", "000300", "000600", "000900", "001200"}) {
        vellis_tools::Image image;
        std::string error;
        ASSERT_TRUE(platform::gfx::readPng(shots.path() + "/frame_" + frame + ".png", image.width,
                                           image.height, image.argb, error))
            << error;
        test_support::expectReferenceImage(
            std::string(MAROVIN_REFERENCE_DIR) + "/stage1_" + frame + ".png", image);
    }
    expectNoFailureLine(log, 3);
}

// The mesh pass alone (0 and 1), with the shadow map (2), with bloom and
// star (3): each runs the stage's opening without a failure line.
TEST(DemoStageScreenshotTest, EveryQualityLevelPlaysTheStageWithoutAFailure) {
    for (const int32_t quality : {0, 1, 2, 3}) {
        test_support::TempDir shots;
        const std::string log = playStage(quality, 600, "", shots);
        EXPECT_NE(log.find("Marovin"), std::string::npos) << "quality " << quality << ": no log";
        expectNoFailureLine(log, quality);
    }
}

}  // namespace
