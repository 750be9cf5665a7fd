// The body interpreter: runs one line of a prepared form body and returns
// its row. Blocks (DO, IF, record loops) live in an explicit frame stack the
// report run keeps for the whole run; control flow moves the caller's line
// index (a jump to line k sets it to k - 1).

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/formlang/formlang.h"
#include "engine/formlang/report.h"
#include "engine/formlang/textutil.h"
#include "engine/output/outputmodel.h"
#include "library/base/tokens.h"
#include "runtime/core/block.h"
#include "runtime/core/compiler.h"
#include "runtime/core/datahooks.h"
#include "runtime/core/error.h"
#include "runtime/core/memvar.h"
#include "runtime/core/registry.h"
#include "runtime/core/symbol.h"
#include "runtime/data/workarea.h"

namespace qrfeng {

using detail::ltrim;
using detail::startsWith;
using detail::trim;

// Caches of the interpreter, kept in the run's state: the output lines cut
// into their groups (with the groups' compiled blocks) and the names every
// line reads.
struct BodyCaches {
    // An output line cut into its groups once; the groups' blocks are
    // compiled on first use, so a group that does not compile fails where it
    // stands.
    struct Group {
        std::string prefix;  // text before the "{"
        std::string args;    // between "{" and "}"
        rt::Value block;
    };
    struct ParsedLine {
        std::vector<Group> groups;
        std::string tail;
        bool tailError = false;
    };
    struct Slot {
        std::string text;
        std::shared_ptr<ParsedLine> parsed;
    };
    using ByText = std::unordered_map<std::string, std::shared_ptr<ParsedLine>>;

    // Per mode (0 plain, 1 form): the lines of the list by index (checked by
    // content), any other line by text.
    std::vector<Slot> byLine[2];
    ByText byText[2];

    rt::Symbol* const lAssign = rt::intern("lAssign");
    // The private variables every line gets afresh, with their first values.
    rt::Symbol* const linePrivates[4] = {rt::intern("n"), rt::intern("ALIncl"), rt::intern("ALID"),
                                         rt::intern("ALENTRY")};
    const rt::Value linePrivateValues[4] = {rt::Value(), rt::Value(false), rt::Value(""), rt::Value(" ")};
    // Their cells from the line before, when nothing else kept them.
    rt::Ref<rt::VarCell> spareCells[4];

    CellCache cells;

    // The shared compiled { || .T. }: the filter of a loop without FOR and
    // the skip of IF and DO. Such a block answers .T. and does nothing else,
    // so a frame that holds this very block is not run through it.
    const rt::Ref<rt::Block> alwaysTrue = rt::compile("{ || .T. }");
    // The functions a record loop's own condition and step call.
    rt::Symbol* const eof = rt::intern("EOF");
    rt::Symbol* const dbSkip = rt::intern("DBSKIP");

    // Where the block opened at each line ends, by line index (exitLine 0:
    // not looked for yet). A block inside a loop opens on every pass; its
    // END is looked for once. Kept only for a list nothing changes while it
    // runs (StrExecState::linesFixed).
    std::vector<BlockEnds> ends;

    BodyCaches() { cells.voskFont = rt::intern("__VoskFont"); }
};

namespace {

using Group = BodyCaches::Group;
using ParsedLine = BodyCaches::ParsedLine;

// The row {"//"} that the run drops; one shared array (the registered
// function hands out copies, since callers by name may change what they get).
const rt::Value& sharedSkipRow() {
    static const rt::Value* row = new rt::Value(rt::makeArray({rt::Value("//")}));
    return *row;
}

std::string word(std::string_view line, int n) { return std::string(trim(voska::TTOKEN(line, " ", n))); }

bool truth(const rt::Value& v) {
    if (!v.isLog()) rt::argError("condition", {v});
    return v.b();
}

// One element of a frame's condition array, which the form may have built
// itself (a FOR text of array type). A copy: the block it holds may change
// the array while it runs.
rt::Value condBlock(const BlockFrame& f, std::size_t i) {
    rt::Array* c = f.cond.arr();
    if (!c || c->size() <= i) rt::argError("STREXEC", {f.cond});
    return (*c)[i];
}

// ---- The line being run ---------------------------------------------------------

// Everything one call works on: the statements read it and leave the text
// and the bitmap flag to the output step.
struct Line {
    Line(const rt::Value& lines, long long& index, const rt::Value& caller, const rt::Value& vars,
         const rt::Value& settings, long long row, StrExecState& state, BodyCaches& c, std::string_view line)
        : aLines(lines), nLine(index), refObj(caller), oVars(vars), oSet(settings), nRow(row), st(state), caches(c),
          text(line) {}

