// The table print of a 200,000-record table (three columns) to the PDF
// printer: rows a second for the whole job (measuring, pages, PDF file).
// The table is the shared fixture big.dbf when present, else one made here
// with the same fields.
#include "big_table.h"
#include "figure.h"
#include "print_setup.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <time.h>

#include "library/base/rsc.h"
#include "library/print/wbrowseprint.h"
#include "runtime/core/block.h"
#include "runtime/core/memvar.h"
#include "runtime/core/runtime.h"
#include "runtime/data/dbffile.h"
#include "runtime/data/workarea.h"
#include "runtime/ui/app.h"
#include "runtime/ui/printer.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using M = voska::SysPrint::M;
constexpr int kRecords = 200000;

using printbench::setUp;
std::string scratch() { return printbench::scratch("qrfbenchtable"); }

// The fixture, else a table of the same three printed fields.
rt::WorkArea* openTable(const std::string& dir) {
    // The shared fixture is opened as it stands; BM_TablePrint takes its row count from lastRec,
    // so a fixture of another size changes the figure's rows, not kRecords.
    std::string fixture = qrfbench::sharedBigTable();
    if (fs::exists(fixture)) return rt::useArea(rt::freeAreaNo(), fixture, "BIG", true, true);
    std::string path = dir + "/BIG.DBF";
    // CODE is 10 characters wide, enough for the nine-character codes built below.
    rt::createTable(path, {{"CODE", 'C', 10, 0}, {"AMOUNT", 'N', 14, 2}, {"DAY", 'D', 8, 0}});
    rt::WorkArea* w = rt::useArea(rt::freeAreaNo(), path, "BIG", false, false);
    char code[16];
    for (int r = 1; r <= kRecords; ++r) {
        w->append(false);
        // Record 1 gets "C00000001"; the 16-byte buffer holds the nine characters and the
        // terminator.
        std::snprintf(code, sizeof code, "C%08d", r);
        // Indices 0, 1 and 2 follow the order of the fields in createTable.
        w->putField(0, rt::Value(code));
        // Amounts repeat every 20,000 records: r = 1 gives 1 × 12.34 − 100000 = −99987.66, r =
        // 20000 gives −100000, and the largest, r % 20000 = 19999, gives 146787.66, within N 14,2.
        w->putField(1, rt::Value::num((r % 20000) * 12.34 - 100000, 2));
        // Days cycle every 12,784 records from a fixed day number.
        w->putField(2, rt::Value::date(2447893 + r % 12784));
    }
    w->commit();
    return w;
}

// Only this thread's processor time is counted, so other load on the machine does not enter the
// job's figure.
double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

rt::ClassDesc* sourceClass() {
    // The class is defined once, in a function-local static, however often sourceClass is called.
    static rt::ClassDesc* c = [] {
        auto* k = rt::defineClass("BenchTableSource");
        for (const char* m : {"CurAlias", "goTopBlock", "colCount", "Columns", "Header", "Footer", "HeadingArea",
                              "FootingArea", "PrnTitle"})
            k->addMember(m);
        // End of data is read straight from the BIG work area, not from the object.
        k->addMethod("eof", [](rt::Object& o, rt::Args&) { return rt::Value(rt::areaByAlias("BIG")->eof()); });
        k->addMethod("getColumn", [](rt::Object& o, rt::Args& a) {
            // Column numbers are 1-based: 1 gives Columns[0]; at() throws for a number outside
            // 1..3.
            return o.get("Columns").arr()->items.at(size_t(a[0].asInt() - 1));
        });
        return k;
    }();
    return c;
}

rt::Value source(rt::WorkArea* w) {
    auto* colClass = rt::defineClass("BenchTableColumn");
    colClass->addMember("dataLink");
    rt::Value src = rt::newObject(sourceClass());
    rt::Object* o = src.obj();
    o->set("CurAlias", rt::Value("BIG"));
    o->set("goTopBlock", rt::makeBlock([](rt::Args&) {
        rt::areaByAlias("BIG")->goTop();
        return rt::Value();
    }));
    std::vector<rt::Value> cols, header;
    for (const char* f : {"CODE", "AMOUNT", "DAY"}) {
        // The field index is looked up once and captured by value, so each cell read is
        // getField(i) on BIG's current record.
        int i = w->fieldIndex(f);
        rt::Value col = rt::newObject(colClass);
        col.obj()->set("dataLink", rt::makeBlock([i](rt::Args&) { return rt::areaByAlias("BIG")->getField(i); }));
        cols.push_back(col);
        header.push_back(rt::Value(f));
    }
    o->set("colCount", rt::Value(3));
    o->set("Columns", rt::makeArray(cols));
    o->set("Header", rt::makeArray(header));
    o->set("Footer", rt::makeArray({rt::Value("Total"), rt::Value(true), rt::Value("")}));
    o->set("PrnTitle", rt::Value("Big table"));
    return src;
}

void BM_TablePrint(benchmark::State& state) {
    std::string dir = scratch();
    setUp(dir);
    rt::WorkArea* w = openTable(dir);
    rt::Value src = source(w);
    std::string pdf = dir + "/table.pdf";
    // Taken from the table actually opened, fixture or built here.
    const double rows = w->lastRec();
    for (auto _ : state) {
        rt::Value j = rt::newObject(voska::WBrowsePrint::classDesc(), {src, rt::Value(), rt::Value(false)});
        auto* job = static_cast<voska::WBrowsePrint*>(j.obj());
        // Checked before execute: without lExecute or a PDF printer, the run is skipped and the
        // loop left.
        if (!job->flag(M::lExecute) || !job->printer()->isPdf()) {
            state.SkipWithError("the default printer is not the PDF printer");
            break;
        }
        // The output goes to the scratch file, so its size and page count can be read after the
        // job.
        job->printer()->outputFile = pdf;
        auto t0 = Clock::now();
        // Both clocks start after the job object is built, so only execute is timed.
        const double cpu0 = threadCpuSeconds();
        j.obj()->send("execute");
        const double cpu = threadCpuSeconds() - cpu0;
        double secs = std::chrono::duration<double>(Clock::now() - t0).count();
        if (!job->flag(M::lPrinted)) {
            state.SkipWithError("the job did not print");
            break;
        }
        // The processor time of the job (the machine is shared) is the figure;
        // the wall-clock figures are shown next to it.
        state.counters["table_print_rows_per_second:rows/s"] = rows / cpu;
        state.counters["table_print_rows_per_second_wall:rows/s"] = rows / secs;
        state.counters["table_print_seconds:s"] = cpu;
        state.counters["table_print_seconds_wall:s"] = secs;
        state.counters["table_print_pdf_size:MiB"] = double(fs::file_size(pdf)) / 1024.0 / 1024.0;
        qrfbench::work(state, "table_print", rows, "rows");
        qrfbench::work(state, "table_print", printbench::pdfPages(pdf), "pages");
    }
    // BIG is closed before its scratch directory is removed; the error_code keeps a failed removal
    // from throwing.
    rt::closeAll();
    std::error_code ec;
    fs::remove_all(dir, ec);
}
// One iteration: a single full print job gives every figure.
BENCHMARK(BM_TablePrint)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
