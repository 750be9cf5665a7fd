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
#include "runtime/data/orders.h"
#include "runtime/data/workarea.h"

namespace {

using qrfbench::scratchDir;

std::string makeTable(std::uint32_t n) {
    const std::string p = scratchDir() + "/open" + std::to_string(n) + ".dbf";
    std::filesystem::remove(p);
    std::filesystem::remove(scratchDir() + "/open" + std::to_string(n) + ".cdx");
    rt::createTable(p, {{"CODE", 'C', 10, 0}, {"AMOUNT", 'N', 14, 2}, {"DAY", 'D', 8, 0}});
    rt::WorkArea* w = rt::useArea(0, p, "GEN", false, false);
    unsigned long long x = 20261217;
    for (std::uint32_t r = 1; r <= n; ++r) {
        w->append(false);
        x = x * 1664525ULL + 1013904223ULL;
        char code[16];
        std::snprintf(code, sizeof code, "C%08llu", (x >> 8) % 100000000ULL);
        w->putField(0, rt::Value(std::string(code)));
        w->putField(1, rt::Value(double(static_cast<long long>(x % 2000000001ULL) - 1000000000LL) / 100));
        w->putField(2, rt::Value::date(2447893 + std::int32_t((x >> 16) % 12784)));
    }
    w->commit();
    rt::createOrder(*w, {.tag = "CODE", .key = "CODE"});
    rt::createOrder(*w, {.tag = "AMOUNT", .key = "AMOUNT"});
    rt::createOrder(*w, {.tag = "DAYCODE", .key = "DTOS(DAY)+CODE"});
    rt::closeArea(w->number());
    return p;
}

// Microseconds of one open and close: the best turn's mean.
double openClose(const std::string& p, bool shared) {
    constexpr int kTurns = 7, kOpens = 100;
    double best = 1e9;
    for (int turn = 0; turn < kTurns; ++turn) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kOpens; ++i) rt::closeArea(rt::useArea(0, p, "T", shared, false)->number());
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / kOpens);
    }
    return best * 1e6;
}

void measure(const std::string& name, std::uint32_t n) {
    const std::string p = makeTable(n);
    for (bool shared : {false, true}) {
        const std::string fig = "table_open_close_three_tags_" + name + (shared ? "_shared" : "");
        const double with = openClose(p, shared);
        qrfbench::figure(fig, with, "us");
        qrfbench::work(fig, n, "records");
#ifdef RT_KEY_CHECK_SWITCH
        rt::setKeyCheckAtOpen(false);
        const double without = openClose(p, shared);
        rt::setKeyCheckAtOpen(true);
#else
        const double without = with;  // no look to turn off
#endif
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
