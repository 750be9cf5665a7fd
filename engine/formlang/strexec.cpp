// The body interpreter: runs one line of a prepared form body and returns
// its row. Blocks (DO, IF, record loops) live in an explicit frame stack the
// report run keeps for the whole run; control flow moves the caller's line
// index (a jump to line k sets it to k - 1).

#include <memory>
#include <unordered_map>

#include "engine/formlang/formlang.h"
#include "engine/formlang/report.h"
#include "engine/formlang/textutil.h"
#include "engine/viewer/outputmodel.h"
#include "library/base/tokens.h"
#include "runtime/core/block.h"
#include "runtime/core/compiler.h"
#include "runtime/core/error.h"
#include "runtime/core/memvar.h"
#include "runtime/core/registry.h"
#include "runtime/core/symbol.h"

namespace qrfeng {

using detail::ltrim;
using detail::startsWith;
using detail::trim;

namespace {

// Elements of a block frame (0-based here).
enum Frame : std::size_t { FFirst, FCond, FSkip, FStarted, FIsIf, FExit, FEndElse, FAdvanced, FCount };

// The row {"//"} that the run drops; one shared array (the registered
// function hands out copies, since callers by name may change what they get).
const rt::Value& sharedSkipRow() {
    static const rt::Value* row = new rt::Value(rt::makeArray({rt::Value("//")}));
    return *row;
}
rt::Value skipRow() { return sharedSkipRow(); }

std::string word(std::string_view line, int n) { return std::string(trim(voska::TTOKEN(line, " ", n))); }

bool truth(const rt::Value& v) {
    if (!v.isLog()) rt::argError("condition", {v});
    return v.b();
}

rt::Array& frameOf(const rt::Value& v) {
    rt::Array* a = v.arr();
    if (!a || a->size() < FCount) rt::argError("STREXEC", {v});
    return *a;
}

rt::Value condBlock(rt::Array& frame, std::size_t i) {
    rt::Array* c = frame[FCond].arr();
    if (!c || c->size() <= i) rt::argError("STREXEC", {frame[FCond]});
    return (*c)[i];
}

struct BlockCalls {
    const rt::Value& refObj;
    const rt::Value& oVars;
    const rt::Value& oSet;
    bool whileHolds(rt::Array& f) const { return truth(rt::evalBlock(condBlock(f, 1), {refObj, oVars, oSet})); }
    bool filterHolds(rt::Array& f) const { return truth(rt::evalBlock(condBlock(f, 2))); }
    void start(rt::Array& f) const { rt::evalBlock(condBlock(f, 0)); }
    void skip(rt::Array& f) const { rt::evalBlock(f[FSkip]); }
    // Passes over the records the filter refuses while the block goes on.
    void skipFiltered(rt::Array& f) const {
        while (!filterHolds(f) && whileHolds(f)) skip(f);
    }
};

bool lAssign() {
    // Read on every line: the symbol is looked up once.
    static rt::Symbol* sym = rt::intern("lAssign");
    const rt::VarCell* c = sym->visible();
    return c && c->value.isLog() && c->value.b();
}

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

// An output line cut into its groups once; the groups' blocks are compiled
// on first use, so a group that does not compile fails where it stands.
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

std::shared_ptr<ParsedLine> parseLine(std::string_view line, bool form) {
    // The lines of a running body repeat: a few recent ones are found by
    // where their text lives (checked by content), the rest by text.
    struct Recent {
        const char* data = nullptr;
        std::string text;
        std::shared_ptr<ParsedLine> parsed;
    };
    static Recent recent[2][8];
    static unsigned nextSlot[2] = {0, 0};
    const int m = form ? 1 : 0;
    for (auto& r : recent[m])
        if (r.parsed && r.data == line.data() && r.text == line) return r.parsed;

    using Cache = std::unordered_map<std::string, std::shared_ptr<ParsedLine>>;
    static Cache* caches[2] = {new Cache, new Cache};
    Cache& cache = *caches[m];
    std::shared_ptr<ParsedLine> p;
    if (auto it = cache.find(std::string(line)); it != cache.end()) {
        p = it->second;
    } else {
        p = std::make_shared<ParsedLine>();
        std::string_view rest(line);
        for (;;) {
            const std::size_t o = rest.find('{');
            const std::size_t c = rest.find('}');
            if (o == std::string_view::npos || c == std::string_view::npos) {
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
        if (cache.size() >= 4096) cache.clear();
        cache.emplace(std::string(line), p);
    }
    Recent& slot = recent[m][nextSlot[m]++ % 8];
    slot.data = line.data();
    slot.text = std::string(line);
    slot.parsed = p;
    return p;
}

// The private variables every line gets afresh (n, ALIncl, ALID, ALENTRY),
// made visible for the line's run and gone when it returns. They are pushed
// on their names' private stacks directly: a body runs hundreds of
// thousands of lines, and looking each name up again is most of a line's
// cost. Frames opened inside the line stack above them and unwind first.
class LinePrivates {
public:
    LinePrivates() {
        static rt::Symbol* const syms[4] = {rt::intern("n"), rt::intern("ALIncl"), rt::intern("ALID"),
                                            rt::intern("ALENTRY")};
        static const rt::Value initial[4] = {rt::Value(), rt::Value(false), rt::Value(""), rt::Value(" ")};
        for (int i = 0; i < 4; ++i) {
            syms_[i] = syms[i];
            syms[i]->privates.push_back(rt::make<rt::VarCell>(initial[i]));
            cells_[i] = syms[i]->privates.back().get();
        }
    }
    ~LinePrivates() {
        for (int i = 3; i >= 0; --i) {
            auto& stack = syms_[i]->privates;
            // Only this line's own cell is taken away.
            for (auto it = stack.end(); it != stack.begin();) {
                --it;
                if (it->get() == cells_[i]) {
                    stack.erase(it);
                    break;
                }
            }
        }
    }
    LinePrivates(const LinePrivates&) = delete;
    LinePrivates& operator=(const LinePrivates&) = delete;

private:
    rt::Symbol* syms_[4];
    rt::VarCell* cells_[4];
};

}  // namespace

rt::Value STREXEC(const rt::Value& aLines, long long& nLine, const rt::Value& cLine, const rt::Value& refObj,
                  const rt::Value& oVars, bool lForm, StrExecState& st, const rt::Value& oSet, long long nRow) {
    LinePrivates privates;
    rt::PrivateFrame frame;  // privates the line makes itself end with it, before the four above
    if (!st.aFrames.isArray()) st.aFrames = rt::makeArray();
    rt::Array& frames = *st.aFrames.arr();

    const bool fromList = !cLine.isStr();
    rt::Value lineValue = cLine;
    if (fromList) {
        rt::Array* lines = aLines.arr();
        if (!lines || nLine < 1 || nLine > (long long)lines->size()) rt::argError("STREXEC", {aLines, rt::Value(nLine)});
        lineValue = (*lines)[std::size_t(nLine - 1)];
    }
    const std::string_view line = lineValue.sv();  // lineValue keeps the text alive
    const std::string_view lead = ltrim(line);
    if (startsWith(lead, "//")) return skipRow();
    const bool assigning = lAssign();
    // An output line outside a collection is no keyword line: only the
    // entry step and its groups apply.
    const bool plainOutput = !assigning && !lead.empty() && lead[0] == '{';
    const std::string test = plainOutput ? std::string() : detail::upper(trim(line));

    const BlockCalls calls{refObj, oVars, oSet};
    std::string text;
    bool bitmap = false;
    std::string bitmapLine;
    std::string_view evalLine = line;

    if (lForm && !plainOutput) {
        if (test == "NONPRINTABLE" || test == "PRINTABLE") {
            setSetting(oSet, Setting::lPrintable, rt::Value(test == "PRINTABLE"));
            return skipRow();
        }
        const bool isIf = startsWith(test, "IF ") || startsWith(test, "IF(");
        const bool isDo = startsWith(test, "DO ");
        const bool isInsert = startsWith(test, "INSERT");
        if ((isIf || isDo || isInsert) && !assigning) {
            const std::string tline(trim(line));
            std::string vAssign, vAlias;
            if (isInsert) {
                vAssign = word(tline, 2);
                vAlias = word(tline, 3);
                if (vAlias.empty() || detail::upper(vAlias) == "FOR") {
                    const rt::Value a = rt::callFunction("ALIAS");
                    vAlias = a.isStr() ? a.str() : std::string();
                }
                rt::memvarSet("vAssign", rt::Value(vAssign));
                rt::memvarSet("vAlias", rt::Value(vAlias));
            }
            rt::Value cond = GETFORCONDITION(test, refObj, oVars, isDo || isIf, isIf);
            if (isDo || isIf || startsWith(vAssign, "DATA")) {
                rt::Value skip = (isDo || isIf) ? rt::compileBlock("{ || .T. }")
                                                : voska::STOB(rt::Value(vAlias + "->(dbSkip())"));
                rt::Value frame = rt::makeArray({rt::Value(nLine + 1), cond, skip, rt::Value(false), rt::Value(isIf),
                                                 rt::Value(0), rt::Value(0), rt::Value(false)});
                frames.push(frame);
                LOOPENDPOS(aLines, nLine, st.aFrames);
                rt::memvarSet("vAssign", rt::Value());
                rt::memvarSet("vAlias", rt::Value());
                st.lEnter = true;
                if (isIf) {
                    rt::Array& f = frameOf(frame);
                    if (!truth(rt::evalBlock(condBlock(f, 1), {refObj, oVars, oSet}))) {
                        st.lEnter = false;
                        nLine = f[FExit].asInt() - 1;
                        if (f[FEndElse].asInt() == 0) frames.items.pop_back();
                    }
                }
                return skipRow();
            }
            // A table insert or a collection: the lines up to END are gathered.
            if (startsWith(vAssign, "TABLE")) st.nTableLine = nLine;
            if (!startsWith(rt::typeOfText("ASYNVARS"), "U")) {
                const rt::Value syn = rt::memvarGet("aSynVars");
                if (rt::Array* rows = syn.arr()) {
                    for (const auto& r : rows->items) {
                        rt::Array* row = r.arr();
                        if (row && row->size() >= 2 && (*row)[0].isStr() &&
                            detail::upper((*row)[0].sv()) == detail::upper(vAssign)) {
                            vAssign = (*row)[1].isStr() ? (*row)[1].str() : std::string();
                            rt::memvarSet("vAssign", rt::Value(vAssign));
                            break;
                        }
                    }
                }
            }
            if (!vAssign.empty()) {
                collectionTarget(vAssign);
                rt::memvarSet(vAssign, rt::makeArray());
                rt::memvarSet("lAssign", rt::Value(true));
                text = "//";
                appendToTarget(cond);
            }
        } else if (!assigning && (startsWith(test, "END") || test == "ELSE")) {
            if (frames.size() == 0) return skipRow();
            rt::Array& f = frameOf(frames.items.back());
            if (!f[FAdvanced].b()) calls.skip(f);
            calls.skipFiltered(f);
            const bool end = !calls.whileHolds(f) || f[FIsIf].b();
            const bool elsePart = f[FEndElse].asInt() != 0;
            if (end || elsePart) {
                nLine = (elsePart ? f[FEndElse].asInt() : f[FExit].asInt()) - 1;
                frames.items.pop_back();
                return skipRow();
            }
            nLine = f[FFirst].asInt() - 1;
            st.lEnter = true;
            return skipRow();
        } else if (startsWith(test, "END") && assigning) {
            rt::memvarSet("lAssign", rt::Value(false));
            text = "//";
        } else if (startsWith(test, "BITMAP")) {
            bitmapLine = "{" + std::string(trim(std::string_view(test).substr(6))) + "}";
            evalLine = bitmapLine;
            bitmap = true;
        } else if (assigning) {
            const std::string t(trim(line));
            if (!t.empty()) {
                if (startsWith(t, "{") && t.back() == '}') {
                    rt::Value b = rt::compileBlock(" { |refObj, QRFVars| " + t + " } ");
                    appendToTarget(rt::evalBlock(b, {refObj, oVars}));
                } else {
                    appendToTarget(rt::Value(t));
                }
            }
            text = "//";
        } else if (startsWith(test, "SECTION")) {
            const std::string rest(trim(std::string_view(test).substr(7)));
            const std::string name = word(rest, 2);
            auto find = [&]() -> rt::Value {
                if (rt::Array* a = st.aSections.arr())
                    for (const auto& s : a->items) {
                        const rt::Value n = rt::getMember(s, "Name");
                        if (n.isStr() && n.sv() == name) return s;
                    }
                return {};
            };
            if (startsWith(rest, "BEGIN")) {
                if (st.aSections.isNil()) st.aSections = rt::makeArray();
                if (find().isNil()) {
                    rt::Value sec = rt::newObject(QRFSectionClass());
                    rt::setMember(sec, "Name", rt::Value(name));
                    rt::setMember(sec, "Top", rt::Value(nRow));
                    st.aSections.arr()->push(sec);
                }
            } else if (startsWith(rest, "END")) {
                rt::Value sec = find();
                if (!sec.isNil()) rt::setMember(sec, "Bottom", rt::Value(nRow - 1));
            }
            text = "//";
        }
    }

    // Entry step: the innermost block starts or moves on before this line runs.
    if (frames.size() > 0 && st.lEnter) {
        st.lEnter = false;
        rt::Value keep = frames.items.back();
        rt::Array& f = frameOf(keep);
        if (!f[FStarted].b()) {
            f[FStarted] = rt::Value(true);
            calls.start(f);
        } else {
            calls.skip(f);
        }
        f[FAdvanced] = rt::Value(true);
        calls.skipFiltered(f);
        if (!calls.whileHolds(f)) {
            nLine = f[FExit].asInt() - 1;
            frames.items.pop_back();
            return skipRow();
        }
    }

    std::vector<rt::Value> cells;
    if (!lAssign()) {
        std::shared_ptr<ParsedLine> parsed = parseLine(evalLine, lForm);
        for (Group& g : parsed->groups) {
            if (g.block.isNil()) {
                g.block = lForm ? rt::compileBlock("{ |refObj, QRFVars,oSet, lBitmap| frmBlock( FrmBlockParm(" + g.args +
                                                   ") ,oSet,,lBitmap) }")
                                : rt::compileBlock("{ |refObj| " + g.args + " }");
            }
            rt::Value v = lForm ? rt::evalBlock(g.block, {refObj, oVars, oSet, rt::Value(bitmap)})
                                : rt::evalBlock(g.block, {refObj});
            if (lForm && HFElement::of(v)) {
                cells.push_back(std::move(v));
            } else {
                text += g.prefix;
                if (v.isStr()) text += v.sv();
            }
        }
        if (parsed->tailError) text += "Error: ";
        text += parsed->tail;
    }

    if (lForm) {
        if (!cells.empty()) return rt::makeArray(std::move(cells));
        return rt::makeArray({FRMBLOCK(FRMBLOCKPARM(rt::Value(text)), oSet)});
    }
    if (fromList) {
        const rt::Value incl = rt::memvarGet("ALIncl");
        if (incl.isLog() && incl.b()) {
            rt::Value alind = rt::memvarGet("__ALIND");
            if (rt::Array* a = alind.arr())
                a->push(rt::makeArray({rt::Value(nLine), rt::memvarGet("ALID"),
                                       rt::Value(line.substr(0, 1)),
                                       rt::memvarGet("ALENTRY")}));
        }
    }
    return rt::makeArray({rt::Value(text)});
}

// STREXEC(aLines, @nLine, cLine, @nTableLine, refObj, oVars, lForm, @aFrames,
//         @lEnter, xUnused, oSet, @aSections, nRow)
RT_FUNCTION(STREXEC) {
    long long nLine = args.integer(1, 0);
    const bool lForm = args[6].isLog() ? args[6].b() : args.count() > 3;
    StrExecState st;
    st.nTableLine = args.integer(3, 0);
    st.aFrames = args[7].isArray() ? args[7] : rt::makeArray();
    st.lEnter = args.log(8, false);
    st.aSections = args[11];
    struct WriteBack {
        rt::Args& a;
        long long& nLine;
        StrExecState& st;
        ~WriteBack() {
            if (a.isRef(1)) a.set(1, rt::Value(nLine));
            if (a.isRef(3)) a.set(3, rt::Value(st.nTableLine));
            if (a.isRef(7)) a.set(7, st.aFrames);
            if (a.isRef(8)) a.set(8, rt::Value(st.lEnter));
            if (a.isRef(11)) a.set(11, st.aSections);
        }
    } back{args, nLine, st};
    rt::Value r = STREXEC(args[0], nLine, args[2], args[4], args[5], lForm, st, args[10], args.integer(12, 0));
    if (r.sameIdentity(sharedSkipRow())) return rt::makeArray({rt::Value("//")});
    return r;
}

}  // namespace qrfeng
