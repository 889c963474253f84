#pragma once
// Runs `frame` once per benchmark iteration and answers the mean number of
// operator-new calls per iteration, counted around the frames only (the
// harness allocates around its loop).

#include <benchmark/benchmark.h>

#include "tests/support/allocation_counter.h"

template <class Frame>
double runFramesCountingAllocations(benchmark::State& state, Frame&& frame) {
    long allocations = 0;
    for (auto _ : state) {
        const long before = test_support::heapAllocationCount();
        frame();
        allocations += test_support::heapAllocationCount() - before;
    }
    return static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
