// vellis_imgdiff: compares two PNG images.
//
//   vellis_imgdiff A.png B.png [--tolerance N] [--bad-pixels M] [--no-alpha]
//                  [--diff OUT.png]
//
// Prints "match" and exits 0 when at most M pixels have a channel that
// differs by more than N; otherwise prints where they differ, writes the
// diff image (OUT.png, default "<A without .png>.diff.png") and exits 1.
// Unreadable input or bad arguments exit 2.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/gfx/png_file.h"
#include "tools/image_diff.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: vellis_imgdiff A.png B.png [--tolerance N] [--bad-pixels M] "
                 "[--no-alpha] [--diff OUT.png]\n");
    return 2;
}

bool number(const char* text, uint32_t& out) {
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0' || v > 0xFFFFFFFFul) {
        return false;
    }
    out = static_cast<uint32_t>(v);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string paths[2];
    int count = 0;
    std::string diffPath;
    vellis_tools::DiffOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--tolerance" || arg == "--bad-pixels" || arg == "--diff") && i + 1 < argc) {
            const char* v = argv[++i];
            if (arg == "--diff") {
                diffPath = v;
            } else if (!number(v, arg == "--tolerance" ? options.tolerance : options.badPixels)) {
                return usage();
            }
        } else if (arg == "--no-alpha") {
            options.compareAlpha = false;
        } else if (!arg.empty() && arg[0] != '-' && count < 2) {
            paths[count++] = arg;
        } else {
            return usage();
        }
    }
    if (count != 2) {
        return usage();
    }
    vellis_tools::Image images[2];
    for (int i = 0; i < 2; ++i) {
        std::string error;
        if (!platform::gfx::readPng(paths[i], images[i].width, images[i].height, images[i].argb,
                                    error)) {
            std::fprintf(stderr, "vellis_imgdiff: %s\n", error.c_str());
            return 2;
        }
    }
    const vellis_tools::DiffResult result = vellis_tools::compareImages(images[0], images[1], options);
    std::printf("%s\n", result.summary.c_str());
    if (result.match) {
        return 0;
    }
    if (!result.sizeMismatch) {
        if (diffPath.empty()) {
            diffPath = paths[0];
            if (diffPath.size() > 4 && diffPath.compare(diffPath.size() - 4, 4, ".png") == 0) {
                diffPath.resize(diffPath.size() - 4);
            }
            diffPath += ".diff.png";
        }
        std::string error;
        if (platform::gfx::writePng(diffPath, result.diff.width, result.diff.height,
                                    result.diff.argb, false, error)) {
            std::printf("diff image: %s\n", diffPath.c_str());
        } else {
            std::fprintf(stderr, "vellis_imgdiff: %s\n", error.c_str());
        }
    }
    return 1;
}
