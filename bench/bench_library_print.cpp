// Printing: a 500-page job of 60 rows by 6 text cells through the print job
// and the cell drawing to the PDF printer (pages a second, memory a page),
// the same job in Latvian and in Russian against ASCII (time and file size),
// how soon Cancel in the print monitor ends a running job, and how long a
// document of 1,316 pages takes to be handed to a print service (a private
// scheduler on loopback).
#include "figure.h"
#include "print_setup.h"

#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <time.h>
#include <unistd.h>

#include "library/base/rsc.h"
#include "library/print/cell.h"
#include "library/print/sysprint.h"
#include "runtime/core/block.h"
#include "runtime/core/memvar.h"
#include "runtime/core/runtime.h"
#include "runtime/ui/app.h"
#include "runtime/ui/codepage.h"
#include "runtime/ui/printer.h"
#include "runtime/ui/ps.h"
#include "runtime/ui/testing.h"
#include "tests/library/print/cups_testutil.h"

namespace {

using voska::SysPrint;
using M = SysPrint::M;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double rssKb() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / 1024.0;
}

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Probe {
    double rssAt100 = 0, rssAtEnd = 0;
    int pages = 0;  // page-number steps of the job running: its pages
};
Probe g_probe;

// The words of the cells, in the code page of the job's font: ASCII,
// Latvian (1257), Russian (1251), words of the same lengths; each cell is
// "<first> <number> <second>".
struct Alphabet {
    const char* name;
    const char* fontSuffix;
    int codePage;
    const char* first;
    const char* second;
};
constexpr Alphabet kAlphabets[] = {{"ascii", "", 1252, "Abols", "gerbj"},
                                   {"baltic", " Baltic", 1257, "Ābols", "ģērbj"},
                                   {"cyrillic", " Cyr", 1251, "Съешь", "булок"},
                                   // A face of Type 1 outlines where one is installed (Debian's
                                   // "Arial Narrow"): glyph drawings in place of an embedded program.
                                   {"narrow", " Narrow", 1252, "Abols", "gerbj"}};
std::string g_first = "Item", g_second = "ok";

// Rows of six text cells; the page-number step counts pages and notes the
// memory at page 100 and at the last page.
rt::ClassDesc* benchClass() {
    static rt::ClassDesc* cls = [] {
        auto* c = rt::defineClass("BenchGridPrint", {SysPrint::classDesc()});
        rt::setNativeFactory<SysPrint>(c);
        c->addMember("nRows");
        c->addMember("nRec");
        auto J = [](rt::Object& o) -> SysPrint& { return static_cast<SysPrint&>(o); };
        c->addMethod("init", [J](rt::Object& o, rt::Args& a) {
            SysPrint& j = J(o);
            j.init(rt::Value());
            o.set("nRows", a[0]);
            o.set("nRec", rt::Value(1));
            rt::Object* self = &o;
            j.at(M::goTopBlock) = rt::makeBlock([self](rt::Args&) {
                self->set("nRec", rt::Value(1));
                return rt::Value();
            });
            j.at(M::skipBlock) = rt::makeBlock([self](rt::Args&) {
                self->set("nRec", rt::Value(self->get("nRec").asInt() + 1));
                return rt::Value();
            });
            j.at(M::isBottomBlock) = rt::makeBlock(
                [self](rt::Args&) { return rt::Value(self->get("nRec").asInt() > self->get("nRows").asInt()); });
            j.at(M::ColCount) = rt::Value(6);
            return rt::Value(rt::Ref<rt::Object>(&o));
        });
        c->addMethod("DefPageColumn", [J](rt::Object& o, rt::Args&) {
            J(o).at(M::begCol) = rt::Value(1);
            J(o).at(M::endCol) = rt::Value(6);
            return rt::Value();
        });
        c->addMethod("printData", [J](rt::Object& o, rt::Args&) {
            SysPrint& j = J(o);
            long long n = o.get("nRec").asInt();
            double w = std::floor(j.num(M::PrintWidth) / 6);
            rt::Value width(w);
            for (int col = 0; col < 6; ++col) {
                std::string text = col == 0 ? std::to_string(n) : g_first + " " + std::to_string(n * 7 + col) + " " + g_second;
                j.printCell(rt::Value(text), width, {}, rt::Value(col == 5));
                j.setNum(M::currentPos, j.num(M::currentPos) + w);
            }
            return rt::Value();
        });
        c->addMethod("PrintFrame", [J](rt::Object& o, rt::Args&) {
            SysPrint& j = J(o);
            j.ps()->box(j.num(M::StartX), j.num(M::FrameBottom), j.num(M::EndX), j.num(M::FrameTop));
            return rt::Value();
        });
        c->addMethod("PrintPageNumber", [J](rt::Object& o, rt::Args&) {
            SysPrint& j = J(o);
            int page = j.integer(M::PageNum) + 1;
            j.at(M::PageNum) = rt::Value(page);
            j.setFlag(M::PrintPermission, j.checkPage(page));
            j.setFlag(M::lFirstPage, false);
            ++g_probe.pages;
            if (page == 100) g_probe.rssAt100 = rssKb();
            g_probe.rssAtEnd = rssKb();
            j.printCell(rt::Value("Page " + std::to_string(page)), j.at(M::PrintWidth));
            return rt::Value();
        });
        return c;
    }();
    return cls;
}

