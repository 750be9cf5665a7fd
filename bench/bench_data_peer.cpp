// The table engine on the work the peer engine's side-by-side test did, on the
// 200,000-record big.dbf/big.cdx of the shared fixtures (QRF_SHARED_FIXTURES
// names another fixtures folder); without them the same table is generated
// here, deterministically, with its three tags built by this engine:
//   (i)   a scan in record order summing AMOUNT;
//   (ii)  a full scan in CODE order summing AMOUNT;
//   (iii) 100,000 seeks on CODE: the CODE of record 1 + ((x >> 8) mod 200000)
//         for the 32-bit LCG x = x * 1664525 + 1013904223, from 12345,
//         advanced before each use;
//   (iv)  100,000 appends to a copy with its three tags kept up, close included;
//   (v)   the three tags built from scratch on a copy without its index,
//         close included;
// and (ii) once more on a copy opened shared, as multi-user programs open
// tables. Everything goes through the work area, as forms and the library
// reach tables, on a copy opened exclusively unless said. Each figure is a
// time of this engine alone (the best of several turns: the machine is
// shared), printed with the records it covered; scripts/bench-compare puts
// two builds side by side. (iv) runs first, so its first turn is the first
// bulk append of a fresh process, and that turn is a figure of its own; the
// first against the later ones is also taken in several fresh processes.
#include "figure.h"
#include "fixtures.h"
#include "scratch_dir.h"

#include <sys/mman.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "runtime/core/date.h"
#include "runtime/core/runtime.h"
#include "runtime/data/orders.h"
#include "runtime/data/workarea.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kRecords = 200000;
constexpr std::uint32_t kAppends = 100000;
constexpr int kSeeks = 100000;

using qrfbench::timed;

double secondsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Memory of the process's own (not backed by a file), in bytes.
double anonBytes() {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    double kb = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "RssAnon:", 8) == 0) kb = std::atof(line + 8);
    std::fclose(f);
    return kb * 1024;
}

// What this machine charges for memory a process touches for the first
// time, as the table engine's pool takes it (2 MB pages): the first bulk
// append pays it for the memory it keeps, the later ones reuse that memory.
double freshTouchSeconds(std::size_t bytes) {
    constexpr std::size_t kLarge = std::size_t(2) << 20;
    bytes = (bytes + kLarge - 1) & ~(kLarge - 1);
    void* m = ::mmap(nullptr, bytes + kLarge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return 0;
    auto* at = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(m) + kLarge - 1) & ~(kLarge - 1));
    ::madvise(at, bytes, MADV_HUGEPAGE);
    const auto t0 = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < bytes; i += 4096) static_cast<volatile char*>(at)[i] = 1;
    const double s = secondsSince(t0);
    ::munmap(m, bytes + kLarge);
    return s;
}

const std::string& scratchDir() { return qrfbench::scratchDirClosing(rt::closeAll); }

// The rows of big.dbf: CODE from the record number, AMOUNT, DAY and QTY from
// one generator stream drawn in that order (no DAY draw every 1000th record).
struct BigRows {
    std::uint32_t x = 20261214u;
    std::uint32_t draw() { return x = x * 1664525u + 1013904223u; }
    static std::string code(std::uint32_t r) {
        const std::uint64_t p = (std::uint64_t(r) * 626435761ull + 12345ull) % 676000000ull;
        static const char* const suffix[3] = {"", "X", "YZ"};
        char c[16];
        std::snprintf(c, sizeof c, "%c%c%06u%s", char('A' + p / 26000000), char('A' + (p / 1000000) % 26),
                      unsigned(p % 1000000), suffix[r % 3]);
        return c;
    }
    struct Row {
        rt::Value code, amount, day, qty;
    };
    Row next(std::uint32_t r) {
        Row row;
        row.code = rt::Value(code(r));
        row.amount = rt::Value::num(double(std::int64_t(draw() % 2000000001u) - 1000000000) / 100.0, 2);
        row.day = r % 1000 == 0 ? rt::Value::emptyDate()
                                : rt::Value::date(rt::julianDay(1990, 1, 1) + std::int32_t(draw() % 12784u));
        row.qty = rt::Value(int(draw() % 20000u) - 1000);
        return row;
    }
};

void put(rt::WorkArea& w, const BigRows::Row& row) {
    w.putField(0, row.code);
    w.putField(1, row.amount);
    w.putField(2, row.day);
    w.putField(3, row.qty);
}

