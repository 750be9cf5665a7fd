// The report run: REPORT reads a form, builds its settings, calls the
// caller's hooks and lets EXECFORM run the body once per repetition under a
// progress window, collecting rows; failing lines become error rows. In
// data mode the result is the rendered report QRFData.

#include <algorithm>
#include <chrono>
#include <map>
#include <exception>

#include "engine/formlang/formlang.h"
#include "engine/formlang/report.h"
#include "engine/formlang/savedreport.h"
#include "engine/formlang/textutil.h"
#include "engine/output/outputmodel.h"
#include "library/base/msgbox.h"
#include "library/base/rsc.h"
#include "library/windows/msgdialog.h"
#include "runtime/core/block.h"
#include "runtime/core/compiler.h"
#include "runtime/core/error.h"
#include "runtime/core/files.h"
#include "runtime/core/memvar.h"
#include "runtime/core/path.h"
#include "runtime/core/registry.h"
#include "runtime/core/text.h"
#include "runtime/data/workarea.h"
#include "runtime/ui/app.h"
#include "runtime/ui/msgbox.h"
#include "runtime/ui/part.h"

namespace qrfeng {

using detail::trim;

namespace {

// A failed line's row: the line, and what went wrong when the error said it.
rt::Value errorRow(const std::string& text, const std::string& reason, const rt::Value& oSet,
                   std::vector<std::string>* failed) {
    const std::string row = "Error: " + text + (reason.empty() ? "" : " (" + reason + ")");
    if (failed) failed->push_back(row);
    return rt::makeArray({FRMBLOCK(FRMBLOCKPARM(rt::Value(row)), oSet)});
}

// A run for its effects (an export form) shows no rows: the lines that
// failed are said in a box, or a half-done export would pass for done.
void sayFailedLines(const std::string& cFile, const std::vector<std::string>& failed) {
    constexpr std::size_t kShown = 10, kWidth = 160;
    std::vector<rt::Value> lines{voska::RSC(rt::Value("MSG_FRMFAILED")), rt::Value(rt::ui::boxFileName(cFile))};
    for (std::size_t k = 0; k < failed.size() && k < kShown; ++k)
        lines.emplace_back(failed[k].size() > kWidth ? failed[k].substr(0, kWidth) + "..." : failed[k]);
    if (failed.size() > kShown) lines.emplace_back("... (+" + std::to_string(failed.size() - kShown) + ")");
    voska::MSGWARN(rt::makeArray(std::move(lines)));
}

}  // namespace

bool formRunnable(std::string_view cFile, std::string_view shownName) {
    const std::string fault = formFault(cFile);
    if (fault.empty()) return true;
    voska::MSGWARN(rt::Value(rt::ui::boxFileName(shownName.empty() ? cFile : shownName) + " " + fault));
    return false;
}

namespace {

// The progress window of the window framework.
rt::Value putMessage(const char* key, bool cancel) {
    rt::Value text = voska::RSC(rt::Value(key));
    rt::Value icon;
    rt::memvarGet("ICO_PROGRAM", icon);
    return voska::PUTMESSAGE(text, icon, cancel ? rt::Value(true) : rt::Value());
}

void destroyWindow(rt::Value& w) {
    if (!w.isObject()) return;
    rt::Value keep = w;
    try {
        rt::sendMessage(keep, "destroy", nullptr, nullptr, nullptr, 0);
    } catch (const rt::BreakException&) {
    } catch (const rt::RuntimeError&) {
    }
}

// Reads the window's Cancel flag. A window of the user-interface runtime gets
// a short slice of event handling first (at most every 50 ms), so a press of
// Cancel reaches the flag while the run keeps the thread busy.
bool cancelled(const rt::Value& w) {
    if (!w.isObject()) return false;
    if (auto* part = dynamic_cast<rt::ui::Part*>(w.obj())) rt::ui::serveWindowSlice(part, 50);
    return voska::waitTerminated(w);
}

// The caller's hook member holding a code block, or NIL.
rt::Value hook(const rt::Value& refObj, const char* name) {
    rt::Object* o = refObj.obj();
    if (!o || !o->hasMember(name)) return {};
    rt::Value b = o->get(name);
    return b.isBlock() ? b : rt::Value();
}

std::string fontSizeDefault() {
    rt::Value v;
    rt::memvarGet("StdPrnFntSize", v);
    std::string s = v.isNum() ? rt::numDefault(v) : (v.isStr() ? v.str() : std::string());
    std::string r;
    for (char c : s)
        if (c != ' ') r.push_back(c);
    return r;
}

// Catches what a failing form line throws: the run's error block breaks
// with the error, and an error raised with no block installed arrives as
// RuntimeError. recover gets what the error says went wrong, and the error.
template <class F, class R>
bool tryLine(F body, R recover) {
    rt::Value err;
    try {
        body();
        return true;
    } catch (const rt::BreakException& e) {
        err = e.value;
    } catch (const rt::RuntimeError& e) {
        err = e.error();
    }
    recover(rt::errorReason(err), err);
    return false;
}

}  // namespace

void breakFormRun() { throw rt::BreakException(); }

namespace {
std::string& formFolder() {
    static std::string folder;
    return folder;
}

// The folder of the running form for the run's length; a run inside a run
// (an export form) has its own and gives the outer one back.
class FormFolderScope {
public:
    explicit FormFolderScope(const std::string& cFile) : before_(formFolder()) {
        try {
            formFolder() = rt::absoluteFolder(rt::resolvePath(cFile));
        } catch (const std::exception&) {
            formFolder().clear();  // no current folder to start from: no folder beside the form
        }
        if (!formFolder().empty() && formFolder().back() != '/') formFolder() += '/';
    }
    ~FormFolderScope() { formFolder() = before_; }
    FormFolderScope(const FormFolderScope&) = delete;
    FormFolderScope& operator=(const FormFolderScope&) = delete;

private:
    std::string before_;
};
}  // namespace

const std::string& runningFormFolder() { return formFolder(); }

namespace {

// One pass over the body's lines, a row for each line that gives one. A
// table a line could not open (another program holds it) raises no error
// there: the form may test NETERR() itself. A later line that misses the
// table says why in its error row.
struct BodyRun {
    rt::Value aLines;
    const rt::Value& refObj;
    rt::Value& oVars;
    StrExecState& st;
    const rt::Value& oSet;
    std::vector<rt::Value>& rows;
    std::vector<std::string>* failed;
    bool lMessages;
    rt::Value& oMsg;
    std::map<std::string, std::string> refused{};  // alias -> why its open was refused

