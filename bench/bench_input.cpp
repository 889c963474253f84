// The full input step: the manager's polls (keyboard, a controller, the
// mouse, the replay writer) and every logical-key query of a frame.

#include <benchmark/benchmark.h>

#include "Src/runtime/game_info.h"
#include "Src/sound_input/replay_manager.h"
#include "tests/sound_input/fake_input_backend.h"
#include "tests/sound_input/input_step.h"

namespace {

void BM_InputStep(benchmark::State& state) {
    FakeInputBackend input;
    input.addPad("pad");
    platform::input::setInputBackend(&input);
    gameInfo = new GameInfo();
    replayManager = new NewReplayManager();
    DInputManager manager;
    manager.init();
    int frame = 0;
    for (auto _ : state) {
        input.key(44, frame % 3 == 0);
        input.button(0, 1, frame % 7 == 0);
        benchmark::DoNotOptimize(runInputStep(manager));
        // The writer's queue stays within its reserve (an hour of frames).
        if (++frame == 200000) {
            frame = 0;
            manager.replayWriter_->clear();
        }
    }
    delete replayManager;
    replayManager = nullptr;
    delete gameInfo;
    gameInfo = nullptr;
    platform::input::setInputBackend(nullptr);
}
BENCHMARK(BM_InputStep);

}  // namespace
