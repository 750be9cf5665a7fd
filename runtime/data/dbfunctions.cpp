// The table functions of the language, by name, over the work areas; and
// the hooks through which expressions reach fields.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/core/block.h"
#include "runtime/core/compiler.h"
#include "runtime/core/datahooks.h"
#include "runtime/core/error.h"
#include "runtime/core/registry.h"
#include "runtime/core/settings.h"
#include "runtime/core/symbol.h"
#include "runtime/core/text.h"
#include "runtime/data/fieldcodec.h"
#include "runtime/data/workarea.h"

namespace rt {

namespace {

[[noreturn]] void noTable(std::string_view fn) {
    raise({.genCode = EG_NOTABLE,
           .subCode = 2001,
           .subSystem = "DBCMD",
           .operation = std::string(fn),
           .description = "Work area not in use"});
}

[[noreturn]] void noAlias(std::string_view alias) {
    raiseNoAlias(alias, "BASE", 1002);
}

// Answers the current work area, or raises through noTable with the calling function's name.
// Functions that can give an empty answer without a table call currentArea themselves instead.
WorkArea& need(const Args& a) {
    WorkArea* w = currentArea();
    if (!w) noTable(a.function());
    return *w;
}

// Field number argument (1-based) to an index; raises for a bad number.
int fieldArg(const Args& a, WorkArea& w, int i) {
    // Only a number is accepted, from 1 to fieldCount(). For example, 3 gives index 2. Both 0 and
    // fieldCount()+1 raise EG_BOUND, with the alias and the number in the description and the
    // argument attached.
    if (!a[i].isNum()) a.argError();
    long long n = a[i].asInt();
    if (n < 1 || n > w.fieldCount()) {
        raise({.genCode = EG_BOUND,
               .subCode = 1009,
               .subSystem = "DBCMD",
               .operation = std::string(a.function()),
               .description = w.alias() + ": field number " + std::to_string(n) + " out of range",
               .args = {a[i]}});
    }
    return int(n - 1);
}

// A block is used as it is, and a non-empty text is compiled into one, so a filter can be given as
// plain text. NIL gives an empty Ref, which callers read as "not given". Any other value, the
// empty text included, raises the argument error.
Ref<Block> blockArg(const Args& a, int i) {
    const Value& v = a[i];
    if (v.isBlock()) return v.blockRef();
    if (v.isStr() && !v.sv().empty()) return compile(v.sv());
    if (v.isNil()) return Ref<Block>();
    a.argError();
}

// Area number named by a number or an alias text; 0 when none.
int areaOf(const Value& v) {
    // A number is taken as an area number without checking that the area is in use; areaByNo of
    // the result decides that later.
    if (v.isNum()) return int(v.asInt());
    if (v.isStr()) return areaNoOfAlias(v.sv());
    return 0;
}

// ---- hooks: names in expressions reach fields ----

class Hooks final : public DataHooks {
public:
    // Caches the field index on the Symbol, keyed by the area's generation. A miss (-1) is cached
    // too, so a name that is no field is not looked up again until the generation changes.
    static int indexOf(WorkArea& w, const Symbol& s) {
        if (s.fieldGen == w.generation()) return s.fieldIndex;
        int i = w.fieldIndex(s.name);
        s.fieldGen = w.generation();
        s.fieldIndex = i;
        return i;
    }
    // False tells the caller that the name is not a field of the current area, or that no area is
    // in use, so the name is left to be resolved some other way.
    bool fieldGet(const Symbol& name, Value& out) override {
        WorkArea* w = currentArea();
        if (!w) return false;
        int i = indexOf(*w, name);
        if (i < 0) return false;
        out = w->getField(i);
        return true;
    }
    bool fieldPut(const Symbol& name, const Value& v) override {
        WorkArea* w = currentArea();
        if (!w) return false;
        int i = indexOf(*w, name);
        if (i < 0) return false;
        w->putField(i, v);
        return true;
    }
    // 0 stands for "no such field", since no stored type letter is 0.
    char fieldType(const Symbol& name) override {
        WorkArea* w = currentArea();
        if (!w) return 0;
        int i = indexOf(*w, name);
        if (i < 0) return 0;
        return w->field(i).type;
    }
    // Answers the area selected before, so that the caller can give it back through restoreArea.
    // NIL selects nothing. A number below 1 selects a free area. An alias that is not open raises,
    // and so does any other type (with an empty alias).
    int selectForAlias(const Value& a) override {
        int prev = currentAreaNo();
        if (a.isNil()) return prev;
        if (a.isNum()) {
            long long n = a.asInt();
            selectAreaNo(n < 1 ? freeAreaNo() : int(n));
            return prev;
        }
        if (a.isStr()) {
            int n = areaNoOfAlias(a.sv());
            if (n == 0) noAlias(a.sv());
            selectAreaNo(n);
            return prev;
        }
        noAlias("");
    }
    void restoreArea(int area) override { selectAreaNo(area); }
    bool resolvesNames() const override { return true; }
    int areaOfAlias(std::string_view alias) override { return areaNoOfAlias(alias); }
    // Unlike indexOf, this skips the Symbol cache. It binds the handle to the area pointer and the
    // index, and gives an empty handle when the area is not in use or has no such field.
    FieldHandle resolveField(int area, const Symbol& name) override {
        WorkArea* w = areaByNo(area);
        if (!w) return {};
        const int i = w->fieldIndex(name.name);
        return i < 0 ? FieldHandle{} : FieldHandle{w, i};
    }
    // The cast back to WorkArea holds because resolveField only builds handles from WorkArea
    // pointers.
    Value readField(const FieldHandle& h) override { return static_cast<WorkArea*>(h.area)->getField(h.index); }
    void writeField(const FieldHandle& h, const Value& v) override {
        static_cast<WorkArea*>(h.area)->putField(h.index, v);
    }
};

Hooks g_hooks;
// Objects of one translation unit are built in declaration order, so g_hooks exists before
// g_install's constructor installs it.
struct InstallHooks {
    InstallHooks() { setDataHooks(&g_hooks); }
} g_install;

// Gives one row {name, type letter, length, decimals} per visible field, so _NullFlags and other
// system fields do not appear.
Value structArray(WorkArea& w) {
    std::vector<Value> rows;
    for (int i = 0; i < w.fieldCount(); ++i) {
        const DbfField& f = w.field(i);
        rows.push_back(makeArray({Value(f.name), Value(std::string(1, f.type)), Value(int(f.len)), Value(int(f.dec))}));
    }
    return makeArray(std::move(rows));
}

// Each row needs a text name and a non-empty type text. Only the type's first letter is kept,
// upper-cased. A missing length or decimals count becomes 0; for example, {"NAME","c",20} gives
// NAME, 'C', 20, 0. Names and lengths are not checked here.
std::vector<DbfFieldDef> structFrom(const Args& a, int i) {
    Array* arr = a[i].arr();
    if (!arr) a.argError();
    std::vector<DbfFieldDef> defs;
    for (const Value& row : arr->items) {
        Array* r = row.arr();
        if (!r || r->size() < 2 || !(*r)[0].isStr() || !(*r)[1].isStr() || (*r)[1].sv().empty()) a.argError("bad structure row");
        DbfFieldDef d;
        d.name = (*r)[0].str();
        d.type = char(std::toupper(static_cast<unsigned char>((*r)[1].sv()[0])));
        d.len = r->size() > 2 ? int((*r)[2].asInt()) : 0;
        d.dec = r->size() > 3 ? int((*r)[3].asInt()) : 0;
        defs.push_back(d);
    }
    return defs;
}

// Loops over records as DbEval and APPEND FROM do: from the top (or the
// current record with rest/next/record given), while bWhile holds, counting
// nNext, evaluating fn on those where bFor holds.
template <class F>
void scope(WorkArea& w, Block* bFor, Block* bWhile, long long nNext, long long nRec, bool rest, F fn) {
    // RECORD n visits that one record only. fn runs when the record exists (not eof) and bFor
    // holds, and NEXT, WHILE and REST are ignored.
    if (nRec > 0) {
        w.goTo(std::uint32_t(nRec));
        if (!w.eof() && (!bFor || w.evalFor(bFor).b())) fn();
        return;
    }
    // Only a bare scope starts from the top. NEXT, WHILE or REST start at the current record: NEXT
    // 3 from record 5 visits records 5, 6 and 7 in the area's order.
    if (!rest && nNext <= 0 && !bWhile) w.goTop();
    long long done = 0;
    while (!w.eof()) {
        // done counts every record visited, also those bFor turned down, so NEXT limits the
        // records looked at, not the records acted on.
        if (nNext > 0 && done >= nNext) break;
        if (bWhile && !w.evalFor(bWhile).b()) break;
        if (!bFor || w.evalFor(bFor).b()) fn();
        ++done;
        w.skip(1);
    }
}

}  // namespace

// ---- opening and closing ----

RT_FUNCTION(DbUseArea) {
    // The arguments are: 0 a new area, 2 the table, 3 the alias, 4 shared, 5 read-only. Argument 1
    // is not read here.
    bool newArea = args.log(0, false);
    std::string name = args.str(2);
    std::string alias = args.str(3);
    // A shared flag that is omitted or NIL follows the settings: not exclusive means shared.
    bool shared = args.omitted(4) || args[4].isNil() ? !settings().exclusive : args.log(4);
    bool readOnly = args.log(5, false);
    if (name.empty()) args.argError();
    useArea(newArea ? freeAreaNo() : currentAreaNo(), name, alias, shared, readOnly);
    return Value();
}

RT_FUNCTION(DbCreate) {
    std::string name = args.str(0);
    if (name.empty()) args.argError();
    createTable(tableFileName(name), structFrom(args, 1));
    return Value();
}

RT_FUNCTION(DbCloseArea) {
    closeArea(currentAreaNo());
    return Value();
}

RT_FUNCTION(DbCloseAll) {
    // The selected number is given back after everything closes, so the selection stays on that
    // (now empty) area number.
    int cur = currentAreaNo();
    closeAll();
    selectAreaNo(cur);
    return Value();
}

RT_FUNCTION(DbSelectArea) {
    const Value& v = args[0];
    if (v.isNum()) {
        long long n = v.asInt();
        selectAreaNo(n < 1 ? freeAreaNo() : int(n));
    } else if (v.isStr()) {
        int n = areaNoOfAlias(v.sv());
        if (n == 0) {
            // A number given as text selects that area.
            std::string t = v.str();
            // When no alias matches, a text of digits and spaces such as " 3" is read as an area
            // number. "0" falls to a free area below, and any other text raises the alias error.
            if (!t.empty() && t.find_first_not_of("0123456789 ") == std::string::npos) n = std::atoi(t.c_str());
            else noAlias(v.sv());
        }
        selectAreaNo(n < 1 ? freeAreaNo() : n);
    } else {
        args.argError();
    }
    return Value();
}

RT_FUNCTION(Select) {
    if (args.omitted(0) || args[0].isNil()) return Value(currentAreaNo());
    const Value& v = args[0];
    // A number is answered only when an area is in use under it, else 0.
    if (v.isNum()) return Value(areaByNo(int(v.asInt())) ? int(v.asInt()) : 0);
    if (v.isStr()) return Value(areaNoOfAlias(v.sv()));
    return Value(0);
}

RT_FUNCTION(Alias) {
    int n = args.omitted(0) || args[0].isNil() ? currentAreaNo() : int(args.integer(0));
    return Value(aliasOfArea(n));
}

RT_FUNCTION(Used) { return Value(currentArea() != nullptr); }

// ---- navigation ----

RT_FUNCTION(DbSkip) {
    need(args).skip(long(args.integer(0, 1)));
    return Value();
}
RT_FUNCTION(DbGoTop) {
    need(args).goTop();
    return Value();
}
RT_FUNCTION(DbGoBottom) {
    need(args).goBottom();
    return Value();
}
RT_FUNCTION(DbGoto) {
    WorkArea& w = need(args);
    long long n = args.integer(0);
    // Negative record numbers become 0; what goTo makes of 0 is up to the work area.
    w.goTo(n < 0 ? 0u : std::uint32_t(n));
    return Value();
}
RT_FUNCTION(RecNo) {
    WorkArea* w = currentArea();
    return Value(w ? long(w->recNo()) : 0L);
}
RT_FUNCTION(LastRec) {
    WorkArea* w = currentArea();
    return Value(w ? long(w->lastRec()) : 0L);
}
RT_FUNCTION(RecCount) {
    WorkArea* w = currentArea();
    // RecCount answers the same lastRec as LastRec.
    return Value(w ? long(w->lastRec()) : 0L);
}
RT_FUNCTION(Eof) {
    WorkArea* w = currentArea();
    // Without a table, both Eof and Bof answer true.
    return Value(w ? w->eof() : true);
}
RT_FUNCTION(Bof) {
    WorkArea* w = currentArea();
    return Value(w ? w->bof() : true);
}
RT_FUNCTION(Found) {
    WorkArea* w = currentArea();
    return Value(w ? w->found() : false);
}
RT_FUNCTION(Deleted) {
    WorkArea* w = currentArea();
    return Value(w ? w->deleted() : false);
}
RT_FUNCTION(DbPosition) {
    WorkArea* w = currentArea();
    // The position is rounded to a whole number with no decimals.
    return w ? Value::num(std::round(w->position()), 0) : Value(0);
}
RT_FUNCTION(DbGoPosition) {
    WorkArea& w = need(args);
    // Answers whether the move landed on a record.
    w.goPosition(args.num(0));
    return Value(!w.eof());
}

// ---- fields and structure ----

RT_FUNCTION(FieldGet) {
    WorkArea* w = currentArea();
    if (!w) return Value();
    if (!args[0].isNum()) return Value();
    long long n = args[0].asInt();
    // Unlike FieldPut, bad input gives NIL here instead of raising: no table, a non-number, or a
    // number out of range.
    if (n < 1 || n > w->fieldCount()) return Value();
    return w->getField(int(n - 1));
}
RT_FUNCTION(FieldPut) {
    WorkArea& w = need(args);
    int i = fieldArg(args, w, 0);
    w.putField(i, args[1]);
    // Answers the value given, not the value as the field stores it.
    return args[1];
}
RT_FUNCTION(FieldPos) {
    WorkArea* w = currentArea();
    if (!w || !args[0].isStr()) return Value(0);
    std::string n = args[0].str();
    while (!n.empty() && n.back() == ' ') n.pop_back();
    std::size_t b = n.find_first_not_of(' ');
    // The name is trimmed of spaces at both ends, and an all-space name becomes empty. The +1
    // turns "not found" (-1) into 0.
    return Value(w->fieldIndex(b == std::string::npos ? std::string() : n.substr(b)) + 1);
}
static Value fieldName(Args& args) {
    WorkArea* w = currentArea();
    if (!w || !args[0].isNum()) return Value("");
    long long n = args[0].asInt();
    if (n < 1 || n > w->fieldCount()) return Value("");
    return Value(w->field(int(n - 1)).name);
}
RT_FUNCTION(FieldName) { return fieldName(args); }
RT_FUNCTION(Field) { return fieldName(args); }
RT_FUNCTION(FCount) {
    WorkArea* w = currentArea();
    return Value(w ? w->fieldCount() : 0);
}
RT_FUNCTION(DbStruct) {
    WorkArea* w = currentArea();
    return w ? structArray(*w) : makeArray();
}
RT_FUNCTION(Header) {
    WorkArea* w = currentArea();
    return Value(w ? int(w->table().headerLen()) : 0);
}
RT_FUNCTION(RecSize) {
    WorkArea* w = currentArea();
    return Value(w ? int(w->table().recordLen()) : 0);
}
RT_FUNCTION(LUpdate) {
    WorkArea* w = currentArea();
    if (!w) return Value::emptyDate();
    int y, m, d;
    w->table().lastUpdate(y, m, d);
    return Value::date(julianFromYmd(y, m, d));
}

// ---- changes ----

RT_FUNCTION(DbAppend) {
    WorkArea& w = need(args);
    // Other record locks are released unless asked to keep them (.F. or 1).
    bool release = true;
    // Only a logical or a number counts here. Every non-zero number keeps the locks, not only 1,
    // while 0, other types and an omitted argument release them. append's answer is not passed
    // back.
    if (args[0].isLog()) release = args[0].b();
    else if (args[0].isNum()) release = args[0].asInt() == 0;
    w.append(release);
    return Value();
}
RT_FUNCTION(DbDelete) {
    need(args).deleteRecord();
    return Value();
}
RT_FUNCTION(DbRecall) {
    need(args).recall();
    return Value();
}
RT_FUNCTION(DbCommit) {
    need(args).commit();
    return Value();
}
RT_FUNCTION(DbCommitAll) {
    for (WorkArea* w : openAreas()) w->commit();
    return Value();
}
RT_FUNCTION_AS(dbPack, "__DbPack") {
    need(args).pack();
    return Value();
}
RT_FUNCTION_AS(dbZap, "__DbZap") {
    need(args).zap();
    return Value();
}

// ---- locks ----

RT_FUNCTION(DbRLock) {
    WorkArea& w = need(args);
    long long n = args.omitted(0) || args[0].isNil() ? 0 : args.integer(0);
    // An omitted or NIL record number, like a negative one, goes to lockRecord as 0.
    return Value(w.lockRecord(n < 0 ? 0u : std::uint32_t(n)));
}
RT_FUNCTION(RLock) {
    WorkArea& w = need(args);
    // RLock keeps one record lock: the others go first.
    w.unlockAll();
    return Value(w.lockRecord(0));
}
RT_FUNCTION(DbRUnlock) {
    WorkArea& w = need(args);
    if (args.omitted(0) || args[0].isNil()) {
        for (std::uint32_t r : w.lockedRecords()) w.unlockRecord(r);
        // The area is flushed only after every lock goes. Unlocking one given record does not
        // flush.
        w.flush();
    } else {
        w.unlockRecord(std::uint32_t(args.integer(0)));
    }
    return Value();
}
RT_FUNCTION(DbRLockList) {
    WorkArea* w = currentArea();
    std::vector<Value> v;
    if (w)
        for (std::uint32_t r : w->lockedRecords()) v.push_back(Value(long(r)));
    return makeArray(std::move(v));
}
RT_FUNCTION(FLock) { return Value(need(args).lockFile()); }
RT_FUNCTION(DbLocked) {
    WorkArea* w = currentArea();
    if (!w) return Value(false);
    // With no record number, this tells about the file lock. With one, it asks the table, which
    // knows only the locks of this open.
    if (args.omitted(0) || args[0].isNil()) return Value(w->fileLocked());
    return Value(w->table().isRecordLocked(std::uint32_t(args.integer(0))));
}
RT_FUNCTION(DbUnlock) {
    if (WorkArea* w = currentArea()) w->unlockAll();
    return Value();
}
RT_FUNCTION(DbUnlockAll) {
    for (WorkArea* w : openAreas()) w->unlockAll();
    return Value();
}
RT_FUNCTION(NetErr) {
    // Answers the flag as it was, and sets it only when a logical is given.
    bool prev = netErr();
    if (args[0].isLog()) setNetErr(args[0].b());
    return Value(prev);
}

// ---- filter ----

RT_FUNCTION(DbSetFilter) {
    WorkArea& w = need(args);
    Ref<Block> b = blockArg(args, 0);
    // The filter's text is the second argument when that is text, else the first when it was text
    // (the text that was compiled). A block without text leaves the text empty.
    std::string text = args[1].isStr() ? args[1].str() : (args[0].isStr() ? args[0].str() : std::string());
    // A NIL condition clears the filter.
    if (!b) w.clearFilter();
    else w.setFilter(b, text);
    return Value();
}
RT_FUNCTION(DbFilter) {
    WorkArea* w = currentArea();
    return Value(w ? w->filterText() : std::string());
}
RT_FUNCTION(DbClearFilter) {
    if (WorkArea* w = currentArea()) w->clearFilter();
    return Value();
}

// ---- relations ----

RT_FUNCTION(DbSetRelation) {
    WorkArea& w = need(args);
    int n = areaOf(args[0]);
    WorkArea* child = areaByNo(n);
    if (!child) {
        // A text that names no open area raises the alias error; a number of an unused area raises
        // the no-table error.
        if (args[0].isStr()) noAlias(args[0].sv());
        noTable(args.function());
    }
    Ref<Block> b = blockArg(args, 1);
    if (!b) args.argError();
    // The relation text follows the same rule as the filter's.
    std::string text = args[2].isStr() ? args[2].str() : (args[1].isStr() ? args[1].str() : std::string());
    w.addRelation(child, b, text);
    return Value();
}
RT_FUNCTION(DbClearRelation) {
    if (WorkArea* w = currentArea()) w->clearRelations();
    return Value();
}
RT_FUNCTION(DbRelation) {
    WorkArea* w = currentArea();
    long long n = args.integer(0, 1);
    // n is 1-based and defaults to 1; a number with no relation answers "".
    if (!w || n < 1 || n > (long long)w->relations().size()) return Value("");
    return Value(w->relations()[std::size_t(n - 1)].text);
}
RT_FUNCTION(DbRSelect) {
    WorkArea* w = currentArea();
    long long n = args.integer(0, 1);
    if (!w || n < 1 || n > (long long)w->relations().size()) return Value(0);
    return Value(w->relations()[std::size_t(n - 1)].child->number());
}

// ---- loops ----

RT_FUNCTION(DbEval) {
    WorkArea& w = need(args);
    Ref<Block> b = blockArg(args, 0);
    if (!b) args.argError();
    Ref<Block> bFor = blockArg(args, 1);
    Ref<Block> bWhile = blockArg(args, 2);
    // Arguments 3, 4 and 5 are NEXT, RECORD and REST. The block's result is dropped.
    scope(w, bFor.get(), bWhile.get(), args.integer(3, 0), args.integer(4, 0), args.log(5, false),
          [&] { w.evalFor(b.get()); });
    return Value();
}

// APPEND FROM cFile [FIELDS ...] [FOR ...] [WHILE ...] [NEXT n] [RECORD n] [REST]
RT_FUNCTION_AS(dbAppendFrom, "__DbApp") {
    // The arguments are: 0 the file, 1 an array of field names, 2 FOR, 3 WHILE, 4 NEXT, 5 RECORD,
    // 6 REST.
    WorkArea& target = need(args);
    std::string file = args.str(0);
    if (file.empty()) args.argError();
    std::vector<std::string> only;
    if (Array* a = args[1].arr())
        for (const Value& v : a->items)
            if (v.isStr()) only.push_back(upperAscii(v.str()));
    Ref<Block> bFor = blockArg(args, 2);
    Ref<Block> bWhile = blockArg(args, 3);
    int targetNo = target.number();
    int srcNo = freeAreaNo();
    // The alias carries the area number, so it differs from one free area to the next.
    std::string srcAlias = "__APPFROM" + std::to_string(srcNo);
    // The source opens shared and read-only. The target is selected again right away, so a refused
    // open raises with the target still selected. A null answer is reported as an exclusive use
    // elsewhere.
    WorkArea* src = useArea(srcNo, file, srcAlias, true, true);
    selectAreaNo(targetNo);
    if (!src) {
        raise({.genCode = EG_OPEN,
               .subSystem = "DBCMD",
               .operation = "APPEND FROM",
               .description = "cannot open " + file + ": it is used exclusively",
               .fileName = file});
    }
    struct CloseSrc {
        int n, back;
        // Closes the source and gives the selection back on every way out, raises included. A
        // failure to close is swallowed so that it cannot replace the error being raised, or throw
        // out of a destructor during unwinding.
        ~CloseSrc() {
            try {
                closeArea(n);
            } catch (...) {
            }
            selectAreaNo(back);
        }
    } closer{srcNo, targetNo};
    // Fields matched by name; a field of another type in the target is left
    // out, and so is one the target numbers itself: the source's numbers
    // would repeat numbers the target gave or will give.
    std::vector<std::pair<int, int>> map;
    for (int i = 0; i < src->fieldCount(); ++i) {
        const DbfField& sf = src->field(i);
        // With a FIELDS list, only source fields named in it are copied.
        if (!only.empty() && std::find(only.begin(), only.end(), sf.name) == only.end()) continue;
        int j = target.fieldIndex(sf.name);
        if (j < 0 || target.field(j).autoInc) continue;
        if (valueKind(sf.type) != valueKind(target.field(j).type)) continue;
        map.emplace_back(i, j);
    }
    auto copyOne = [&] {
        // The deletion flag and every value are read from the source first, then the target gets
        // its new record and is filled.
        bool del = src->deleted();
        std::vector<Value> vals;
        vals.reserve(map.size());
        for (auto& [i, j] : map) vals.push_back(src->getField(i));
        // append(true) releases the target's other record locks, so only the record being filled
        // stays locked. A refused append stops the copy with EG_APPENDLOCK.
        if (!target.append(true)) {
            raise({.genCode = EG_APPENDLOCK,
                   .subSystem = "DBCMD",
                   .operation = "APPEND FROM",
                   .description = target.alias() + ": append refused",
                   .fileName = target.table().path()});
        }
        for (std::size_t k = 0; k < map.size(); ++k) {
            // A null where the target has no room for one leaves the field
            // blank, as other engines copy it, instead of stopping the copy
            // with the record half filled.
            if (vals[k].isNil() && target.field(map[k].second).nullBit < 0) continue;
            target.putField(map[k].second, vals[k]);
        }
        // A deleted source record arrives deleted, and each record is flushed before the next is
        // read.
        if (del) target.deleteRecord();
        target.flush();
    };
    scope(*src, bFor.get(), bWhile.get(), args.integer(4, 0), args.integer(5, 0), args.log(6, false), copyOne);
    // A shared target still holds the lock of the last appended record; it is released here.
    if (target.shared()) target.unlockAll();
    return Value();
}

}  // namespace rt
