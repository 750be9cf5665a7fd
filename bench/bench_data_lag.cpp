// What an open pays for an index whose record count stayed behind its table:
// one process holds a new record while another appends 20,000 after it, so
// the count never passes the held record (a shared writer moves it only over
// its own records). A read-only open then looks up each record past the
// count; a shared open that may write looks them up too and moves the count
// on, after which a read-only open pays nothing. The figures: the read-only
// open of the table with the count behind, and of the same table once the
// count is current. Each figure is the best of several turns.
#include <stdlib.h>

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

constexpr std::uint32_t kBehind = 20000;

using qrfbench::scratchDir;

void put(rt::WorkArea& w, std::uint32_t i) {
    w.putField(0, rt::Value(double(i)));
    char b[16];
    std::snprintf(b, sizeof b, "K%05u", (i * 7919u) % 100000u);
    w.putField(1, rt::Value(std::string(b)));
}

double secondsToOpenReadOnly(const std::string& p) {
    const auto t0 = std::chrono::steady_clock::now();
    rt::WorkArea* w = rt::useArea(0, p, "R", true, true);
    rt::closeArea(w->number());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_ReadOnlyOpenWithTheCountBehind(benchmark::State& state) {
    for (auto _ : state) {
        double behind = 1e9, current = 1e9;
        for (int turn = 0; turn < 3; ++turn) {
            const std::string p = scratchDir() + "/l" + std::to_string(turn) + ".dbf";
            std::filesystem::remove(p);
            std::filesystem::remove(scratchDir() + "/l" + std::to_string(turn) + ".cdx");
            rt::createTable(p, {{"SEQ", 'N', 8, 0}, {"CODE", 'C', 10, 0}});
            {
                rt::WorkArea* w = rt::useArea(0, p, "L", false, false);
                rt::createOrder(*w, {.tag = "SEQ", .key = "SEQ"});
                rt::createOrder(*w, {.tag = "CODE", .key = "CODE"});
                rt::closeArea(w->number());
            }
            rt::WorkArea* holder = rt::useArea(0, p, "H", true, false);
            holder->append();
            put(*holder, 0);
            rt::WorkArea* w = rt::useArea(0, p, "A", true, false);
            for (std::uint32_t i = 1; i <= kBehind; ++i) {
                w->append();
                put(*w, i);
                w->unlockAll();
            }
            rt::closeArea(w->number());
            rt::closeArea(holder->number());
            for (int k = 0; k < 3; ++k) behind = std::min(behind, secondsToOpenReadOnly(p));
            // A shared open that may write moves the count on.
            rt::closeArea(rt::useArea(0, p, "S", true, false)->number());
            for (int k = 0; k < 3; ++k) current = std::min(current, secondsToOpenReadOnly(p));
        }
        qrfbench::figure("table_readonly_open_count_behind", behind * 1e3, "ms");
        qrfbench::work("table_readonly_open_count_behind", kBehind, "records");
        qrfbench::figure("table_readonly_open_count_current", current * 1e3, "ms");
        qrfbench::work("table_readonly_open_count_current", 0, "records");
    }
}
BENCHMARK(BM_ReadOnlyOpenWithTheCountBehind)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
