// The order functions of the runtime, called by name from expressions:
// creating and attaching index files, choosing the controlling order,
// seeking, key positions and rebuilding.

#include <filesystem>

#include "runtime/core/block.h"
#include "runtime/core/error.h"
#include "runtime/core/files.h"
#include "runtime/core/path.h"
#include "runtime/core/registry.h"
#include "runtime/core/settings.h"
#include "runtime/core/text.h"
#include "runtime/data/collation.h"
#include "runtime/data/order_impl.h"
#include "runtime/data/orders.h"
#include "runtime/data/workarea.h"

namespace rt {

namespace {

namespace fs = std::filesystem;

[[noreturn]] void indexError(int gen, const std::string& op, const std::string& what, const std::string& file = {}, int sub = 0) {
    raise({.genCode = gen, .subCode = sub, .subSystem = "DBFCDX", .operation = op, .description = what, .fileName = file});
}

WorkArea& needArea(const Args& args) {
    WorkArea* w = currentArea();
    if (!w) indexError(EG_NOTABLE, std::string(args.function()), "no table in use in the current work area", {}, 2001);
    return *w;
}

// Conditions set by OrdCondSet for the next OrdCreate.
struct PendingCondition {
    std::string forText;
    bool descending = false;
    bool additive = false;
    bool set = false;
};
PendingCondition& pending() {
    static PendingCondition p;
    return p;
}

// Text of a block given instead of an expression text ("{|| x}" -> "x").
std::string blockText(const Value& v) {
    if (!v.isBlock()) return {};
    std::string t = v.block()->text();
    auto bar = t.find('|', t.find('|') + 1);
    if (t.size() >= 2 && t.front() == '{' && t.back() == '}' && bar != std::string::npos) t = t.substr(bar + 1, t.size() - bar - 2);
    while (!t.empty() && t.front() == ' ') t.erase(t.begin());
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
}

// The file of an index name as forms give it (Windows-style, extension
// optional); a name without a folder is looked for beside the table.
std::string indexPath(WorkArea& w, std::string name) {
    while (!name.empty() && name.back() == ' ') name.pop_back();
    std::size_t slash = name.find_last_of("\\/");
    std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) name += ".cdx";
    std::string p = resolvePath(name);
    if (slash == std::string::npos && name.find(':') == std::string::npos) {
        std::string beside = resolvePath((fs::path(w.table().path()).parent_path() / name).string());
        if (fs::exists(beside) || !fs::exists(p)) p = beside;
    }
    return p;
}

CdxBag* bagOf(WorkArea& w, const std::string& path) {
    for (auto& b : w.orderBags()) {
        auto* cb = dynamic_cast<CdxBag*>(b.get());
        if (!cb) continue;
        std::error_code ec;
        if (cb->fileName() == path || fs::equivalent(cb->fileName(), path, ec)) return cb;
    }
    return nullptr;
}

// Order number (1-based over all bags) of a number or a name; 0 = none.
int orderNumber(WorkArea& w, const Value& v) {
    if (v.isNum()) {
        int n = int(v.asInt());
        return n >= 0 && n <= w.orderCount() ? n : -1;
    }
    if (v.isStr()) {
        std::string name = upperAscii(v.str());
        while (!name.empty() && name.back() == ' ') name.pop_back();
        if (name.empty()) return 0;
        for (int i = 1; i <= w.orderCount(); ++i)
            if (w.order(i)->name() == name) return i;
        for (auto& b : w.orderBags())
            if (const std::string why = b->damagedOrder(name); !why.empty()) indexError(EG_CORRUPTION, "order", why, b->fileName());
        return -1;
    }
    return -1;
}

Order* orderArg(WorkArea& w, const Args& args, int i) {
    if (args.omitted(i) || args[i].isNil()) return w.controllingOrder();
    int n = orderNumber(w, args[i]);
    return n > 0 ? w.order(n) : nullptr;
}

// Marks the table as having a structural index (header byte 28, bit 0), as
// the other engines do, so that the index opens with the table next time.
void markStructural(WorkArea& w) {
    try {
        w.table().addTableFlags(0x01);
    } catch (const DbfError& e) {
        raiseDbfError(e, "OrdCreate");
    }
}

// Whether an index file is the table's structural one: beside it, of its
// name, with the extension .cdx in either case (a table "ORDERS.DBF" may
// have it as "ORDERS.cdx", which the other engines open with it as well).
bool isStructuralIndex(WorkArea& w, const std::string& path) {
    const fs::path p = fs::absolute(path).lexically_normal();
    const fs::path t = fs::absolute(w.table().path()).lexically_normal();
    return upperAscii(p.extension().string()) == ".CDX" && p.parent_path() == t.parent_path() && p.stem() == t.stem();
}

}  // namespace

// OrdCondSet(cFor, bFor, lAll, bWhile, bEval, nInterval, nStart, nNext,
// nRecord, lRest, lDescend, lAdditive): the FOR condition and direction of
// the next OrdCreate.
RT_FUNCTION(OrdCondSet) {
    PendingCondition& p = pending();
    p = {};
    p.forText = args.str(0);
    if (p.forText.empty()) p.forText = blockText(args[1]);
    p.descending = args.log(10, false);
    p.additive = args.log(11, false);
    p.set = true;
    return Value(true);
}

