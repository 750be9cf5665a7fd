// Report viewer: one screen of a rendered report of 1,000,000 rows painted at
// its top, middle and end, as the viewer's report area paints it (the area
// cleared, the visible rows found and drawn); and the rows of a 100,000-record
// table insert built for the viewer.
#include "figure.h"
#include "report_screen.h"
#include "scratch_dir.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/formlang/formlang.h"
#include "engine/window/device.h"
#include "engine/output/outputmodel.h"
#include "engine/window/table.h"
#include "runtime/core/runtime.h"
#include "runtime/data/workarea.h"
#include "runtime/ui/app.h"
#include "runtime/ui/controls.h"
#include "runtime/ui/dialog.h"
#include "runtime/ui/events.h"

namespace {

using Clock = std::chrono::steady_clock;
using rt::Value;

constexpr long long kRows = 1000000;
constexpr int kRecords = 100000;

Value V(rt::Object* o) { return Value(rt::Ref<rt::Object>(o)); }
using viewerbench::pair;

// Rows as a table insert gives them: three framed cells of shares 40/25/35.
const Value& bigReport() {
    static const Value rows = [] {
        Value all = rt::makeArray();
        all.arr()->items.reserve(kRows);
        for (long long i = 1; i <= kRows; ++i) {
            Value row = rt::makeArray();
            const char* line = "LRB";
            auto add = [&](std::string text, double part, char align) {
                auto e = qrfeng::HFElement::make(Value(std::move(text)), Value("8.Arial"));
                e->set(qrfeng::HFElement::Part, Value(part));
                e->setInterned(qrfeng::HFElement::Line, line);
                e->setFlag(qrfeng::HFElement::Box, false);
                e->setAlignLetter(align);
                e->set(qrfeng::HFElement::space, Value(6));
                row.arr()->push(V(e.get()));
            };
            add("Client " + std::to_string(i % 977), 40, 'L');
            add(std::to_string(i % 50), 25, 'R');
            add(std::to_string(i % 10000) + ".50", 35, 'R');
            all.arr()->push(row);
        }
        return all;
    }();
    return rows;
}

using viewerbench::Screen;

// A window with a report area as the viewer makes it (20000 pixels wide).
Screen& screen() { return viewerbench::screen(20000); }

// One paint of the area from row `start` of `rows` (the big report unless
// given), as the viewer's paint does it; `drawn` learns the rows it drew.
double paintAt(long long start, long long& drawn, const Value& rows = bigReport()) {
    Screen& s = screen();
    Value dev = s.device;
    s.area.obj()->set("paint", rt::makeBlock([&](rt::Args&) {
        qrfeng::configureQRFDevice(dev);
        qrfeng::ScreenLayout l{rt::getMember(dev, "StartY").n(), 0, rt::getMember(dev, "vStep").n(),
                               rt::getMember(dev, "PageHeight").n()};
        long long last = qrfeng::lastRowShown(rows, start, l, nullptr) + 1;
        drawn = last - start;
        qrfeng::DRAWQRFREPORT(rows, dev, Value(double(start)), Value(double(last)));
        return Value();
    }));
    auto* part = rt::ui::partOf(s.area);
    const auto t0 = Clock::now();
    part->handleEvent(rt::ui::ev::Paint, rt::makeArray({Value(0), Value(0), Value(20000), Value(680)}), Value());
    rt::ui::processEvents(0);  // the painter is closed and the image shown
    const auto t1 = Clock::now();
    s.area.obj()->set("paint", Value());
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

void BM_PaintScreen(benchmark::State& state) {
    bigReport();
    Screen& s = screen();
    qrfeng::configureQRFDevice(s.device);
    qrfeng::ScreenLayout l{rt::getMember(s.device, "StartY").n(), 0, rt::getMember(s.device, "vStep").n(),
                           rt::getMember(s.device, "PageHeight").n()};
    const long long starts[3] = {1, kRows / 2, qrfeng::bottomStart(bigReport(), l)};
    const char* names[3] = {"viewer_paint_1m_rows_top", "viewer_paint_1m_rows_middle", "viewer_paint_1m_rows_end"};
    double best[3] = {1e9, 1e9, 1e9};
    long long drawn[3] = {0, 0, 0};
    for (auto _ : state) {
        for (int i = 0; i < 3; ++i) best[i] = std::min(best[i], paintAt(starts[i], drawn[i]));
    }
    for (int i = 0; i < 3; ++i) {
        state.counters[std::string(names[i]) + ":ms"] = best[i];
        qrfbench::work(state, std::string(names[i]) + "_drawn", double(drawn[i]), "rows");
    }
    qrfbench::work(state, "viewer_paint_1m", double(bigReport().arr()->size()), "rows");
}
BENCHMARK(BM_PaintScreen)->Iterations(5)->Unit(benchmark::kMillisecond);

// Rows of many narrow framed cells, as a wide table insert or a matrix of
// days gives them: 300 rows of `cells` cells sharing the width.
Value manyCellRows(int cells) {
    Value all = rt::makeArray();
    for (int i = 1; i <= 300; ++i) {
        Value row = rt::makeArray();
        for (int c = 1; c <= cells; ++c) {
            auto e = qrfeng::HFElement::make(Value(std::to_string((i * c) % 1000)), Value("8.Arial"));
            e->set(qrfeng::HFElement::Part, Value(100.0 / cells));
            e->setInterned(qrfeng::HFElement::Line, "LRB");
            e->setAlignLetter('R');
            row.arr()->push(V(e.get()));
        }
        all.arr()->push(row);
    }
    return all;
}

// One screen of rows of 40 and of 365 cells each, painted at the top.
void BM_PaintManyCells(benchmark::State& state) {
    const int counts[2] = {40, 365};
    const Value rows[2] = {manyCellRows(counts[0]), manyCellRows(counts[1])};
    double best[2] = {1e9, 1e9};
    long long drawn[2] = {0, 0};
    for (auto _ : state)
        for (int i = 0; i < 2; ++i) best[i] = std::min(best[i], paintAt(1, drawn[i], rows[i]));
    for (int i = 0; i < 2; ++i) {
        const std::string name = "viewer_paint_rows_of_" + std::to_string(counts[i]) + "_cells";
        state.counters[name + ":ms"] = best[i];
        qrfbench::work(state, name + "_drawn", double(drawn[i]), "rows");
    }
}
BENCHMARK(BM_PaintManyCells)->Iterations(3)->Unit(benchmark::kMillisecond);

using qrfbench::scratchDir;

void BM_TableRows(benchmark::State& state) {
    rt::publicCreate("StdLang", Value(1));
    rt::publicCreate("StdPrnFntSize", Value(8));
    rt::publicCreate("StdBrwsFntName", Value("Arial"));
    const std::string file = scratchDir() + "/BIG.DBF";
    rt::createTable(file, {{"NAME", 'C', 20, 0}, {"QTY", 'N', 6, 0}, {"PRICE", 'N', 10, 2}});
    int area = rt::freeAreaNo();
    rt::WorkArea* w = rt::useArea(area, file, "BIG", false, false);
    for (int i = 1; i <= kRecords; ++i) {
        w->append(false);
        w->putField(0, Value("Client " + std::to_string(i % 977)));
        w->putField(1, Value(i % 50));
        w->putField(2, Value::num((i % 10000) / 100.0, 2));
    }
    w->commit();
    std::ofstream(scratchDir() + "/T.FRM", std::ios::binary) << "[Control]\r\nFont=8.Arial\r\n";
    Value settings = qrfeng::newQRFSettings(scratchDir() + "/T.FRM");
    auto arr = [](std::vector<Value> v) { return rt::makeArray(std::move(v)); };
    Value spec = arr({arr({Value("BIG->(DbGoTop())"), Value("!BIG->(Eof())"), Value(".T.")}),
                      arr({Value("Name"), Value("BIG->NAME"), Value(40)}),
                      arr({Value("Qty"), Value("BIG->QTY"), Value(20), Value(), Value(true)}),
                      arr({Value("Price"), Value("BIG->PRICE"), Value(40), Value(), Value(true)})});
    // Distinct keys: the 977 names over every record, and a key of its own
    // for each of the first 20,000 records.
    Value byName = arr({arr({Value("BIG->(DbGoTop())"), Value("!BIG->(Eof())"), Value(".T."),
                             rt::compileBlock("{|| BIG->NAME }")}),
                        arr({Value("Name"), Value("BIG->NAME"), Value(40)})});
    Value eachOwn = arr({arr({Value("BIG->(DbGoTop())"), Value("!BIG->(Eof()) .AND. BIG->(RecNo()) <= 20000"),
                              Value(".T."), rt::compileBlock("{|| STR(BIG->(RecNo()), 7) }")}),
                         arr({Value("Name"), Value("BIG->NAME"), Value(40)})});
    struct Timed {
        const char* name;
        Value spec;
        std::size_t wantRows;
        double best = 1e9;
        std::size_t rows = 0;
    } runs[] = {{"viewer_table_rows_100k_records", spec, std::size_t(kRecords) + 2},
                {"viewer_table_distinct_977_keys_100k_records", byName, 977 + 1},
                {"viewer_table_distinct_20k_keys_20k_records", eachOwn, 20000 + 1}};
    for (auto _ : state) {
        for (Timed& t : runs) {
            Value data = arr({Value("BIG"), t.spec, arr({}), arr({}), Value("8"), Value("Arial"), settings, Value()});
            Value cols, header, pos;
            const auto t0 = Clock::now();
            Value r = qrfeng::CREATEQRFTABLE(data, cols, header, pos, Value(), true, true, settings);
            t.best = std::min(t.best, std::chrono::duration<double>(Clock::now() - t0).count());
            t.rows = r.arr()->size();
        }
    }
    rt::closeArea(area);
    std::filesystem::remove_all(scratchDir());
    for (const Timed& t : runs) {
        if (t.rows != t.wantRows) state.SkipWithError(t.name);  // not the rows its records give
        state.counters[std::string(t.name) + ":s"] = t.best;
    }
    qrfbench::work(state, "viewer_table", double(runs[0].rows), "rows");
    qrfbench::work(state, "viewer_table_distinct_977_keys", double(runs[1].rows), "rows");
    qrfbench::work(state, "viewer_table_distinct_20k_keys", double(runs[2].rows), "rows");
}
BENCHMARK(BM_TableRows)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
