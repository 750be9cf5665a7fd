// What an open and close costs where the index is not one this engine wrote:
//   (i)  the other engine's 200,000-record big.dbf with its index big.cdx
//        (of the shared fixtures; QRF_SHARED_FIXTURES names another folder),
//        a copy opened and closed again and again, exclusively, shared and
//        read-only (an open that may write stores the count of records the
//        index holds keys for and the table's state, so only the first one
//        looks at the keys; a read-only one remembers its look while the
//        files stay as they are), and read-only as the first open of the
//        files in a process (the index's time moved before each);
//   (ii) a table of 1,000,000 records with three tags beside an index that
//        keeps no count (as the other engine keeps it), opened read-only as
//        the first open in a process (every open looks), against the same
//        after one open that may write stored the count.
// Each figure is the time of one open and close: the best of several turns
// of many (the machine is shared).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "figure.h"
#include "fixtures.h"
#include "scratch_dir.h"
#include "three_tag_table.h"
#include "runtime/data/orders.h"
#include "runtime/data/workarea.h"

namespace fs = std::filesystem;

namespace {

using qrfbench::scratchDir;

// Microseconds of one open and close: the best turn's mean. With `touched`,
// the index's time of change moves before each open (outside the time), so
// that no open takes the look of an earlier one as still holding: each pays
// what the first open of the files in a process pays.
double openClose(const std::string& p, bool shared, bool readOnly, int opens, bool touched = false) {
    constexpr int kTurns = 7;
    const std::string cdx = p.substr(0, p.size() - 4) + ".cdx";
    double best = 1e9;
    for (int turn = 0; turn < kTurns; ++turn) {
        double spent = 0;
        for (int i = 0; i < opens; ++i) {
            if (touched) fs::last_write_time(cdx, fs::file_time_type::clock::now() - std::chrono::seconds(turn * opens + i));
            const auto t0 = std::chrono::steady_clock::now();
            rt::closeArea(rt::useArea(0, p, "T", shared, readOnly)->number());
            spent += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        }
        best = std::min(best, spent / opens);
    }
    return best * 1e6;
}

std::string copyWithIndex(const std::string& dbf, const std::string& name) {
    const std::string dst = scratchDir() + "/" + name + ".dbf";
    const std::string cdx = dst.substr(0, dst.size() - 4) + ".cdx";
    for (auto [from, to] : {std::pair{dbf, dst}, std::pair{dbf.substr(0, dbf.size() - 4) + ".cdx", cdx}}) {
        fs::copy_file(from, to, fs::copy_options::overwrite_existing);
        fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
    }
    return dst;
}

void BM_PeerBigOpenClose(benchmark::State& state) {
    for (auto _ : state) {
        const std::string big = qrfbench::sharedBigTable();
        if (!fs::exists(big)) {
            std::printf("big.dbf of the shared fixtures is not there: no figure of the other engine's index\n");
            return;
        }
        const struct {
            const char* suffix;
            bool shared, readOnly, touched;
        } modes[] = {{"", false, false, false},
                     {"_shared", true, false, false},
                     {"_read_only", false, true, false},
                     {"_read_only_first", false, true, true}};
        for (const auto& m : modes) {
            const std::string p = copyWithIndex(big, std::string("peer") + m.suffix);
            const std::string fig = std::string("table_open_close_peer_big") + m.suffix;
            qrfbench::figure(fig, openClose(p, m.shared, m.readOnly, m.touched ? 20 : 100, m.touched), "us");
            qrfbench::work(fig, 200000, "records");
        }
    }
}
BENCHMARK(BM_PeerBigOpenClose)->Iterations(1)->Unit(benchmark::kMillisecond);

// A table of n records (CODE, AMOUNT, DAY) with three tags, its index then
// left as the other engine leaves one: nothing of ours beside the change
// counter (bytes 16 on of the first page), and the counter moved.
std::string makeUncounted(std::uint32_t n) {
    const std::string p = qrfbench::makeThreeTagTable("uncounted" + std::to_string(n), n);
    const std::string cdx = p.substr(0, p.size() - 4) + ".cdx";
    std::fstream f(cdx, std::ios::in | std::ios::out | std::ios::binary);
    char head[500];
    f.read(head, sizeof head);
    std::fill(head + 16, head + sizeof head, '\0');
    ++head[11];
    f.seekp(0);
    f.write(head, sizeof head);
    return p;
}

void BM_UncountedOpen1m(benchmark::State& state) {
    for (auto _ : state) {
        const std::string p = makeUncounted(1000000);
        const double without = openClose(p, false, true, 20, true);
        // One open that may write stores the count (where the build does).
        rt::closeArea(rt::useArea(0, p, "T", false, false)->number());
        const double with = openClose(p, false, true, 20, true);
        const std::string fig = "table_open_close_1m_without_count";
        qrfbench::figure(fig, without, "us");
        qrfbench::work(fig, 1000000, "records");
        qrfbench::figure("table_open_close_1m_with_count", with, "us");
        qrfbench::figure(fig + "_vs_with_count", without / with, "ratio");
        fs::remove(p);
    }
}
BENCHMARK(BM_UncountedOpen1m)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
