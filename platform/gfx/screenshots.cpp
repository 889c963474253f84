/*
 * Decides from two settings which presented frames become pictures, and writes those as PNG files.
 * Configuration fills a folder and an ordered set of frame numbers; takeDue() removes numbers from
 * that set as frames go by, and write() turns a number into a path and a file. An empty set means
 * screenshots are off, be it from the start or after the last chosen frame was handed out.
 */
#include "platform/gfx/screenshots.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "platform/gfx/png_file.h"
#include "platform/os/environment.h"

namespace platform::gfx {

std::string ScreenshotWriter::configureFromEnvironment() {
    const std::optional<std::string> folder = platform::os::environmentPath("MAROVIN_SCREENSHOTS");
    return configure(folder ? folder->c_str() : nullptr, std::getenv("MAROVIN_SCREENSHOT_FRAMES"));
}

std::string ScreenshotWriter::configure(const char* folder, const char* frames) {
    // Both members are cleared first and filled only after the checks pass, so each early return
    // leaves screenshots off.
    folder_.clear();
    frames_.clear();
    if (folder == nullptr || *folder == '\0') {
        return {};
    }
    std::set<uint64_t> wanted;
    const std::string_view list = frames != nullptr ? frames : "";
    size_t at = 0;
    // With "60,600" `at` goes 0, 3, 7 and stops beyond the length 6. The <= also visits the empty
    // item of an empty list or after a trailing comma, which is refused.
    while (at <= list.size()) {
        const size_t comma = std::min(list.find(',', at), list.size());
        const std::string_view item = list.substr(at, comma - at);
        uint64_t value = 0;
        // Twelve digits at most, so an accepted value cannot overflow 64 bits.
        bool ok = !item.empty() && item.size() <= 12;
        for (const char c : item) {
            ok = ok && c >= '0' && c <= '9';
            value = value * 10 + static_cast<uint64_t>(c - '0');
        }
        if (!ok || value == 0) {
            return "MAROVIN_SCREENSHOT_FRAMES: not a list of frame numbers: \"" +
                   std::string(list) + "\"";
        }
        wanted.insert(value);
        at = comma + 1;
    }
    struct stat st {};
    if (stat(folder, &st) != 0) {
        mkdir(folder, 0755);
    }
    // This second look decides, not the result of mkdir, which creates just the last folder of the
    // path.
    if (stat(folder, &st) != 0 || !S_ISDIR(st.st_mode) || access(folder, W_OK) != 0) {
        return std::string("MAROVIN_SCREENSHOTS: cannot write into the folder ") + folder;
    }
    folder_ = folder;
    frames_ = std::move(wanted);
    return {};
}

std::vector<uint64_t> ScreenshotWriter::takeDue(uint64_t frame) {
    std::vector<uint64_t> due;
    // With 60 and 600 chosen, frame 75 yields 60 and a call for frame 76 yields nothing.
    while (!frames_.empty() && *frames_.begin() <= frame) {
        due.push_back(*frames_.begin());
        frames_.erase(frames_.begin());
    }
    return due;
}

std::string ScreenshotWriter::pathOf(uint64_t frame) const {
    // Seven leading characters, up to 20 digits, the four of ".png" and the terminator come to
    // exactly 32.
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%06llu.png", static_cast<unsigned long long>(frame));
    return folder_ + name;
}

bool ScreenshotWriter::write(uint64_t frame, uint32_t width, uint32_t height,
                             const std::vector<uint32_t>& argb, std::string& error) const {
    // The frame loop waits for the file: the fastest compression.
    return writePng(pathOf(frame), width, height, argb, false, error, PngCompression::Fast);
}

}  // namespace platform::gfx
