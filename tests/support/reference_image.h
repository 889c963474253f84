#pragma once
// Comparing an image a test drew with a reference PNG kept beside the tests
// (tests/<module>/reference/). With MAROVIN_WRITE_REFERENCES=1 the image is
// written as the new reference instead (renew one only with a commit that
// says why). The test target links vellis_image_diff and platform_gfx.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/gfx/png_file.h"
#include "tools/image_diff.h"

namespace test_support {

// The rectangle (x0, y0)-(x1, y1) of an image, x1 and y1 excluded.
inline vellis_tools::Image cropImage(const vellis_tools::Image& image, uint32_t x0, uint32_t y0, uint32_t x1,
                                     uint32_t y1) {
    vellis_tools::Image out{x1 - x0, y1 - y0, {}};
    out.argb.reserve(static_cast<size_t>(out.width) * out.height);
    for (uint32_t y = y0; y < y1; ++y) {
        for (uint32_t x = x0; x < x1; ++x) {
            out.argb.push_back(image.argb[static_cast<size_t>(y) * image.width + x]);
        }
    }
    return out;
}

// Pixels of the rectangle (as cropImage) with a colour channel more than 24
// apart in the two images: what a player sees change there.
inline uint32_t changedPixels(const vellis_tools::Image& a, const vellis_tools::Image& b, uint32_t x0, uint32_t y0,
                              uint32_t x1, uint32_t y1) {
    return vellis_tools::compareImages(cropImage(a, x0, y0, x1, y1), cropImage(b, x0, y0, x1, y1),
                                       {24, 0, /*compareAlpha=*/false})
        .badCount;
}

// A screenshot of a test run ("<folder>/frame_<6 digits>.png"); empty (0 × 0)
// when it cannot be read.
inline vellis_tools::Image readScreenshot(const std::string& folder, int frame) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%06d.png", frame);
    vellis_tools::Image image;
    std::string error;
    EXPECT_TRUE(platform::gfx::readPng(folder + name, image.width, image.height, image.argb, error)) << error;
    return image;
}

// Rasterisers may differ on a few edge pixels: colours within 3, and at
// most one pixel in 500 beyond that (alpha not compared). A differing image
// is kept under the test's temporary folder by the reference's name.
inline void expectReferenceImage(const std::string& path, const vellis_tools::Image& image) {
    std::string error;
    const char* write = std::getenv("MAROVIN_WRITE_REFERENCES");
    if (write != nullptr && std::string(write) == "1") {
        ASSERT_TRUE(platform::gfx::writePng(path, image.width, image.height, image.argb, false, error))
            << error;
        return;
    }
    vellis_tools::Image reference;
    ASSERT_TRUE(
        platform::gfx::readPng(path, reference.width, reference.height, reference.argb, error))
        << path << ": " << error;
    const vellis_tools::DiffResult diff = vellis_tools::compareImages(
        image, reference, {3, image.width * image.height / 500, /*compareAlpha=*/false});
    EXPECT_TRUE(diff.match) << path << ": " << diff.summary;
    if (!diff.match) {
        const std::string kept =
            std::string(::testing::TempDir()) + path.substr(path.find_last_of('/') + 1);
        platform::gfx::writePng(kept, image.width, image.height, image.argb, false, error);
    }
}

}  // namespace test_support
