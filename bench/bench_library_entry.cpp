// Data-entry dialog with a combo box of 200,000 choices (a code list a host
// fills from a table): the time from activate until the dialog is up with
// the focus in it, and until the opened list is shown.
#include "figure.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "library/entry/wgetdlg.h"
#include "runtime/core/memvar.h"
#include "runtime/core/runtime.h"
#include "runtime/ui/app.h"
#include "runtime/ui/controls.h"
#include "runtime/ui/dialog.h"

namespace {

using Clock = std::chrono::steady_clock;

// Times a data-entry dialog whose combo box holds 200,000 choices: from activate until it is
// visible with no events pending, then until its opened list is up. The texts are built once; each
// turn makes a new dialog and closes it again. A wait that passes 60 seconds ends the turns with
// an error, and the figures are the medians of the turns that finished.
constexpr int kChoices = 200000;

void setup() {
    // The last argument 0 keeps any platform already set in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    rt::ui::initApplication();
    rt::publicCreate("lSelectCodePages", rt::Value(false));
    rt::publicCreate("StdDlgFntSize", rt::Value(8));
    rt::publicCreate("StdDlgFntName", rt::Value("Arial"));
    rt::publicCreate("StdBrwsFntName", rt::Value("Arial"));
}

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

template <class Cond>
bool waitUntil(Cond cond) {
    auto start = Clock::now();
    while (!cond()) {
        // Events keep being processed while waiting, because the dialog and list only appear
        // through them.
        rt::ui::processEvents(5);
        if (secondsSince(start) > 60) return false;
    }
    return true;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    // For an even count this takes the upper of the two middle values; v must not be empty, which
    // the check before the counters makes sure of.
    return v[v.size() / 2];
}

void BM_ComboOfManyChoices(benchmark::State& state) {
    setup();
    std::vector<rt::Value> texts;
    texts.reserve(kChoices);
    for (int i = 0; i < kChoices; ++i) texts.emplace_back("Code " + std::to_string(100000 + i));
    std::vector<double> opened, listed;
    for (auto _ : state) {
        auto dlg = voska::WGetDlg::make("Codes");
        dlg->createDialog();
        auto name = rt::make<rt::VarCell>(rt::Value("Anna      "));
        auto code = rt::make<rt::VarCell>(rt::Value("Code 250000"));
        dlg->addItem(rt::Value("Name"), name);
        rt::Value combo = dlg->addItem(rt::Value("Code"), code, rt::makeArray(texts));
        auto t0 = Clock::now();
        dlg->activate(rt::Value(false));
        rt::ui::Part* dialogPart = rt::ui::partOf(dlg->self());
        // Being visible is not enough: events still queued would mean the dialog is not yet fully
        // up.
        if (!waitUntil([&] { return dialogPart->isVisible() && rt::ui::pendingEvents() == 0; })) {
            state.SkipWithError("the dialog did not open");
            break;
        }
        opened.push_back(secondsSince(t0));
        auto* box = dynamic_cast<rt::ui::ComboBox*>(rt::ui::partOf(combo));
        auto t1 = Clock::now();
        box->showPopup(true);
        if (!waitUntil([&] { return box->popupShown() && rt::ui::pendingEvents() == 0; })) {
            state.SkipWithError("the list did not open");
            break;
        }
        listed.push_back(secondsSince(t1));
        box->showPopup(false);
        dlg->closeDialog();
        rt::ui::processEvents(5);
    }
    // A failed wait can leave no timings, and median needs at least one.
    if (opened.empty() || listed.empty()) return;
    state.counters["combo_dialog_open:ms"] = median(opened) * 1e3;
    state.counters["combo_list_open:ms"] = median(listed) * 1e3;
    qrfbench::work(state, "combo_dialog_open", kChoices, "choices");
    qrfbench::work(state, "combo_list_open", kChoices, "choices");
}
BENCHMARK(BM_ComboOfManyChoices)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
