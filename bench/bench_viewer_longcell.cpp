// Report viewer: a report of one row holding one cell of 16,000 characters,
// painted as the viewer's report area paints it, for each way such a cell
// may stand (left, right, centred, framed, a box, the automatic width).
#include "figure.h"
#include "report_screen.h"

#include <chrono>
#include <cstdlib>
#include <string>

#include "engine/formlang/formlang.h"
#include "engine/window/device.h"
#include "engine/output/outputmodel.h"
#include "runtime/core/runtime.h"
#include "runtime/ui/app.h"
#include "runtime/ui/controls.h"
#include "runtime/ui/dialog.h"
#include "runtime/ui/events.h"

namespace {

using Clock = std::chrono::steady_clock;
using rt::Value;

constexpr std::size_t kChars = 16000;

using viewerbench::pair;

using viewerbench::Screen;

// A window with a report area as the viewer makes it (1000 pixels wide).
Screen& screen() { return viewerbench::screen(1000); }

// A report of one row: one cell of kChars characters.
Value report(char align, const char* line, bool box, double part) {
    std::string text;
    text.reserve(kChars);
    for (std::size_t i = 0; text.size() < kChars; ++i) text += "Word" + std::to_string(i % 1000) + " ";
    text.resize(kChars);
    auto e = qrfeng::HFElement::make(Value(std::move(text)), Value("8.Arial"));
    e->set(qrfeng::HFElement::Part, Value::num(part, part < 0 ? 1 : 0));
    e->setInterned(qrfeng::HFElement::Line, line);
    e->setFlag(qrfeng::HFElement::Box, box);
    e->setAlignLetter(align);
    e->set(qrfeng::HFElement::space, Value(6));
    return rt::makeArray({rt::makeArray({Value(rt::Ref<rt::Object>(e.get()))})});
}

// One paint of the area, as the viewer's paint does it.
double paint(const Value& rows) {
    Screen& s = screen();
    Value dev = s.device;
    s.area.obj()->set("paint", rt::makeBlock([&](rt::Args&) {
        qrfeng::configureQRFDevice(dev);
        qrfeng::ScreenLayout l{rt::getMember(dev, "StartY").n(), 0, rt::getMember(dev, "vStep").n(),
                               rt::getMember(dev, "PageHeight").n()};
        long long last = qrfeng::lastRowShown(rows, 1, l, nullptr) + 1;
        qrfeng::DRAWQRFREPORT(rows, dev, Value(1.0), Value(double(last)));
        return Value();
    }));
    auto* part = rt::ui::partOf(s.area);
    const auto t0 = Clock::now();
    part->handleEvent(rt::ui::ev::Paint, rt::makeArray({Value(0), Value(0), Value(1000), Value(680)}), Value());
    rt::ui::processEvents(0);
    const auto t1 = Clock::now();
    s.area.obj()->set("paint", Value());
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

void BM_PaintLongCell(benchmark::State& state) {
    screen();
    struct Kind {
        const char* name;
        Value rows;
    } kinds[] = {
        {"left", report('L', "", false, 100)},     {"right", report('R', "", false, 100)},
        {"centred", report('C', "", false, 100)},  {"framed", report('L', "LRTB", false, 100)},
        {"boxed", report('L', "F", true, 100)},    {"auto_width", report('L', "", false, -1)},
    };
    double best[std::size(kinds)];
    for (double& b : best) b = 1e9;
    for (auto _ : state)
        for (std::size_t i = 0; i < std::size(kinds); ++i) best[i] = std::min(best[i], paint(kinds[i].rows));
    double worst = 0;
    for (std::size_t i = 0; i < std::size(kinds); ++i) {
        state.counters[std::string("viewer_paint_16000_char_cell_") + kinds[i].name + ":ms"] = best[i];
        worst = std::max(worst, best[i]);
    }
    state.counters["viewer_paint_16000_char_cell_worst:ms"] = worst;
    qrfbench::work(state, "viewer_paint_16000_char_cell", double(kChars), "chars");
}
BENCHMARK(BM_PaintLongCell)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
