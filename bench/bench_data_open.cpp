// What an open and close of an indexed table costs: a table with three tags
// (CODE, AMOUNT, DTOS(DAY)+CODE) in its structural index, at 10,000 and at
// 1,000,000 records, opened and closed again and again, exclusively and
// shared, as a program that opens its tables for each piece of work does.
// Beside each figure the same opens with the look at the index's keys
// turned off (where the build has such a switch), and the ratio of the two.
// Each figure is the time of one open and close: the best of several turns
// of many (the machine is shared).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "figure.h"
#include "scratch_dir.h"
#include "three_tag_table.h"
#include "runtime/data/orders.h"
#include "runtime/data/workarea.h"

namespace {

using qrfbench::scratchDir;

std::string makeTable(std::uint32_t n) { return qrfbench::makeThreeTagTable("open" + std::to_string(n), n); }

// Microseconds of one open and close, with the look and without: the best
// turn's mean of each. Turns of the two alternate, so that a busy moment of
// the machine falls on both alike.
std::pair<double, double> openClose(const std::string& p, bool shared) {
    constexpr int kTurns = 25, kOpens = 100;
    double best[2] = {1e9, 1e9};
    for (int turn = 0; turn < 2 * kTurns; ++turn) {
        const int without = turn % 2;
#ifdef RT_KEY_CHECK_SWITCH
        rt::setKeyCheckAtOpen(!without);
#endif
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kOpens; ++i) rt::closeArea(rt::useArea(0, p, "T", shared, false)->number());
        best[without] = std::min(best[without], std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / kOpens);
    }
#ifdef RT_KEY_CHECK_SWITCH
    rt::setKeyCheckAtOpen(true);
#else
    best[1] = best[0];  // no look to turn off
#endif
    return {best[0] * 1e6, best[1] * 1e6};
}

void measure(const std::string& name, std::uint32_t n) {
    const std::string p = makeTable(n);
    for (bool shared : {false, true}) {
        const std::string fig = "table_open_close_three_tags_" + name + (shared ? "_shared" : "");
        const auto [with, without] = openClose(p, shared);
        qrfbench::figure(fig, with, "us");
        qrfbench::work(fig, n, "records");
        qrfbench::figure(fig + "_without_check", without, "us");
        qrfbench::figure(fig + "_vs_without_check", with / without, "ratio");
    }
    std::filesystem::remove(p);
}

void BM_OpenCloseThreeTags(benchmark::State& state) {
    for (auto _ : state) {
        measure("10k", 10000);
        measure("1m", 1000000);
    }
}
BENCHMARK(BM_OpenCloseThreeTags)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
