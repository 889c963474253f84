/*
 * Compares two images pixel by pixel and yields a verdict, a one-line summary and a picture of the
 * differences. Sizes are checked first, and unequal ones end the comparison with no picture.
 * Otherwise the worst channel of each pixel is held against the tolerance, and the number of
 * pixels beyond it against the allowance.
 */
#include "tools/image_diff.h"

#include <algorithm>
#include <cstdio>

namespace vellis_tools {
namespace {

uint32_t channel(uint32_t p, int shift) { return (p >> shift) & 0xFFu; }

std::string hex(uint32_t p) {
    char text[16];
    std::snprintf(text, sizeof text, "#%08X", p);
    return text;
}

}  // namespace

// Both argb vectors must hold width × height pixels, since they are indexed without a check.
DiffResult compareImages(const Image& a, const Image& b, const DiffOptions& options) {
    DiffResult r;
    if (a.width != b.width || a.height != b.height) {
        r.sizeMismatch = true;
        r.summary = "differ: sizes " + std::to_string(a.width) + "x" + std::to_string(a.height) +
                    " and " + std::to_string(b.width) + "x" + std::to_string(b.height);
        return r;
    }
    r.diff.width = a.width;
    r.diff.height = a.height;
    r.diff.argb.resize(a.argb.size());
    bool first = true;
    for (uint32_t y = 0; y < a.height; ++y) {
        for (uint32_t x = 0; x < a.width; ++x) {
            // Widened before multiplying, so the index of a very large image does not wrap at 32
            // bits.
            const size_t i = static_cast<size_t>(y) * a.width + x;
            const uint32_t pa = a.argb[i];
            const uint32_t pb = b.argb[i];
            uint32_t worst = 0;
            for (int shift : {16, 8, 0, 24}) {
                if (shift == 24 && !options.compareAlpha) {
                    continue;
                }
                const uint32_t ca = channel(pa, shift);
                const uint32_t cb = channel(pb, shift);
                // The smaller value is taken from the larger because the channels are unsigned and
                // would wrap below zero.
                worst = std::max(worst, ca > cb ? ca - cb : cb - ca);
            }
            // Counts pixels within the tolerance too, so it can be above zero on a match.
            r.largest = std::max(r.largest, worst);
            if (worst > options.tolerance) {
                ++r.badCount;
                if (first) {
                    first = false;
                    r.firstX = x;
                    r.firstY = y;
                }
                r.diff.argb[i] = 0xFFFF0000u;
            } else {
                // The mean of red, green and blue cut to a third, so white (255) becomes 85 and
                // the red marks stand out.
                const uint32_t grey =
                    (channel(pa, 16) + channel(pa, 8) + channel(pa, 0)) / 3 / 3;
                r.diff.argb[i] = 0xFF000000u | (grey << 16) | (grey << 8) | grey;
            }
        }
    }
    r.match = r.badCount <= options.badPixels;
    if (r.match) {
        r.summary = "match";
    } else {
        // Reached only with at least one bad pixel, so the first position has been set.
        const size_t i = static_cast<size_t>(r.firstY) * a.width + r.firstX;
        r.summary = "differ: " + std::to_string(r.badCount) + " pixels beyond tolerance " +
                    std::to_string(options.tolerance) + " (allowed " +
                    std::to_string(options.badPixels) + "); first at (" +
                    std::to_string(r.firstX) + ", " + std::to_string(r.firstY) + "): " +
                    hex(a.argb[i]) + " vs " + hex(b.argb[i]) + "; largest channel difference " +
                    std::to_string(r.largest);
    }
    return r;
}

}  // namespace vellis_tools
