#pragma once
// Screenshots of presented frames for smoke runs and tests:
//   MAROVIN_SCREENSHOTS=<dir>             the folder to write into
//   MAROVIN_SCREENSHOT_FRAMES=60,600      the frames (presents counted from 1)
// Each chosen frame's back buffer is written as "<dir>/frame_000060.png".
// Read once by whoever owns the presenting device.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace platform::gfx {

class ScreenshotWriter {
public:
    // Reads the two variables. Returns one line describing a bad setting
    // (unparsable list, folder that cannot be written), empty when the
    // setting is fine or absent; a bad setting leaves screenshots off.
    std::string configureFromEnvironment();
    std::string configure(const char* folder, const char* frames);

    bool enabled() const { return !frames_.empty(); }
    bool wants(uint64_t frame) const { return frames_.count(frame) != 0; }
    // The chosen frames up to `frame` not handed out before, in order; a
    // frame that presented nothing is written with the next presented one.
    std::vector<uint64_t> takeDue(uint64_t frame);
    std::string pathOf(uint64_t frame) const;
    // Writes one frame (ARGB, row 0 first) as an opaque PNG; false with
    // `error` set when it cannot.
    bool write(uint64_t frame, uint32_t width, uint32_t height, const std::vector<uint32_t>& argb,
               std::string& error) const;

private:
    std::string folder_;
    std::set<uint64_t> frames_;
};

}  // namespace platform::gfx
