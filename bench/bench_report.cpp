// Report run: a form that lists 100,000 records with four cells each, timed
// from opening the table to the rendered report, and the heap the rendered
// report holds per cell; and a form whose record loop holds IF blocks
// nested two deep (with their ELSE lines), as a form that groups or marks
// its records does.
#include "figure.h"
#include "scratch_dir.h"
#include "report_table.h"

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/formlang/formlang.h"
#include "engine/formlang/report.h"
#include "engine/output/outputmodel.h"
#include "runtime/core/runtime.h"

namespace {

constexpr int kRecords = 100000;
constexpr int kCellsPerRow = 4;

using qrfbench::scratchDir;

using reportbench::hostSettings;

// A table of kRecords records: NAME, QTY, PRICE, DAY.
const std::string& table() {
    static const std::string file = [] {
        const std::string f = scratchDir() + "/BIG.DBF";
        reportbench::makeBigTable(f, kRecords);
        return f;
    }();
    return file;
}

const std::string& form() {
    static const std::string file = [] {
        const std::string f = scratchDir() + "/LIST.FRM";
        std::ofstream o(f, std::ios::binary);
        o << "[Control]\r\nFont=8.Arial\r\n[Begin]\r\nINSERT DATA BIG\r\n"
             "{BIG->NAME, 30}{BIG->QTY, 10, , , 'R'}{BIG->PRICE, 15, , , 'R'}{BIG->DAY, 12}\r\n"
             "END\r\n[End]\r\n";
        return f;
    }();
    return file;
}

// One row per record whichever branch it takes, and a total row after the loop.
const std::string& nestedForm() {
    static const std::string file = [] {
        const std::string f = scratchDir() + "/NESTED.FRM";
        std::ofstream o(f, std::ios::binary);
        o << "[Control]\r\nFont=8.Arial\r\n[Declare]\r\nnHigh := 0\r\nnLow := 0\r\n[Begin]\r\n"
             "INSERT DATA BIG\r\n"
             "IF BIG->QTY >= 25\r\n"
             "nHigh := nHigh + 1\r\n"
             "{BIG->NAME, 30}{BIG->QTY, 10, , , 'R'}{'high', 6}\r\n"
             "ELSE\r\n"
             "nLow := nLow + 1\r\n"
             "IF BIG->PRICE > 50\r\n"
             "{BIG->NAME, 30}{BIG->PRICE, 15, , , 'R'}{'dear', 6}\r\n"
             "ELSE\r\n"
             "{BIG->NAME, 30}{BIG->PRICE, 15, , , 'R'}\r\n"
             "END\r\n"
             "END\r\n"
             "END\r\n"
             "{'High ' + LTRIM(STR(nHigh)) + ', low ' + LTRIM(STR(nLow)), 40}\r\n"
             "[End]\r\n";
        return f;
    }();
    return file;
}

// Heap in use: the general heap and the cell slabs.
std::size_t heapBytes() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd + qrfeng::HFElement::poolBytes();
}

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void BM_ReportRun(benchmark::State& state) {
    hostSettings();
    const std::string t = table();
    const std::string f = form();
    double seconds = 0, cpu = 0, bytesPerCell = 0;
    long long rows = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const std::size_t before = heapBytes();
        const double cpuStart = threadCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        rt::callFunction("DbUseArea", {rt::Value(true), rt::Value(), rt::Value(t), rt::Value("BIG"), rt::Value(true)});
        rt::Value q = qrfeng::REPORT(f, rt::Value(), true, false);
        const auto end = std::chrono::steady_clock::now();
        cpu = threadCpuSeconds() - cpuStart;
        rt::callFunction("DbCloseArea");
        seconds = std::chrono::duration<double>(end - start).count();
        const std::size_t after = heapBytes();
        rows = q.isArray() ? (long long)(*q.arr())[3].arr()->size() : 0;
        bytesPerCell = rows ? double(after - before) / double(rows * kCellsPerRow) : 0;
        benchmark::DoNotOptimize(q);
    }
    if (rows != kRecords) state.SkipWithError("the report did not list every record");
    // The processor time of the run is the figure (the machine is shared);
    // the wall-clock time is shown next to it.
    state.counters["report_run_100k_records:s"] = cpu;
    state.counters["report_run_100k_records_wall:s"] = seconds;
    state.counters["report_memory_per_cell:bytes"] = bytesPerCell;
    qrfbench::work(state, "report_run", double(rows), "records");
    qrfbench::work(state, "report_run", double(rows * kCellsPerRow), "cells");
}
BENCHMARK(BM_ReportRun)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ReportNestedBlocks(benchmark::State& state) {
    hostSettings();
    const std::string t = table();
    const std::string f = nestedForm();
    double cpu = 0;
    long long rows = 0;
    for (auto _ : state) {
        const double cpuStart = threadCpuSeconds();
        rt::callFunction("DbUseArea", {rt::Value(true), rt::Value(), rt::Value(t), rt::Value("BIG"), rt::Value(true)});
        rt::Value q = qrfeng::REPORT(f, rt::Value(), true, false);
        cpu = threadCpuSeconds() - cpuStart;
        rt::callFunction("DbCloseArea");
        rows = q.isArray() ? (long long)(*q.arr())[3].arr()->size() : 0;
        benchmark::DoNotOptimize(q);
    }
    if (rows != kRecords + 1) state.SkipWithError("the report did not list every record");
    state.counters["report_run_100k_records_nested_if:s"] = cpu;
    qrfbench::work(state, "report_run_nested_if", double(rows), "rows");
}
BENCHMARK(BM_ReportNestedBlocks)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
