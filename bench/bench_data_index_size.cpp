// What a year of daily changes does to an index's size: 200,000 key changes
// (a random record's CODE, AMOUNT and DAY, all three orders of the index
// changing, a commit every 1,000 changes) in a copy of the shared
// 200,000-record big.dbf with its big.cdx (or a table of the same layout
// made here when that is absent). The figure is the index's size after the
// changes against its size once rebuilt from the table; freed pages used
// again and leaves kept full hold it near 1.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "figure.h"
#include "fixtures.h"
#include "scratch_dir.h"
#include "runtime/core/runtime.h"
#include "runtime/data/orders.h"
#include "runtime/data/workarea.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kRecords = 200000;
constexpr std::uint32_t kChanges = 200000;
constexpr std::uint32_t kPerCommit = 1000;

const std::string& dir() { return qrfbench::scratchDirClosing(&rt::closeAll); }

std::string code(std::uint64_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%c%c%06u", char('A' + v % 26), char('A' + v / 26 % 26), unsigned(v / 676 % 1000000));
    return b;
}

void putKeys(rt::WorkArea& w, std::mt19937_64& rng) {
    w.putField(0, rt::Value(code(rng())));
    w.putField(1, rt::Value(double(std::int64_t(rng() % 2000000001) - 1000000000) / 100));
    w.putField(2, rt::Value::date(2447893 + std::int32_t(rng() % 12784)));
}

// The table and its index in the scratch folder.
std::string table() {
    const std::string t = dir() + "/big.dbf";
    const std::string big = qrfbench::sharedBigTable();
    if (fs::exists(big) && fs::exists(fs::path(big).replace_extension(".cdx"))) {
        fs::copy_file(big, t, fs::copy_options::overwrite_existing);
        fs::copy_file(fs::path(big).replace_extension(".cdx"), dir() + "/big.cdx", fs::copy_options::overwrite_existing);
        fs::permissions(t, fs::perms::owner_write, fs::perm_options::add);
        fs::permissions(dir() + "/big.cdx", fs::perms::owner_write, fs::perm_options::add);
        return t;
    }
    rt::createTable(t, {{"CODE", 'C', 10, 0}, {"AMOUNT", 'N', 14, 2}, {"DAY", 'D', 8, 0}, {"QTY", 'N', 6, 0}});
    rt::WorkArea* w = rt::useArea(0, t, "GEN", false, false);
    std::mt19937_64 rng{20261214};
    for (std::uint32_t r = 1; r <= kRecords; ++r) {
        w->append();
        putKeys(*w, rng);
    }
    w->commit();
    rt::createOrder(*w, {.tag = "CODE", .key = "CODE"});
    rt::createOrder(*w, {.tag = "AMOUNT", .key = "AMOUNT"});
    rt::createOrder(*w, {.tag = "DAY", .key = "DAY"});
    rt::closeAll();
    return t;
}

void BM_IndexSizeAfterAYearOfChanges(benchmark::State& state) {
    for (auto _ : state) {
        const std::string t = table();
        const std::string cdx = fs::path(t).replace_extension(".cdx").string();
        const double before = double(fs::file_size(cdx));
        rt::WorkArea* w = rt::useArea(0, t, "BIG", false, false);
        const std::uint32_t n = w->lastRec();
        std::mt19937_64 rng{7};
        const auto t0 = std::chrono::steady_clock::now();
        for (std::uint32_t i = 1; i <= kChanges; ++i) {
            w->goTo(1 + std::uint32_t(rng() % n));
            putKeys(*w, rng);
            if (i % kPerCommit == 0) w->commit();
        }
        rt::closeAll();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const double changed = double(fs::file_size(cdx));
        rt::useArea(0, t, "BIG", false, false);
        rt::callFunction("OrdListRebuild", {});
        rt::closeAll();
        const double rebuilt = double(fs::file_size(cdx));
        qrfbench::figure("cdx_size_after_key_changes", changed / rebuilt, "ratio");
        qrfbench::work("cdx_size_after_key_changes", kChanges, "changes");
        qrfbench::figure("cdx_size_after_key_changes_before", before / 1e6, "MB");
        qrfbench::figure("cdx_size_after_key_changes_changed", changed / 1e6, "MB");
        qrfbench::figure("cdx_size_after_key_changes_rebuilt", rebuilt / 1e6, "MB");
        qrfbench::timed("cdx_key_changes_time", seconds, kChanges, "changes");
    }
}
BENCHMARK(BM_IndexSizeAfterAYearOfChanges)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
