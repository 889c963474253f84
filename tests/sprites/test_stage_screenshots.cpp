// The real game program, headless on the hand-driven clock, playing the
// demo's first stage without a key pressed: the presented frames 120, 600
// and 1200 match their references. Between them the stage shows every blend
// kind, circles with sweeping rims, a pulsing ring, images turning with
// their direction, lasers, drones bursting into sprite particles and several
// draw levels. Renew the references (MAROVIN_WRITE_REFERENCES=1) only with a
// commit that says why the stage looks different.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/gfx/png_file.h"
#include "platform/os/file_system.h"
#include "tests/support/reference_image.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(DemoStageScreenshotTest, FramesOfTheHeldFirstStageMatchTheirReferences) {
    const std::string root = test_support::userDataRoot();
    platform::os::createDirectories(root + "UserData");
    platform::os::touchFile(root + "UserData/nodialog.txt");
    test_support::TempDir shots;
    const std::string out = shots.file("out.txt");
    const std::string command = "cd '" MAROVIN_GAME_DIR
                                "' && env SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "
                                "MAROVIN_MANUAL_CLOCK=1 MAROVIN_FRAMES=1200 MAROVIN_SCREENSHOTS='" +
                                shots.path() +
                                "' MAROVIN_SCREENSHOT_FRAMES=120,600,1200 '" MAROVIN_BINARY
                                "' >'" + out + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << out;

    for (const char* frame : {"000120", "000600", "001200"}) {
        vellis_tools::Image image;
        std::string error;
        ASSERT_TRUE(platform::gfx::readPng(shots.path() + "/frame_" + frame + ".png", image.width,
                                           image.height, image.argb, error))
            << error;
        test_support::expectReferenceImage(
            std::string(MAROVIN_REFERENCE_DIR) + "/stage1_" + frame + ".png", image);
    }
    // Every image, particle and laser of the stage was found and drawn.
    std::ifstream log(root + "UserData/debug.txt");
    for (std::string line; std::getline(log, line);) {
        EXPECT_EQ(line.find("  FAILED"), std::string::npos) << line;
    }
}

}  // namespace
