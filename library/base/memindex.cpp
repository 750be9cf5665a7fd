// The in-memory index class MEMINDEX.

#include "library/base/memindex.h"

#include <algorithm>

#include "runtime/core/compiler.h"
#include "runtime/core/error.h"
#include "runtime/core/registry.h"
#include "runtime/core/text.h"
#include "runtime/data/workarea.h"

namespace voska {

namespace {

// Initial reservation only: push_back grows the vector geometrically after that.
constexpr std::size_t kGrowth = 1024;

// Raises instead of returning null when the index's area has been closed since init.
rt::WorkArea* areaOf(const std::string& alias) {
    rt::WorkArea* a = rt::areaByAlias(alias);
    if (!a) rt::raiseNoAlias(alias, "VOSKA");
    return a;
}

}  // namespace

// Remembers the selected area's alias, scans that area from top to end, keeps the records whose
// condition is true, and sorts them. The area's record pointer moves, and it ends on the first
// index entry.
void MemIndex::init(const std::string& key, const std::string& cond, bool descend) {
    IndexKey = key;
    // An empty condition takes every record.
    IndexCond = cond.empty() ? std::string(".T.") : cond;
    rt::WorkArea* a = rt::currentArea();
    if (!a) rt::raiseNoTable("MEMINDEX", "VOSKA");
    alias = a->alias();
    rt::Ref<rt::Block> keyBlock = rt::compile(IndexKey);
    rt::Ref<rt::Block> condBlock = rt::compile(IndexCond);

    aIndex.clear();
    // Grows geometrically: a fixed step would copy the entries over and
    // over on large tables.
    aIndex.reserve(kGrowth);
    for (a->goTop(); !a->eof(); a->skip(1)) {
        if (!rt::isTrue(rt::evalBlock(condBlock.get()))) continue;
        aIndex.push_back({rt::evalBlock(keyBlock.get()), a->recNo()});
    }
    // Frees the unused reserve once the scan is done.
    aIndex.shrink_to_fit();
    // Equal keys keep record order; only the keys are compared. Texts are
    // compared whole: under SET EXACT OFF "Bergmann" > "Berg" is false, which
    // made the two equal for a descending sort and left no order at all.
    auto compare = [](const Entry& x, const Entry& y) {
        if (x.key.isStr() && y.key.isStr()) return rt::collateText(x.key.sv(), y.key.sv(), true);
        // Keys other than two texts, for example numbers or dates, go through the runtime's
        // general "<" comparison.
        return rt::valueCompare(x.key, y.key, "<");
    };
    // Descending swaps the arguments, and the sort is stable. For example, keys 2, 1, 2 on records
    // 1, 2, 3 give records 1, 3, 2.
    if (descend)
        std::stable_sort(aIndex.begin(), aIndex.end(), [&](const Entry& x, const Entry& y) { return compare(y, x) < 0; });
    else
        std::stable_sort(aIndex.begin(), aIndex.end(), [&](const Entry& x, const Entry& y) { return compare(x, y) < 0; });
    lBOF = lEOF = false;
    // lastrec counts index entries, not the table's records.
    lastrec = long(aIndex.size());
    gotop();
}

// Always returns .T.; with no entries, gotoRec leaves the area at its end.
bool MemIndex::gotop() {
    lBOF = lEOF = false;
    dbpos = 1;
    gotoRec();
    return true;
}

void MemIndex::gobottom() {
    lBOF = lEOF = false;
    dbpos = lastrec;
    gotoRec();
}

// Moves are clamped. For example, with lastrec 5, dbpos 4 and skip(3), dbpos becomes 7, so lEOF is
// set and dbpos is set back to 5: the area stays on the last entry's record instead of moving to
// end of file.
void MemIndex::skip(long n) {
    dbpos += n;
    if (dbpos < 1) {
        lBOF = true;
        lEOF = false;
        dbpos = 1;
    } else if (dbpos > lastrec) {
        lBOF = false;
        lEOF = true;
        dbpos = lastrec;
    } else {
        lBOF = lEOF = false;
    }
    gotoRec();
}

// Drops the entries, so a later gotoRec finds none and moves the area to its end.
void MemIndex::destroy() {
    aIndex.clear();
}

// dbpos is 1-based. The index's own area is selected for the move, so the call works from any
// selected area.
void MemIndex::gotoRec() {
    rt::WorkArea* a = areaOf(alias);
    if (aIndex.empty() || dbpos < 1 || dbpos > long(aIndex.size())) {
        // No entries: the index stands at its end, and so does the area.
        lBOF = lEOF = true;
        dbpos = 0;
        rt::inArea(a->number(), [&] { a->goPhantom(); });
        return;
    }
    // dbpos 1 is aIndex[0].
    std::uint32_t rec = aIndex[std::size_t(dbpos - 1)].rec;
    rt::inArea(a->number(), [&] { a->goTo(rec); });
}

rt::ClassDesc* MemIndex::classDesc() {
    static rt::ClassDesc* cls = [] {
        auto* c = rt::defineClass("MEMINDEX");
        rt::setNativeFactory<MemIndex>(c);
        auto self = [](rt::Object& o) -> MemIndex& { return static_cast<MemIndex&>(o); };
        c->addAccessor("IndexKey", [self](rt::Object& o) { return rt::Value(self(o).IndexKey); });
        c->addAccessor("IndexCond", [self](rt::Object& o) { return rt::Value(self(o).IndexCond); });
        // Returns a new array of {key, record} pairs built on each read, so changing it does not
        // change the index.
        c->addAccessor("aIndex", [self](rt::Object& o) {
            auto arr = rt::make<rt::Array>();
            for (auto& e : self(o).aIndex) arr->push(rt::makeArray({e.key, (long long)e.rec}));
            return rt::Value(arr);
        });
        c->addAccessor("alias", [self](rt::Object& o) { return rt::Value(self(o).alias); });
        c->addAccessor("dbpos", [self](rt::Object& o) { return rt::Value((long long)self(o).dbpos); });
        c->addAccessor("lastrec", [self](rt::Object& o) { return rt::Value((long long)self(o).lastrec); });
        c->addAccessor("lBOF", [self](rt::Object& o) { return rt::Value(self(o).lBOF); });
        c->addAccessor("lEOF", [self](rt::Object& o) { return rt::Value(self(o).lEOF); });
        c->addMethod("init", [self](rt::Object& o, rt::Args& a) {
            // The key text is required. A condition that is not text becomes empty and so ".T.";
            // only a logical .T. sorts descending.
            self(o).init(a.str(0), a[1].isStr() ? a[1].str() : std::string(), a[2].isLog() && a[2].b());
            return o.self();
        });
        c->addMethod("eof", [self](rt::Object& o, rt::Args&) { return rt::Value(self(o).eof()); });
        c->addMethod("bof", [self](rt::Object& o, rt::Args&) { return rt::Value(self(o).bof()); });
        c->addMethod("gotop", [self](rt::Object& o, rt::Args&) { return rt::Value(self(o).gotop()); });
        c->addMethod("gobottom", [self](rt::Object& o, rt::Args&) {
            self(o).gobottom();
            return rt::Value();
        });
        c->addMethod("skip", [self](rt::Object& o, rt::Args& a) {
            // An omitted or NIL count skips one entry forward.
            self(o).skip(a.omitted(0) || a[0].isNil() ? 1 : long(a.integer(0)));
            return rt::Value();
        });
        c->addMethod("destroy", [self](rt::Object& o, rt::Args&) {
            self(o).destroy();
            return rt::Value();
        });
        c->addMethod("gotoRec", [self](rt::Object& o, rt::Args&) {
            self(o).gotoRec();
            return rt::Value();
        });
        return c;
    }();
    return cls;
}

rt::Value CREATEMEMINDEX(const rt::Value& key, const rt::Value& cond, const rt::Value& descend) {
    // The report engine is not linked: its checking mode is asked by name.
    if (rt::functionExists("CHECKING") && rt::isTrue(rt::callFunction("CHECKING"))) return rt::Value("");
    // The three arguments are passed in order to the init method.
    return rt::newObject(MemIndex::classDesc(), {key.deref(), cond.deref(), descend.deref()});
}

RT_FUNCTION(CREATEMEMINDEX) { return CREATEMEMINDEX(args[0], args[1], args[2]); }

static const bool g_memIndexClass = (MemIndex::classDesc(), true);

}  // namespace voska
