// Message lookups and in-memory index builds.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "figure.h"
#include "tests/support/library_tables.h"
#include "tests/support/temp_dir.h"
#include "library/base/dbopen.h"
#include "library/base/memindex.h"
#include "library/base/tableboxes.h"
#include "library/base/rsc.h"
#include "runtime/core/memvar.h"
#include "runtime/data/workarea.h"

namespace {

using Scratch = testsupport::TempDir;

// Every message box the library raises goes to a hook that does nothing, so a box raised during
// setup or a lookup never stops the timed loop.
void quiet() {
    voska::setBoxHook([](const voska::BoxCall&) {});
}

void BM_RscLookup(benchmark::State& state) {
    quiet();
    Scratch dir;
    rt::closeAll();
    rt::publicCreate("StdLang", rt::Value(1));
    // The message table is opened only after StdLang exists; if it cannot be opened, the benchmark
    // is skipped rather than timing failed lookups.
    if (!testsupport::openDeliveredMessages(dir.path())) {
        state.SkipWithError("message table not opened");
        return;
    }
    const char* keys[] = {"QST_SAVE", "PRINTER_DIALOG", "MSG_CANCEL", "DWRD_MONTHS"};
    std::size_t i = 0;
    // The four keys are looked up in turn, i % 4, so each one takes a quarter of the calls.
    for (auto _ : state) benchmark::DoNotOptimize(voska::RSC(rt::Value(keys[i++ % 4])));
    qrfbench::rate(state, "rsc_lookups", "per_s", 1, "lookups");
    rt::closeAll();
}
BENCHMARK(BM_RscLookup);

void BM_MemIndexBuild(benchmark::State& state) {
    quiet();
    Scratch dir;
    const int n = 100000;
    rt::closeAll();
    voska::DbOpenArgs a;
    a.file = rt::Value(dir.path() + "/nums");
    a.structure = rt::makeArray({rt::makeArray({"NUM", "N", 8, 0})});
    a.shared = rt::Value(false);
    a.isNew = rt::Value(true);
    voska::DBOPEN(a);
    rt::WorkArea* w = rt::currentArea();
    // 7919 and 100000 share no factor, so (i * 7919) % n gives each value 0..99999 exactly once in
    // a scattered order: i=1 gives 7919, i=13 gives 2947, and i=n gives 0.
    for (int i = 1; i <= n; ++i) {
        w->append(false);
        w->putField(0, rt::Value((i * 7919) % n));
    }
    w->commit();
    // Only the index build is timed; the records were appended and committed above.
    for (auto _ : state) benchmark::DoNotOptimize(voska::CREATEMEMINDEX(rt::Value("NUM")));
    qrfbench::rate(state, "memindex_entries", "per_s", n, "entries");
    rt::closeAll();
}
BENCHMARK(BM_MemIndexBuild)->Unit(benchmark::kMillisecond);

}  // namespace
