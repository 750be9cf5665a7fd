// Window framework: what a worker pays for each read of the wait window's
// `terminated`, what the window costs a worker's loop against the same loop
// without it, and how soon a click on Cancel is seen by a worker that polls
// between its steps.
#include "figure.h"

#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <time.h>
#include <vector>

#include "library/windows/msgdialog.h"
#include "runtime/core/runtime.h"
#include "runtime/ui/app.h"
#include "runtime/ui/testing.h"

namespace {

using Clock = std::chrono::steady_clock;

void ensureApp() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    rt::ui::initApplication();
}

rt::Value waitWindow() {
    return voska::PUTMESSAGE(rt::Value("Building the report..."), rt::Value(), rt::Value(true), rt::Value("Cancel"));
}

// One step of the worker's loop: the read of the flag.
void BM_TerminatedRead(benchmark::State& state) {
    ensureApp();
    rt::Value msg = waitWindow();
    rt::ui::processEvents(20);
    for (auto _ : state) benchmark::DoNotOptimize(msg.obj()->get("terminated").b());
    // Seconds per read, shown in nanoseconds.
    state.counters["terminated_read:ns"] =
        benchmark::Counter(double(state.iterations()) * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    qrfbench::work(state, "terminated_read", double(state.iterations()), "reads");
    msg.obj()->send("destroy");
}
BENCHMARK(BM_TerminatedRead);

// The worker's loop as a form run has it: steps of a little work (some
// 10 µs, about what building one report row takes), the flag read between
// them. The same loop with the wait window up (its Cancel
// button waiting, nobody clicking) and without one (a plain flag), in the
// same run: what the window costs the work, in per cent of the worker's
// processor time.
double workStep(int n) {
    double x = 0;
    for (int i = 1; i <= n; ++i) x += 1.0 / (i * 3.0 + x);
    return x;
}

// The processor time of this thread, in ms: the machine's other work, which
// takes the processor away now and then, is not the worker's.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double workerLoopMs(const std::function<bool()>& stop, int steps) {
    double start = threadCpuMs();
    double sink = 0;
    for (int i = 0; i < steps; ++i) {
        sink += workStep(2000);
        if (stop()) break;
    }
    benchmark::DoNotOptimize(sink);
    return threadCpuMs() - start;
}

void BM_WorkerWithAndWithoutTheWindow(benchmark::State& state) {
    ensureApp();
    // Short rounds, each one without the window and then with it, so that
    // both sides meet the same load of the machine.
    const int rounds = 15, steps = 5000;
    double with = 0, without = 0;
    for (auto _ : state) {
        for (int r = 0; r < rounds; ++r) {
            bool flag = false;
            without += workerLoopMs([&] { return flag; }, steps);
            rt::Value msg = waitWindow();
            rt::ui::processEvents(20);
            with += workerLoopMs([&] { return msg.obj()->get("terminated").b(); }, steps);
            msg.obj()->send("destroy");
            rt::ui::processEvents(5);
        }
    }
    state.counters["worker_loop_with_window:ms"] = with;
    state.counters["worker_loop_without_window:ms"] = without;
    state.counters["worker_loop_window_cost:percent"] = (with - without) / without * 100;
    // Each side: this many steps of work.
    qrfbench::work(state, "worker_loop", double(state.iterations()) * rounds * steps, "steps");
}
BENCHMARK(BM_WorkerWithAndWithoutTheWindow)->Iterations(1)->Unit(benchmark::kMillisecond);

// A click on Cancel while the worker does 2 ms steps: time until the worker sees it.
void BM_CancelSeen(benchmark::State& state) {
    ensureApp();
    std::vector<double> delays;
    for (auto _ : state) {
        rt::Value msg = waitWindow();
        rt::ui::processEvents(20);
        rt::Value cancel = msg.obj()->get("oCancel");
        Clock::time_point clicked{}, seen{};
        QTimer::singleShot(30, [&] {
            clicked = Clock::now();
            rt::ui::testing::click(rt::ui::partOf(cancel), {50, 12});
        });
        auto start = Clock::now();
        while (Clock::now() - start < std::chrono::seconds(2)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (msg.obj()->get("terminated").b()) {
                seen = Clock::now();
                break;
            }
        }
        msg.obj()->send("destroy");
        if (seen != Clock::time_point{} && clicked != Clock::time_point{})
            delays.push_back(std::chrono::duration<double, std::milli>(seen - clicked).count());
    }
    if (!delays.empty()) {
        std::sort(delays.begin(), delays.end());
        state.counters["cancel_seen_median:ms"] = delays[delays.size() / 2];
        state.counters["cancel_seen_max:ms"] = delays.back();
    }
    qrfbench::work(state, "cancel_seen", double(delays.size()), "clicks");
}
BENCHMARK(BM_CancelSeen)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
