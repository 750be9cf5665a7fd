// Saving a rendered report of 100,000 rows: as a saved report (UTF-16 report
// form) and as CSV, each through an open file handle as the viewer's save
// command writes it.
#include "figure.h"
#include "scratch_dir.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "engine/output/outputmodel.h"
#include "engine/window/save.h"
#include "runtime/core/files.h"
#include "runtime/core/runtime.h"

namespace {

using Clock = std::chrono::steady_clock;
using rt::Value;

constexpr long long kRows = 100000;

Value V(rt::Object* o) { return Value(rt::Ref<rt::Object>(o)); }

// Rows as a table insert gives them: three framed cells, a national letter
// in the first.
const Value& rows() {
    // Built once, on the first call, and kept for the process: every later call returns the same
    // array, so each turn saves the same 100,000 rows and only the first call pays for building
    // them.
    static const Value all = [] {
        Value list = rt::makeArray();
        list.arr()->items.reserve(kRows);
        for (long long i = 1; i <= kRows; ++i) {
            Value row = rt::makeArray();
            auto add = [&](std::string text, double part, char align) {
                auto e = qrfeng::HFElement::make(Value(std::move(text)), Value("8.Arial"));
                e->set(qrfeng::HFElement::Part, Value(part));
                e->setInterned(qrfeng::HFElement::Line, "LRB");
                e->setFlag(qrfeng::HFElement::Box, false);
                e->setAlignLetter(align);
                row.arr()->push(V(e.get()));
            };
            add("Klients \xE2 " + std::to_string(i % 977), 40, 'L');
            add(std::to_string(i % 50), 25, 'R');
            add(std::to_string(i % 10000) + ".50", 35, 'R');
            list.arr()->push(row);
        }
        return list;
    }();
    return all;
}

std::string scratchFile(const char* name) { return qrfbench::scratchDir() + "/" + name; }

template <class F>
double timeWrite(const std::string& file, F write) {
    // The file is created before the clock starts, so the time covers the writing and the closing
    // but not the creating.
    const int h = rt::fileCreate(file);
    const auto t0 = Clock::now();
    write(Value(h));
    rt::fileClose(h);
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_SaveReport(benchmark::State& state) {
    // Builds the rows before the timed turns, so their building never falls inside the first
    // turn's time.
    rows();
    const std::string source = scratchFile("SOURCE.FRM");
    double qrf = 1e9, csv = 1e9;
    for (auto _ : state) {
        // Each save keeps the best of its turns; the 1e9 start is beaten by the first turn.
        qrf = std::min(qrf, timeWrite(scratchFile("big.qrf"), [&](const Value& h) {
            qrfeng::SAVEREPORTASQRFFILE(h, rows(), Value(), Value(source));
        }));
        csv = std::min(csv, timeWrite(scratchFile("big.csv"), [&](const Value& h) {
            qrfeng::SAVEREPORTASTXTFILE(h, rows(), Value(";"), Value(true), Value(","));
        }));
    }
    // The sizes come from the files the last turn wrote, so they are read here, before the folder
    // goes.
    qrfbench::work(state, "viewer_save_qrf", double(std::filesystem::file_size(scratchFile("big.qrf"))), "bytes");
    qrfbench::work(state, "viewer_save_csv", double(std::filesystem::file_size(scratchFile("big.csv"))), "bytes");
    // The parent of a file named inside the scratch folder is that folder itself, so this removes
    // the whole folder with both saved files.
    std::filesystem::remove_all(std::filesystem::path(scratchFile("x")).parent_path());
    state.counters["viewer_save_qrf_100k_rows:s"] = qrf;
    state.counters["viewer_save_csv_100k_rows:s"] = csv;
    qrfbench::work(state, "viewer_save", double(rows().arr()->size()), "rows");
}
BENCHMARK(BM_SaveReport)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
