#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

// Smallest, median and largest of per-sample ratios, as counters named after `name`: the
// spread tells a steady ratio from one that a busy machine moved.
inline void reportRatios(benchmark::State& state, const std::string& name, std::vector<double> ratios) {
    if (ratios.empty()) {
        return;
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters[name + "_min"] = ratios.front();
    state.counters[name + "_median"] = ratios[ratios.size() / 2];
    state.counters[name + "_max"] = ratios.back();
}