void buildTags(rt::WorkArea& w) {
    for (const char* tag : {"AMOUNT", "CODE", "DAY"}) {
        rt::NewOrder o;
        o.tag = tag;
        o.key = tag;
        rt::createOrder(w, o);
    }
}

// big.dbf of the fixtures, else one generated with the same records.
std::string bigTable() {
    static const std::string path = [] {
        if (const char* given = std::getenv("QRFBENCH_BIG_TABLE")) return std::string(given);
        const std::string fixture = qrfbench::sharedBigTable();
        if (fs::exists(fixture)) return fixture;
        std::printf("big.dbf of the shared fixtures is not there: generating the same table\n");
        std::fflush(stdout);
        const std::string p = scratchDir() + "/big.dbf";
        // Made by a child process: this one's first bulk append is measured.
        const pid_t pid = ::fork();
        if (pid == 0) {
            rt::createTable(p, {{"CODE", 'C', 10, 0}, {"AMOUNT", 'N', 14, 2}, {"DAY", 'D', 8, 0}, {"QTY", 'N', 6, 0}});
            rt::WorkArea* w = rt::useArea(0, p, "GENBIG", false, false);
            BigRows rows;
            for (std::uint32_t r = 1; r <= kRecords; ++r) {
                w->append();
                put(*w, rows.next(r));
            }
            buildTags(*w);
            rt::closeArea(w->number());
            ::_exit(0);
        }
        int status = 0;
        if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "big.dbf could not be generated\n");
            std::exit(1);
        }
        return p;
    }();
    return path;
}

std::string sibling(const std::string& dbf, const char* ext) { return dbf.substr(0, dbf.size() - 4) + ext; }

