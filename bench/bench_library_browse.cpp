// Table browse over the 200,000-record table: the time to open it and show
// its first screen, to page down once and to jump to the end, and what the
// open browse costs in memory over that table and over a small one.
#include "figure.h"
#include "big_table.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "library/base/dbopen.h"
#include "library/entry/combocolumn.h"
#include "library/browse/wbrowse.h"
#include "library/windows/wbdialog.h"
#include "runtime/core/memvar.h"
#include "runtime/data/workarea.h"
#include "runtime/ui/app.h"
#include "runtime/ui/browse.h"
#include "runtime/ui/testing.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// Resident memory of the process in KiB.
long rssKiB() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

void setup() { qrfbench::browseSetup(); }

std::string makeTable(const std::string& name, long n) { return qrfbench::makeBigLayoutTable(name, n); }

// Opens a table (read only, shared) as the current area.
bool openTable(const std::string& path, const char* alias) {
    rt::selectAreaNo(rt::freeAreaNo());
    rt::WorkArea* w = rt::useArea(0, path, alias, true, true);
    if (!w) return false;
    w->setOrder(w->orderCount() >= 2 ? 2 : 1);  // by CODE
    w->goTop();
    return true;
}

struct Timings {
    double rows = 0, open = 0, pgdn = 0, end = 0;
    long kib = 0;
};

Timings browseOnce(const char* alias) {
    Timings t;
    rt::selectAreaNo(rt::areaNoOfAlias(alias));
    long before = rssKiB();
    auto t0 = Clock::now();
    rt::Value dlg = rt::newObject("WBDialog", {rt::ui::appDesktop(), rt::Value("Big table"), rt::Value("Bench")});
    rt::ui::partOf(dlg)->setSize({900, 600});
    rt::Value br = rt::newObject(voska::WBrowse::classDesc(),
                                 {dlg, rt::makeArray({"CODE", "AMOUNT", "DAY", "QTY"}),
                                  rt::makeArray({"Code", "Amount", "Day", "Qty"})});
    auto* b = dynamic_cast<voska::WBrowse*>(br.obj());
    br.obj()->send("create");
    br.obj()->send("forceStable");
    auto tb = Clock::now();
    dlg.obj()->send("show");
    rt::ui::processEvents(0);
    auto t1 = Clock::now();
    rt::ui::testing::typeKey(b, rt::ui::key::PgDn);
    rt::ui::processEvents(0);
    auto t2 = Clock::now();
    rt::ui::testing::typeKey(b, rt::ui::key::Ctrl + rt::ui::key::End);
    rt::ui::processEvents(0);
    auto t3 = Clock::now();
    t.kib = rssKiB() - before;
    t.rows = ms(t0, tb);
    t.open = ms(t0, t1);
    t.pgdn = ms(t1, t2);
    t.end = ms(t2, t3);
    dlg.obj()->send("destroy");
    rt::ui::processEvents(0);
    return t;
}