void createOrder(WorkArea& w, const NewOrder& order) {
    pending() = {};
    const std::string& key = order.key;
    if (key.empty()) indexError(EG_ARG, "OrdCreate", "no key expression", w.table().path(), 1006);
    const std::string& bagName = order.bag;
    std::string tagName = order.tag;
    const std::string path = bagName.empty() ? structuralIndexPath(w.table().path()) : indexPath(w, bagName);
    // A bag named as the structural index is one: marked in the table, it
    // opens with the table, here and in other programs, which then keep it
    // up to date when they change the table.
    const bool structural = bagName.empty() || isStructuralIndex(w, path);
    if (tagName.empty()) {
        if (bagName.empty()) indexError(EG_ARG, "OrdCreate", "a tag name is needed", path, 1006);
        tagName = fs::path(path).stem().string();
    }
    w.flush();
    CdxBag* bag = bagOf(w, path);
    if (!bag) {
        std::unique_ptr<CdxBag> b = fs::exists(path) ? CdxBag::open(w, path, structural) : CdxBag::create(w, path, structural);
        bag = b.get();
        w.addOrderBag(std::move(b));
        if (structural) markStructural(w);
    }
    OrderSpec spec;
    spec.tag = tagName;
    spec.keyExpr = key;
    spec.forExpr = order.forExpr;
    spec.unique = order.unique;
    spec.descending = order.descending;
    CdxOrder* o = bag->create(spec);
    for (int i = 1; i <= w.orderCount(); ++i)
        if (w.order(i) == o) w.setOrder(i);
    w.goTop();
}

static void attachIndex(WorkArea& w, std::string_view name, const std::string& operation) {
    if (name.empty()) indexError(EG_ARG, operation, "no index file name", {}, 1006);
    std::string path = indexPath(w, std::string(name));
    if (bagOf(w, path)) return;
    if (!fs::exists(path)) indexError(EG_OPEN, operation, "index file not found: " + path, path, 1003);
    w.addOrderBag(CdxBag::open(w, path, isStructuralIndex(w, path)));
}

void attachIndexFile(WorkArea& w, std::string_view name) { attachIndex(w, name, "DbSetIndex"); }

void installIndexFile(WorkArea& w, const std::string& built, const std::string& path) {
    const std::string from = indexPath(w, built), to = indexPath(w, path);
    // Every key reaches the file before it takes its name.
    w.commit();
    w.clearOrderBags();
    // A file another build installed meanwhile is as whole as this one.
    renameFaultCheck();
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec) indexError(EG_CREATE, "OrdCreate", to + ": " + ec.message(), to, 1006);
    if (isStructuralIndex(w, to)) markStructural(w);
}

// OrdCreate(cBag, cTag, cKey, bKey, lUnique): builds a tag from every record
// of the table and makes it the controlling order.
RT_FUNCTION(OrdCreate) {
    WorkArea& w = needArea(args);
    PendingCondition cond = pending();
    NewOrder order;
    order.key = args.str(2);
    if (order.key.empty()) order.key = blockText(args[3]);
    order.bag = args.str(0);
    order.tag = args.str(1);
    order.forExpr = cond.forText;
    order.descending = cond.descending;
    order.unique = args.omitted(4) ? settings().unique : args.log(4, false);
    createOrder(w, order);
    return Value();
}

// DbSetIndex(cFile) / OrdListAdd(cFile): attaches an index file's orders.
static Value attachIndex(Args& args) {
    WorkArea& w = needArea(args);
    attachIndex(w, args.str(0), std::string(args.function()));
    return Value();
}
RT_FUNCTION(DbSetIndex) { return attachIndex(args); }
RT_FUNCTION(OrdListAdd) { return attachIndex(args); }

// OrdListClear() / DbClearIndex(): closes the attached index files; the
// structural one stays with its table.
static Value clearIndexes(Args& args) {
    WorkArea& w = needArea(args);
    bool hadStructural = false;
    for (auto& b : w.orderBags())
        if (auto* cb = dynamic_cast<CdxBag*>(b.get()); cb && cb->structural()) hadStructural = true;
    w.clearOrderBags();
    if (hadStructural) {
        std::string p = structuralIndexPath(w.table().path());
        if (fs::exists(p)) w.addOrderBag(CdxBag::open(w, p, true));
    }
    return Value();
}
RT_FUNCTION(OrdListClear) { return clearIndexes(args); }
RT_FUNCTION(DbClearIndex) { return clearIndexes(args); }

// OrdSetFocus([xOrder]): the previous controlling order's name ("" for the
// natural order); a number or name sets it (0 or "" = natural order).
RT_FUNCTION(OrdSetFocus) {
    WorkArea* w = currentArea();
    if (!w) return Value("");
    Order* o = w->controllingOrder();
    std::string prev = o ? o->name() : std::string();
    if (!args.omitted(0) && !args[0].isNil()) {
        int n = orderNumber(*w, args[0]);
        if (n >= 0) w->setOrder(n);
    }
    return Value(prev);
}

