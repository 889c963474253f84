#pragma once
// The counters every benchmark of plain bullets prints: the hot row's size
// and the bytes a plain bullet's row gives the list pass and the player's
// collision scan per frame. The kernel reads the row up to its bits and
// writes the position, the centre and the velocity; the scan reads the centre, the class
// index and the bits.

#include <benchmark/benchmark.h>

#include <cstddef>

#include "Src/objects/hot_row.h"

inline void addHotRowCounters(benchmark::State& state) {
    state.counters["row_bytes"] = double(sizeof(HotRow));
    state.counters["pass_read_bytes"] = double(offsetof(HotRow, pad));
    state.counters["pass_written_bytes"] = double(offsetof(HotRow, cls));
    state.counters["scan_read_bytes"] =
        double(2 * sizeof(float) + sizeof(HotRow::cls) + sizeof(HotRow::bits));
}
