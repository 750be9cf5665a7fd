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
    msg.obj()->send("destroy");
}
BENCHMARK(BM_TerminatedRead);

// The worker's loop as a form run has it: steps of a little work, the flag
// read between them. The same loop with the wait window up (its Cancel
// button waiting, nobody clicking) and without one (a plain flag), in the
// same run: what the window costs the work, in per cent.
double workStep(int n) {
    double x = 0;
    for (int i = 1; i <= n; ++i) x += 1.0 / (i * 3.0 + x);
    return x;
}

double workerLoopMs(const std::function<bool()>& stop, int steps) {
    auto start = Clock::now();
    double sink = 0;
    for (int i = 0; i < steps; ++i) {
        sink += workStep(400);
        if (stop()) break;
    }
    benchmark::DoNotOptimize(sink);
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void BM_WorkerWithAndWithoutTheWindow(benchmark::State& state) {
    ensureApp();
    const int steps = 200000;
    std::vector<double> with, without;
    for (auto _ : state) {
        bool flag = false;
        without.push_back(workerLoopMs([&] { return flag; }, steps));
        rt::Value msg = waitWindow();
        rt::ui::processEvents(20);
        with.push_back(workerLoopMs([&] { return msg.obj()->get("terminated").b(); }, steps));
        msg.obj()->send("destroy");
        rt::ui::processEvents(20);
    }
    std::sort(with.begin(), with.end());
    std::sort(without.begin(), without.end());
    double w = with[with.size() / 2], wo = without[without.size() / 2];
    state.counters["worker_loop_with_window:ms"] = w;
    state.counters["worker_loop_without_window:ms"] = wo;
    state.counters["worker_loop_window_cost:percent"] = (w - wo) / wo * 100;
}
BENCHMARK(BM_WorkerWithAndWithoutTheWindow)->Iterations(7)->Unit(benchmark::kMillisecond);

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
}
BENCHMARK(BM_CancelSeen)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
