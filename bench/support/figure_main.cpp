/*
 * Runs the chosen Google Benchmark benchmarks through a console reporter that, after printing each
 * batch of runs as a table, turns every counter named "<figure>:<unit>" into a FIGURE line,
 * splitting the name at its first colon.
 */
#include "figure.h"

#include <iostream>

namespace {
// No colour: a terminal code would stand before the FIGURE line that follows.
class FigureReporter : public benchmark::ConsoleReporter {
public:
    FigureReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            for (const auto& [key, counter] : run.counters) {
                auto colon = key.find(':');
                // Counters without a colon show only in the table.
                if (colon == std::string::npos) continue;
                qrfbench::figure(key.substr(0, colon), counter.value, key.substr(colon + 1));
            }
        }
    }
};
}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    FigureReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
