// Reference images of the demo effects as vellis_fxview draws them from the
// built game's packs: frames 10, 40 and 80 of each, 2-D effects through
// their sprite layer, the 3-D sparks through the mesh pass.
//
// MAROVIN_WRITE_REFERENCES=1 writes the images instead of comparing (renew
// them only with a commit that says why).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/reference_image.h"
#include "tools/effect_viewer.h"

namespace {

TEST(EffectImages, DemoEffectsMatchTheirReferencesAtFrames10_40And80) {
    const struct {
        const char* effect;
        bool threeD;
    } cases[] = {
        {"hit_burst", false},
        {"ring_wave", false},
        {"trail", false},
        {"sparks3d", true},
    };
    for (const auto& c : cases) {
        effect_viewer::Options options{MAROVIN_GAME_DIR, c.effect, {10, 40, 80}, c.threeD, 1};
        std::vector<effect_viewer::Frame> frames;
        std::string error;
        ASSERT_TRUE(effect_viewer::play(options, frames, error)) << error;
        ASSERT_EQ(frames.size(), 3u);
        for (const auto& frame : frames) {
            test_support::expectReferenceImage(
                std::string(MAROVIN_REFERENCE_DIR) + "/" +
                    effect_viewer::frameFileName(c.effect, frame.frame),
                vellis_tools::Image{frame.width, frame.height, frame.argb});
        }
    }
}

TEST(EffectImages, AnEffectMissingFromThePackIsReported) {
    effect_viewer::Options options{MAROVIN_GAME_DIR, "no_such_effect", {1}, false, 1};
    std::vector<effect_viewer::Frame> frames;
    std::string error;
    EXPECT_FALSE(effect_viewer::play(options, frames, error));
    EXPECT_NE(error.find("no effect no_such_effect"), std::string::npos) << error;
    EXPECT_TRUE(frames.empty());
}

}  // namespace
