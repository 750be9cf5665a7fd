// Table engine: full scans summing AMOUNT, field reads and appends, on the
// other engine's big.dbf (when the shared fixtures are there) and on a table
// of the same size and content written here.
#include "figure.h"
#include "fixtures.h"
#include "scratch_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "runtime/core/date.h"
#include "runtime/core/runtime.h"
#include "runtime/data/workarea.h"

namespace {

// Writes its own copy of the shared big table and times full scans, reads of every field and
// appends on it; the peer benchmarks run only when that shared table exists. BigRows fills each
// record with the same generator whether the table is built once by ownBig or again in each round
// of appends. A path comes back empty when the shared table is missing, and scan and fieldReads
// then skip rather than open it. kRecords (200,000) sizes the own table and the exclusive appends.
const std::uint32_t kRecords = 200000;

// Passes rt::closeAll to the scratch directory helper.
const std::string& scratchDir() { return qrfbench::scratchDirClosing(rt::closeAll); }

std::string peerBig() {
    std::string p = qrfbench::sharedBigTable();
    struct stat st{};
    // An empty string means the shared table was not found; scan and fieldReads test for it.
    return ::stat(p.c_str(), &st) == 0 ? p : std::string();
}

// The content of big.dbf: CODE from the record number, AMOUNT, DAY and QTY
// from one generator stream.
struct BigRows {
    std::uint32_t x = 20261214u;
    // Each call advances x and returns the new value, so the order of draw calls in fill fixes
    // every record's content.
    std::uint32_t draw() { return x = x * 1664525u + 1013904223u; }
    void fill(rt::WorkArea& w, std::uint32_t r) {
        // p falls in 0..675,999,999, giving two letters and six digits; for r = 1, p =
        // 626,448,106, so the letters are 'Y' (24) and 'C' (626 % 26 = 2), and with suffix "X" the
        // code is "YC448106X".
        std::uint64_t p = (std::uint64_t(r) * 626435761ull + 12345ull) % 676000000ull;
        char code[16];
        static const char* suffix[3] = {"", "X", "YZ"};
        std::snprintf(code, sizeof code, "%c%c%06u%s", char('A' + p / 26000000), char('A' + (p / 1000000) % 26),
                      unsigned(p % 1000000), suffix[r % 3]);
        w.putField(0, rt::Value(code));
        // draw() % 2,000,000,001 minus 1e9 spans -1e9..1e9, so the amount runs from -10,000,000.00
        // to 10,000,000.00 and fits N 14,2.
        double amount = (double(std::int64_t(draw() % 2000000001u) - 1000000000)) / 100.0;
        w.putField(1, rt::Value::num(amount, 2));
        // Every thousandth record leaves DAY unset and takes no draw, which shifts the values of
        // all later fields; other days fall within 12,784 days from 1990-01-01.
        if (r % 1000 != 0) w.putField(2, rt::Value::date(rt::julianDay(1990, 1, 1) + std::int32_t(draw() % 12784u)));
        // QTY runs from -1,000 to 18,999, within the width of 6.
        w.putField(3, rt::Value(int(draw() % 20000u) - 1000));
    }
};

void createBig(const std::string& path) {
    rt::createTable(path, {{"CODE", 'C', 10, 0}, {"AMOUNT", 'N', 14, 2}, {"DAY", 'D', 8, 0}, {"QTY", 'N', 6, 0}});
}

std::string ownBig() {
    // The static lambda builds and fills the table only on the first call in the process; later
    // calls return the same path.
    static std::string path = [] {
        std::string p = scratchDir() + "/own_big.dbf";
        createBig(p);
        rt::WorkArea* w = rt::useArea(0, p, "OWNBIG", false, false);
        BigRows rows;
        for (std::uint32_t r = 1; r <= kRecords; ++r) {
            w->append();
            rows.fill(*w, r);
        }
        rt::closeArea(w->number());
        return p;
    }();
    return path;
}

void scan(benchmark::State& state, const std::string& path, const char* figure) {
    if (path.empty()) {
        state.SkipWithError("big.dbf of the shared fixtures is not there");
        return;
    }
    rt::WorkArea* w = rt::useArea(0, path, "SCAN", true, true);
    int amount = w->fieldIndex("AMOUNT");
    std::uint64_t records = 0;
    double sum = 0;
    for (auto _ : state) {
        // sum is reset on each pass, but records keeps counting across passes so the rate counter
        // covers all of them.
        sum = 0;
        for (w->goTop(); !w->eof(); w->skip(1)) {
            sum += w->getField(amount).n();
            ++records;
        }
        benchmark::DoNotOptimize(sum);
    }
    rt::closeArea(w->number());
    state.counters[std::string(figure) + ":records_per_s"] = benchmark::Counter(double(records), benchmark::Counter::kIsRate);
    qrfbench::work(state, figure, double(records), "records");
}


void BM_ScanOwnBig(benchmark::State& state) { scan(state, ownBig(), "dbf_scan_sum_amount_own_big"); }
BENCHMARK(BM_ScanOwnBig)->Unit(benchmark::kMillisecond);

void fieldReads(benchmark::State& state, const std::string& path, const char* figure) {
    if (path.empty()) {
        state.SkipWithError("big.dbf of the shared fixtures is not there");
        return;
    }
    rt::WorkArea* w = rt::useArea(0, path, "READS", true, true);
    std::uint64_t reads = 0;
    for (auto _ : state) {
        for (w->goTop(); !w->eof(); w->skip(1)) {
            for (int i = 0; i < 4; ++i) benchmark::DoNotOptimize(w->getField(i));
            reads += 4;
        }
    }
    rt::closeArea(w->number());
    state.counters[std::string(figure) + ":reads_per_s"] = benchmark::Counter(double(reads), benchmark::Counter::kIsRate);
    qrfbench::work(state, figure, double(reads), "reads");
}


void BM_FieldReadsOwnBig(benchmark::State& state) { fieldReads(state, ownBig(), "dbf_field_reads_own_big"); }
BENCHMARK(BM_FieldReadsOwnBig)->Unit(benchmark::kMillisecond);

// Appends of the whole big table with its four fields, no indexes.
void appends(benchmark::State& state, bool shared, std::uint32_t n, const char* figure) {
    std::uint64_t done = 0;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::string p = scratchDir() + "/app" + std::to_string(round++) + ".dbf";
        createBig(p);
        rt::WorkArea* w = rt::useArea(0, p, "APP", shared, false);
        BigRows rows;
        state.ResumeTiming();
        for (std::uint32_t r = 1; r <= n; ++r) {
            w->append();
            rows.fill(*w, r);
            // In shared mode each record's lock is released at once, as a second user would need;
            // exclusive mode skips this.
            if (shared) w->unlockAll();
        }
        // Closing stays inside the timed part, so any work done at close counts toward the
        // appends.
        rt::closeArea(w->number());
        done += n;
        // Removing the file is left out of the timing; each round uses a new name, so no round
        // reuses an old file.
        state.PauseTiming();
        ::unlink(p.c_str());
        state.ResumeTiming();
    }
    state.counters[std::string(figure) + ":appends_per_s"] = benchmark::Counter(double(done), benchmark::Counter::kIsRate);
    qrfbench::work(state, figure, double(done), "appends");
}

void BM_AppendExclusive(benchmark::State& state) { appends(state, false, kRecords, "dbf_appends_exclusive"); }
BENCHMARK(BM_AppendExclusive)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AppendShared(benchmark::State& state) { appends(state, true, 50000, "dbf_appends_shared_locked"); }
BENCHMARK(BM_AppendShared)->Unit(benchmark::kMillisecond)->Iterations(3);

// The other engine's table: measured only when the shared fixtures are there.
const bool kPeerRegistered = [] {
    // Runs once during static initialization: if the shared table is missing at start, neither
    // peer benchmark is registered; if it is there, each one checks the path again when it runs.
    if (peerBig().empty()) return false;
    benchmark::RegisterBenchmark("BM_ScanPeerBig", [](benchmark::State& s) { scan(s, peerBig(), "dbf_scan_sum_amount_peer_big"); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_FieldReadsPeerBig",
                                 [](benchmark::State& s) { fieldReads(s, peerBig(), "dbf_field_reads_peer_big"); })
        ->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
