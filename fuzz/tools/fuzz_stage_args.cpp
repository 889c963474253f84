// The stage runner's command line: any arguments. A line that is taken must
// hold only finite, in-range numbers; a refused one says why.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/tools/fuzz_tool_args.h"
#include "tools/stage_arguments.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StageArguments out;
    std::string error;
    switch (parseStageArguments(fuzz_support::splitArguments(data, size), out, error)) {
    case StageArgumentsResult::Refused:
        if (error.empty()) {
            std::abort();
        }
        break;
    case StageArgumentsResult::Run:
        if (out.frames < 0 || out.frames > kMaxStageFrames || !std::isfinite(out.options.topX) ||
            !std::isfinite(out.options.topY) ||
            (out.options.player && (!std::isfinite(out.options.player->first) ||
                                    !std::isfinite(out.options.player->second)))) {
            std::abort();
        }
        break;
    case StageArgumentsResult::Help:
    case StageArgumentsResult::Version:
        break;
    }
    return 0;
}
