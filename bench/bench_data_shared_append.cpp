// Two processes appending to one shared table at the same time, as two users
// entering records: each opens the table shared with its structural index
// (two tags: an ascending sequence and a scattered code), appends 10,000
// records, each locked and released alone, and closes it. The figures: the
// time until both are done per record appended, and the processor time the
// two spent per record. Each is the best of several turns.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

constexpr std::uint32_t kPerProcess = 10000;

using qrfbench::scratchDir;

void appendAll(const std::string& p, int who) {
    rt::WorkArea* w = rt::useArea(0, p, "A", true, false);
    if (!w) _exit(2);
    for (std::uint32_t i = 1; i <= kPerProcess; ++i) {
        if (!w->append()) _exit(3);
        const std::uint32_t seq = i * 2 + std::uint32_t(who);
        w->putField(0, rt::Value(double(seq)));
        char b[16];
        std::snprintf(b, sizeof b, "K%06u", (seq * 7919u) % 1000000u);
        w->putField(1, rt::Value(std::string(b)));
        w->unlockAll();
    }
    rt::closeArea(w->number());
}

double cpuOfChildren() {
    struct rusage u {};
    ::getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void BM_TwoProcessesAppendShared(benchmark::State& state) {
    for (auto _ : state) {
        double best = 1e9, bestCpu = 1e9;
        for (int turn = 0; turn < 5; ++turn) {
            const std::string p = scratchDir() + "/s" + std::to_string(turn) + ".dbf";
            std::filesystem::remove(p);
            std::filesystem::remove(scratchDir() + "/s" + std::to_string(turn) + ".cdx");
            rt::createTable(p, {{"SEQ", 'N', 8, 0}, {"CODE", 'C', 10, 0}});
            {
                rt::WorkArea* w = rt::useArea(0, p, "S", false, false);
                rt::createOrder(*w, {.tag = "SEQ", .key = "SEQ"});
                rt::createOrder(*w, {.tag = "CODE", .key = "CODE"});
                rt::closeArea(w->number());
            }
            std::fflush(stdout);
            const double cpu0 = cpuOfChildren();
            const auto t0 = std::chrono::steady_clock::now();
            pid_t kids[2];
            for (int who = 0; who < 2; ++who) {
                kids[who] = ::fork();
                if (kids[who] == 0) {
                    appendAll(p, who);
                    _exit(0);
                }
            }
            bool ok = true;
            for (pid_t k : kids) {
                int status = 0;
                ok = ::waitpid(k, &status, 0) == k && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ok;
            }
            const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            if (!ok) {
                state.SkipWithError("an appending process failed");
                return;
            }
            best = std::min(best, wall);
            bestCpu = std::min(bestCpu, cpuOfChildren() - cpu0);
            std::filesystem::remove(p);
        }
        qrfbench::figure("table_two_processes_shared_append_per_record", best / (2 * kPerProcess) * 1e6, "us");
        qrfbench::figure("table_two_processes_shared_append_cpu_per_record", bestCpu / (2 * kPerProcess) * 1e6, "us");
        qrfbench::work("table_two_processes_shared_append", 2 * kPerProcess, "records");
    }
}
BENCHMARK(BM_TwoProcessesAppendShared)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
