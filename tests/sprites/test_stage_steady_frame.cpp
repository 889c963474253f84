// The real game drawing the demo's first stage, headless on the hand-driven
// clock with the 3-D layer drawn every frame: from the pilot's first hit
// and burst on, its frames make no heap allocation at all, at quality 1 and
// at quality 3, while lasers keep being made and ended every three seconds.
// What a list, a sprite batch, a bucket or a text image grows to in play
// was made when the stage loaded (the lists' and batches' start room, a
// font's largest glyph, a text image's room for a full image of text); an
// effect file unloaded with its last effect is loaded again from the bytes
// kept for the scene. Nobody presses a key: the measured frames are the
// stage from its first waves and volleys through the scout's fire to the
// boss (every pattern program it runs was compiled when the stage's
// document was activated), with the pilot's two later hits and bursts, the
// burst's effect ending and two lasers alive at once, up to the frame
// before the pilot's loss. The game runs in the probe's process
// (demo_frame_probe), one run per span. What is counted is the global
// operator new (the game's and the libraries' C++ code, every thread); the
// script runtime's own heap (Lua's allocator, under its memory cap and
// collector) is not.
//
// The same with a player at the keys: the pilot shooting and weaving
// through the stage (demoClearKeys), so that enemies are defeated all
// along, the score is redrawn as it changes and the pilot is hit.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/demo_keys.h"
#include "tests/support/temp_dir.h"

namespace {

struct Measured {
    int frames = 0;
    long allocations = 0;
    std::ostringstream allocatingFrames;
    std::string exitLine;
};

// A run of `frames` frames, of which from + 1 .. frames - 1 are measured;
// `keys`: the key timeline's file, or empty for none.
Measured runProbe(int quality, const std::string& out, int from, int frames,
                  const std::string& keys = "") {
    const std::string input = keys.empty() ? "" : "MAROVIN_INPUT='" + keys + "' ";
    const std::string command = input + "'" + MAROVIN_FRAME_PROBE + "' --redraw-3d --quality " +
                                std::to_string(quality) + " --from " + std::to_string(from) +
                                " --frames " + std::to_string(frames) + " --out '" + out +
                                "' >/dev/null 2>&1";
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
    // The pilot is first hit at frame 138 (its burst's effect file is loaded
    // then); new enemies, bullets and sprites come at frames 181, 187 and
    // 226 and the burst's effect ends at 228 (its file unloaded), the
    // prompt (made with its text image on the stage's first frame) takes the
    // boss's call at 242 and a longer text at 681. The boss comes at frame
    // 1140 and fires from frame 1141. Lasers are made on frames 856 and 1036,
    // and on 1437 while another lives. The pilot is hit again at frames 1318
    // and 1558 (the burst's effect file loaded again each time: the effect of
    // the first ends at 1407) and lost at 1598.
    const struct {
        int from;  // measured: from + 1 .. frames - 1
        int frames;
    } spans[] = {{140, 1597}};
    for (const auto& span : spans) {
        test_support::TempDir scratch;
        const Measured m = runProbe(GetParam(), scratch.file("frames.txt"), span.from, span.frames);
        ASSERT_EQ(m.exitLine, "exit 0") << span.from;
        EXPECT_EQ(m.frames, span.frames - span.from - 1) << span.from;
        EXPECT_EQ(m.allocations, 0) << span.from << " frame:allocations" << m.allocatingFrames.str();
    }
}

TEST_P(DemoStageSteadyFrameTest, AllocatesNothingWhileThePilotShootsAndWeaves) {
    test_support::TempDir scratch;
    const std::string keys = scratch.file("keys.txt");
    std::ofstream(keys) << demoClearKeys(30);
    // With these keys a laser is made at frame 136 (with the spare parts of
    // the next ones) and ended at 265, the first enemy is defeated at 142,
    // the stage's prompt comes at 242 and the pilot is hit at 418 (the
    // burst's effect file loads at 419 with the pressure blur's first frame,
    // whose effect and shader the stage's start prepared; the effect ends at
    // 509). The most enemies and sprites are alive at once at 541 and 586,
    // and the longest text of the stage's text image comes at 681. From then
    // on enemies fall all the time and the score is redrawn every few
    // frames. The stage ends at frame 1191 (the replay is recorded and the
    // result scene built from there): measured are frames 420 to 1190. The
    // driver compiles nothing new in them; what Lua's own allocator takes is
    // not counted.
    const Measured m = runProbe(GetParam(), scratch.file("frames.txt"), 419, 1191, keys);
    ASSERT_EQ(m.exitLine, "exit 0");
    EXPECT_EQ(m.frames, 771);
    EXPECT_EQ(m.allocations, 0) << "frame:allocations" << m.allocatingFrames.str();
}

INSTANTIATE_TEST_SUITE_P(Quality, DemoStageSteadyFrameTest, ::testing::Values(1, 3));

}  // namespace