RT_FUNCTION(DbSetOrder) {
    WorkArea& w = needArea(args);
    int n = orderNumber(w, args[0]);
    w.setOrder(n < 0 ? 0 : n);
    return Value();
}

RT_FUNCTION(IndexOrd) {
    WorkArea* w = currentArea();
    return Value(w ? w->orderNo() : 0);
}

// IndexKey(n): key expression of order n (0 = the controlling one); "" past the last.
RT_FUNCTION(IndexKey) {
    WorkArea* w = currentArea();
    if (!w) return Value("");
    int n = int(args.integer(0, 0));
    Order* o = n == 0 ? w->controllingOrder() : w->order(n);
    return Value(o ? o->keyExpr() : std::string());
}

RT_FUNCTION(OrdKey) {
    WorkArea* w = currentArea();
    if (!w) return Value("");
    Order* o = orderArg(*w, args, 0);
    return Value(o ? o->keyExpr() : std::string());
}

RT_FUNCTION(OrdFor) {
    WorkArea* w = currentArea();
    if (!w) return Value("");
    Order* o = orderArg(*w, args, 0);
    return Value(o ? o->forExpr() : std::string());
}

RT_FUNCTION(OrdName) {
    WorkArea* w = currentArea();
    if (!w) return Value("");
    int n = int(args.integer(0, 0));
    Order* o = n == 0 ? w->controllingOrder() : w->order(n);
    return Value(o ? o->name() : std::string());
}

RT_FUNCTION(OrdNumber) {
    WorkArea* w = currentArea();
    if (!w) return Value(0);
    if (args.omitted(0) || args[0].isNil()) return Value(w->orderNo());
    int n = orderNumber(*w, args[0]);
    return Value(n < 0 ? 0 : n);
}

RT_FUNCTION(OrdCount) {
    WorkArea* w = currentArea();
    return Value(w ? w->orderCount() : 0);
}

// OrdKeyVal(): the key of the current record in the controlling order.
RT_FUNCTION(OrdKeyVal) {
    WorkArea* w = currentArea();
    if (!w || w->eof()) return Value();
    Order* o = w->controllingOrder();
    return o ? o->keyValue() : Value();
}

// OrdKeyNo([xOrder]): the current record's position among the keys.
RT_FUNCTION(OrdKeyNo) {
    WorkArea* w = currentArea();
    if (!w || w->eof()) return Value(0);
    Order* o = orderArg(*w, args, 0);
    if (!o) return Value(long(w->recNo()));
    w->flush();
    return Value(long(o->keyNo(w->recNo())));
}

RT_FUNCTION(OrdKeyCount) {
    WorkArea* w = currentArea();
    if (!w) return Value(0);
    Order* o = orderArg(*w, args, 0);
    if (!o) return Value(long(w->lastRec()));
    w->flush();
    return Value(long(o->keyCount()));
}

// OrdListRebuild() / DbReindex(): erases and builds again every tag of the
// attached index files from the table. A tag whose header lost its key
// expression cannot be made from the table: the others are rebuilt, then a
// recoverable error names it (a handler that answers goes on without it).
static Value rebuildIndexes(Args& args) {
    WorkArea& w = needArea(args);
    if (w.shared() && !w.fileLocked())
        indexError(EG_SHARED, std::string(args.function()), w.alias() + ": rebuilding the index needs the table open exclusively or locked", w.table().path(), 1023);
    w.flush();
    std::string leftOut, file;
    for (auto& b : w.orderBags())
        if (auto* cb = dynamic_cast<CdxBag*>(b.get())) {
            for (const std::string& tag : cb->damagedTags()) {
                leftOut += (leftOut.empty() ? "order " : ", order ") + tag + " of " + cb->fileName();
                if (file.empty()) file = cb->fileName();
            }
            cb->rebuildAll();
        }
    w.goTop();
    if (!leftOut.empty())
        raiseRecoverable({.genCode = EG_CORRUPTION,
                          .subSystem = "DBFCDX",
                          .operation = std::string(args.function()),
                          .description = leftOut + " could not be rebuilt: its header is damaged (its key expression is "
                                                   "lost), so it is left out; the other orders were rebuilt. Create it "
                                                   "again from its key",
                          .fileName = file,
                          .canDefault = true});
    return Value();
}
RT_FUNCTION(OrdListRebuild) { return rebuildIndexes(args); }
RT_FUNCTION(DbReindex) { return rebuildIndexes(args); }

// DbSeek(xKey, [lSoft], [lLast]): seeks in the controlling order; lSoft
// defaults to the soft-seek setting. Answers Found().
RT_FUNCTION(DbSeek) {
    WorkArea& w = needArea(args);
    bool soft = args.omitted(1) || args[1].isNil() ? settings().softSeek : args.log(1, false);
    bool last = args.log(2, false);
    return Value(w.seek(args[0], soft, last));
}

}  // namespace rt
