// The browse's search over the 200,000-record table: three criteria with a
// usable index on the first (a seek and the run of its keys) and without one
// (every record read), and how soon Cancel in the wait window stops a search.
#include "big_table.h"
#include "figure.h"

#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "library/browse/search.h"
#include "library/browse/wbrowse.h"
#include "library/windows/msgdialog.h"
#include "library/windows/wbdialog.h"
#include "runtime/core/block.h"
#include "runtime/core/files.h"
#include "runtime/core/memvar.h"
#include "runtime/core/text.h"
#include "runtime/data/workarea.h"
#include "runtime/ui/app.h"
#include "runtime/ui/testing.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

struct Bench {
    rt::Value dlg, browse;
    voska::WBrowse* b = nullptr;
    fs::path data;
    std::vector<rt::Value> aCriterion;  // AMOUNT and QTY of a record whose code begins with "AB"
    std::uint32_t found = 0;            // the records the last search found

    bool open() {
        qrfbench::browseSetup();
        data = fs::path(qrfbench::scratchDirClosing(rt::closeAll)) / "search";
        fs::create_directories(data);
        rt::publicCreate("DataPath", rt::Value(data.string() + "/"));
        std::string big = qrfbench::bigTablePath("qrf_bench_big");
        rt::selectAreaNo(rt::freeAreaNo());
        rt::WorkArea* w = rt::useArea(0, big, "BIG", true, true);
        if (!w) return false;
        for (int n = 1; n <= w->orderCount(); ++n)
            if (rt::upperAscii(w->order(n)->keyExpr()) == "CODE") w->setOrder(n);
        if (!w->controllingOrder()) return false;
        w->seek(rt::Value("AB"), true);
        aCriterion = {w->getField(1), w->getField(3)};
        w->goTop();
        dlg = rt::newObject("WBDialog", {rt::ui::appDesktop(), rt::Value("Big table"), rt::Value("Bench")});
        rt::ui::partOf(dlg)->setSize({900, 600});
        browse = rt::newObject(voska::WBrowse::classDesc(), {dlg, rt::makeArray({"CODE", "AMOUNT", "DAY", "QTY"}),
                                                            rt::makeArray({"Code", "Amount", "Day", "Qty"})});
        b = dynamic_cast<voska::WBrowse*>(browse.obj());
        browse.obj()->send("create");
        dlg.obj()->send("show");
        rt::ui::processEvents(0);
        return true;
    }

    // One search as SEARCH hands it over: typed values through MAKECHMODE.
    int search(std::vector<rt::Value> sources, std::vector<rt::Value> typed, const rt::Value& wait = {}) {
        rt::Value values = rt::makeArray(typed), modes = rt::makeArray();
        voska::MAKECHMODE(values, modes);
        std::vector<rt::Value> tables(sources.size(), rt::Value("BIG"));
        rt::selectAreaNo(rt::areaNoOfAlias("BIG"));
        int n = voska::MAKECHOICE(browse, rt::makeArray(sources), rt::makeArray(tables), values, rt::Value("BIG"), true,
                                  modes, wait);
        found = 0;
        if (n >= 0) {
            if (rt::WorkArea* result = rt::areaByNo(n)) found = result->lastRec();
            // Left as back() leaves it (without the title, which needs the message table).
            rt::closeArea(n);
            for (auto& f : rt::Value(b->get("TmpFile")).arr()->items) rt::fileErase(f.sv());
            b->set("TmpFile", rt::makeArray());
            rt::WorkArea* own = rt::areaByAlias("BIG");
            own->setOrder(int(b->get("IndexOrd").asInt()));
        }
        return n;
    }
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_SearchBigTable(benchmark::State& state) {
    Bench bench;
    if (!bench.open()) {
        state.SkipWithError("table not opened");
        return;
    }
    const std::vector<rt::Value> sources = {"BIG->CODE", "BIG->AMOUNT", "BIG->QTY"};
    std::vector<double> seekRuns, scanRuns, manyRuns;
    int seekFound = 0, scanFound = 0;
    std::uint32_t seekRecords = 0, scanRecords = 0, manyRecords = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        seekFound = bench.search(sources, {"AB*", bench.aCriterion[0], bench.aCriterion[1]});
        seekRecords = bench.found;
        auto t1 = Clock::now();
        // Ends-with cannot use the order on CODE: every record is read.
        scanFound = bench.search(sources, {"*X", bench.aCriterion[0], bench.aCriterion[1]});
        scanRecords = bench.found;
        auto t2 = Clock::now();
        // Codes with a 1 in them: about half the table, each found record a row.
        bench.search({"BIG->CODE"}, {"*1*"});
        manyRecords = bench.found;
        auto t3 = Clock::now();
        seekRuns.push_back(ms(t0, t1));
        scanRuns.push_back(ms(t1, t2));
        manyRuns.push_back(ms(t2, t3));
    }
    if (seekFound < 0) state.SkipWithError("the indexed search found nothing");
    (void)scanFound;
    state.counters["search_3_criteria_index_200k:ms"] = median(seekRuns);
    state.counters["search_3_criteria_scan_200k:ms"] = median(scanRuns);
    qrfbench::work(state, "search_3_criteria_200k_table", rt::areaByAlias("BIG")->lastRec(), "records");
    qrfbench::work(state, "search_3_criteria_index_200k_found", seekRecords, "records");
    qrfbench::work(state, "search_3_criteria_scan_200k_found", scanRecords, "records");
    state.counters["search_half_of_200k_found:ms"] = median(manyRuns);
    qrfbench::work(state, "search_half_of_200k_found", manyRecords, "records");

    // Cancel: a click on the wait window's button while a scan runs; the
    // time from the click to MAKECHOICE's return.
    std::vector<double> cancelRuns;
    rt::Value slow = rt::makeBlock([](rt::Args&) {
        // A column that takes a little time per record, so the scan outlasts the click.
        volatile double x = 0;
        for (int i = 0; i < 2000; ++i) x = x + i;
        return rt::Value("X");
    });
    for (int i = 0; i < 5; ++i) {
        rt::Value wait = voska::PUTMESSAGE(rt::Value("Searching..."), rt::Value(1002), rt::Value(true), rt::Value("Cancel"));
        rt::ui::processEvents(0);
        rt::Value cancel = wait.obj()->get("oCancel");
        Clock::time_point clickedAt{};
        QTimer::singleShot(80, [&] {
            clickedAt = Clock::now();
            rt::ui::testing::click(rt::ui::partOf(cancel), {50, 12});
        });
        int n = bench.search({slow, "BIG->CODE"}, {"x", "*Q"}, wait);
        auto stoppedAt = Clock::now();
        wait.obj()->send("destroy");
        if (n == voska::kSearchCancelled && clickedAt != Clock::time_point{}) cancelRuns.push_back(ms(clickedAt, stoppedAt));
    }
    if (!cancelRuns.empty()) state.counters["search_cancel_answer:ms"] = median(cancelRuns);
    qrfbench::work(state, "search_cancel_answer", double(cancelRuns.size()), "clicks");
    bench.dlg.obj()->send("destroy");
    rt::ui::processEvents(0);
    fs::remove_all(bench.data);
}
BENCHMARK(BM_SearchBigTable)->Iterations(9)->Unit(benchmark::kMillisecond);

}  // namespace
