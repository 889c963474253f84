/*
 * Checks how compareImages judges two small images, with one image made as a copy of the other and
 * a few pixels changed. A pixel counts as bad when a channel differs by more than the tolerance,
 * and the images match while the bad pixels stay within the allowance. The tests look at the
 * verdict, the summary text and the diff image.
 */
#include <gtest/gtest.h>

#include "tools/image_diff.h"

namespace {

using vellis_tools::compareImages;
using vellis_tools::DiffOptions;
using vellis_tools::Image;

Image solid(uint32_t w, uint32_t h, uint32_t argb) { return {w, h, std::vector<uint32_t>(w * h, argb)}; }

struct DiffCase {
    const char* name;
    uint32_t changed;     // pixels set to `other`
    uint32_t other;
    DiffOptions options;
    bool match;
};

TEST(ImageDiff, ToleranceAndBadPixelAllowance) {
    for (const DiffCase& c : {
             // The options are the tolerance, the allowed bad pixels and whether alpha counts.
             // Against a blue of 0x28, 0x2A differs by 2 and passes a tolerance of 2, while 0x2B
             // differs by 3 and does not.
             DiffCase{"identical", 0, 0, {0, 0, true}, true},
             DiffCase{"within tolerance", 4, 0xFF141E2Au, {2, 0, true}, true},
             DiffCase{"beyond tolerance", 4, 0xFF141E2Bu, {2, 0, true}, false},
             DiffCase{"allowed bad pixels", 4, 0xFFFFFFFFu, {0, 4, true}, true},
             DiffCase{"one too many", 5, 0xFFFFFFFFu, {0, 4, true}, false},
             DiffCase{"alpha ignored", 3, 0x00141E28u, {0, 0, false}, true},
             DiffCase{"alpha compared", 3, 0x00141E28u, {0, 0, true}, false},
         }) {
        const Image a = solid(8, 4, 0xFF141E28u);
        Image b = a;
        for (uint32_t i = 0; i < c.changed; ++i) {
            // At most indexes 10 to 14 of the 32 pixels are changed, so the write stays inside the
            // image.
            b.argb[10 + i] = c.other;
        }
        const auto r = compareImages(a, b, c.options);
        EXPECT_EQ(r.match, c.match) << c.name << ": " << r.summary;
        EXPECT_EQ(r.summary == "match", c.match) << c.name;
    }
}

TEST(ImageDiff, SaysWhereTheyDifferAndMarksTheDiffImage) {
    const Image a = solid(8, 4, 0xFF000000u);
    Image b = a;
    b.argb[2 * 8 + 5] = 0xFF0000FFu;
    const auto r = compareImages(a, b, {});
    EXPECT_FALSE(r.match);
    EXPECT_EQ(r.summary,
              "differ: 1 pixels beyond tolerance 0 (allowed 0); first at (5, 2): #FF000000 vs "
              "#FF0000FF; largest channel difference 255");
    // The differing pixel is marked opaque red; the matching black one below stays black.
    EXPECT_EQ(r.diff.argb[2 * 8 + 5], 0xFFFF0000u);
    EXPECT_EQ(r.diff.argb[0], 0xFF000000u);
}

TEST(ImageDiff, DifferentSizesNeverMatch) {
    // The allowance of 100 exceeds both pixel counts, 16 and 20, so it cannot excuse the size
    // difference.
    const auto r = compareImages(solid(4, 4, 0), solid(4, 5, 0), {0, 100, true});
    EXPECT_FALSE(r.match);
    EXPECT_TRUE(r.sizeMismatch);
    EXPECT_EQ(r.summary, "differ: sizes 4x4 and 4x5");
}

}  // namespace
