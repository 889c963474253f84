// vellis_meshgen <folder>: writes the demo models into the folder.

#include <cstdio>
#include <string>

#include "tools/mesh_gen.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vellis_meshgen <folder>\n");
        return 2;
    }
    std::string error;
    if (!mesh_gen::writeDemoMeshes(argv[1], error)) {
        std::fprintf(stderr, "vellis_meshgen: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
