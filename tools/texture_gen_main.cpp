// vellis_texgen <folder>: writes the demo textures into the folder.

#include <cstdio>
#include <string>

#include "tools/texture_gen.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vellis_texgen <folder>\n");
        return 2;
    }
    std::string error;
    if (!texture_gen::writeDemoTextures(argv[1], error)) {
        std::fprintf(stderr, "vellis_texgen: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