void BM_BrowseBigTable(benchmark::State& state) {
    setup();
    const std::string big = qrfbench::bigTablePath("qrf_bench_big");
    std::string small = makeTable("qrf_bench_small", 2000);
    if (!openTable(big, "BIG") || !openTable(small, "SMALL")) {
        state.SkipWithError("table not opened");
        return;
    }
    // The first browse of the program run also starts the window system's
    // side of the program (fonts, styles, the first window): shown apart.
    Timings cold = browseOnce("BIG");
    browseOnce("SMALL");
    std::vector<Timings> runs;
    long smallKiB = 0;
    for (auto _ : state) {
        runs.push_back(browseOnce("BIG"));
        smallKiB = std::max(smallKiB, browseOnce("SMALL").kib);
    }
    auto median = [&](double Timings::*f) {
        std::vector<double> v;
        for (auto& r : runs) v.push_back(r.*f);
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    long bigKiB = 0;
    for (auto& r : runs) bigKiB = std::max(bigKiB, r.kib);
    // The browse made and its first screen of rows read; then with the
    // window shown and painted by the window system.
    state.counters["browse_open_rows_200k:ms"] = median(&Timings::rows);
    state.counters["browse_open_first_screen_200k:ms"] = median(&Timings::open);
    state.counters["browse_pgdn_200k:ms"] = median(&Timings::pgdn);
    state.counters["browse_ctrl_end_200k:ms"] = median(&Timings::end);
    state.counters["browse_memory_200k:KiB"] = double(bigKiB);
    state.counters["browse_first_of_run_open_200k:ms"] = cold.open;
    state.counters["browse_first_of_run_ctrl_end_200k:ms"] = cold.end;
    state.counters["browse_first_of_run_memory_200k:KiB"] = double(cold.kib);
    state.counters["browse_memory_2k:KiB"] = double(smallKiB);
    qrfbench::work(state, "browse_200k", rt::areaByAlias("BIG")->lastRec(), "records");
    qrfbench::work(state, "browse_2k", rt::areaByAlias("SMALL")->lastRec(), "records");
    qrfbench::work(state, "browse", double(runs.size()), "runs");
}
BENCHMARK(BM_BrowseBigTable)->Iterations(15)->Unit(benchmark::kMillisecond);

// Ctrl+A in a multi-select browse over the 200,000-record table: every
// record chosen, then every one dropped again.
void BM_BrowseSelectAll(benchmark::State& state) {
    setup();
    const std::string big = qrfbench::bigTablePath("qrf_bench_big");
    if (!rt::areaByAlias("BIG") && !openTable(big, "BIG")) {
        state.SkipWithError("table not opened");
        return;
    }
    rt::selectAreaNo(rt::areaNoOfAlias("BIG"));
    std::vector<double> on, off;
    std::size_t chosen = 0;
    for (auto _ : state) {
        rt::Value dlg = rt::newObject("WBDialog", {rt::ui::appDesktop(), rt::Value("Big table"), rt::Value("Bench")});
        rt::ui::partOf(dlg)->setSize({900, 600});
        rt::Value br = rt::newObject(voska::WBrowse::classDesc(), {dlg, rt::makeArray({"CODE", "AMOUNT"}),
                                                                   rt::makeArray({"Code", "Amount"})});
        auto* b = dynamic_cast<voska::WBrowse*>(br.obj());
        br.obj()->set("lMultiSelect", rt::Value(true));
        br.obj()->send("create");
        dlg.obj()->send("show");
        rt::ui::processEvents(0);
        auto t0 = Clock::now();
        rt::ui::testing::typeKey(b, 1);
        rt::ui::processEvents(0);
        auto t1 = Clock::now();
        chosen = b->get("aRetVal").arr()->size();
        rt::ui::testing::typeKey(b, 1);
        rt::ui::processEvents(0);
        auto t2 = Clock::now();
        on.push_back(ms(t0, t1));
        off.push_back(ms(t1, t2));
        dlg.obj()->send("destroy");
        rt::ui::processEvents(0);
    }
    std::sort(on.begin(), on.end());
    std::sort(off.begin(), off.end());
    state.counters["browse_select_all_200k:ms"] = on[on.size() / 2];
    state.counters["browse_unselect_all_200k:ms"] = off[off.size() / 2];
    qrfbench::work(state, "browse_select_all_200k", double(chosen), "records");
}
BENCHMARK(BM_BrowseSelectAll)->Iterations(3)->Unit(benchmark::kMillisecond);

// A code of the list: "C" and the number.
std::string code(int n) {
    char text[16];
    std::snprintf(text, sizeof text, "C%d", n);
    return text;
}

// A combo box cell whose list holds the 200,000 codes of a table: filling
// the list, and storing a text the list does not know yet (it joins the list).
void BM_ComboCellOverTableCodes(benchmark::State& state) {
    setup();
    rt::Value dlg = rt::newObject("XbpDialog", {rt::ui::appDesktop(), rt::Value(), rt::makeArray({0, 0}),
                                                rt::makeArray({400, 300})});
    dlg.obj()->send("create");
    rt::Value da = dlg.obj()->send("drawingArea");
    rt::Value box = rt::newObject(voska::XbpGetCombobox::classDesc(),
                                  {da, da, rt::makeArray({10, 10}), rt::makeArray({200, 150})});
    auto& b = static_cast<voska::XbpGetCombobox&>(*box.obj());
    b.at(rt::ui::ComboBox::M::type) = rt::Value(2);
    b.createNow();
    constexpr int kCodes = 200000;
    std::vector<rt::Value> codes;
    codes.reserve(kCodes);
    for (int i = 0; i < kCodes; ++i) codes.emplace_back(code(1000000 + 2 * i));
    rt::Value list = rt::makeArray(std::move(codes));
    auto t0 = Clock::now();
    b.setItemList(list);
    const double fill = ms(t0, Clock::now());
    std::vector<double> stores;
    int n = 0;
    for (auto _ : state) {
        b.setEditText(code(1000001 + 2 * n++));  // between two codes
        auto t1 = Clock::now();
        b.getDataText();
        stores.push_back(ms(t1, Clock::now()));
    }
    std::sort(stores.begin(), stores.end());
    state.counters["combo_fill_200k:ms"] = fill;
    state.counters["combo_store_new_text_200k:ms"] = stores[stores.size() / 2];
    qrfbench::work(state, "combo_store_new_text_200k", double(stores.size()), "stores");
    dlg.obj()->send("destroy");
    rt::ui::processEvents(0);
}
BENCHMARK(BM_ComboCellOverTableCodes)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