    const rt::Value& aLines;
    long long& nLine;
    const rt::Value& refObj;
    const rt::Value& oVars;
    const rt::Value& oSet;
    const long long nRow;
    StrExecState& st;
    BodyCaches& caches;
    std::string_view text;  // the line as prepared
    std::string test;       // trimmed and upper-cased
    bool assigning = false; // collecting when the line began
    // Left to the output step.
    std::string out;
    bool bitmap = false;
    std::string bitmapLine;

    // Read on every line.
    bool collecting() const {
        const rt::VarCell* c = caches.lAssign->visible();
        return c && c->value.isLog() && c->value.b();
    }

    // The work area a loop's own block names, found again only when an area
    // opens or closes; 0 when no open area has the alias (the block then
    // runs, and says what is wrong).
    static int loopArea(const std::string& alias, BlockFrame::AreaFound& found) {
        rt::DataHooks* h = rt::dataHooks();
        if (!h || !h->resolvesNames()) return 0;
        const unsigned epoch = rt::dataState().epoch;
        if (found.epoch != epoch || found.hooks != h) {
            found = {h->areaOfAlias(alias), epoch, h};
        }
        return found.area;
    }
    // Calls the function in the work area, as alias->(f()) does.
    static rt::Value inArea(int area, rt::FunctionEntry& e) {
        rt::DataHooks* h = rt::dataHooks();
        struct Back {
            rt::DataHooks* h;
            int prev;
            ~Back() { h->restoreArea(prev); }
        } back{h, rt::dataState().current};
        h->restoreArea(area);
        rt::Value none;
        rt::Args a(&none, nullptr, nullptr, 0, e.name);
        return e.fn(a);
    }
    // A record loop asks its condition once or twice a record: the loop's
    // own (alias)->(!Eof()) calls Eof in the area without running the block.
    bool whileHolds(const BlockFrame& f) const {
        rt::FunctionEntry* e = caches.eof->func;
        if (f.goesOnAlias && e && e->fn) {
            if (const int area = loopArea(*f.goesOnAlias, f.goesOnArea)) {
                const rt::Value atEnd = inArea(area, *e);
                if (atEnd.isLog()) return !atEnd.b();
                // What .NOT. says of anything else; a value put in its place is the answer.
                return truth(rt::raiseRecoverable({.genCode = rt::EG_ARG, .operation = ".NOT.",
                                                   .description = rt::kArgumentError, .args = {atEnd},
                                                   .canSubstitute = true}));
            }
        }
        rt::Value argv[3] = {refObj, oVars, oSet};
        return truth(rt::evalBlockV(condBlock(f, 1), argv, 3));
    }
    // The loop's own alias->(dbSkip()): DbSkip called in the alias's area,
    // as the block calls it. False when the block must run.
    bool stepInPlace(const BlockFrame& f) const {
        rt::FunctionEntry* e = caches.dbSkip->func;
        if (!e || !e->fn) return false;
        const int area = loopArea(*f.stepAlias, f.stepArea);
        if (area == 0) return false;
        inArea(area, *e);
        return true;
    }
    bool filterHolds(const BlockFrame& f) const {
        const rt::Array* c = f.cond.arr();
        if (c && c->size() > 2 && (*c)[2].block() == caches.alwaysTrue.get()) return true;
        return truth(rt::evalBlockV(condBlock(f, 2), nullptr, 0));
    }
    void start(const BlockFrame& f) const { rt::evalBlockV(condBlock(f, 0), nullptr, 0); }
    void skip(const BlockFrame& f) const {
        if (f.skip.block() == caches.alwaysTrue.get()) return;
        if (f.stepAlias && stepInPlace(f)) return;
        rt::evalBlockV(f.skip, nullptr, 0);
    }
    // Passes over the records the filter refuses while the block goes on;
    // over a large table that is long work within one line, so Cancel is
    // asked on the way.
    void skipFiltered(const BlockFrame& f) const {
        while (!filterHolds(f) && whileHolds(f)) {
            if (st.cancelRequested && st.cancelRequested()) {
                st.cancelled = true;
                throw rt::BreakException();
            }
            skip(f);
        }
    }
};

// What follows a statement: the line ends with no row, or the entry step and
// the output groups run.
enum class Next { Done, Output };

std::string memText(const char* name) {
    rt::Value v;
    rt::memvarGet(name, v);
    return v.isStr() ? v.str() : std::string();
}

// A variable named at run time, which must exist (as Table does).
rt::Value collectionTarget(const std::string& name) {
    rt::Value v;
    if (!rt::memvarGet(name, v)) rt::raiseNoVariable(rt::upperName(name));
    return v;
}

void appendToTarget(const rt::Value& item) {
    const std::string name = memText("vAssign");
    rt::Value target = collectionTarget(name);
    rt::Array* a = target.arr();
    if (!a) rt::argError("AADD", {target, item});
    a->push(item);
}

std::string currentAlias() {
    const rt::WorkArea* w = rt::currentArea();
    return w ? w->alias() : std::string();
}

// ---- Statements -----------------------------------------------------------------

enum class Stmt { Output, Printable, If, Do, Insert, Close, EndCollection, Bitmap, Collected, Section };

// The keyword of a form line, in the order the keywords are tested.
Stmt classify(const std::string& test, bool assigning) {
    if (test == "NONPRINTABLE" || test == "PRINTABLE") return Stmt::Printable;
    if (!assigning) {
        if (startsWith(test, "IF ") || startsWith(test, "IF(")) return Stmt::If;
        if (startsWith(test, "DO ")) return Stmt::Do;
        if (startsWith(test, "INSERT")) return Stmt::Insert;
        if (startsWith(test, "END") || test == "ELSE") return Stmt::Close;
    } else if (startsWith(test, "END")) {
        return Stmt::EndCollection;
    }
    if (startsWith(test, "BITMAP")) return Stmt::Bitmap;
    if (assigning) return Stmt::Collected;
    if (startsWith(test, "SECTION")) return Stmt::Section;
    return Stmt::Output;
}

// NONPRINTABLE, PRINTABLE: the printable flag of the cells that follow.
Next printableStat(Line& ln) {
    setSetting(ln.oSet, Setting::lPrintable, rt::Value(ln.test == "PRINTABLE"));
    return Next::Done;
}

// The lines where the block opened at the line ends.
BlockEnds endsOf(const Line& ln) {
    if (!ln.st.linesFixed || ln.nLine < 1) return blockEnds(ln.aLines, ln.nLine);
    std::vector<BlockEnds>& known = ln.caches.ends;
    if ((std::size_t)ln.nLine > known.size()) known.resize(std::size_t(ln.nLine));
    BlockEnds& e = known[std::size_t(ln.nLine - 1)];
    if (e.exitLine == 0) e = blockEnds(ln.aLines, ln.nLine);
    return e;
}

// Pushes the frame of a block-opening line; the next line that reaches the
// entry step enters it.
BlockFrame& openBlock(Line& ln, rt::Value cond, rt::Value skip, bool isIf, bool whileOnly) {
    BlockFrame f;
    f.firstLine = ln.nLine + 1;
    f.cond = std::move(cond);
    f.skip = std::move(skip);
    f.isIf = isIf;
    f.whileOnly = whileOnly;
    ln.st.frames.push_back(std::move(f));
    const BlockEnds ends = endsOf(ln);
    BlockFrame& top = ln.st.frames.back();
    top.exitLine = ends.exitLine;
    top.endAfterElse = ends.endAfterElse;
    rt::memvarSet("vAssign", rt::Value());
    rt::memvarSet("vAlias", rt::Value());
    ln.st.lEnter = true;
    return top;
}

// Where the run goes on when a block ends without its loop going on: past
// its END, also past an ELSE branch.
long long pastEnd(long long exitLine, long long endAfterElse) { return endAfterElse != 0 ? endAfterElse : exitLine; }

// A block whose opening line fails, or whose condition, start, skip or
// filter fails, ends there: its frame goes and the run goes on after its
// END, while the failing line shows as an error row. Left open, its END
// would be taken for the END of the block around it, and a record loop
// around it would stop at the record that failed. depth: the frames below
// the block. As after a false IF, no entry is pending: an enclosing loop
// whose first line the block is has never been entered, and an entry now
// would start it over.
template <class F>
Next endingOnFailure(Line& ln, std::size_t depth, F&& body) {
    try {
        return body();
    } catch (...) {
        StrExecState& st = ln.st;
        if (st.frames.size() > depth) {
            const BlockFrame& f = st.frames[depth];
            ln.nLine = pastEnd(f.exitLine, f.endAfterElse) - 1;
            st.frames.resize(depth);
        } else {
            const BlockEnds e = endsOf(ln);  // the opening line failed before its frame was pushed
            ln.nLine = pastEnd(e.exitLine, e.endAfterElse) - 1;
        }
        st.lEnter = false;
        throw;
    }
}

// DO WHILE: the condition is first tested by the entry step.
Next doStat(Line& ln) {
    rt::Value cond = GETFORCONDITION(ln.test, ln.refObj, ln.oVars, true, false, trim(ln.text));
    openBlock(ln, std::move(cond), rt::compileBlock("{ || .T. }"), false, true);
    return Next::Done;
}

// IF: the condition is tested at once, and only there (the entry of the
// first line takes its answer, the END does not ask); a false one jumps
// past the true branch (and drops the frame when there is no ELSE).
Next ifStat(Line& ln) {
    rt::Value cond = GETFORCONDITION(ln.test, ln.refObj, ln.oVars, true, true, trim(ln.text));
    const BlockFrame& f = openBlock(ln, std::move(cond), rt::compileBlock("{ || .T. }"), true, true);
    if (!ln.whileHolds(f)) {
        ln.st.lEnter = false;
        ln.nLine = f.exitLine - 1;
        if (f.endAfterElse == 0) ln.st.frames.pop_back();
    } else {
        ln.st.heldDepth = ln.st.frames.size();
    }
    return Next::Done;
}

// Replaces a collection's target word by the variable aSynVars names for it.
void applySynonym(std::string& vAssign) {
    if (startsWith(rt::typeOfText("ASYNVARS"), "U")) return;
    const rt::Value syn = rt::memvarGet("aSynVars");
    rt::Array* rows = syn.arr();
    if (!rows) return;
    for (const auto& r : rows->items) {
        rt::Array* row = r.arr();
        if (row && row->size() >= 2 && (*row)[0].isStr() && detail::upper((*row)[0].sv()) == detail::upper(vAssign)) {
            vAssign = (*row)[1].isStr() ? (*row)[1].str() : std::string();
            rt::memvarSet("vAssign", rt::Value(vAssign));
            return;
        }
    }
}

// A work area's alias as a name: letters, digits and "_", not a digit first.
bool isName(std::string_view s) {
    if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
    for (char ch : s)
        if (!((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_'))
            return false;
    return true;
}

// INSERT DATA opens a record loop; any other INSERT starts a collection of
// the lines up to END (a table insert also marks its line).
Next insertStat(Line& ln) {
    const std::string tline(trim(ln.text));
    std::string vAssign = word(tline, 2);
    std::string vAlias = word(tline, 3);
    if (vAlias.empty() || detail::upper(vAlias) == "FOR") vAlias = currentAlias();
    rt::memvarSet("vAssign", rt::Value(vAssign));
    rt::memvarSet("vAlias", rt::Value(vAlias));
    rt::Value cond = GETFORCONDITION(ln.test, ln.refObj, ln.oVars, false, false, tline);
    if (startsWith(vAssign, "DATA")) {
        // The block STOB makes of the alias; an alias that is no name
        // (INSERT DATA clients.dbf) is named in the syntax error as written.
        rt::Value step = formBlock(" { || " + vAlias + "->(dbSkip()) }", vAlias);
        if (isName(vAlias)) rememberAreaStep(AreaStep::Skip, step, vAlias);
        BlockFrame& f = openBlock(ln, std::move(cond), std::move(step), false, false);
        if (const rt::Array* c = f.cond.arr(); c && c->size() > 1)
            f.goesOnAlias = areaStepAlias(AreaStep::GoesOn, (*c)[1]);
        f.stepAlias = areaStepAlias(AreaStep::Skip, f.skip);
        return Next::Done;
    }
    if (startsWith(vAssign, "TABLE")) ln.st.nTableLine = ln.nLine;
    applySynonym(vAssign);
    if (!vAssign.empty()) {
        collectionTarget(vAssign);
        rt::memvarSet(vAssign, rt::makeArray());
        rt::memvarSet("lAssign", rt::Value(true));
        ln.out = "//";
        appendToTarget(cond);
    }
    return Next::Output;
}

// END or ELSE of a block: a loop whose condition still holds goes back to
// its first line; otherwise the run goes on after the block (an ELSE line
// of a true IF jumps past the END).
Next closeStat(Line& ln) {
    if (ln.st.frames.empty()) return Next::Done;
    const BlockFrame& f = ln.st.frames.back();
    if (!f.advanced) ln.skip(f);
    ln.skipFiltered(f);
    // An IF ends here whatever its condition says now: it is not asked again.
    const bool end = f.isIf || !ln.whileHolds(f);
    const bool elsePart = f.endAfterElse != 0;
    if (end || elsePart) {
        ln.nLine = (elsePart ? f.endAfterElse : f.exitLine) - 1;
        // A block never entered (an IF whose branch is empty, a loop with an
        // empty body) leaves its entry pending: the next line performs it for
        // the block around it (in a record loop, the step to the next
        // record). Stored forms rely on that.
        ln.st.frames.pop_back();
        return Next::Done;
    }
    ln.nLine = f.firstLine - 1;
    ln.st.lEnter = true;
    if (f.whileOnly) ln.st.heldDepth = ln.st.frames.size();
    return Next::Done;
}

// END of a collection.
Next endCollectionStat(Line& ln) {
    rt::memvarSet("lAssign", rt::Value(false));
    ln.out = "//";
    return Next::Output;
}

// BITMAP: the rest of the line is one output group holding a bitmap value.
Next bitmapStat(Line& ln) {
    ln.bitmapLine = "{" + std::string(trim(std::string_view(ln.test).substr(6))) + "}";
    ln.bitmap = true;
    return Next::Output;
}

// A line inside a collection: an evaluated group or the text as written.
Next collectedStat(Line& ln) {
    const std::string t(trim(ln.text));
    if (!t.empty()) {
        if (startsWith(t, "{") && t.back() == '}') {
            rt::Value b = formBlock(" { |refObj, QRFVars| " + t + " } ", t);
            appendToTarget(rt::evalBlock(b, {ln.refObj, ln.oVars}));
        } else {
            appendToTarget(rt::Value(t));
        }
    }
    ln.out = "//";
    return Next::Output;
}

// SECTION BEGIN name / SECTION END name: the rows a named section covers.
Next sectionStat(Line& ln) {
    const std::string rest(trim(std::string_view(ln.test).substr(7)));
    const std::string name = word(rest, 2);
    auto find = [&]() -> rt::Value {
        if (rt::Array* a = ln.st.aSections.arr())
            for (const auto& s : a->items) {
                // A list the caller of STREXEC gives may hold objects of its own: by name.
                const rt::Object* own = QRFSection::of(s);
                const rt::Value n = own ? own->at(QRFSection::M::Name) : rt::getMember(s, "Name");
                if (n.isStr() && n.sv() == name) return s;
            }
        return {};
    };
    if (startsWith(rest, "BEGIN")) {
        if (ln.st.aSections.isNil()) ln.st.aSections = rt::makeArray();
        // A caller by name may hand over a list that is no array.
        rt::Array* list = ln.st.aSections.arr();
        if (!list) rt::argError("STREXEC", {ln.st.aSections});
        if (find().isNil()) {
            rt::Value sec = rt::newObject(QRFSectionClass());
            sec.obj()->at(QRFSection::M::Name) = rt::Value(name);
            sec.obj()->at(QRFSection::M::Top) = rt::Value(ln.nRow);
            list->push(sec);
        }
    } else if (startsWith(rest, "END")) {
        rt::Value sec = find();
        if (rt::Object* own = QRFSection::of(sec)) own->at(QRFSection::M::Bottom) = rt::Value(ln.nRow - 1);
        else if (!sec.isNil()) rt::setMember(sec, "Bottom", rt::Value(ln.nRow - 1));
    }
    ln.out = "//";
    return Next::Output;
}

// Runs the keyword statement of a form line.
Next statement(Line& ln) {
    const std::size_t depth = ln.st.frames.size();
    switch (classify(ln.test, ln.assigning)) {
        case Stmt::Printable: return printableStat(ln);
        case Stmt::If: return endingOnFailure(ln, depth, [&] { return ifStat(ln); });
        case Stmt::Do: return endingOnFailure(ln, depth, [&] { return doStat(ln); });
        case Stmt::Insert:
            // A record loop is a block; a collection is not.
            if (!startsWith(word(trim(ln.text), 2), "DATA")) return insertStat(ln);
            return endingOnFailure(ln, depth, [&] { return insertStat(ln); });
        case Stmt::Close:
            if (depth == 0) return Next::Done;
            return endingOnFailure(ln, depth - 1, [&] { return closeStat(ln); });
        case Stmt::EndCollection: return endCollectionStat(ln);
        case Stmt::Bitmap: return bitmapStat(ln);
        case Stmt::Collected: return collectedStat(ln);
        case Stmt::Section: return sectionStat(ln);
        case Stmt::Output: break;
    }
    return Next::Output;
}

// Entry step: the innermost block starts or moves on before the line runs.
// False when the block ends here (the line itself is not run).
// held: the depth at which the line before found a condition true.
bool enterBlock(Line& ln, std::size_t held) {
    StrExecState& st = ln.st;
    if (st.frames.empty() || !st.lEnter) return true;
    st.lEnter = false;
    const Next next = endingOnFailure(ln, st.frames.size() - 1, [&] {
        BlockFrame& f = st.frames.back();
        if (!f.started) {
            f.started = true;
            ln.start(f);
        } else {
            ln.skip(f);
        }
        f.advanced = true;
        ln.skipFiltered(f);
        const bool known = f.whileOnly && held == st.frames.size();
        if (!known && !ln.whileHolds(f)) {
            ln.nLine = f.exitLine - 1;
            st.frames.pop_back();
            return Next::Done;
        }
        return Next::Output;
    });
    return next == Next::Output;
}

// ---- Output groups --------------------------------------------------------------

std::shared_ptr<ParsedLine> cutIntoGroups(std::string_view line) {
    auto p = std::make_shared<ParsedLine>();
    std::string_view rest(line);
    for (;;) {
        std::size_t o = 0, c = 0;
        if (!detail::nextGroup(rest, o, c)) {
            p->tail = std::string(rest);
            p->tailError = o != std::string_view::npos || c != std::string_view::npos;
            break;
        }
        Group g;
        g.prefix = std::string(rest.substr(0, o));
        if (c > o) g.args = std::string(rest.substr(o + 1, c - o - 1));
        p->groups.push_back(std::move(g));
        rest = rest.substr(c + 1);
    }
    return p;
}

// The line cut into its groups: line nLine of the list is found by its
// index, any other text by the text.
ParsedLine& parsedLine(BodyCaches& c, std::string_view line, long long nLine, bool form) {
    const int m = form ? 1 : 0;
    BodyCaches::Slot* slot = nullptr;
    if (nLine >= 1) {
        auto& slots = c.byLine[m];
        if ((std::size_t)nLine > slots.size()) slots.resize(std::size_t(nLine));
        slot = &slots[std::size_t(nLine - 1)];
        if (slot->parsed && slot->text == line) return *slot->parsed;
    }
    std::shared_ptr<ParsedLine> p;
    auto& byText = c.byText[m];
    if (auto it = byText.find(std::string(line)); it != byText.end()) {
        p = it->second;
    } else {
        p = cutIntoGroups(line);
        if (byText.size() >= 4096) byText.clear();
        byText.emplace(std::string(line), p);
    }
    if (slot) {
        slot->text = std::string(line);
        slot->parsed = p;
    }
    return *p;
}

// Evaluates the groups of the line: cells in form mode, the text otherwise.
void runGroups(Line& ln, std::string_view evalLine, long long nLine, bool lForm, std::vector<rt::Value>& cells) {
    // A line that runs once is compiled for this run of it alone: kept, the
    // compiled groups of a long form of distinct lines fill the memory
    // (some 2 KB a line), and the fresh memory costs more than the compiling.
    std::shared_ptr<ParsedLine> once;
    if (ln.st.bodyRunsOnce && ln.st.frames.empty()) once = cutIntoGroups(evalLine);
    ParsedLine& parsed = once ? *once : parsedLine(ln.caches, evalLine, nLine, lForm);
    CellCacheScope cellCache(ln.caches.cells);
    // A row holds one cell per group: its array gets exactly that room.
    if (lForm) cells.reserve(parsed.groups.size());
    // The groups' compiled blocks only read their parameters (one that
    // writes to one gets a frame of its own), so one set serves them all.
    rt::Value argv[4] = {ln.refObj, ln.oVars, ln.oSet, rt::Value(ln.bitmap)};
    for (Group& g : parsed.groups) {
        if (g.block.isNil()) {
            // In a form, the group is the argument list of FRMBLOCKPARM, whose
            // cell FRMBLOCK makes: the values go straight to the cell builder.
            g.block = lForm ? rt::Value(rt::compileCall({"refObj", "QRFVars", "oSet", "lBitmap"}, g.args,
                                                        [](rt::Args& parm, const rt::Args& p) {
                                                            return frmBlockOf(parm, p[2], p[3].b());
                                                        }))
                            : rt::compileBlock("{ |refObj| " + g.args + " }");
        }
        rt::Value v = rt::evalBlockV(g.block, argv, lForm ? 4 : 1);
        if (lForm && HFElement::of(v)) {
            cells.push_back(std::move(v));
        } else {
            ln.out += g.prefix;
            if (v.isStr()) ln.out += v.sv();
        }
    }
    if (parsed.tailError) ln.out += "Error: ";
    ln.out += parsed.tail;
}

// ---- Line privates --------------------------------------------------------------

// The private variables every line gets afresh (n, ALIncl, ALID, ALENTRY),
// made visible for the line's run and gone when it returns. They are pushed
// on their names' private stacks directly: a body runs hundreds of
// thousands of lines, and looking each name up again is most of a line's
// cost. Frames opened inside the line stack above them and unwind first.
class LinePrivates {
public:
    explicit LinePrivates(BodyCaches& c) : caches_(c), syms_(c.linePrivates) {
        for (int i = 0; i < 4; ++i) {
            rt::Ref<rt::VarCell> cell = std::move(c.spareCells[i]);
            const rt::Value& first = c.linePrivateValues[i];
            // A cell the line before left as it found it keeps its value.
            if (!cell) cell = rt::make<rt::VarCell>(first);
            else if (!(cell->value.sameIdentity(first) && cell->value.isMemo() == first.isMemo())) cell->value = first;
            cells_[i] = cell.get();
            syms_[i]->privates.push_back(std::move(cell));
        }
    }
    ~LinePrivates() {
        for (int i = 3; i >= 0; --i) {
            auto& stack = syms_[i]->privates;
            // Only this line's own cell is taken away; the next line reuses
            // it unless something (a reference, a block) still holds it.
            for (auto it = stack.end(); it != stack.begin();) {
                --it;
                if (it->get() == cells_[i]) {
                    rt::Ref<rt::VarCell> cell = std::move(*it);
                    stack.erase(it);
                    if (cell->refCount() == 1) caches_.spareCells[i] = std::move(cell);
                    break;
                }
            }
        }
    }
    LinePrivates(const LinePrivates&) = delete;
    LinePrivates& operator=(const LinePrivates&) = delete;

private:
    BodyCaches& caches_;
    rt::Symbol* const* syms_;
    rt::VarCell* cells_[4];
};

BodyCaches& cachesOf(StrExecState& st) {
    if (!st.caches) st.caches = std::make_shared<BodyCaches>();
    return *st.caches;
}

// One line: the keyword statement, the entry step and the output groups.
// NIL when the line yields no row.
rt::Value runLine(const rt::Value& aLines, long long& nLine, const rt::Value& cLine, const rt::Value& refObj,
                  const rt::Value& oVars, bool lForm, StrExecState& st, const rt::Value& oSet, long long nRow) {
    BodyCaches& caches = cachesOf(st);
    LinePrivates privates(caches);
    rt::PrivateFrame frame;  // privates the line makes itself end with it, before the four above

    const bool fromList = !cLine.isStr();
    rt::Value lineValue = cLine;
    if (fromList) {
        rt::Array* lines = aLines.arr();
        if (!lines || nLine < 1 || nLine > (long long)lines->size()) rt::argError("STREXEC", {aLines, rt::Value(nLine)});
        lineValue = (*lines)[std::size_t(nLine - 1)];
    }
    Line ln{aLines, nLine, refObj, oVars, oSet, nRow, st, caches, lineValue.sv()};  // lineValue keeps the text alive
    const std::string_view lead = ltrim(ln.text);
    if (startsWith(lead, "//")) return {};
    const std::size_t held = std::exchange(st.heldDepth, 0);
    ln.assigning = ln.collecting();
    // An output line outside a collection is no keyword line: only the
    // entry step and its groups apply.
    const bool plainOutput = !ln.assigning && !lead.empty() && lead[0] == '{';
    if (lForm && !plainOutput) {
        ln.test = detail::upper(trim(ln.text));
        if (statement(ln) == Next::Done) {
            // Switching printing on or off runs nothing: the answer still holds.
            if (ln.test == "NONPRINTABLE" || ln.test == "PRINTABLE") st.heldDepth = held;
            return {};
        }
    }
    if (!enterBlock(ln, held)) return {};

    std::vector<rt::Value> cells;
    if (!ln.collecting()) {
        const bool ownLine = fromList && !ln.bitmap;
        runGroups(ln, ln.bitmap ? std::string_view(ln.bitmapLine) : ln.text, ownLine ? nLine : 0, lForm, cells);
    }

    if (lForm) {
        if (!cells.empty()) return rt::makeArray(std::move(cells));
        rt::Value cell = FRMBLOCK(FRMBLOCKPARM(rt::Value(std::move(ln.out))), oSet);
        if (cell.isStr()) return {};  // "//": no cell
        return rt::makeArray({std::move(cell)});
    }
    if (fromList) {
        const rt::Value incl = rt::memvarGet("ALIncl");
        if (incl.isLog() && incl.b()) {
            rt::Value alind = rt::memvarGet("__ALIND");
            if (rt::Array* a = alind.arr())
                a->push(rt::makeArray({rt::Value(nLine), rt::memvarGet("ALID"), rt::Value(ln.text.substr(0, 1)),
                                       rt::memvarGet("ALENTRY")}));
        }
    }
    return rt::makeArray({rt::Value(std::move(ln.out))});
}

// ---- Frames as forms see them ----------------------------------------------------

enum FrameSlot : std::size_t { FFirst, FCond, FSkip, FStarted, FIsIf, FExit, FEndElse, FAdvanced, FCount };

BlockFrame frameFromArray(const rt::Value& v) {
    rt::Array* a = v.arr();
    if (!a || a->size() < FCount) rt::argError("STREXEC", {v});
    BlockFrame f;
    f.firstLine = (*a)[FFirst].asInt();
    f.cond = (*a)[FCond];
    f.skip = (*a)[FSkip];
    f.started = (*a)[FStarted].b();
    f.isIf = (*a)[FIsIf].b();
    f.exitLine = (*a)[FExit].asInt();
    f.endAfterElse = (*a)[FEndElse].asInt();
    f.advanced = (*a)[FAdvanced].b();
    return f;
}

// Writes the frame into an existing frame array (keeping its identity and
// any further elements) or a new one.
rt::Value frameToArray(const BlockFrame& f, const rt::Value* into) {
    rt::Value v = (into && into->isArray() && into->arr()->size() >= FCount) ? *into : rt::makeArray();
    rt::Array& a = *v.arr();
    if (a.size() < FCount) a.items.resize(FCount);
    a[FFirst] = rt::Value(f.firstLine);
    a[FCond] = f.cond;
    a[FSkip] = f.skip;
    a[FStarted] = rt::Value(f.started);
    a[FIsIf] = rt::Value(f.isIf);
    a[FExit] = rt::Value(f.exitLine);
    a[FEndElse] = rt::Value(f.endAfterElse);
    a[FAdvanced] = rt::Value(f.advanced);
    return v;
}

// Calls by name bring no run state; they share one set of caches, kept to
// the end of the program (compiled blocks must not outlive the runtime).
std::shared_ptr<BodyCaches>* gByNameCaches = nullptr;

std::shared_ptr<BodyCaches> byNameCaches() {
    if (!gByNameCaches) gByNameCaches = new std::shared_ptr<BodyCaches>(std::make_shared<BodyCaches>());
    return *gByNameCaches;
}

}  // namespace

rt::Value STREXEC(const rt::Value& aLines, long long& nLine, const rt::Value& cLine, const rt::Value& refObj,
                  const rt::Value& oVars, bool lForm, StrExecState& st, const rt::Value& oSet, long long nRow) {
    rt::Value row = runLine(aLines, nLine, cLine, refObj, oVars, lForm, st, oSet, nRow);
    return row.isNil() ? sharedSkipRow() : row;
}

rt::Value bodyRow(const rt::Value& aLines, long long& nLine, const rt::Value& refObj, const rt::Value& oVars,
                  StrExecState& st, const rt::Value& oSet, long long nRow) {
    return runLine(aLines, nLine, rt::Value(), refObj, oVars, true, st, oSet, nRow);
}

// STREXEC(aLines, @nLine, cLine, @nTableLine, refObj, oVars, lForm, @aFrames,
//         @lEnter, xUnused, oSet, @aSections, nRow)
RT_FUNCTION(STREXEC) {
    long long nLine = args.integer(1, 0);
    const bool lForm = args[6].isLog() ? args[6].b() : args.count() > 3;
    StrExecState st;
    st.nTableLine = args.integer(3, 0);
    const rt::Value stack = args[7].isArray() ? args[7] : rt::makeArray();
    for (const rt::Value& f : stack.arr()->items) st.frames.push_back(frameFromArray(f));
    st.lEnter = args.log(8, false);
    st.aSections = args[11];
    st.caches = byNameCaches();
    struct WriteBack {
        rt::Args& a;
        long long& nLine;
        StrExecState& st;
        const rt::Value& stack;
        ~WriteBack() {
            std::vector<rt::Value>& items = stack.arr()->items;
            std::vector<rt::Value> frames;
            frames.reserve(st.frames.size());
            for (std::size_t i = 0; i < st.frames.size(); ++i)
                frames.push_back(frameToArray(st.frames[i], i < items.size() ? &items[i] : nullptr));
            items = std::move(frames);
            if (a.isRef(1)) a.set(1, rt::Value(nLine));
            if (a.isRef(3)) a.set(3, rt::Value(st.nTableLine));
            if (a.isRef(7)) a.set(7, stack);
            if (a.isRef(8)) a.set(8, rt::Value(st.lEnter));
            if (a.isRef(11)) a.set(11, st.aSections);
        }
    } back{args, nLine, st, stack};
    rt::Value r = STREXEC(args[0], nLine, args[2], args[4], args[5], lForm, st, args[10], args.integer(12, 0));
    if (r.sameIdentity(sharedSkipRow())) return rt::makeArray({rt::Value("//")});
    return r;
}

}  // namespace qrfeng
