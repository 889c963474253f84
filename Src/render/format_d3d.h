#pragma once
// FormatD3D: the candidate formats and screen sizes of one presentation
// mode (window or full screen) with their captions and two flag lists each,
// "found" (filled by the adapter survey) and "enabled" (fixed policy, except
// that an empty survey result relaxes it once). DisplayModeInfo: one usable
// combination the survey turned into a record of the mode lists.
//
// Both tables are members of D3DObject; main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/gfx_types.h"

class FormatD3D {
public:
    FormatD3D();
    virtual ~FormatD3D();

    // Row i pairs back-buffer format i with display format i.
    std::vector<int32_t> backBufferFormats_;
    std::vector<int32_t> displayFormats_;
    std::vector<int32_t> depthFormats_;
    std::vector<int32_t> fullScreenWidths_;
    std::vector<int32_t> fullScreenHeights_;
    std::vector<int32_t> fullScreenKeys_;
    std::vector<int32_t> windowWidths_;
    std::vector<int32_t> windowHeights_;
    std::vector<int32_t> windowKeys_;
    std::vector<std::string> formatCaptions_;
    std::vector<std::string> formatBitCaptions_;
    std::vector<int32_t> formatFound_;
    std::vector<int32_t> formatEnabled_;
    std::vector<std::string> depthCaptions_;
    std::vector<int32_t> depthFound_;
    std::vector<int32_t> depthEnabled_;
    std::vector<std::string> fullScreenCaptions_;
    std::vector<int32_t> fullScreenFound_;
    std::vector<int32_t> fullScreenEnabled_;
    std::vector<std::string> windowCaptions_;
    std::vector<int32_t> windowFound_;
    std::vector<int32_t> windowEnabled_;
    int32_t only60Hz_ = 1;

    platform::gfx::Format backBufferFormat(size_t row) const {
        return static_cast<platform::gfx::Format>(backBufferFormats_[row]);
    }
    platform::gfx::Format displayFormat(size_t row) const {
        return static_cast<platform::gfx::Format>(displayFormats_[row]);
    }
    platform::gfx::Format depthFormat(size_t row) const {
        return static_cast<platform::gfx::Format>(depthFormats_[row]);
    }
};

struct DisplayModeInfo {
    int32_t formatIndex = 0;
    int32_t formatIndex2 = 0;  // always equal to formatIndex
    int32_t depthIndex = 0;
    int32_t sizeIndex = 0;     // window-size row or full-screen-size row
    int32_t refreshRate = 0;
    int32_t orderKey = 0;
    std::string caption;

    bool sameNumbers(const DisplayModeInfo& o) const {
        return formatIndex == o.formatIndex && formatIndex2 == o.formatIndex2 &&
               depthIndex == o.depthIndex && sizeIndex == o.sizeIndex &&
               refreshRate == o.refreshRate && orderKey == o.orderKey;
    }
};

// Ascending order key, compared as signed integers.
bool displayModeLess(const DisplayModeInfo& a, const DisplayModeInfo& b);