// A private copy of the table (and its index when withIndex), opened exclusively.
rt::WorkArea* openCopy(const char* name, bool withIndex, bool shared = false) {
    const std::string src = bigTable();
    const std::string dst = scratchDir() + "/" + name + ".dbf";
    fs::copy_file(src, dst, fs::copy_options::overwrite_existing);
    fs::permissions(dst, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
    const std::string cdx = sibling(dst, ".cdx");
    fs::remove(cdx);
    if (withIndex) {
        fs::copy_file(sibling(src, ".cdx"), cdx, fs::copy_options::overwrite_existing);
        fs::permissions(cdx, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
    }
    return rt::useArea(0, dst, name, shared, false);
}

int orderNamed(rt::WorkArea& w, const char* name) {
    for (int i = 1; i <= w.orderCount(); ++i)
        if (w.order(i)->name() == name) return i;
    return 0;
}

// The five turns of a fresh process: this program run again, told by
// QRFBENCH_APPEND_TURNS to do (iv) alone and print each turn on a line
// "APPEND3_TURN <seconds>", on the same table (QRFBENCH_BIG_TABLE). Started
// by posix_spawn, which leaves this process's memory as it is (a fork would
// mark it all copy-on-write, and its next bulk work would fault it back).
// Empty when it failed.
std::vector<double> turnsOfFreshProcess(const std::string& table) {
    char exe[4096];
    const ssize_t len = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    int fd[2];
    if (len <= 0 || ::pipe(fd) != 0) return {};
    exe[len] = 0;
    std::vector<std::string> env{"QRFBENCH_APPEND_TURNS=1", "QRFBENCH_BIG_TABLE=" + table};
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "QRFBENCH_", 9) != 0) env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char filter[] = "--benchmark_filter=^BM_Append3/";
    char* argv[] = {exe, filter, nullptr};
    posix_spawn_file_actions_t acts;
    ::posix_spawn_file_actions_init(&acts);
    ::posix_spawn_file_actions_adddup2(&acts, fd[1], 1);
    ::posix_spawn_file_actions_addclose(&acts, fd[0]);
    ::posix_spawn_file_actions_addclose(&acts, fd[1]);
    std::fflush(stdout);
    pid_t pid = 0;
    const bool spawned = ::posix_spawn(&pid, exe, &acts, nullptr, argv, envp.data()) == 0;
    ::posix_spawn_file_actions_destroy(&acts);
    ::close(fd[1]);
    std::string out;
    char buf[4096];
    for (ssize_t n; spawned && (n = ::read(fd[0], buf, sizeof buf)) > 0;) out.append(buf, std::size_t(n));
    ::close(fd[0]);
    int status = 0;
    if (!spawned || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    std::vector<double> t;
    static const std::string kTag = "APPEND3_TURN ";
    for (std::size_t at = out.find(kTag); at != std::string::npos; at = out.find(kTag, at + 1))
        t.push_back(std::atof(out.c_str() + at + kTag.size()));
    return t.size() == 5 ? t : std::vector<double>{};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// (iv), first: its first turn is the process's first bulk append (page
// faults and allocation included), the figure a program that appends once
// sees; the later turns' median shows whether that first one costs more.
// One more turn follows a rest as long as the one before the program
// (BENCH_PAUSE, 15 s unless set): the first turn against it tells what the
// process's first append costs from what a rested machine adds to any
// append (a virtual machine may hand its free memory back while it rests).
void BM_Append3(benchmark::State& state) {
    for (auto _ : state) {
        // The table first: when it is generated, that is done by a child
        // process, forked while this one is small.
        bigTable();
        // Records 200,001 on of the same generator, made before the clock runs.
        BigRows gen;
        for (std::uint32_t r = 1; r <= kRecords; ++r) gen.next(r);
        std::vector<BigRows::Row> rows;
        rows.reserve(kAppends);
        for (std::uint32_t r = kRecords + 1; r <= kRecords + kAppends; ++r) rows.push_back(gen.next(r));
        double firstFresh = 0;
        bool tagged = true;
        auto turn = [&](bool first) {
            rt::WorkArea* w = openCopy("APPEND3", true);
            if (w->orderCount() != 3) tagged = false;
            const double anon0 = anonBytes();
            const auto t0 = std::chrono::steady_clock::now();
            for (const auto& row : rows) {
                w->append();
                put(*w, row);
            }
            rt::closeArea(w->number());
            const double s = secondsSince(t0);
            if (first) firstFresh = anonBytes() - anon0;
            return s;
        };
        if (std::getenv("QRFBENCH_APPEND_TURNS")) {
            std::vector<double> t;
            for (int i = 0; i < 5; ++i) t.push_back(turn(i == 0));
            // Nothing printed when the turns were not what they should be.
            for (double s : t)
                if (tagged) std::printf("APPEND3_TURN %.9f\n", s);
            continue;
        }
        std::vector<double> turns;
        for (int i = 0; i < 5; ++i) turns.push_back(turn(i == 0));
        if (!tagged) state.SkipWithError("the copy has not its three tags");
        const char* pause = std::getenv("BENCH_PAUSE");
        std::this_thread::sleep_for(std::chrono::seconds(pause ? std::atoi(pause) : 15));
        const double afterRest = turn(false);
        // One turn alone tells little of the first against the later ones on
        // a shared machine (its speed moves by more than that from one second
        // to the next): the ratio is taken in fresh processes, each its own
        // first turn against its own later ones, and their median is the figure.
        constexpr int kProcesses = 9;
        std::vector<double> ratios;
        for (int p = 0; p < kProcesses; ++p) {
            const std::vector<double> t = turnsOfFreshProcess(bigTable());
            if (t.empty()) {
                state.SkipWithError("a fresh process's appends failed");
                break;
            }
            ratios.push_back(t[0] / median(std::vector<double>(t.begin() + 1, t.end())));
        }
        const double laterMedian = median(std::vector<double>(turns.begin() + 1, turns.end()));
        // The best turn, as before; this process's first one; its later ones' median.
        timed("table_append_100k_three_tags", *std::min_element(turns.begin(), turns.end()), kAppends, "records");
        qrfbench::figure("table_append_100k_three_tags_first", turns[0], "s");
        qrfbench::figure("table_append_100k_three_tags_later", laterMedian, "s");
        if (ratios.size() == std::size_t(kProcesses)) {
            qrfbench::figure("table_append_100k_three_tags_first_vs_later", median(ratios), "ratio");
            qrfbench::work("table_append_100k_three_tags_first_vs_later", kProcesses, "processes");
            qrfbench::figure("table_append_100k_three_tags_first_vs_later_lowest",
                             *std::min_element(ratios.begin(), ratios.end()), "ratio");
            qrfbench::figure("table_append_100k_three_tags_first_vs_later_highest",
                             *std::max_element(ratios.begin(), ratios.end()), "ratio");
        }
        qrfbench::figure("table_append_100k_three_tags_later_after_rest", afterRest, "s");
        qrfbench::figure("table_append_100k_three_tags_first_vs_later_after_rest", turns[0] / afterRest, "ratio");
        // The first turn's extra time beside what touching as much fresh
        // memory costs on its own, now, in this process.
        qrfbench::figure("table_append_100k_three_tags_first_extra", turns[0] - laterMedian, "s");
        qrfbench::figure("table_append_100k_three_tags_first_fresh_memory", firstFresh / double(1 << 20), "MB");
        qrfbench::figure("fresh_memory_touch_same_size", freshTouchSeconds(std::size_t(std::max(firstFresh, 0.0))),
                         "s");
    }
}
BENCHMARK(BM_Append3)->Iterations(1)->Unit(benchmark::kMillisecond);

double scanOnce(rt::WorkArea& w, int amount, double& sum, std::uint32_t& n) {
    const auto t0 = std::chrono::steady_clock::now();
    sum = 0;
    n = 0;
    for (w.goTop(); !w.eof(); w.skip(1)) {
        sum += w.getField(amount).n();
        ++n;
    }
    return secondsSince(t0);
}

// (i) and (ii).
void BM_Scans(benchmark::State& state) {
    for (auto _ : state) {
        rt::WorkArea* w = openCopy("SCAN", true);
        const int amount = w->fieldIndex("AMOUNT");
        const int code = orderNamed(*w, "CODE");
        double bestRecord = 1e9, bestCode = 1e9, sum = 0;
        std::uint32_t n = 0;
        for (int turn = 0; turn < 7; ++turn) {
            w->setOrder(0);
            bestRecord = std::min(bestRecord, scanOnce(*w, amount, sum, n));
            if (n != kRecords) state.SkipWithError("the record-order scan missed records");
            w->setOrder(code);
            bestCode = std::min(bestCode, scanOnce(*w, amount, sum, n));
            if (n != kRecords || code == 0) state.SkipWithError("the CODE-order scan missed records");
        }
        rt::closeArea(w->number());
        timed("table_scan_record_order_sum_amount", bestRecord, kRecords, "records");
        timed("table_scan_code_order_sum_amount", bestCode, kRecords, "records");
    }
}
BENCHMARK(BM_Scans)->Iterations(1)->Unit(benchmark::kMillisecond);

// (ii) on a table opened shared, as multi-user programs open it: no other
// process changes it, so the scan should cost what the exclusive one does.
void BM_ScanShared(benchmark::State& state) {
    for (auto _ : state) {
        rt::WorkArea* w = openCopy("SCANSH", true, true);
        const int amount = w->fieldIndex("AMOUNT");
        const int code = orderNamed(*w, "CODE");
        w->setOrder(code);
        double best = 1e9, sum = 0;
        std::uint32_t n = 0;
        for (int turn = 0; turn < 7; ++turn) {
            best = std::min(best, scanOnce(*w, amount, sum, n));
            if (n != kRecords || code == 0) state.SkipWithError("the shared CODE-order scan missed records");
        }
        rt::closeArea(w->number());
        timed("table_scan_code_order_shared_sum_amount", best, kRecords, "records");
    }
}
BENCHMARK(BM_ScanShared)->Iterations(1)->Unit(benchmark::kMillisecond);

// (iii)
void BM_Seeks(benchmark::State& state) {
    for (auto _ : state) {
        rt::WorkArea* w = openCopy("SEEKS", true);
        std::vector<rt::Value> keys;
        keys.reserve(kSeeks);
        std::uint32_t x = 12345;
        for (int i = 0; i < kSeeks; ++i) {
            x = x * 1664525u + 1013904223u;
            w->goTo(1 + (x >> 8) % kRecords);
            keys.push_back(w->getField(0));
        }
        w->setOrder(orderNamed(*w, "CODE"));
        double best = 1e9;
        for (int turn = 0; turn < 5; ++turn) {
            std::uint64_t found = 0;
            const auto t0 = std::chrono::steady_clock::now();
            for (const rt::Value& k : keys) found += w->seek(k, false);
            best = std::min(best, secondsSince(t0));
            if (found != keys.size()) state.SkipWithError("a seek missed");
        }
        rt::closeArea(w->number());
        timed("table_seek_code_100k", best, kSeeks, "seeks");
    }
}
BENCHMARK(BM_Seeks)->Iterations(1)->Unit(benchmark::kMillisecond);


// (v)
void BM_Build3(benchmark::State& state) {
    for (auto _ : state) {
        double best = 1e9;
        for (int turn = 0; turn < 3; ++turn) {
            rt::WorkArea* w = openCopy("BUILD3", false);
            if (w->orderCount() != 0) state.SkipWithError("the copy still has an index");
            const auto t0 = std::chrono::steady_clock::now();
            buildTags(*w);
            rt::closeArea(w->number());
            best = std::min(best, secondsSince(t0));
        }
        timed("table_build_three_tags", best, kRecords, "records");
    }
}
BENCHMARK(BM_Build3)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
