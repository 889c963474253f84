// Any bytes as a stage's pattern document: read, linked and checked as the
// scene set-up does, then its "top" action run for a few logic steps under
// lowered budgets. Nothing may crash, hang or grow without bound, however
// deep the input nests (its mutator builds deep nesting). A document
// that cannot run takes the fatal stop, which here unwinds.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Src/bulletml/evaluation_context.h"
#include "Src/core/fatal.h"
#include "Src/objects/int_bullet_object_manager.h"
#include "Src/runtime/bml_runtime.h"
#include "fuzz/bulletml/deep_nesting_mutator.h"
#include "shared/system_info.h"
#include "tools/stage_runner.h"

namespace {

struct FatalSeen {};

// Logic steps per input.
constexpr int kFrames = 8;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SystemInfo info;
    static const bool setUp = [] {
        systemInfo = &info;
        setFatalOverride([] { throw FatalSeen{}; });
        // Small budgets and a small cap of live objects keep each input
        // short; the rules are the same.
        setRuntimeBudgets({.commandBudget = 20000, .creationBudget = 2000});
        setMaxLiveObjects(4096);
        return true;
    }();
    (void)setUp;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        StageRunner runner(StageRunner::Options{.player = std::make_pair(512.0f, 500.0f)});
        std::string error;
        if (!runner.loadDocument(bytes, &error, "fuzz.xml") || !runner.start("top", &error)) {
            return 0;
        }
        for (int f = 0; f < kFrames; ++f) {
            runner.step();
        }
    } catch (const FatalSeen&) {
        // The runtime that was stopped mid-frame published its context.
        evaluationContext = EvaluationContext{};
    }
    return 0;
}

// Deep nesting now and then (fuzz/bulletml/deep_nesting_mutator.h).
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize,
                                          unsigned int seed) {
    return fuzz_support::mutateWithDeepNesting(data, size, maxSize, seed);
}
