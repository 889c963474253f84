/*
 * Fills the fixed tables of display formats, depth formats and screen sizes that a presentation
 * mode can choose from, and orders the resulting mode records. The lists of one group run in
 * parallel, so a row number selects the format or size, its caption and its flags together.
 */
#include "Src/render/format_d3d.h"

#include <cstdio>

using platform::gfx::Format;

namespace {

int32_t id(Format f) { return static_cast<int32_t>(f); }

}  // namespace

// Each group's lists must keep one length: 5 formats, 8 depth formats, 19 full-screen sizes and 6
// window sizes. Only format row 0 and depth row 3 (D16) start enabled. Window sizes start as
// found, while the other groups start at 0.
FormatD3D::FormatD3D()
    : backBufferFormats_{id(Format::A8R8G8B8), id(Format::X8R8G8B8), id(Format::A1R5G5B5),
                         id(Format::X1R5G5B5), id(Format::R5G6B5)},
      displayFormats_{id(Format::X8R8G8B8), id(Format::X8R8G8B8), id(Format::X1R5G5B5),
                      id(Format::X1R5G5B5), id(Format::R5G6B5)},
      depthFormats_{id(Format::D32),     id(Format::D24X8),   id(Format::D24S8),
                    id(Format::D16),     id(Format::D16Lockable), id(Format::D24X4S4),
                    id(Format::D15S1),   id(Format::D24FS8)},
      fullScreenWidths_{1280, 1024, 800, 640, 1920, 1920, 1680, 1600, 1440, 1280,
                        1280, 1280, 1024, 1024, 960, 1280, 1024, 800, 640},
      fullScreenHeights_{720, 576, 450, 360, 1200, 1080, 1050, 900, 900, 720,
                         768, 800, 600, 640, 600, 1024, 768, 600, 480},
      windowWidths_{1920, 1600, 1280, 1024, 800, 640},
      windowHeights_{1080, 900, 720, 576, 450, 360},
      formatCaptions_{" A8R8G8B8 / X8R8G8B8", " X8R8G8B8 / X8R8G8B8", " A1R5G5B5 / X1R5G5B5",
                      " X1R5G5B5 / X1R5G5B5", "   R5G6B5 /   R5G6B5"},
      formatBitCaptions_{"x 32 (A8R8G8B8) ", "x 32 (X8R8G8B8) ", "x 16 (A1R5G5B5) ",
                         "x 16 (X1R5G5B5) ", "x 16 (R5G6B5)   "},
      formatFound_(5, 0),
      formatEnabled_{1, 0, 0, 0, 0},
      depthCaptions_{" 深度 D32   ", " 深度 D24X8 ", " 深度 D24S8 ", " 深度 D16 ",
                     " 深度 D16_L ", " 深度 D24X4S4 ", " 深度 D15S1 ", " 深度 D24FS8"},
      depthFound_(8, 0),
      depthEnabled_{0, 0, 0, 1, 0, 0, 0, 0},
      fullScreenFound_(19, 0),
      fullScreenEnabled_(19, 1),
      windowCaptions_{"1920 x 1080 ", "1600 x  900 ", "1280 x  720 ",
                      "1024 x  576 ", " 800 x  450 ", " 640 x  360 "},
      windowFound_(6, 1),
      windowEnabled_(6, 1) {
    for (int32_t i = 0; i < 19; ++i) {
        // The key is the row number itself.
        fullScreenKeys_.push_back(i);
        char caption[32];
        // Padding keeps the captions aligned: 1280 and 720 give " 1280 x  720 ".
        std::snprintf(caption, sizeof caption, "%5d x %4d ", fullScreenWidths_[static_cast<size_t>(i)],
                      fullScreenHeights_[static_cast<size_t>(i)]);
        fullScreenCaptions_.emplace_back(caption);
    }
    for (int32_t i = 0; i < 6; ++i) {
        windowKeys_.push_back(i);
    }
}

FormatD3D::~FormatD3D() = default;

// Strictly less, as standard sorting requires; modes with equal keys count as equivalent.
bool displayModeLess(const DisplayModeInfo& a, const DisplayModeInfo& b) {
    return a.orderKey < b.orderKey;
}
