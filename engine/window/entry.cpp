// The viewer entry and the garbage list.

#include "engine/window/entry.h"

#include <string>
#include <vector>

#include "engine/formlang/formlang.h"
#include "engine/formlang/report.h"
#include "engine/window/qrfdialog.h"
#include "engine/window/renderedreport.h"
#include "library/windows/wincommon.h"
#include "library/windows/winlist.h"
#include "runtime/core/error.h"
#include "runtime/core/runtime.h"
#include "runtime/ui/app.h"
#include "runtime/ui/part.h"

namespace qrfeng {

namespace {

// The list behind ADDTOGARBAGE, CLEARGARBAGE and runGarbageFrom; it holds any value pushed, but
// only code blocks are ever run.
std::vector<rt::Value>& garbage() {
    static std::vector<rt::Value> list;
    return list;
}

using voska::win::send;

// By name: PUTMESSAGE's wait window may be a host's own class.
void destroyMsg(const rt::Value& msg) {
    // Non-objects are skipped, so a message value already cleared to NIL is harmless to pass
    // again.
    if (msg.isObject()) send(msg, "destroy");
}

// Runs the entries from `from` on and takes them off the list.
void runGarbageFrom(std::size_t from) {
    auto& g = garbage();
    if (from >= g.size()) return;
    // The tail is copied and cut off before any block runs, so a block that calls ADDTOGARBAGE
    // appends to the shortened list and is not run in this pass. With five entries and from = 3,
    // entries 3 and 4 run and three remain.
    std::vector<rt::Value> mine(g.begin() + std::ptrdiff_t(from), g.end());
    g.resize(from);
    for (auto& b : mine)
        if (b.isBlock()) rt::evalBlock(b);
}

// The viewer window belongs to the application's main window, also as a
// task: a program without one (a report-only host) is told so where it
// calls, rather than failing somewhere inside with nothing to show.
void needMainWindow(const char* operation) {
    rt::Value main;
    rt::memvarGet("oMainDlg", main);
    const rt::ui::Part* p = rt::ui::partOf(main);
    // Returns only when oMainDlg is a live part; a NIL, non-window or destroyed value falls
    // through to the error, which carries that value.
    if (p && !p->wasDestroyed()) return;
    rt::raise({.genCode = rt::EG_NOVAR,
               .subSystem = "QRFENG",
               .operation = operation,
               .description = "The report window needs the application's main window (the public oMainDlg)",
               .args = {main}});
}

rt::Value focusBlock(const rt::Value& target) {
    // The target is captured by value, so the block can still set focus when the viewer exits
    // later.
    return rt::makeBlock([target](rt::Args&) -> rt::Value {
        rt::ui::setAppFocus(target);
        return rt::Value();
    });
}

}  // namespace

void ADDTOGARBAGE(const rt::Value& block) { garbage().push_back(block); }

void CLEARGARBAGE() {
    // Swapping first empties the list before any block runs; blocks added meanwhile wait for the
    // next clear.
    std::vector<rt::Value> list;
    list.swap(garbage());
    for (auto& b : list)
        if (b.isBlock()) rt::evalBlock(b);
}

rt::Value QRFREPORT(const rt::Value& cFile, const rt::Value& refObj, const rt::Value& lMsgBack, rt::Value& oMsg) {
    // A non-string file name reaches REPORT as an empty name; REPORT fills oMsg through the
    // pointer.
    return REPORT(cFile.isStr() ? cFile.sv() : std::string_view(), refObj, true, isTrue(lMsgBack), &oMsg);
}

bool VIEWQRFREPORT(const rt::Value& cFile, const rt::Value& cTitle, const rt::Value& refObj, const rt::Value& lTaskArg,
                   const rt::Value& lMsgBackArg, const rt::Value&, const rt::Value& obj) {
    // Read before ProcScope names this procedure, so level 0 is still the caller; it becomes the
    // start of the viewer's entry string.
    const std::string caller = rt::procName(0);
    rt::ProcScope proc("VIEWQRFREPORT");
    needMainWindow("VIEWQRFREPORT");
    const bool lTask = isTrue(lTaskArg), lMsgBack = isTrue(lMsgBackArg);
    rt::Value main = rt::memvarGet("oMainDlg");
    // An old window whose user keeps it (a declined close) stays beside the new one.
    voska::DESTROYWINDOW(main, cTitle);
    // By name: a host's subclass of the document form may keep its own list.
    if (!refObj.isNil() && rt::isDerivedFrom(refObj, "BaseForm")) send(refObj, "AddOpenDList", {cTitle});

    // Marks where this run's blocks begin, so a failure runs only those and leaves earlier entries
    // queued.
    const std::size_t garbageBefore = garbage().size();
    rt::Value oMsg;
    rt::Value data = QRFREPORT(cFile, refObj, rt::Value(lMsgBack), oMsg);
    if (data.isNil()) {
        // A failed run cleans up after itself now, not after the next run.
        runGarbageFrom(garbageBefore);
        return false;
    }
    bool ok = rt::sequence([&] {
        const RenderedReport report = RenderedReport::of(data);
        const rt::Value& settings = report.settings;
        rt::Value show = setting(settings, Setting::Show);
        // Only a logical false Show skips the window; a missing or non-logical setting shows it.
        if (!show.isLog() || show.b()) {
            // A caller "MAIN" with lTask true gives "MAIN~QRFReport~Task".
            std::string entry = caller + "~QRFReport" + (lTask ? "~Task" : "");
            rt::Value w = rt::newObject(QRFDialog::classDesc(), {main, cTitle, data, rt::Value(entry), oMsg});
            auto* q = dynamic_cast<QRFDialog*>(w.obj());
            q->qCreate(lTask);
            q->at(QRFDialog::M::SourceFileName) = cFile;
            q->viewerEntry = entry;
            q->at(QRFDialog::M::refObj) = refObj;
            if (!refObj.isNil() && rt::isDerivedFrom(refObj, "XbpWindow")) q->at(voska::WBDialog::M::atExit) = focusBlock(refObj);
            // Set after refObj's block, so when both are windows the focus returns to obj.
            if (!obj.isNil() && rt::isDerivedFrom(obj, "XbpWindow")) q->at(voska::WBDialog::M::atExit) = focusBlock(obj);
            q->at(QRFDialog::M::SectionList) = report.sections;
            if (lMsgBack) {
                destroyMsg(oMsg);
                oMsg = rt::Value();
            }
            q->qShow();
        } else if (lMsgBack) {
            destroyMsg(oMsg);
            oMsg = rt::Value();
        }
        // Runs the whole list, including blocks queued before this run.
        CLEARGARBAGE();
    });
    if (!ok) {
        // oMsg may already be NIL here when it was destroyed before qShow.
        if (lMsgBack) destroyMsg(oMsg);
        if (!obj.isNil()) rt::ui::setAppFocus(obj);
        runGarbageFrom(garbageBefore);
        return false;
    }
    return true;
}

namespace {
void viewPrintForm(const rt::Value& cFile, const rt::Value& refObj, const rt::Value& lMsgBack, const rt::Value& obj,
                   const rt::Value& cTitleArg, bool mayTask) {
    needMainWindow(mayTask ? "VIEWPRINTFORM" : "_VIEWPRINTFORM");
    // A missing or unreadable form is said: it opened nothing without a word.
    if (!formRunnable(cFile.isStr() ? cFile.sv() : std::string_view())) return;
    rt::Value settings = newQRFSettings(cFile.isStr() ? cFile.sv() : std::string_view());
    rt::Value title = cTitleArg.isNil() ? setting(settings, Setting::FormName) : cTitleArg;
    // Only VIEWPRINTFORM can run as a task, and only for a refObj that is given and not a
    // WBDialog.
    bool task = mayTask && !refObj.isNil() && !rt::isDerivedFrom(refObj, "WBDialog");
    // For _VIEWPRINTFORM lTask is passed as NIL rather than false.
    VIEWQRFREPORT(cFile, title, refObj, mayTask ? rt::Value(task) : rt::Value(), lMsgBack, cFile, obj);
}
}  // namespace

void VIEWPRINTFORM(const rt::Value& cFile, const rt::Value& refObj, const rt::Value& lMsgBack, const rt::Value& obj,
                   const rt::Value& cTitle) {
    rt::ProcScope proc("VIEWPRINTFORM");
    viewPrintForm(cFile, refObj, lMsgBack, obj, cTitle, true);
}

void viewPrintFormNoTask(const rt::Value& cFile, const rt::Value& refObj, const rt::Value& lMsgBack,
                         const rt::Value& obj, const rt::Value& cTitle) {
    rt::ProcScope proc("_VIEWPRINTFORM");
    viewPrintForm(cFile, refObj, lMsgBack, obj, cTitle, false);
}

namespace {
const bool registered = [] {
    rt::registerFunction("VIEWQRFREPORT", [](rt::Args& a) {
        return rt::Value(VIEWQRFREPORT(a[0], a[1], a[2], a[3], a[4], a[5], a[6]));
    });
    rt::registerFunction("QRFREPORT", [](rt::Args& a) {
        // QRFREPORT takes oMsg by reference; the filled value is written back to argument 3 so a
        // caller passing @oMsg receives the message window.
        rt::Value msg = a[3];
        rt::Value r = QRFREPORT(a[0], a[1], a[2], msg);
        a.set(3, msg);
        return r;
    });
    rt::registerFunction("VIEWPRINTFORM", [](rt::Args& a) {
        VIEWPRINTFORM(a[0], a[1], a[2], a[3], a[4]);
        return rt::Value();
    });
    rt::registerFunction("_VIEWPRINTFORM", [](rt::Args& a) {
        viewPrintFormNoTask(a[0], a[1], a[2], a[3], a[4]);
        return rt::Value();
    });
    rt::registerFunction("ADDTOGARBAGE", [](rt::Args& a) {
        ADDTOGARBAGE(a[0]);
        return rt::Value();
    });
    rt::registerFunction("CLEARGARBAGE", [](rt::Args&) {
        CLEARGARBAGE();
        return rt::Value();
    });
    return true;
}();
}  // namespace

}  // namespace qrfeng