using printbench::setUp;
std::string scratch() { return printbench::scratch("qrfbenchprint"); }

// The job as the report engine runs it: its own create, rows per page set
// after create, start and stop.
rt::Value newJob(int rows, const std::string& pdf) {
    rt::Value j = rt::newObject(benchClass(), {rt::Value(rows)});
    g_probe.pages = 0;
    auto* sp = static_cast<SysPrint*>(j.obj());
    sp->printer()->outputFile = pdf;
    return j;
}

struct Setup {
    std::string dir = scratch();
    Setup() { setUp(dir); }
    ~Setup() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};
Setup& setup() {
    static Setup s;
    return s;
}

// 500 pages of 60 rows.
void BM_PrintJob(benchmark::State& state) {
    const int pages = 500, rowsPerPage = 60;
    std::string pdf = setup().dir + "/bench.pdf";
    for (auto _ : state) {
        rt::Value j = newJob(pages * rowsPerPage, pdf);
        auto* sp = static_cast<SysPrint*>(j.obj());
        double rssBefore = rssKb();
        j.obj()->send("create");
        sp->at(M::DataRowNum) = rt::Value(rowsPerPage);
        auto t0 = Clock::now();
        const double cpu0 = threadCpuSeconds();
        j.obj()->send("start");
        const double cpu = threadCpuSeconds() - cpu0;
        double secs = std::chrono::duration<double>(Clock::now() - t0).count();
        j.obj()->send("stop");
        // The processor time of the job on its one thread is the figure (the
        // machine is shared); the wall-clock rate is shown next to it.
        state.counters["print_pages_per_second:pages/s"] = pages / cpu;
        state.counters["print_pages_per_second_wall:pages/s"] = pages / secs;
        state.counters["print_ms_per_page:ms"] = cpu * 1000 / pages;
        state.counters["print_memory_per_page:KiB"] = (g_probe.rssAtEnd - g_probe.rssAt100) / (pages - 100);
        state.counters["print_memory_of_job:KiB"] = g_probe.rssAtEnd - rssBefore;
        state.counters["print_pdf_size_per_page:KiB"] = double(fs::file_size(pdf)) / 1024.0 / pages;
        qrfbench::work(state, "print", g_probe.pages, "pages");
        qrfbench::work(state, "print", double(pages * rowsPerPage), "rows");
    }
}
BENCHMARK(BM_PrintJob)->Iterations(1)->Unit(benchmark::kMillisecond);

