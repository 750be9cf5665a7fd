// Reopening a saved report against running its form: a form lists 100,000
// records with four cells each; its rendered report is saved as a saved
// report; then the form is run and the saved report read, each in a fresh
// child process, so each one's peak memory is its own. Time and peak memory
// of both come from the same run, and their ratios are printed beside them.
#include "figure.h"
#include "report_table.h"
#include "scratch_dir.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/formlang/formlang.h"
#include "engine/formlang/report.h"
#include "engine/formlang/savedreport.h"
#include "engine/window/save.h"
#include "runtime/core/files.h"
#include "runtime/core/runtime.h"

namespace {

constexpr int kRecords = 100000;

using qrfbench::scratchDir;

using reportbench::hostSettings;

std::string tableFile() { return scratchDir() + "/BIG.DBF"; }
std::string formFile() { return scratchDir() + "/LIST.FRM"; }
std::string savedFile() { return scratchDir() + "/LIST.QRF"; }

void makeTable() {
    const std::string f = tableFile();
    reportbench::makeBigTable(f, kRecords);
    std::ofstream o(formFile(), std::ios::binary);
    o << "[Control]\r\nFont=8.Arial\r\n[Begin]\r\nINSERT DATA BIG\r\n"
         "{BIG->NAME, 30, , 'LRB'}{BIG->QTY, 10, , 'LRB', 'R'}{BIG->PRICE, 15, , 'LRB', 'R'}{BIG->DAY, 12, , 'LRB'}\r\n"
         "END\r\n[End]\r\n";
}

// The rendered report of a file: the form run over the table, or the saved report.
rt::Value open(const std::string& file, bool form) {
    if (form) rt::callFunction("DbUseArea", {rt::Value(true), rt::Value(), rt::Value(tableFile()), rt::Value("BIG"), rt::Value(true)});
    rt::Value q = qrfeng::REPORT(file, rt::Value(), true, false);
    if (form) rt::callFunction("DbCloseArea");
    return q;
}

long long rowCount(const rt::Value& q) {
    return q.isArray() ? (long long)((*q.arr())[2].arr()->size() + (*q.arr())[3].arr()->size()) : 0;
}

void makeSaved() {
    rt::Value q = open(formFile(), true);
    rt::Value rows = rt::makeArray();
    for (int k : {2, 3})
        for (auto& r : (*q.arr())[std::size_t(k)].arr()->items) rows.arr()->push(r);
    const int h = rt::fileCreate(savedFile());
    qrfeng::SAVEREPORTASQRFFILE(rt::Value(h), rows, (*q.arr())[6], rt::Value(formFile()));
    rt::fileClose(h);
}

struct Measure {
    double seconds = 0;  // processor time of the work (user and system)
    double wall = 0;
    double peakMb = 0;
    long long rows = 0;
};

// Runs work in a child; its wall time, processor time and row count come
// back through a pipe, its peak resident memory from the system. The
// processor time is the figure (the machine is shared; the wall-clock time
// is shown beside it).
double processSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

template <class F>
Measure inChild(F work) {
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const double c0 = processSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        const long long rows = work();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        double out[3] = {processSeconds() - c0, s, double(rows)};
        if (write(fds[1], out, sizeof out) != sizeof out) _exit(2);
        _exit(0);
    }
    close(fds[1]);
    double in[3] = {0, 0, 0};
    const bool got = read(fds[0], in, sizeof in) == sizeof in;
    close(fds[0]);
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    Measure m;
    if (got && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        m.seconds = in[0];
        m.wall = in[1];
        m.rows = (long long)in[2];
        m.peakMb = double(ru.ru_maxrss) / 1024.0;
    }
    return m;
}

