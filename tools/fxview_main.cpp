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
#include <vector>

#include "platform/gfx/png_file.h"
#include "tools/cli/command_line.h"
#include "tools/effect_viewer.h"

// Parses the command line, prepares the output folder, plays the effect once for all the frames
// asked for and then writes them out.
int main(int argc, char** argv) {
    effect_viewer::Options options;
    std::string out;
    cli::Reader reader("vellis_fxview",
                       std::string("usage: vellis_fxview --game DIR --effect NAME --frames 10,40,80 --out DIR\n"
                                   "                     [--3d] [--layer N]\n"
                                   "Plays the effect NAME of the game folder's \"bm\" pack headless and writes\n"
                                   "the listed frames (rising) as OUT/NAME_000040.png.\n") +
                           cli::kExitStatusText);
    reader.text("--game", options.gameDir)
        .text("--effect", options.effect)
        .text("--out", out)
        .whole("--layer", options.layer, 0, 1000000)
        .flag("--3d", options.threeD)
        .value("--frames", "rising frame numbers from 0 to 1000000, separated by commas",
               [&options](const std::string& v) {
                   // Splits at commas and wants each number above the one before: "10,40,80" gives
                   // three frames, while "10,10" and "40,10" are refused. The list is emptied
                   // first, so numbers from an earlier call cannot mix with these.
                   std::istringstream list(v);
                   options.frames.clear();
                   for (std::string item; std::getline(list, item, ',');) {
                       const auto frame = cli::wholeNumber(item, 0, 1000000);
                       if (!frame || (!options.frames.empty() && *frame <= options.frames.back())) {
                           return false;
                       }
                       options.frames.push_back(static_cast<int>(*frame));
                   }
                   // An empty value yields no items at all and is refused here.
                   return !options.frames.empty();
               });
    if (const auto code = reader.read(std::vector<std::string>(argv + 1, argv + argc))) {
        return *code;
    }
    // An option left out and one given as an empty string look the same here, and both are
    // refused. The layer and --3d are not checked because their defaults will do.
    if (options.gameDir.empty() || options.effect.empty() || options.frames.empty() || out.empty()) {
        return reader.refuse("--game, --effect, --frames and --out are needed");
    }
    std::vector<effect_viewer::Frame> frames;
    std::string error;
    std::error_code ec;
    // An absolute path keeps naming the same folder if the working directory changes before the
    // images are written. With the error_code form a failure does not throw, and the path is then
    // used as it was given.
    std::string outDir = std::filesystem::absolute(out, ec).string();
    if (ec) {
        outDir = out;
    }
    // Done before playing, so a folder that cannot be made ends the run before any device or
    // effect is needed.
    if (!cli::makeOutputFolder(reader.program(), outDir)) {
        return cli::kExitFailure;
    }
    if (!effect_viewer::play(options, frames, error)) {
        std::fprintf(stderr, "vellis_fxview: %s\n", error.c_str());
        return 1;
    }
    // Writing stops at the first failure and images already written stay. A path is printed only
    // once its image has been written.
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
