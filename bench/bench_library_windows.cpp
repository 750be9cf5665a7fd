// Window framework: what a worker pays for each read of the wait window's
// `terminated`, and how soon a click on Cancel is seen by a worker that
// polls between its steps.
#include "figure.h"

#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdlib>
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
