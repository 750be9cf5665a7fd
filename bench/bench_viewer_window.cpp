// The viewer program as a person waits for it: QRFView started on a form that
// lists a table of 100,000 (and 1,000,000) records, in its own process, under
// Xvfb when there is one (else the offscreen platform). A probe preloaded into
// the program (support/frame_probe.cpp) says when the report area painted its
// first frame, then plays keys and wheel steps into the window, each timed
// from the input to its painted frame, and ends with Esc; the program's end
// is when its process is gone.
//   start to the first frame: from just before the program is started (and
//     the program's processor time until then, which a shared machine does
//     not inflate)
//   each input: the median over every turn of every process
//   Esc to the end: from posting Esc to the process's exit
// QRF_BENCH_PLATFORM=offscreen skips Xvfb.
#include "figure.h"
#include "scratch_dir.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/core/runtime.h"
#include "runtime/data/workarea.h"

namespace fs = std::filesystem;

namespace {

long long nowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// QRF_BENCH_DIR names a folder to use and keep (to run the viewer by hand).
const std::string& scratchDir() {
    static const std::string dir = [] {
        if (const char* keep = std::getenv("QRF_BENCH_DIR")) {
            fs::create_directories(keep);
            return std::string(keep);
        }
        return qrfbench::scratchDir();
    }();
    return dir;
}

// A folder with BIG.DBF of `records` records and LIST.FRM that lists it.
std::string reportFolder(long records) {
    const std::string dir = scratchDir() + "/r" + std::to_string(records);
    fs::create_directories(dir + "/win");
    // The system folder holds the message table the viewer opens at start.
    std::ofstream(dir + "/win/QRFVIEW.INI", std::ios::binary)
        << "[QRFVIEW.INI]\r\nSysPath=" QRF_SOURCE_DIR "/examples\r\nDialogLanguage=2\r\n";
    const std::string file = dir + "/BIG.DBF";
    rt::createTable(file, {{"NAME", 'C', 20, 0}, {"QTY", 'N', 6, 0}, {"PRICE", 'N', 10, 2}, {"DAY", 'D', 8, 0}});
    rt::WorkArea* w = rt::useArea(rt::freeAreaNo(), file, "BIG", false, false);
    for (long i = 1; i <= records; ++i) {
        w->append(false);
        w->putField(0, rt::Value("Client " + std::to_string(i % 977)));
        w->putField(1, rt::Value(double(i % 50)));
        w->putField(2, rt::Value::num(double(i % 10000) / 100.0, 2));
        w->putField(3, rt::Value::date(2461346 + std::int32_t(i % 30)));
    }
    w->commit();
    rt::closeArea(w->number());
    std::ofstream(dir + "/LIST.FRM", std::ios::binary)
        << "[Control]\r\nFont=8.Arial\r\n[Begin]\r\n"
           "IIF(Select('BIG') == 0, DbUseArea(.T., , 'BIG', , .T.), NIL)\r\n"
           "INSERT DATA BIG\r\n"
           "{BIG->NAME, 30}{BIG->QTY, 10, , , 'R'}{BIG->PRICE, 15, , , 'R'}{BIG->DAY, 12}\r\n"
           "END\r\n[End]\r\n";
    return dir;
}

// Xvfb on a display of its own, when there is one and no offscreen run was asked for.
struct Display {
    pid_t pid = 0;
    std::string name;
    Display() {
        const char* p = std::getenv("QRF_BENCH_PLATFORM");
        if ((p && std::string(p) == "offscreen") || std::system("command -v Xvfb >/dev/null 2>&1") != 0) return;
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            int log = ::open((scratchDir() + "/xvfb.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(log, 1);
            ::dup2(log, 2);
            std::string fd = std::to_string(fds[1]);
            // A server whose last client leaves starts over, and compiles its
            // keymap again in a program of its own: with each viewer the only
            // client, that ran on the measured core while the next viewer
            // started. A user's display keeps its window manager and never
            // starts over under a program.
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                     "-noreset", nullptr);
            ::_exit(127);
        }
        ::close(fds[1]);
        // The number ends with a newline; the pipe stays open until Xvfb wrote
        // it all (a closed pipe would end the server).
        std::string number;
        char c = 0;
        pollfd pf{fds[0], POLLIN, 0};
        while (::poll(&pf, 1, 10000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        if (c == '\n' && !number.empty()) {
            name = ":" + number;
        } else {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
            pid = 0;
        }
        ::close(fds[0]);
    }
    ~Display() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
    std::string platform() const { return name.empty() ? "offscreen" : "xcb (Xvfb " + name + ")"; }
};

struct Run {
    bool ok = false;
    double firstFrame = 0;  // s
    double firstCpu = 0;    // s of processor time
    double escToEnd = 0;    // s
    long long rows = -1;    // the rows of the report the viewer showed
    std::map<std::string, std::vector<double>> inputs;  // ms
    std::string log;
};

Run runViewer(const Display& display, const std::string& dir, const std::string& keys) {
    Run r;
    int fds[2];
    if (::pipe(fds) != 0) return r;
    const std::string errFile = dir + "/viewer.err";
    const long long t0 = nowNs();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(err, 1);
        ::dup2(err, 2);
        if (display.name.empty()) {
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        } else {
            ::setenv("QT_QPA_PLATFORM", "xcb", 1);
            ::setenv("DISPLAY", display.name.c_str(), 1);
        }
        ::setenv("windir", (dir + "/win").c_str(), 1);
        ::setenv("QRF_BOX_ANSWER", "1", 1);
        ::setenv("QRF_LANGUAGE_ANSWER", "1", 1);
        ::setenv("QRF_PROBE_FD", std::to_string(fds[1]).c_str(), 1);
        ::setenv("QRF_PROBE_KEYS", keys.c_str(), 1);
        ::setenv("LD_PRELOAD", QRF_FRAME_PROBE, 1);
        ::execl(QRF_VIEWER, QRF_VIEWER, "LIST.FRM", nullptr);
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string out;
    char buf[4096];
    long long escAt = 0;
    for (;;) {
        pollfd pf{fds[0], POLLIN, 0};
        if (::poll(&pf, 1, 120000) <= 0) {
            ::kill(pid, SIGKILL);
            break;
        }
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, std::size_t(n));
        // After Esc the program's end is waited for, not the pipe's.
        const std::size_t esc = out.find("esc ");
        if (esc != std::string::npos && out.find('\n', esc) != std::string::npos) break;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const long long end = nowNs();
    ::close(fds[0]);
    std::istringstream in(out);
    std::string what;
    bool first = false;
    while (in >> what) {
        if (what == "first") {
            long long t, cpu;
            in >> t >> cpu >> r.rows;
            r.firstFrame = double(t - t0) / 1e9;
            r.firstCpu = double(cpu) / 1e9;
            first = true;
        } else if (what == "key") {
            std::string k;
            long long ns;
            in >> k >> ns;
            r.inputs[k].push_back(double(ns) / 1e6);
        } else if (what == "esc") {
            in >> escAt;
        }
    }
    r.escToEnd = escAt ? double(end - escAt) / 1e9 : 0;
    r.ok = first && escAt && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::ifstream e(errFile);
    r.log = std::string(std::istreambuf_iterator<char>(e), {});
    return r;
}

void measure(benchmark::State& state, const Display& display, long records, const char* tag, int processes,
             int turns) {
    const std::string dir = reportFolder(records);
    // Each input moves the report from where the one before left it.
    const std::string cycle = "pgdn,pgup,down,up,wheeldown,wheelup,ctrlend,ctrlhome";
    std::string keys;
    for (int i = 0; i < turns; ++i) keys += (i ? "," : "") + cycle;
    std::vector<double> first, firstCpu, esc;
    std::map<std::string, std::vector<double>> inputs;
    std::size_t count = 0;
    long long shown = -1;
    for (int p = 0; p < processes; ++p) {
        Run r = runViewer(display, dir, keys);
        if (!r.ok) {
            std::fprintf(stderr, "the viewer run failed:\n%s\n", r.log.c_str());
            state.SkipWithError("the viewer did not show the report, answer the inputs and end");
            return;
        }
        // The same work in every process: a report with a row per record
        // (and its header lines).
        if (r.rows < records || (shown >= 0 && r.rows != shown)) {
            std::fprintf(stderr, "the viewer showed a report of %lld rows for %ld records\n", r.rows, records);
            state.SkipWithError("the viewer did not show the whole table");
            return;
        }
        shown = r.rows;
        first.push_back(r.firstFrame);
        firstCpu.push_back(r.firstCpu);
        esc.push_back(r.escToEnd);
        for (auto& [k, v] : r.inputs) {
            inputs[k].insert(inputs[k].end(), v.begin(), v.end());
            count += v.size();
        }
    }
    const std::string base = std::string("viewer_window_") + tag;
    std::printf("%s: a table of %ld records shown as a report of %lld rows, %d viewer processes, %zu inputs, "
                "platform %s\n",
                base.c_str(), records, shown, processes, count, display.platform().c_str());
    qrfbench::figure(base + "_rows", double(records), "rows");
    qrfbench::work(base, double(count), "inputs");
    qrfbench::figure(base + "_start_to_first_frame", median(first), "s");
    // The program's processor time until then: what the start costs on a
    // machine that others do not share.
    qrfbench::figure(base + "_start_to_first_frame_cpu", median(firstCpu), "s");
    qrfbench::figure(base + "_esc_to_end", median(esc), "s");
    for (auto& [k, v] : inputs) {
        qrfbench::figure(base + "_" + k, median(v), "ms");
        qrfbench::figure(base + "_" + k + "_worst", *std::max_element(v.begin(), v.end()), "ms");
    }
}

Display& display() {
    static Display d;
    return d;
}

void BM_Window100k(benchmark::State& state) {
    for (auto _ : state) measure(state, display(), 100000, "100k", 5, 5);
}
BENCHMARK(BM_Window100k)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Window1m(benchmark::State& state) {
    for (auto _ : state) measure(state, display(), 1000000, "1m", 2, 5);
}
BENCHMARK(BM_Window1m)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
