// vellis_fxview: plays a particle effect of a game folder's "bm" pack
// headless and writes chosen frames as PNG images (tools/effect_viewer.h).
//
//   vellis_fxview --game DIR --effect NAME --frames 10,40,80 --out DIR [--3d] [--layer N]
//
// Frame 40 is written as OUT/NAME_000040.png.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "platform/gfx/png_file.h"
#include "tools/effect_viewer.h"

int main(int argc, char** argv) {
    effect_viewer::Options options;
    std::string out;
    bool ok = true;
    for (int i = 1; i < argc && ok; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--game" && hasValue) {
            options.gameDir = argv[++i];
        } else if (arg == "--effect" && hasValue) {
            options.effect = argv[++i];
        } else if (arg == "--out" && hasValue) {
            out = argv[++i];
        } else if (arg == "--layer" && hasValue) {
            options.layer = std::atoi(argv[++i]);
        } else if (arg == "--3d") {
            options.threeD = true;
        } else if (arg == "--frames" && hasValue) {
            std::istringstream list(argv[++i]);
            for (std::string item; std::getline(list, item, ',');) {
                const int frame = std::atoi(item.c_str());
                ok = ok && frame >= 0 && (options.frames.empty() || frame > options.frames.back());
                options.frames.push_back(frame);
            }
        } else {
            ok = false;
        }
    }
    if (!ok || options.gameDir.empty() || options.effect.empty() || options.frames.empty() ||
        out.empty()) {
        std::fprintf(stderr,
                     "usage: vellis_fxview --game DIR --effect NAME --frames 10,40,80 --out DIR "
                     "[--3d] [--layer N]\n");
        return 2;
    }
    std::vector<effect_viewer::Frame> frames;
    std::string error;
    const std::string outDir = std::filesystem::absolute(out).string();
    if (!effect_viewer::play(options, frames, error)) {
        std::fprintf(stderr, "vellis_fxview: %s\n", error.c_str());
        return 1;
    }
    std::filesystem::create_directories(outDir);
    for (const auto& frame : frames) {
        const std::string path = outDir + "/" + effect_viewer::frameFileName(options.effect, frame.frame);
        if (!platform::gfx::writePng(path, frame.width, frame.height, frame.argb, false, error)) {
            std::fprintf(stderr, "vellis_fxview: %s: %s\n", path.c_str(), error.c_str());
            return 1;
        }
        std::printf("%s\n", path.c_str());
    }
    return 0;
}
