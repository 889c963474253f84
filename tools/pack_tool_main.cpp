// vellis_pack: the pack tool of content authors (see pack_tool.cpp).

#include <string>
#include <vector>

#include "tools/pack_tool.h"

int main(int argc, char** argv) { return packToolMain(std::vector<std::string>(argv + 1, argv + argc)); }
