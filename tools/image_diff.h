#pragma once
// Comparison of two ARGB images with a per-channel tolerance and an
// allowance of pixels beyond it; used by vellis_imgdiff and the
// reference-image tests.

#include <cstdint>
#include <string>
#include <vector>

namespace vellis_tools {

struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> argb;  // row 0 first
};

struct DiffOptions {
    uint32_t tolerance = 0;   // largest per-channel difference that still matches
    uint32_t badPixels = 0;   // pixels allowed beyond the tolerance
    bool compareAlpha = true;
};

struct DiffResult {
    bool match = false;
    bool sizeMismatch = false;
    uint32_t badCount = 0;
    uint32_t firstX = 0;
    uint32_t firstY = 0;
    uint32_t largest = 0;  // largest channel difference seen
    // Pixels beyond the tolerance red, the others a dimmed copy of `a`.
    Image diff;
    // "match", or one line saying where the images differ.
    std::string summary;
};

DiffResult compareImages(const Image& a, const Image& b, const DiffOptions& options);

}  // namespace vellis_tools