// 300 pages of cells in each alphabet, each in the code page of its font:
// Latvian and Russian (and a face of Type 1 outlines) against ASCII,
// processor time and file size as
// ratios. A job first warms up (the process's first job runs on fresh
// memory and is faster than any after it); then each alphabet runs three
// times in turn, and its best run counts.
void BM_PrintAlphabets(benchmark::State& state) {
    const int pages = 300, rowsPerPage = 60;
    std::string pdf = setup().dir + "/alphabet.pdf";
    auto printed = [&](const Alphabet& al, double& size) {
        g_first = rt::ui::fromUtf8(al.first, al.codePage);
        g_second = rt::ui::fromUtf8(al.second, al.codePage);
        // Each job writes a new file (one over an old file is copied into it).
        fs::remove(pdf);
        rt::Value j = newJob(pages * rowsPerPage, pdf);
        auto* sp = static_cast<SysPrint*>(j.obj());
        j.obj()->send("create", {rt::Value(std::string("8.Arial") + al.fontSuffix)});
        sp->at(M::DataRowNum) = rt::Value(rowsPerPage);
        const double cpu0 = threadCpuSeconds();
        j.obj()->send("start");
        const double cpu = threadCpuSeconds() - cpu0;
        j.obj()->send("stop");
        size = double(fs::file_size(pdf));
        return cpu;
    };
    for (auto _ : state) {
        constexpr int n = int(std::size(kAlphabets));
        double cpu[n], size[n];
        std::fill_n(cpu, n, 1e9);
        printed(kAlphabets[0], size[0]);
        for (int run = 0; run < 3; ++run)
            for (int a = 0; a < n; ++a) cpu[a] = std::min(cpu[a], printed(kAlphabets[a], size[a]));
        g_first = "Item";
        g_second = "ok";
        for (int a = 0; a < n; ++a)
            state.counters[std::string("print_") + kAlphabets[a].name + "_ms_per_page:ms"] = cpu[a] * 1000 / pages;
        state.counters["print_baltic_time_ratio:x"] = cpu[1] / cpu[0];
        state.counters["print_cyrillic_time_ratio:x"] = cpu[2] / cpu[0];
        state.counters["print_baltic_size_ratio:x"] = size[1] / size[0];
        state.counters["print_cyrillic_size_ratio:x"] = size[2] / size[0];
        state.counters["print_narrow_time_ratio:x"] = cpu[3] / cpu[0];
        state.counters["print_narrow_size_ratio:x"] = size[3] / size[0];
        qrfbench::work(state, "print_alphabets", double(pages * (1 + 3 * n)), "pages");
    }
}
BENCHMARK(BM_PrintAlphabets)->Iterations(1)->Unit(benchmark::kMillisecond);

// Cancel: a click on the monitor's button while a long job runs.
void BM_PrintCancel(benchmark::State& state) {
    std::string pdf = setup().dir + "/cancelled.pdf";
    for (auto _ : state) {
        rt::Value j = newJob(10000000, pdf);
        auto* sp = static_cast<SysPrint*>(j.obj());
        Clock::time_point clicked{};
        QTimer::singleShot(300, [&] {
            rt::Value mon = sp->at(M::msg);
            auto* cancel = rt::ui::partOf(mon.obj()->get("CancelButton"));
            clicked = Clock::now();
            rt::ui::testing::click(cancel, {60, 12});
        });
        j.obj()->send("execute");
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - clicked).count();
        state.counters["print_cancel_latency:ms"] = ms;
        state.counters["print_cancel_left_output:files"] = fs::exists(pdf) ? 1 : 0;
        qrfbench::work(state, "print_cancel", g_probe.pages, "pages");
    }
}
BENCHMARK(BM_PrintCancel)->Iterations(1)->Unit(benchmark::kMillisecond);

// The hand-over: a document of 1,316 pages of rows, drawn on a printer of
// a private print service, from the end of the drawing until the service
// holds the whole job (endDoc), in milliseconds and pages a second.
void BM_PrintHandOver(benchmark::State& state) {
    const int pages = 1316, rowsPerPage = 60;
    cupstest::PrintService cups;
    if (!cups.start()) {
        state.SkipWithError("no print service");
        return;
    }
    cups.run("lpadmin -p Bench -E -v file:/dev/null -P '" + (cups.root() / "file-pdf.ppd").string() + "'");
    for (auto _ : state) {
        auto printer = rt::ui::Printer::make();
        if (!printer->create("Bench") || !printer->startDoc("Hand-over")) {
            state.SkipWithError("the service's printer is missing");
            return;
        }
        auto ps = rt::ui::PresSpace::forDevice(printer->device(), rt::ui::kUnitLoMetric);
        for (int p = 0; p < pages; ++p) {
            if (p) printer->newPage();
            for (int r = 0; r < rowsPerPage; ++r)
                ps->stringAt(100, 2800 - r * 44, "Row " + std::to_string(p * rowsPerPage + r) + " of the hand-over");
        }
        auto t0 = Clock::now();
        const bool handed = printer->endDoc();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (!handed) {
            state.SkipWithError("the service refused the job");
            return;
        }
        state.counters["print_handover:ms"] = ms;
        state.counters["print_handover_pages_per_second:pages/s"] = pages / ms * 1000;
        qrfbench::work(state, "print_handover", pages, "pages");
    }
}
BENCHMARK(BM_PrintHandOver)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
