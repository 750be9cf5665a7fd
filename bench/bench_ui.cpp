// User-interface runtime: drawing a visible page of report rows on a
// window's presentation space, the event queue, and 8-bit text conversion.
#include "figure.h"

#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/core/block.h"

#include "runtime/ui/app.h"
#include "runtime/ui/codepage.h"
#include "runtime/ui/controls.h"
#include "runtime/ui/dialog.h"
#include "runtime/ui/ps.h"
#include "runtime/ui/testing.h"

namespace {

rt::Ref<rt::ui::Dialog> window() {
    static rt::Ref<rt::ui::Dialog> dlg = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        rt::ui::initApplication();
        auto o = rt::ui::Dialog::classDesc()->instantiate();
        auto* d = static_cast<rt::ui::Dialog*>(o.get());
        d->setup(rt::ui::appDesktop(), {0, 0}, {1024, 700});
        d->createNow();
        d->show();
        rt::ui::processEvents();
        return rt::Ref<rt::ui::Dialog>(d);
    }();
    return dlg;
}

// One screen of a report: 40 rows of 8 cells of text with a rule under each.
void BM_DrawPage(benchmark::State& state) {
    auto dlg = window();
    rt::ui::PresSpace* ps = dlg->drawingArea()->presSpace();
    ps->setFont(rt::ui::FontSpec::parse("9.Arial Baltic"));
    const std::string cell = "\xD0\xED\xFB\xF2" "a 1234.56";
    for (auto _ : state) {
        int y = 660;
        for (int row = 0; row < 40; ++row, y -= 16) {
            int x = 16;
            for (int c = 0; c < 8; ++c, x += 120) {
                ps->line(x, y - 4, x + 120, y - 4);
                ps->stringAt(x + 6, y, cell);
            }
        }
    }
    qrfbench::rate(state, "draw_visible_page", "pages_per_s", 1, "pages");
}
BENCHMARK(BM_DrawPage)->Unit(benchmark::kMillisecond);

// Posting an event and handing it to its part.
void BM_PostAndDispatch(benchmark::State& state) {
    auto dlg = window();
    rt::Value target = dlg->self();
    for (auto _ : state) {
        rt::ui::postAppEvent(rt::ui::ev::User, rt::Value(1), rt::Value(), target);
        rt::Value mp1, mp2, t;
        int code = rt::ui::appEvent(mp1, mp2, t, 1);
        rt::ui::dispatchEvent(code, mp1, mp2, t);
    }
    qrfbench::rate(state, "event_dispatch", "events_per_s", 1, "events");
}
BENCHMARK(BM_PostAndDispatch);

void BM_CodePageToUnicode(benchmark::State& state) {
    std::string text;
    for (int i = 0; i < 1000; ++i) text += "\xD1\xF7\xB8\xF2 \xB9 " + std::to_string(i) + " ";
    for (auto _ : state) benchmark::DoNotOptimize(rt::ui::toUtf8(text, 1251));
    qrfbench::rate(state, "codepage_to_unicode", "MB_per_s", double(text.size()) / 1e6, "MB");
}
BENCHMARK(BM_CodePageToUnicode);

}  // namespace

namespace {

// A worker on the GUI thread doing 1 ms steps and reading a Cancel flag; the
// click comes at a random moment. Figure: the time from the click to the
// worker seeing it.
void BM_CancelLatency(benchmark::State& state) {
    auto dlg = window();
    auto o = rt::ui::PushButton::classDesc()->instantiate();
    auto* btn = static_cast<rt::ui::PushButton*>(o.get());
    btn->setup(dlg->drawingAreaValue(), {10, 10}, {100, 24});
    btn->createNow();
    bool cancelled = false;
    btn->set("activate", rt::makeBlock([&](rt::Args&) { cancelled = true; return rt::Value(); }));
    double worst = 0, total = 0;
    int runs = 0;
    std::srand(7);
    for (auto _ : state) {
        cancelled = false;
        int delay = 20 + std::rand() % 60;
        auto start = std::chrono::steady_clock::now();
        QTimer::singleShot(delay, [btn] { rt::ui::testing::click(btn, {50, 12}); });
        while (!cancelled) {
            auto stepEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
            while (std::chrono::steady_clock::now() < stepEnd) {
            }
            rt::ui::serveWindowSlice(dlg.get());
        }
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() - delay;
        worst = std::max(worst, ms);
        total += ms;
        ++runs;
    }
    btn->destroy();
    state.counters["cancel_latency_mean:ms"] = runs ? total / runs : 0;
    state.counters["cancel_latency_worst:ms"] = worst;
    qrfbench::work(state, "cancel_latency", runs, "clicks");
}
BENCHMARK(BM_CancelLatency)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

constexpr int kListItems = 200000;

// A list box of 200,000 entries (the list dialog fills one from a table's
// records): the time from handing the entries over until the list is shown
// with its first rows, and the time to add 20,000 entries one at a time as
// a host adds them.
void BM_ListBoxOfManyItems(benchmark::State& state) {
    auto dlg = window();
    std::vector<std::string> texts;
    texts.reserve(kListItems);
    for (int i = 0; i < kListItems; ++i) texts.push_back("Client " + std::to_string(100000 + i));
    std::vector<double> filled, added;
    for (auto _ : state) {
        auto o = rt::ui::ListBox::classDesc()->instantiate();
        auto* list = static_cast<rt::ui::ListBox*>(o.get());
        list->setup(dlg->drawingAreaValue(), {10, 10}, {300, 400});
        list->createNow();
        auto t0 = std::chrono::steady_clock::now();
        list->items = texts;
        list->rebuild();
        list->send("setData", {rt::Value(1)});
        rt::ui::processEvents();
        filled.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        list->send("clear");
        auto t1 = std::chrono::steady_clock::now();
        for (int i = 0; i < kListItems / 10; ++i) list->send("addItem", {rt::Value(texts[std::size_t(i)])});
        rt::ui::processEvents();
        added.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t1).count());
        list->destroy();
    }
    std::sort(filled.begin(), filled.end());
    std::sort(added.begin(), added.end());
    state.counters["listbox_fill:ms"] = filled[filled.size() / 2];
    state.counters["listbox_add_one_by_one:ms"] = added[added.size() / 2];
    qrfbench::work(state, "listbox_fill", kListItems, "items");
    qrfbench::work(state, "listbox_add_one_by_one", kListItems / 10, "items");
}
BENCHMARK(BM_ListBoxOfManyItems)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
