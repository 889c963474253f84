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
#include <string>
#include <vector>

#include "platform/gfx/png_file.h"
#include "tools/cli/command_line.h"
#include "tools/image_diff.h"

int main(int argc, char** argv) {
    std::vector<std::string> paths;
    std::string diffPath;
    vellis_tools::DiffOptions options;
    bool noAlpha = false;
    cli::Reader reader("vellis_imgdiff",
                       std::string("usage: vellis_imgdiff A.png B.png [--tolerance N] [--bad-pixels M] [--no-alpha]\n"
                                   "                      [--diff OUT.png]\n"
                                   "Prints \"match\" and exits 0 when at most M pixels have a channel that\n"
                                   "differs by more than N; otherwise prints where they differ, writes the\n"
                                   "diff image (OUT.png, default \"<A without .png>.diff.png\") and exits 1.\n"
                                   "Exit status: 0 match, 1 they differ, 2 unreadable input or wrong usage.\n"));
    reader.whole("--tolerance", options.tolerance, 0, 0xFFFFFFFFll)
        .whole("--bad-pixels", options.badPixels, 0, 0xFFFFFFFFll)
        .text("--diff", diffPath)
        .flag("--no-alpha", noAlpha)
        .operands(paths, 2, 2);
    if (const auto code = reader.read(std::vector<std::string>(argv + 1, argv + argc))) {
        return *code;
    }
    options.compareAlpha = !noAlpha;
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
