#pragma once
// Benchmarks report their figures through Google Benchmark counters named
// "<figure>:<unit>"; the shared main prints each as "FIGURE <figure> <value> <unit>".
#include <benchmark/benchmark.h>
#include <cstdio>
#include <string>

namespace qrfbench {
// For figures computed outside a benchmark loop (end-to-end timings).
inline void figure(const std::string& name, double value, const std::string& unit) {
    std::printf("FIGURE %s %.6g %s\n", name.c_str(), value, unit.c_str());
    std::fflush(stdout);
}
}  // namespace qrfbench