void BM_ReopenAgainstFormRun(benchmark::State& state) {
    hostSettings();
    scratchDir();  // named here, so every child uses the same folder
    // The files are made in a child too, so both measured children start
    // from the same small parent.
    inChild([] {
        makeTable();
        makeSaved();
        return 0LL;
    });
    Measure form, saved;
    form.seconds = saved.seconds = 1e9;
    for (auto _ : state) {
        Measure f = inChild([] { return rowCount(open(formFile(), true)); });
        Measure s = inChild([] { return rowCount(open(savedFile(), false)); });
        if (f.seconds < form.seconds) form = f;
        if (s.seconds < saved.seconds) saved = s;
    }
    std::error_code ec;
    std::filesystem::remove_all(scratchDir(), ec);
    if (form.rows != kRecords || saved.rows != kRecords) state.SkipWithError("a report lost rows");
    state.counters["viewer_run_form_100k_rows:s"] = form.seconds;
    state.counters["viewer_reopen_qrf_100k_rows:s"] = saved.seconds;
    state.counters["viewer_reopen_vs_run_time:ratio"] = saved.seconds / form.seconds;
    state.counters["viewer_run_form_100k_rows_wall:s"] = form.wall;
    state.counters["viewer_reopen_qrf_100k_rows_wall:s"] = saved.wall;
    state.counters["viewer_run_form_100k_rows_peak:MB"] = form.peakMb;
    state.counters["viewer_reopen_qrf_100k_rows_peak:MB"] = saved.peakMb;
    state.counters["viewer_reopen_vs_run_peak:ratio"] = saved.peakMb / form.peakMb;
    qrfbench::work(state, "viewer_run_form", double(form.rows), "rows");
    qrfbench::work(state, "viewer_reopen", double(saved.rows), "rows");
}
BENCHMARK(BM_ReopenAgainstFormRun)->Iterations(3)->Unit(benchmark::kMillisecond);

// A saved report whose first row opens a quote that is never closed: every
// line after it joins that one text, and the file is refused at its end.
// Reading it takes time in proportion to the file: the time for 100,000
// rows is about four times that for 25,000 (it was sixteen times, and many
// seconds, when the joined text was scanned again for each line).
std::string unclosedQuoteFile(int rows) {
    std::filesystem::create_directories(scratchDir());
    const std::string file = scratchDir() + "/UNCLOSED" + std::to_string(rows) + ".QRF";
    std::string text =
        "[Control]\r\nFont=8\r\nViewPortLimit=1.0\r\nPrintEmptyDigit=No\r\nDoublePrn=No\r\n         \r\n"
        "[Declare]\r\n         \r\n[Begin]\r\n{\"never closed,20,\"8.Arial\",\"\",\"L\"}\r\n";
    for (int r = 0; r < rows; ++r)
        text += "{\"Row " + std::to_string(r) + " of the report\",20,\"8.Arial\",\"\",\"L\"}{\"second\",20,\"8.Arial\",\"\",\"R\"}\r\n";
    text += "[End]\r\n";
    std::string utf16("\xFF\xFE");
    utf16.reserve(2 + text.size() * 2);
    for (const char c : text) (utf16 += c) += '\0';
    std::ofstream(file, std::ios::binary) << utf16;
    return file;
}

double refuseSeconds(const std::string& file, long long& refusedAt) {
    const auto t0 = std::chrono::steady_clock::now();
    const rt::Value settings = qrfeng::newQRFSettingsOfHeader(file, qrfeng::savedReportHeader(file));
    qrfeng::SavedReportRefusal refusal;
    const rt::Value rows = qrfeng::readSavedReport(file, settings, refusal);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    refusedAt = rows.isNil() ? refusal.line : 0;
    return s;
}

void BM_RefuseUnclosedQuote(benchmark::State& state) {
    hostSettings();
    const std::string small = unclosedQuoteFile(25000), big = unclosedQuoteFile(100000);
    double smallS = 1e9, bigS = 1e9;
    long long smallAt = 0, bigAt = 0;
    for (auto _ : state) {
        smallS = std::min(smallS, refuseSeconds(small, smallAt));
        bigS = std::min(bigS, refuseSeconds(big, bigAt));
    }
    // Refused at the line the quote began on, after the header's nine lines.
    if (smallAt != 10 || bigAt != 10) state.SkipWithError("the unclosed quote was not refused where it began");
    state.counters["viewer_refuse_unclosed_quote_25k_rows:s"] = smallS;
    state.counters["viewer_refuse_unclosed_quote_100k_rows:s"] = bigS;
    state.counters["viewer_refuse_unclosed_quote_100k_vs_25k:ratio"] = bigS / smallS;
    qrfbench::work(state, "viewer_refuse_unclosed_quote_100k_rows", double(std::filesystem::file_size(big)), "bytes");
    qrfbench::work(state, "viewer_refuse_unclosed_quote_25k_rows", double(std::filesystem::file_size(small)), "bytes");
    std::error_code ec;
    std::filesystem::remove_all(scratchDir(), ec);
}
BENCHMARK(BM_RefuseUnclosedQuote)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
