// System variables read from documents (ns per evaluation): names resolve to
// ids when a value is compiled, so an evaluation is one table dispatch plus
// the read itself. The last benchmark resolves the name on every read, for
// comparison.

#include <benchmark/benchmark.h>

#include "Src/bulletml/node_number.h"
#include "Src/bulletml/system_variables.h"
#include "Src/objects/bullet_object.h"
#include "Src/objects/bullet_object_manager.h"
#include "Src/runtime/game_info.h"
#include "Src/runtime/system_variable_readers.h"

namespace {

// A scene: a game state, a current object and a player.
class Scene {
public:
    Scene() {
        installSystemVariableReaders();
        gameInfo = &state_;
        state_.setVar("tension", 12);
        self_ = manager_.enemymgr_->createObject();
        self_->setRawCx(100);
        self_->setRawCy(100);
        BulletObject* player = manager_.enemymgr_->createObject();
        player->setRawCx(180);
        player->setRawCy(40);
        manager_.current_ = self_;
        manager_.player_ = player;
    }
    ~Scene() { gameInfo = nullptr; }

private:
    GameInfo state_;
    BulletObjectManager manager_;
    BulletObject* self_ = nullptr;
};

void evaluate(benchmark::State& state, const char* text) {
    const Scene scene;
    const BulletML_Node_Number* number = BulletML_Node_Number::forText(text);
    for (auto _ : state) {
        benchmark::DoNotOptimize(number->evaluate());
    }
}

void BM_SystemVariableObjectField(benchmark::State& state) {
    evaluate(state, "$_self_cx");
}
void BM_SystemVariableInExpression(benchmark::State& state) {
    evaluate(state, "$_self_cx*2+$_aimdirection");
}
void BM_SystemVariableGameVariable(benchmark::State& state) {
    evaluate(state, "$_tension+1");
}

// For comparison: interning and looking the name up at every read.
void BM_SystemVariableResolvedPerRead(benchmark::State& state) {
    const Scene scene;
    for (auto _ : state) {
        const int32_t id = findSystemVariable(NameId::intern("_self_cx"));
        benchmark::DoNotOptimize(evaluateSystemVariable(id));
    }
}

BENCHMARK(BM_SystemVariableObjectField);
BENCHMARK(BM_SystemVariableInExpression);
BENCHMARK(BM_SystemVariableGameVariable);
BENCHMARK(BM_SystemVariableResolvedPerRead);

}  // namespace
