// The real game drawing the demo's first stage, headless on the hand-driven
// clock with the 3-D layer drawn every frame: once the stage has shown each
// of its kinds of things once (every image, sound, sprite batch and pattern
// node met, the lasers fired, the pilot hit and burst), its frames make no
// heap allocation at all, at quality 1 and at quality 3, while lasers keep
// being made and ended every three seconds. Nobody presses a key: the
// measured frames are the rest of the stage after the scout has gone, the
// boss included (every pattern program it runs was compiled when the
// stage's document was activated), with the pilot's two hits and bursts,
// the burst's effect ending and two lasers alive at once, up to the frame
// before the pilot's loss. The game runs in the probe's process
// (demo_frame_probe), one run per case. What is counted is the global
// operator new (the game's and the libraries' C++ code, every thread); the
// script runtime's own heap (Lua's allocator, under its memory cap and
// collector) is not.

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

struct Measured {
    int frames = 0;
    long allocations = 0;
    std::ostringstream allocatingFrames;
    std::string exitLine;
};

Measured runProbe(int quality, const std::string& out) {
    // Past frame 700 every kind of thing of the stage has been met and the
    // scout's fire is over; the boss comes at frame 1140 and fires from
    // frame 1141. Lasers are made on frames 856 and 1036, and on 1437 while
    // another lives. The pilot is hit at frames 1318 and 1558 (the burst's
    // effect file stays loaded in between: its effect ends at 1407) and
    // lost at 1598.
    const std::string command = std::string("'") + MAROVIN_FRAME_PROBE + "' --redraw-3d --quality " +
                                std::to_string(quality) + " --from 700 --frames 1597 --out '" +
                                out + "' >/dev/null 2>&1";
    Measured m;
    if (std::system(command.c_str()) != 0) {
        return m;
    }
    std::istringstream text(test_support::fileText(out));
    for (std::string line; std::getline(text, line);) {
        std::istringstream words(line);
        std::string kind;
        std::string label;
        long frame = 0;
        long allocations = 0;
        words >> kind;
        if (kind == "exit") {
            m.exitLine = line;
            continue;
        }
        if (kind != "frame" || !(words >> frame >> label >> allocations)) {
            continue;
        }
        ++m.frames;
        m.allocations += allocations;
        if (allocations != 0) {
            m.allocatingFrames << ' ' << frame << ':' << allocations;
        }
    }
    return m;
}

class DemoStageSteadyFrameTest : public ::testing::TestWithParam<int> {};

TEST_P(DemoStageSteadyFrameTest, AllocatesNothing) {
    test_support::TempDir scratch;
    const Measured m = runProbe(GetParam(), scratch.file("frames.txt"));
    ASSERT_EQ(m.exitLine, "exit 0");
    EXPECT_GT(m.frames, 600);
    EXPECT_EQ(m.allocations, 0) << "frame:allocations" << m.allocatingFrames.str();
}

INSTANTIATE_TEST_SUITE_P(Quality, DemoStageSteadyFrameTest, ::testing::Values(1, 3));

}  // namespace
