// vellis_meshgen FOLDER: writes the demo models into the folder.

#include <cstdio>
#include <string>
#include <vector>

#include "tools/cli/command_line.h"
#include "tools/mesh_gen.h"

int main(int argc, char** argv) {
    std::vector<std::string> folder;
    cli::Reader reader("vellis_meshgen", std::string("usage: vellis_meshgen FOLDER\n"
                                                 "Writes the demo models into FOLDER.\n") +
                                         cli::kExitStatusText);
    // Exactly one operand is accepted, which is what makes `folder[0]` valid once `read` returns
    // no code.
    reader.operands(folder, 1, 1);
    if (const auto code = reader.read(std::vector<std::string>(argv + 1, argv + argc))) {
        return *code;
    }
    std::string error;
    // Nothing here creates the folder, so it has to exist beforehand; on failure `error` names the
    // file that could not be written.
    if (!mesh_gen::writeDemoMeshes(folder[0], error)) {
        std::fprintf(stderr, "vellis_meshgen: %s\n", error.c_str());
        return cli::kExitFailure;
    }
    return cli::kExitOk;
}
