// User-interface runtime: drawing a visible page of report rows on a
// window's presentation space, the event queue, and 8-bit text conversion.
#include "figure.h"

#include <cstdlib>
#include <string>

#include "runtime/ui/app.h"
#include "runtime/ui/codepage.h"
#include "runtime/ui/dialog.h"
#include "runtime/ui/ps.h"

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
    state.counters["draw_visible_page:pages_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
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
    state.counters["event_dispatch:events_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PostAndDispatch);

void BM_CodePageToUnicode(benchmark::State& state) {
    std::string text;
    for (int i = 0; i < 1000; ++i) text += "\xD1\xF7\xB8\xF2 \xB9 " + std::to_string(i) + " ";
    for (auto _ : state) benchmark::DoNotOptimize(rt::ui::toUtf8(text, 1251));
    state.counters["codepage_to_unicode:MB_per_s"] =
        benchmark::Counter(double(state.iterations()) * double(text.size()) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CodePageToUnicode);

}  // namespace
