// The lock-set stack of the process and the lock helpers.

#include "library/base/locks.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include "library/base/tableboxes.h"
#include "runtime/core/error.h"
#include "runtime/core/registry.h"
#include "runtime/core/text.h"
#include "runtime/data/workarea.h"

namespace voska {

namespace {

// Trims both ends and upper-cases ASCII, so " cust " and "CUST" become the same key;
// collectRelations and the LockArea method compare aliases in this form.
std::string normAlias(std::string_view s) { return rt::upperAscii(rt::trimBoth(s)); }

// Takes a text or an array of texts, after deref; array entries that are not texts are skipped.
std::vector<std::string> aliasList(const rt::Value& in) {
    rt::Value v = in.deref();
    std::vector<std::string> out;
    if (v.isStr() && !normAlias(v.sv()).empty()) {
        out.push_back(v.str());
    } else if (rt::Array* a = v.arr(); a && a->size() > 0) {
        for (auto& e : a->items)
            if (e.deref().isStr()) out.push_back(e.deref().str());
    }
    // A blank text, an empty array or an array without texts falls back to the selected area's
    // alias, or to an empty alias when no area is selected.
    if (out.empty()) {
        rt::WorkArea* cur = rt::currentArea();
        out.push_back(cur ? cur->alias() : std::string());
    }
    return out;
}

rt::Value stringArray(const std::vector<std::string>& v) {
    auto a = rt::make<rt::Array>();
    for (auto& s : v) a->push(rt::Value(s));
    return rt::Value(a);
}

// A value that is not an array gives an empty list rather than an error.
std::vector<std::string> textsOf(const rt::Value& v) {
    std::vector<std::string> out;
    if (rt::Array* a = v.deref().arr())
        for (auto& e : a->items)
            if (e.deref().isStr()) out.push_back(e.deref().str());
    return out;
}

}  // namespace

void lockPause() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

// ---------------------------------------------------------------- LockList

void LockList::init() {
    // Only forgets the levels and appAlias: the record and file locks they took stay held by their
    // areas.
    levels.clear();
    appAlias = rt::Value();
}

// The reserved level has an empty set, and lEmpty stays true until beginTransaction fills this
// slot in place of pushing a new one.
void LockList::addEmpty() {
    Level l;
    l.reserved = true;
    levels.push_back(std::move(l));
}

// Walks depth-first and returns normalized aliases in visit order. For example, with A related to
// B and B related back to A, walking A lists A and then B, and stops at B's child A because A is
// already seen.
std::vector<std::string> LockList::collectRelations(const std::vector<std::string>& aliases) const {
    // Areas already listed are not walked again, so related areas that
    // point back at each other do not recurse for ever.
    std::vector<std::string> out;
    std::set<std::string> seen;
    auto walk = [&](auto& self, const std::string& alias) -> void {
        std::string key = normAlias(alias);
        if (!seen.insert(key).second) return;
        out.push_back(key);
        rt::WorkArea* a = rt::areaByAlias(key);
        // An alias that is not open is still listed, so a later lockArea raises the no-alias error
        // for it.
        if (!a) return;
        for (auto& r : a->relations())
            if (r.child) self(self, r.child->alias());
    };
    for (auto& a : aliases) walk(walk, a);
    return out;
}

// For example, if levels[0] holds record 5 of CUST and the inner level locked records 5 and 7,
// releasing CUST with keep 1 unlocks only record 7.
void LockList::releaseArea(const std::string& alias, std::size_t keep) {
    rt::WorkArea* a = rt::areaByAlias(alias);
    if (!a) return;
    bool keepFile = false;
    std::vector<std::uint32_t> keepRecs;
    for (std::size_t i = 0; i < keep && i < levels.size(); ++i)
        for (auto& h : levels[i].holds)
            if (h.alias == alias) {
                if (h.file) keepFile = true;
                else keepRecs.push_back(h.rec);
            }
    if (!keepFile && keepRecs.empty()) {
        a->unlockAll();
        return;
    }
    for (std::uint32_t r : a->lockedRecords())
        if (std::find(keepRecs.begin(), keepRecs.end(), r) == keepRecs.end()) a->unlockRecord(r);
    // Buffered changes are flushed before the file lock goes, and only when no kept level holds
    // the file.
    if (!keepFile && a->fileLocked()) {
        a->flush();
        a->table().unlockFile();
    }
}

// Locks the current record, or the file, of each listed area. At the first refusal it shows the
// warning, releases what this call locked and returns false.
bool LockList::lockArea(const std::vector<std::string>& set, bool file, std::vector<Hold>* holds) {
    std::vector<std::string> done;
    // keep is the full stack size: locks that any level already pushed stay held, since this
    // call's level is not on the stack yet.
    auto undo = [&] {
        for (auto& d : done) releaseArea(d, levels.size());
    };
    for (auto& alias : set) {
        rt::WorkArea* a = rt::areaByAlias(alias);
        // The locks taken so far are released before the no-alias error is raised.
        if (!a) {
            undo();
            rt::raiseNoAlias(alias, "VOSKA");
        }
        // An area on its end-of-file position (a related area without a
        // matching record) has no record to protect.
        if (!file && a->eof()) continue;
        // The lock helpers act on the selected area, so each lock is taken with this area
        // selected; each helper retries before giving up.
        bool ok = rt::inArea(a->number(), [&] { return file ? lockFile() : lockRecord(); });
        if (!ok) {
            refusalWarning(alias);
            undo();
            return false;
        }
        if (holds) holds->push_back({alias, a->recNo(), file});
        // A set may name an alias twice (the LockArea method does not remove repeats); done keeps
        // undo from releasing an area twice.
        if (std::find(done.begin(), done.end(), alias) == done.end()) done.push_back(alias);
    }
    return true;
}

// Locks before pushing, so a refused begin leaves the stack as it was. When the top level is one
// reserved by addEmpty, the new level replaces it.
void LockList::beginTransaction(const rt::Value& aliases, bool file) {
    std::vector<std::string> set = collectRelations(aliasList(aliases));
    std::vector<Hold> holds;
    if (!lockArea(set, file, &holds)) throw rt::BreakException();
    Level l;
    l.set = std::move(set);
    l.holds = std::move(holds);
    if (lEmpty())
        levels.back() = std::move(l);
    else
        levels.push_back(std::move(l));
}

void LockList::endTransaction(bool abort) {
    if (levels.empty()) return;
    // Popping first makes levels.size() count only the outer levels, which is the keep that
    // releaseArea needs.
    Level l = std::move(levels.back());
    levels.pop_back();
    std::vector<std::string> done;
    for (auto& alias : l.set) {
        if (std::find(done.begin(), done.end(), alias) != done.end()) continue;
        done.push_back(alias);
        rt::WorkArea* a = rt::areaByAlias(alias);
        if (!a) continue;  // closed meanwhile
        // On abort the changes are not committed, but releasing the locks below still writes them.
        if (!abort) a->commit();
        // Locks that outer levels hold on the same records stay.
        releaseArea(alias, levels.size());
    }
}

rt::ClassDesc* LockList::classDesc() {
    static rt::ClassDesc* cls = [] {
        auto* c = rt::defineClass("LockList");
        rt::setNativeFactory<LockList>(c);
        auto self = [](rt::Object& o) -> LockList& { return static_cast<LockList&>(o); };
        c->addAccessor("appAlias", [self](rt::Object& o) { return self(o).appAlias; },
                       [self](rt::Object& o, const rt::Value& v) { self(o).appAlias = v; });
        // One array of aliases per level, outermost first.
        c->addAccessor("List", [self](rt::Object& o) {
            auto a = rt::make<rt::Array>();
            for (auto& l : self(o).levels) a->push(stringArray(l.set));
            return rt::Value(a);
        });
        c->addAccessor("pos", [self](rt::Object& o) { return rt::Value(self(o).pos()); });
        c->addAccessor("lEmpty", [self](rt::Object& o) { return rt::Value(self(o).lEmpty()); });
        c->addMethod("init", [self](rt::Object& o, rt::Args&) {
            self(o).init();
            return o.self();
        });
        c->addMethod("addEmpty", [self](rt::Object& o, rt::Args&) {
            self(o).addEmpty();
            return o.self();
        });
        c->addMethod("BeginTransaction", [self](rt::Object& o, rt::Args& a) {
            // Only a logical .T. as the second argument locks files; any other value locks
            // records.
            self(o).beginTransaction(a[0], a[1].isLog() && a[1].b());
            return o.self();
        });
        c->addMethod("LockArea", [self](rt::Object& o, rt::Args& a) {
            std::vector<std::string> set;
            // Names are normalized here, but relations are not expanded and no level is pushed.
            for (auto& s : textsOf(a[0])) set.push_back(normAlias(s));
            return rt::Value(self(o).lockArea(set, a[1].isLog() && a[1].b()));
        });
        c->addMethod("EndTransaction", [self](rt::Object& o, rt::Args& a) {
            self(o).endTransaction(a[0].isLog() && a[0].b());
            return o.self();
        });
        c->addMethod("CollectRelations", [self](rt::Object& o, rt::Args& a) {
            return stringArray(self(o).collectRelations(textsOf(a[0])));
        });
        return c;
    }();
    return cls;
}

// ---------------------------------------------------------------- entry points

rt::Value SYSLOCKLIST() {
    // One object for the whole process, created on the first call.
    static rt::Value list = rt::newObject(LockList::classDesc());
    return list;
}

LockList& sysLockList() { return static_cast<LockList&>(*SYSLOCKLIST().obj()); }

void beginTransaction(const rt::Value& aliases) { sysLockList().beginTransaction(aliases, false); }
void beginFileTransaction(const rt::Value& aliases) { sysLockList().beginTransaction(aliases, true); }
// NETAPPEND later begins the transaction on appAlias. A NIL alias makes aliasList use the selected
// area, where the new record is current.
void beginAppendTransaction(const rt::Value& alias) {
    sysLockList().addEmpty();
    sysLockList().appAlias = alias.deref();
}
void endTransaction() { sysLockList().endTransaction(false); }
void abortTransaction() {
    sysLockList().endTransaction(true);
    throw rt::BreakException();
}

// Up to 11 tries with 10 pauses between them, about one second of waiting before it gives up.
bool lockRecord(std::uint32_t rec) {
    rt::WorkArea* a = rt::currentArea();
    if (!a) return false;
    for (int retry = 0;; ++retry) {
        if (a->lockRecord(rec)) return true;
        if (retry == 10) return false;
        lockPause();
    }
}

bool lockCurrentRecord() { return lockRecord(); }

bool lockFile() {
    rt::WorkArea* a = rt::currentArea();
    if (!a) return false;
    for (int retry = 0;; ++retry) {
        if (a->lockFile()) return true;
        if (retry == 10) return false;
        lockPause();
    }
}

// A file lock counts as a lock on every record of the area.
bool RECORDLOCKED() {
    rt::WorkArea* a = rt::currentArea();
    if (!a) return false;
    if (a->fileLocked()) return true;
    auto recs = a->lockedRecords();
    return std::find(recs.begin(), recs.end(), a->recNo()) != recs.end();
}

// Only the direct children of the selected area; collectRelations, by contrast, follows relations
// through every level.
std::vector<std::string> ALLRELATION() {
    std::vector<std::string> out;
    if (rt::WorkArea* a = rt::currentArea())
        for (auto& r : a->relations())
            if (r.child) out.push_back(r.child->alias());
    return out;
}

bool NETAPPEND(bool trans, int count) {
    rt::WorkArea* a = rt::currentArea();
    if (!a) rt::raiseNoAlias("", "VOSKA");
    // The argument goes to the engine's append: 1 (the default) keeps the
    // record locks the process holds, which may belong to an open
    // transaction of the stack; 0 releases them.
    bool release = count == 0;
    bool ok = false;
    // A table opened for reading only refuses every append, as a lock held
    // elsewhere would: no retries, and no table engine's error ending the
    // program.
    for (int n = 1; !a->readOnly(); ++n) {
        ok = a->append(release);
        if (ok || n == 10) break;
        lockPause();
    }
    if (!ok) {
        refusalWarning(a->alias());
        if (trans) throw rt::BreakException();
        return false;
    }
    // The transaction starts only after a successful append. It fills the level reserved by
    // beginAppendTransaction and then clears appAlias, so a later append does not reuse it.
    if (trans) {
        LockList& l = sysLockList();
        l.beginTransaction(l.appAlias, false);
        l.appAlias = rt::Value();
    }
    return true;
}

RT_FUNCTION(SYSLOCKLIST) { return SYSLOCKLIST(); }
RT_FUNCTION_AS(beginTransaction, "___BEGTR") {
    beginTransaction(args[0]);
    return {};
}
RT_FUNCTION_AS(beginFileTransaction, "___BEGFTR") {
    beginFileTransaction(args[0]);
    return {};
}
RT_FUNCTION_AS(beginAppendTransaction, "___BEGAPP") {
    beginAppendTransaction(args[0]);
    return {};
}
RT_FUNCTION_AS(endTransaction, "___ENDTR") {
    endTransaction();
    return {};
}
RT_FUNCTION_AS(abortTransaction, "___ABRTTR") { abortTransaction(); }
// An omitted or NIL record number passes 0.
RT_FUNCTION_AS(lockRecord, "_DBRLOCK") { return rt::Value(lockRecord(args.omitted(0) || args[0].isNil() ? 0u : std::uint32_t(args.integer(0)))); }
RT_FUNCTION_AS(lockCurrentRecord, "_RLOCK") { return rt::Value(lockCurrentRecord()); }
RT_FUNCTION_AS(lockFile, "_FLOCK") { return rt::Value(lockFile()); }
RT_FUNCTION(RECORDLOCKED) { return rt::Value(RECORDLOCKED()); }
RT_FUNCTION(ALLRELATION) { return stringArray(ALLRELATION()); }
RT_FUNCTION(NETAPPEND) {
    // As the engine's DbAppend reads it: .F. keeps the locks like 1, .T. releases them like 0.
    int count = 1;
    if (args[1].isLog()) count = args[1].b() ? 0 : 1;
    else if (args[1].isNum()) count = int(args[1].asInt());
    // trans defaults to .T. when the first argument is not given.
    return rt::Value(NETAPPEND(args.log(0, true), count));
}

// The class function LOCKLIST, for host programs that keep a stack of their own.
static const bool g_lockListClass = (LockList::classDesc(), true);

}  // namespace voska
