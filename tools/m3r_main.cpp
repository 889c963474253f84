// vellis_m3r: compiles the effect sources of content/bm and prints compiled
// files (tools/m3r_compiler.h).
//
//   vellis_m3r effects <source dir> <out dir>   the ".fx" sources, as "bm" pack entries
//   vellis_m3r assets <source dir> <out dir>    the ".mdl" and ".tex" sources, as
//                                               "texture" pack entries
//   vellis_m3r show <file>                      a compiled file's header and tables

#include <cstdio>
#include <optional>
#include <string>

#include "platform/os/file_system.h"
#include "tools/m3r_compiler.h"

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    std::string error;
    if ((command == "effects" || command == "assets") && argc == 4) {
        const bool ok = command == "effects" ? m3r_tool::compileEffects(argv[2], argv[3], error)
                                             : m3r_tool::compileAssets(argv[2], argv[3], error);
        if (!ok) {
            std::fprintf(stderr, "vellis_m3r: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    if (command == "show" && argc == 3) {
        platform::os::FileError fileError;
        const auto bytes = platform::os::readFile(argv[2], platform::os::kDefaultMaxFileBytes, &fileError);
        if (!bytes) {
            std::fprintf(stderr, "vellis_m3r: cannot read %s: %s\n", argv[2], fileError.reason.c_str());
            return 1;
        }
        const std::optional<std::string> text = m3r_tool::describe(*bytes, error);
        if (!text) {
            std::fprintf(stderr, "vellis_m3r: %s: not a valid m3r file: %s\n", argv[2], error.c_str());
            return 1;
        }
        std::fputs(text->c_str(), stdout);
        return 0;
    }
    std::fprintf(stderr,
                 "usage: vellis_m3r effects|assets <source dir> <out dir>\n"
                 "       vellis_m3r show <file>\n");
    return 2;
}
