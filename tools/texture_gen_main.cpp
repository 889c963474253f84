// vellis_texgen FOLDER: writes the demo textures into the folder.

#include <cstdio>
#include <string>
#include <vector>

#include "tools/cli/command_line.h"
#include "tools/texture_gen.h"

// A value from read is an exit code and ends the program before anything is written. Otherwise
// folder[0] names the target, so read must have filled the list by then. A failed write puts its
// reason on stderr.
int main(int argc, char** argv) {
    std::vector<std::string> folder;
    cli::Reader reader("vellis_texgen", std::string("usage: vellis_texgen FOLDER\n"
                                                 "Writes the demo textures into FOLDER.\n") +
                                         cli::kExitStatusText);
    reader.operands(folder, 1, 1);
    if (const auto code = reader.read(std::vector<std::string>(argv + 1, argv + argc))) {
        return *code;
    }
    std::string error;
    if (!texture_gen::writeDemoTextures(folder[0], error)) {
        std::fprintf(stderr, "vellis_texgen: %s\n", error.c_str());
        return cli::kExitFailure;
    }
    return cli::kExitOk;
}
