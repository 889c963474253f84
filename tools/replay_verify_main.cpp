// vellis_replay: plays a replay headless and checks its per-step trace.
// See tools/replay_verify.h and the README.

#include <string>
#include <vector>

#include "tools/replay_verify.h"

int main(int argc, char** argv) {
    return replay_tool::replayToolMain(std::vector<std::string>(argv + 1, argv + argc));
}
