#pragma once
// Benchmarks report their figures through Google Benchmark counters named
// "<figure>:<unit>"; the shared main prints each as "FIGURE <figure> <value> <unit>".
// Every timed figure comes with the work it measured (rows, records, pages)
// on a line of its own, "FIGURE <figure>_<what> <count> <what>" (see
// workName), so two runs can be checked for the same work.
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <string>

namespace qrfbench {
// For figures computed outside a benchmark loop (end-to-end timings). A whole
// number is printed whole: counts of work are compared digit by digit.
inline void figure(const std::string& name, double value, const std::string& unit) {
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        std::printf("FIGURE %s %.0f %s\n", name.c_str(), value, unit.c_str());
    else
        std::printf("FIGURE %s %.6g %s\n", name.c_str(), value, unit.c_str());
    std::fflush(stdout);
}

// The name of the work figure of `name` ("rsc_lookups" counts its lookups
// as "rsc_lookups_done", not "rsc_lookups_lookups").
inline std::string workName(const std::string& name, const std::string& what) {
    const std::string tail = "_" + what;
    const bool said = name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
    return name + (said ? "_done" : tail);
}

// The work a figure measured, printed now.
inline void work(const std::string& name, double count, const std::string& what) {
    figure(workName(name, what), count, what);
}

// A time and the work it covered.
inline void timed(const std::string& name, double seconds, double count, const std::string& what) {
    figure(name, seconds, "s");
    work(name, count, what);
}

// The work a figure measured, printed with the benchmark's counters.
inline void work(benchmark::State& state, const std::string& name, double count, const std::string& what) {
    state.counters[workName(name, what) + ":" + what] = count;
}

// A rate over the benchmark's own loop, `perIteration` units of work a turn,
// with the work of all its turns beside it.
inline void rate(benchmark::State& state, const std::string& name, const std::string& unit, double perIteration,
                 const std::string& what) {
    const double done = double(state.iterations()) * perIteration;
    state.counters[name + ":" + unit] = benchmark::Counter(done, benchmark::Counter::kIsRate);
    work(state, name, done, what);
}
}  // namespace qrfbench
