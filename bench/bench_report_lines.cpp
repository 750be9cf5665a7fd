// Report runs of long hand-written forms, timed from reading the form to the
// rendered report: 200,000 body lines, each with an expression and a text of
// its own (as a generated price list or a form pasted together from many
// pieces), so no compiled line is met twice; and 50,000 lines over sixty
// declared variables, each line naming one of them.
#include "figure.h"
#include "report_table.h"
#include "scratch_dir.h"

#include <time.h>

#include <chrono>
#include <fstream>
#include <string>

#include "engine/formlang/formlang.h"
#include "engine/formlang/report.h"
#include "runtime/core/runtime.h"

namespace {

constexpr int kLines = 200000;
constexpr int kDeclaredLines = 50000;
constexpr int kDeclared = 60;

using qrfbench::scratchDir;

using reportbench::hostSettings;

// Four kinds of line in turn: three output lines of their own texts and
// numbers, and a statement that adds to a declared variable.
const std::string& form() {
    static const std::string file = [] {
        const std::string f = scratchDir() + "/LINES.FRM";
        std::ofstream o(f, std::ios::binary);
        o << "[Control]\r\nFont=8.Arial\r\n[Declare]\r\nnSum := 0\r\ncName := 'x'\r\n[Begin]\r\n";
        for (int i = 0; i < kLines; ++i) {
            const std::string n = std::to_string(i);
            switch (i % 4) {
            case 0: o << "{'Row " << n << "', 20}{" << n << " + nSum, 10, , , 'R'}{UPPER('item " << n << "'), 20}"; break;
            case 1: o << "nSum := nSum + " << n; break;
            case 2: o << "{STR(" << n << " * 2, 10), 12}{cName + '" << n << "', 15, 'Bold'}"; break;
            default: o << "{'Text " << n << " only', 30, , 'LRB'}"; break;
            }
            o << "\r\n";
        }
        o << "[End]\r\n";
        return f;
    }();
    return file;
}

const std::string& declaredForm() {
    static const std::string file = [] {
        const std::string f = scratchDir() + "/DECLARED.FRM";
        std::ofstream o(f, std::ios::binary);
        o << "[Control]\r\nFont=8.Arial\r\n[Declare]\r\n";
        for (int k = 0; k < kDeclared; ++k) o << "nVar" << k << " := " << k << "\r\n";
        o << "[Begin]\r\n";
        for (int i = 0; i < kDeclaredLines; ++i)
            o << "{'Row " << i << "', 20}{nVar" << i % kDeclared << " + " << i << ", 10, , , 'R'}\r\n";
        o << "[End]\r\n";
        return f;
    }();
    return file;
}

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void BM_ReportDistinctLines(benchmark::State& state) {
    hostSettings();
    const std::string f = form();
    double seconds = 0, cpu = 0;
    long long rows = 0;
    for (auto _ : state) {
        const double cpuStart = threadCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        rt::Value q = qrfeng::REPORT(f, rt::Value(), true, false);
        cpu = threadCpuSeconds() - cpuStart;
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        rows = q.isArray() ? (long long)(*q.arr())[3].arr()->size() : 0;
        benchmark::DoNotOptimize(q);
    }
    // One row for each output line: three in four lines.
    if (rows != kLines / 4 * 3) state.SkipWithError("the report lost rows");
    state.counters["report_run_200k_distinct_lines:s"] = cpu;
    state.counters["report_run_200k_distinct_lines_wall:s"] = seconds;
    qrfbench::work(state, "report_run_distinct", double(kLines), "lines");
    qrfbench::work(state, "report_run_distinct", double(rows), "rows");
}
BENCHMARK(BM_ReportDistinctLines)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ReportDeclaredVariables(benchmark::State& state) {
    hostSettings();
    const std::string f = declaredForm();
    double cpu = 0;
    long long rows = 0;
    for (auto _ : state) {
        const double cpuStart = threadCpuSeconds();
        rt::Value q = qrfeng::REPORT(f, rt::Value(), true, false);
        cpu = threadCpuSeconds() - cpuStart;
        rows = q.isArray() ? (long long)(*q.arr())[3].arr()->size() : 0;
        benchmark::DoNotOptimize(q);
    }
    if (rows != kDeclaredLines) state.SkipWithError("the report lost rows");
    state.counters["report_run_50k_lines_60_declared:s"] = cpu;
    qrfbench::work(state, "report_run_declared", double(kDeclaredLines), "lines");
}
BENCHMARK(BM_ReportDeclaredVariables)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
