// What the index journal costs a shared append: 20,000 appends to a table
// opened shared with two orders, one on an ascending key (every append puts
// a new last key: its leaf and the parent keys above it change, a journaled
// write) and one on a scattered key (a journal only when a node splits).
// Each figure is the best of several turns (the machine is shared).
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "figure.h"
#include "scratch_dir.h"
#include "runtime/data/orders.h"
#include "runtime/data/workarea.h"

namespace {

constexpr std::uint32_t kAppends = 20000;

using qrfbench::scratchDir;

void BM_SharedAppendTwoOrders(benchmark::State& state) {
    for (auto _ : state) {
        double best = 1e9;
        for (int turn = 0; turn < 3; ++turn) {
            const std::string p = scratchDir() + "/j" + std::to_string(turn) + ".dbf";
            std::filesystem::remove(p);
            std::filesystem::remove(scratchDir() + "/j" + std::to_string(turn) + ".cdx");
            rt::createTable(p, {{"SEQ", 'N', 8, 0}, {"CODE", 'C', 10, 0}});
            {
                rt::WorkArea* w = rt::useArea(0, p, "J", false, false);
                rt::createOrder(*w, {.tag = "SEQ", .key = "SEQ"});
                rt::createOrder(*w, {.tag = "CODE", .key = "CODE"});
                rt::closeArea(w->number());
            }
            rt::WorkArea* w = rt::useArea(0, p, "J", true, false);
            const auto t0 = std::chrono::steady_clock::now();
            for (std::uint32_t i = 1; i <= kAppends; ++i) {
                w->append();
                w->putField(0, rt::Value(double(i)));
                char b[16];
                std::snprintf(b, sizeof b, "K%05u", (i * 7919u) % 100000u);
                w->putField(1, rt::Value(std::string(b)));
                w->unlockAll();
            }
            rt::closeArea(w->number());
            best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        }
        qrfbench::figure("table_shared_append_two_orders_per_record", best / kAppends * 1e6, "us");
        qrfbench::work("table_shared_append_two_orders", kAppends, "records");
    }
}
BENCHMARK(BM_SharedAppendTwoOrders)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
