// The bullet-pattern runtime on dense patterns: the runtime step of scripted
// bullets (each running a small endless action), and the full logic step of a
// stage holding 10k scripted and 90k plain bullets.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "Src/objects/bullet_object.h"
#include "Src/objects/bullet_object_manager.h"
#include "Src/runtime/bml_runtime.h"
#include "Src/runtime/stage_step.h"
#include "bench/hot_row_counters.h"
#include "tools/stage_runner.h"

namespace {

// `count` bullets, each turning by 1 degree per frame and waiting a frame.
std::string denseDocument(int count) {
    return "<exbulletml><action label=\"top\"><repeat><times>" + std::to_string(count) +
           "</times><action><fire><direction type=\"sequence\">0.1</direction>"
           "<speed>0</speed><bullet><repeat><times>-1</times><action>"
           "<changedirection><direction type=\"relative\">1</direction><term>0</term>"
           "</changedirection><wait>1</wait></action></repeat></bullet></fire></action>"
           "</repeat><wait>-1</wait></action></exbulletml>";
}

std::unique_ptr<StageRunner> makeStage(int scripted) {
    auto runner = std::make_unique<StageRunner>(StageRunner::Options{});
    std::string error;
    if (!runner->loadDocument(denseDocument(scripted), &error) || !runner->start("top", &error)) {
        return nullptr;
    }
    runner->step();  // fires the bullets; their programs start in the same step
    return runner;
}

void BM_ScriptedBulletRuntimeStep(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto runner = makeStage(n);
    BulletObjectManager& m = runner->objects();
    auto& bullets = m.bulletmgr_->objects();
    for (auto _ : state) {
        for (BulletObject* b : bullets) {
            m.current_ = b;
            b->runtime_->exec();
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(bullets.size()));
    state.counters["ns_per_bullet"] = benchmark::Counter(
        double(state.iterations()) * double(bullets.size()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ScriptedBulletRuntimeStep)->Arg(1000)->Arg(5000)->Arg(10000);

void BM_ScriptedBulletLogicStep(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto runner = makeStage(n);
    for (auto _ : state) {
        runner->step();
    }
    state.counters["ns_per_bullet"] = benchmark::Counter(
        double(state.iterations()) * double(n),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ScriptedBulletLogicStep)->Arg(10000);

// 10k scripted bullets plus 90k plain ones (no program, wrapping at the
// screen edges so that they live for ever): one full logic step.
void BM_Stage100kLogicStep(benchmark::State& state) {
    auto runner = makeStage(10000);
    BulletObjectManager& m = runner->objects();
    BulletObjectAllocator::instance().prefill(100000);
    for (int i = 0; i < 90000; ++i) {
        BulletObject* b = m.bulletmgr_->createObject();
        b->objectKind_ = 3;
        b->setRawCx(float(i % 1024));
        b->setRawX(b->cx());
        b->setRawCy(float((i / 1024) * 6 % 576));
        b->setRawY(b->cy());
        b->maxX_ = 1024.0f;
        b->minX_ = 0.0f;
        b->maxY_ = 576.0f;
        b->minY_ = 0.0f;
        for (uint8_t& rule : b->positionProperty_) {
            rule = kEdgeWrap;
        }
        b->setDirection(float(i % 360));
        b->setSpeed(1.5f);
    }
    for (auto _ : state) {
        runner->step();
    }
    state.counters["objects"] = double(m.bulletmgr_->count());
    addHotRowCounters(state);
}
BENCHMARK(BM_Stage100kLogicStep)->Unit(benchmark::kMillisecond);

// 100k bullets that are plain, or that end up with nothing left to run: one
// logic step once they were fired (in one step) and their programs ran out.
// Arg 0: the bullet element without children (the plain baseline); 1 a
// reference to a bullet with values only; 2 a program that waits a frame
// and ends; 3 a program that starts a speed change and ends. They stand
// still (speed 0) so that the list keeps all of them.
void BM_EndedBullets100kLogicStep(benchmark::State& state) {
    static const char* const kBullets[] = {
        "<bullet/>",
        "<bulletref label=\"b\"/>",
        "<bullet><action><wait>1</wait></action></bullet>",
        "<bullet><action><changespeed><speed>0</speed><term>2</term></changespeed></action>"
        "</bullet>",
    };
    const std::string document =
        "<exbulletml><action label=\"top\"><repeat><times>100000</times><action>"
        "<fire><direction type=\"sequence\">3.6</direction><speed>0</speed>" +
        std::string(kBullets[state.range(0)]) +
        "</fire></action></repeat><wait>-1</wait></action>"
        "<bullet label=\"b\"><speed>0</speed></bullet></exbulletml>";
    BulletObjectAllocator::instance().prefill(100000);
    StageRunner runner(StageRunner::Options{});
    std::string error;
    if (!runner.loadDocument(document, &error) || !runner.start("top", &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (int i = 0; i < 4; ++i) {
        runner.step();  // fired in the first; every program has ended by the last
    }
    BulletObjectManager& m = runner.objects();
    for (auto _ : state) {
        runner.step();
    }
    size_t plain = 0;
    for (const BulletObject* b : m.bulletmgr_->objects()) {
        plain += b != nullptr && b->rowIsPlain() ? 1 : 0;
    }
    state.counters["bullets"] = double(m.bulletmgr_->count());
    state.counters["plain"] = double(plain);
    state.counters["ns_per_bullet"] = benchmark::Counter(
        double(state.iterations()) * double(m.bulletmgr_->count()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EndedBullets100kLogicStep)
    ->ArgName("kind")
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond);

// The first logic step of a document whose program fires `count` plain
// bullets at once (the set-up of each repetition is not timed). With
// `freshPools`, the object and runtime pools give back every block between
// repetitions, so each step grows them as the first volley of a process
// does; without, later steps find the blocks of the earlier ones.
void fireInOneStep(benchmark::State& state, bool freshPools) {
    const std::string document =
        "<exbulletml><action label=\"top\"><repeat><times>" + std::to_string(state.range(0)) +
        "</times><action>"
        "<fire><direction type=\"sequence\">3.6</direction><speed>2</speed><bullet/></fire>"
        "</action></repeat><wait>-1</wait></action></exbulletml>";
    size_t fired = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (freshPools) {
            BulletObjectAllocator::instance().freeAll();
            BMLRuntimeAllocator::instance().freeAll();
        }
        auto runner = std::make_unique<StageRunner>(StageRunner::Options{});
        std::string error;
        if (!runner->loadDocument(document, &error) || !runner->start("top", &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        state.ResumeTiming();
        runner->step();
        state.PauseTiming();
        fired = static_cast<size_t>(runner->objects().bulletmgr_->count());
        runner.reset();
        state.ResumeTiming();
    }
    state.counters["bullets"] = double(fired);
}

void BM_FireHundredThousandInOneStep(benchmark::State& state) { fireInOneStep(state, false); }
BENCHMARK(BM_FireHundredThousandInOneStep)
    ->Arg(100000)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_FireHundredThousandFromFreshPools(benchmark::State& state) { fireInOneStep(state, true); }
BENCHMARK(BM_FireHundredThousandFromFreshPools)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