    void noteRefusal(std::uint64_t before) {
        if (rt::refusedOpens() == before) return;
        const rt::RefusedOpen& r = rt::lastRefusedOpen();
        refused[rt::upperAscii(r.alias)] = r.reason;
    }

    // What the error says, and for an alias that is missing because its
    // open was refused, why.
    std::string reasonOf(const std::string& reason, const rt::Value& err) const {
        if (!rt::errorMember(err, rt::ErrorSlots::M::genCode).isNum() ||
            rt::errorMember(err, rt::ErrorSlots::M::genCode).asInt() != rt::EG_NOALIAS)
            return reason;
        const rt::Value alias = rt::errorMember(err, rt::ErrorSlots::M::operation);
        const auto it = alias.isStr() ? refused.find(rt::upperAscii(trim(alias.sv()))) : refused.end();
        return it == refused.end() ? reason : reason + "; its open was refused: " + it->second;
    }

    // False when the run was cancelled.
    bool run() {
        const long long count = (long long)aLines.arr()->size();
        for (long long i = 1; i <= count; ++i) {
            if (lMessages && cancelled(oMsg)) return false;
            rt::Value row;
            // A block that fails ends at once, moving i past its END: the
            // row names the line that failed.
            const long long at = i;
            const std::uint64_t refusedBefore = rt::refusedOpens();
            tryLine([&] { row = bodyRow(aLines, i, refObj, oVars, st, oSet, (long long)rows.size() + 1); },
                    [&](const std::string& reason, const rt::Value& err) {
                        noteRefusal(refusedBefore);
                        if (st.cancelled) return;
                        const rt::Value& l = (*aLines.arr())[std::size_t(at - 1)];
                        const std::string text = l.isStr() ? std::string(trim(l.sv())) : std::string();
                        row = errorRow(text, reasonOf(reason, err), oSet, failed);
                    });
            if (st.cancelled) return false;
            noteRefusal(refusedBefore);
            if (!row.isNil()) rows.push_back(std::move(row));
            if (st.nTableLine != 0) {
                rt::Value pos;
                rt::memvarGet("TblPos", pos);
                if (pos.isNum() && pos.n() == 0) rt::memvarSet("TblPos", rt::Value((long long)rows.size() + 1));
            }
        }
        return true;
    }
};

}  // namespace

rt::Value EXECFORM(const std::string& cText, rt::Value& cAlias, const rt::Value& refObj, rt::Value& oVars,
                   bool& lError, const rt::Value& oSet, bool lMessages, rt::Value& oMsg, rt::Value& aSections,
                   std::vector<std::string>* failed) {
    std::vector<rt::Value> rows;
    rows.reserve(100);
    StrExecState st;
    st.aSections = aSections;

    rt::publicCreate("__ALIND");
    rt::memvarSet("__ALIND", rt::makeArray());
    rt::PrivateFrame privates;
    rt::privateCreate("lAssign", rt::Value(false));
    rt::privateCreate("vAssign");
    rt::privateCreate("vAlias");

    rt::Value lines = formLines(cText);

    rt::Value aErrors = rt::makeArray();
    {
        rt::Value readWin = lMessages ? putMessage("MSG_DATAREAD", false) : rt::Value();
        // An initial value that fails is shown as an error row by the
        // variable creation itself; anything else that escapes it still
        // must not leave the window open.
        struct Closer {
            rt::Value& w;
            ~Closer() { destroyWindow(w); }
        } closer{readWin};
        oVars = CREATEQRFVARS(lines, refObj, lError, readWin, aErrors, true);
    }
    if (lError) return {};

    if (lMessages) {
        oMsg = putMessage("MSG_REPORT", true);
        st.cancelRequested = [&oMsg] { return cancelled(oMsg); };
    }

    {
        // A box a form line shows (a warning, a question) hides the progress
        // window while it is up, as the boxes of the declarations do: it stood
        // in front of the box, as if the run went on behind it.
        MessageWindowScope msgWindow(oMsg);
        // Any error breaks the run off, as __FGERR does.
        rt::ErrorBlockScope errors(rt::makeBlock([](rt::Args& a) -> rt::Value { throw rt::BreakException(a[0]); }));
        SETFRMRETCODE(rt::Value(true));

        std::string remembered;
        auto addRow = [&](rt::Value row) { rows.push_back(std::move(row)); };
        tryLine(
            [&] {
                struct Rule {
                    Setting member;
                    rt::Value block;
                };
                Rule rules[4] = {{Setting::FormWhile, {}}, {Setting::FormCond, {}}, {Setting::FormEval, {}},
                                 {Setting::FormStep, {}}};
                for (auto& r : rules) {
                    const rt::Value t = setting(oSet, r.member);
                    if (r.member == Setting::FormStep && t.isNil()) continue;
                    if (!t.isStr()) rt::argError("Repeat", {t});
                    remembered = t.str();
                    std::string text = t.str();
                    INSFORMVARS(text, oVars);
                    setSetting(oSet, r.member, rt::Value(text));
                    r.block = formBlock("{ |refObj, QRFVars| " + text + "}", remembered);
                }
                remembered = "Condition section";
                st.bodyRunsOnce = rules[3].block.isNil();
                st.linesFixed = true;
                BodyRun body{PREPAREFORM(lines, oVars), refObj, oVars, st, oSet, rows, failed, lMessages, oMsg};
                for (const auto& e : aErrors.arr()->items) {
                    if (failed && e.isStr()) failed->push_back(e.str());
                    addRow(rt::makeArray({FRMBLOCK(FRMBLOCKPARM(e), oSet)}));
                }

                int done = 0;
                auto ruleHolds = [&](const rt::Value& b) {
                    const rt::Value v = rt::evalBlock(b, {refObj, oVars});
                    if (!v.isLog()) rt::argError("Repeat", {v});
                    return v.b();
                };
                while (!lError && ruleHolds(rules[0].block)) {
                    if (lMessages && cancelled(oMsg)) {
                        lError = true;
                        break;
                    }
                    STRNUM(rt::Value(true));
                    if (ruleHolds(rules[1].block)) {
                        if (done > 0) {
                            const rt::Value split = setting(oSet, Setting::FormSplit);
                            const rt::Value cmd = (split.isLog() && split.b()) ? rt::Value("\x1b" "FS") : rt::Value();
                            std::string dots;
                            dots.reserve(300);
                            for (int k = 0; k < 150; ++k) dots += ". ";
                            addRow(rt::makeArray({FRMBLOCK(FRMBLOCKPARM(rt::Value(dots)), oSet, cmd)}));
                        }
                        if (!body.run()) {
                            lError = true;
                            break;
                        }
                        rt::evalBlock(rules[2].block, {refObj, oVars});
                        ++done;
                    }
                    if (rules[3].block.isNil()) break;
                    rt::evalBlock(rules[3].block, {refObj, oVars});
                }
            },
            [&](const std::string& reason, const rt::Value&) { addRow(errorRow(remembered, reason, oSet, failed)); });
    }

    aSections = st.aSections;
    if (lError || (lMessages && cancelled(oMsg))) {
        destroyWindow(oMsg);
        oMsg = {};
        lError = true;
        return {};
    }
    cAlias = rt::memvarGet("vAlias");
    return rt::makeArray(std::move(rows));
}

rt::Value REPORT(std::string_view cFileArg, const rt::Value& refObj, bool lData, bool lMessages, rt::Value* oMsgOut) {
    const std::string sizeDefault = fontSizeDefault();
    rt::PrivateFrame privates;
    rt::privateCreate("Table");
    rt::privateCreate("TblPos", rt::Value(0));
    rt::privateCreate("__VoskFont");
    const std::string cFile(trim(cFileArg));
    if (!rt::fileExists(cFile)) return {};
    const FormFolderScope folder(cFile);

    // A saved report is read as data, never run: one received from someone
    // else must not do what a form may do. Its settings come from its header.
    const bool saved = isSavedReport(cFile);
    rt::Value settings = saved ? newQRFSettingsOfHeader(cFile, savedReportHeader(cFile)) : newQRFSettings(cFile);
    rt::memvarSet("__VoskFont", setting(settings, Setting::Font));
    const std::string text = saved ? std::string() : readFormText(cFile);
    rt::Value rows;
    if (saved) {
        SavedReportRefusal refusal;
        rows = readSavedReport(cFile, settings, refusal);
        if (rows.isNil()) {
            voska::MSGWARN(rt::makeArray({voska::RSC(rt::Value(refusal.message)),
                                          rt::Value(savedReportRefusalText(
                                              rt::ui::boxFileName(cFile), refusal))}));
            return {};
        }
    }

    if (rt::Value b = hook(refObj, "PrintBegin"); !b.isNil()) rt::evalBlock(b);

    rt::Value cAlias, oVars, aSections, oMsg;
    bool lError = false;
    std::vector<std::string> failed;
    if (!saved)
        rows = EXECFORM(text, cAlias, refObj, oVars, lError, settings, lMessages, oMsg, aSections,
                        lData ? nullptr : &failed);
    // A caller that does not take the progress window (no variable for it,
    // or a run for its effects) must not be left with it open and modal.
    if (!lData || !oMsgOut) destroyWindow(oMsg);
    else *oMsgOut = oMsg;
    if (lError) return {};

    const rt::Value tblPos = rt::memvarGet("TblPos");
    const long long pos = tblPos.isNum() ? tblPos.asInt() : 0;
    std::vector<rt::Value> before, after;
    std::vector<rt::Value>& all = rows.arr()->items;
    const long long total = (long long)all.size();
    const long long split = std::clamp(pos - 1, 0LL, total);
    if (split == 0) {
        // The usual report (no table mark): every row is after it; the rows
        // move over whole instead of one by one into a second vector.
        after = std::move(all);
    } else {
        before.reserve(std::size_t(split));
        after.reserve(std::size_t(total - split));
        long long idx = 1;
        for (auto& r : all) (idx++ < pos ? before : after).push_back(std::move(r));
    }
    all.clear();

    const rt::Value fontV = setting(settings, Setting::Font);
    const std::string font = fontV.isStr() ? fontV.str() : std::string();
    std::string size = sizeDefault, name = font;
    if (const std::size_t dot = font.find('.'); dot != std::string::npos) {
        size = std::string(trim(std::string_view(font).substr(0, dot)));
        const std::size_t dot2 = font.find('.', dot + 1);
        name = std::string(trim(std::string_view(font).substr(dot + 1, dot2 == std::string::npos ? std::string::npos
                                                                                              : dot2 - dot - 1)));
    }

    if (lData) {
        const rt::Value table = rt::memvarGet("Table");
        rt::Value spec = rt::makeArray();
        if (rt::Array* t = table.arr(); t && t->size() > 0) spec = rt::copyArrayDeep(table);
        return rt::makeArray({cAlias, spec, rt::makeArray(std::move(before)), rt::makeArray(std::move(after)),
                              rt::Value(size), rt::Value(name), settings, aSections});
    }
    if (rt::Value b = hook(refObj, "PrintResume"); !b.isNil()) rt::evalBlock(b);
    clearReportParmStacks();
    if (!failed.empty()) sayFailedLines(cFile, failed);
    return {};
}

RT_FUNCTION_AS(breakFormRun, "__FGERR") { breakFormRun(); }

// REPORT(cFile, refObj, lData, xIgnored, lMessages, @oMsg)
RT_FUNCTION(REPORT) {
    if (!args[0].isStr()) args.argError("file name");
    rt::Value oMsg;
    rt::Value r = REPORT(args[0].sv(), args[1], args.log(2, false), args[4].isNil() ? true : args.log(4, true),
                         args.isRef(5) ? &oMsg : nullptr);
    if (args.isRef(5)) args.set(5, oMsg);
    return r;
}

// EXECFORM(cText, @cAlias, @nTablePos, refObj, @oVars, @lError, oSet, lMessages, @oMsg, @aSections)
RT_FUNCTION(EXECFORM) {
    rt::Value cAlias, oVars, oMsg, aSections = args[9];
    bool lError = false;
    rt::Value r = EXECFORM(args.str(0), cAlias, args[3], oVars, lError, args[6],
                           args[7].isNil() ? true : args.log(7, true), oMsg, aSections);
    if (args.isRef(1)) args.set(1, cAlias);
    if (args.isRef(2)) args.set(2, rt::memvarGet("TblPos"));
    if (args.isRef(4)) args.set(4, oVars);
    if (args.isRef(5)) args.set(5, rt::Value(lError));
    if (args.isRef(8)) args.set(8, oMsg);
    if (args.isRef(9)) args.set(9, aSections);
    return r;
}

}  // namespace qrfeng
