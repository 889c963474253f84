// Game-state hot paths: 128-bit score arithmetic, decimal digits, and the
// game-variable reads and writes by pre-interned handle.

#include <benchmark/benchmark.h>

#include "Src/runtime/game_info.h"
#include "Src/runtime/game_info2.h"
#include "Src/runtime/game_var_names.h"
#include "Src/runtime/uint128.h"

namespace {

// Times score arithmetic, digit extraction and variable access, with setup kept outside the loops
// where it can be. The arithmetic and digit benchmarks work on local values. The variable
// benchmarks share the one GameInfo from populatedStore, so a value written by one is still there
// for the next. They reach it by handle, by a slot pointer or by name, which separates the cost of
// the lookup from that of the access.
void BM_UInt128Add(benchmark::State& state) {
    UInt128 a(0xFFFFFFFF, 0x12345678, 0, 0);
    const UInt128 b(0x9ABCDEF0, 0xFFFFFFFF, 1, 0);
    for (auto _ : state) {
        UInt128::add(a, b);
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(BM_UInt128Add);

// The score gain of one hit: rate × points.
void BM_UInt128MulByRate(benchmark::State& state) {
    const UInt128 rate(250000000);
    uint32_t points = 100;
    for (auto _ : state) {
        // Starts again from the rate, so products do not build up. The first pass gives 250000000
        // × 100 = 25,000,000,000, already more than 32 bits hold.
        UInt128 gain = rate;
        UInt128::mulInt(gain, points++);
        benchmark::DoNotOptimize(gain);
    }
}
BENCHMARK(BM_UInt128MulByRate);

void BM_UInt128Divide(benchmark::State& state) {
    const UInt128 divisor(0x12345, 0x6789, 0, 0);
    for (auto _ : state) {
        // The value is passed as a non-const object and read after the call, so a fresh one keeps
        // every pass on the same division.
        UInt128 value(0xDEADBEEF, 0x01234567, 0x89ABCDEF, 0x00C0FFEE);
        UInt128 q;
        UInt128::divide(divisor, &q, value);
        benchmark::DoNotOptimize(q);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_UInt128Divide);

// All 32 digits of a counter, as after every score change.
void BM_ScoreDigitsUpdate(benchmark::State& state) {
    GameInfo2 counters;
    counters.setStartValues();
    counters.reset();
    // Set after both setup calls, so that neither can replace the score.
    counters.score_ = UInt128(0x89ABCDEF, 0x01234567, 0xDEADBEEF, 0x0000FFEE);
    for (auto _ : state) {
        counters.updateScoreDigits();
        benchmark::DoNotOptimize(counters.digit(GameInfo2::Digits::Score, 0));
    }
}
BENCHMARK(BM_ScoreDigitsUpdate);

void BM_CountDigits(benchmark::State& state) {
    const UInt128 v(0x89ABCDEF, 0x01234567, 0xDEADBEEF, 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(GameInfo2::countDigits(v));
    }
}
BENCHMARK(BM_CountDigits);

void BM_GetDigit(benchmark::State& state) {
    const UInt128 v(0x89ABCDEF, 0x01234567, 0xDEADBEEF, 0);
    int pos = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(GameInfo2::getDigit(v, pos));
        // The step is odd, so the walk 0, 7, 14, 21, 28, 3 covers all 32 positions before
        // repeating.
        pos = (pos + 7) & 31;
    }
}
BENCHMARK(BM_GetDigit);

// A store with a realistic number of variables besides the ones read.
GameInfo& populatedStore() {
    // Built on the first call and kept until the process ends, so the 300 inserts happen once,
    // however many benchmarks use the store.
    static GameInfo* info = [] {
        auto* g = new GameInfo();
        for (int i = 0; i < 300; ++i) {
            g->setVar("var" + std::to_string(i), i);
        }
        return g;
    }();
    return *info;
}

void BM_GameVarReadByHandle(benchmark::State& state) {
    GameInfo& g = populatedStore();
    g.setVarById(game_var::continueNum, 2);
    for (auto _ : state) {
        benchmark::DoNotOptimize(g.getVarById(game_var::continueNum));
    }
}
BENCHMARK(BM_GameVarReadByHandle);

void BM_GameVarWriteByHandle(benchmark::State& state) {
    GameInfo& g = populatedStore();
    double v = 0;
    for (auto _ : state) {
        g.setVarById(game_var::stageNum, v);
        // Changes the value so that no two neighbouring writes are the same.
        v += 1.0;
    }
    benchmark::DoNotOptimize(g.getVarById(game_var::stageNum));
}
BENCHMARK(BM_GameVarWriteByHandle);

void BM_GameVarReadBySlot(benchmark::State& state) {
    GameInfo& g = populatedStore();
    // The slot is looked up once, so the loop times a plain memory read. The pointer is held
    // throughout, and nothing in the loop adds variables.
    const double* slot = g.varSlot(game_var::missAbsZeroFrame);
    for (auto _ : state) {
        benchmark::DoNotOptimize(*slot);
    }
}
BENCHMARK(BM_GameVarReadBySlot);

// The text form, for comparison: interns the name on every call.
void BM_GameVarReadByText(benchmark::State& state) {
    GameInfo& g = populatedStore();
    for (auto _ : state) {
        benchmark::DoNotOptimize(g.getVar("continuenum"));
    }
}
BENCHMARK(BM_GameVarReadByText);

}  // namespace
