#pragma once
// Comparing an image a test drew with a reference PNG kept beside the tests
// (tests/<module>/reference/). With MAROVIN_WRITE_REFERENCES=1 the image is
// written as the new reference instead (renew one only with a commit that
// says why). The test target links vellis_image_diff and platform_gfx.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/gfx/png_file.h"
#include "tools/image_diff.h"

namespace test_support {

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
