// Record arrays, positions, emptiness, last key of a prefix, next code.

#include "library/base/records.h"

#include <algorithm>

#include "library/base/locks.h"
#include "library/base/tableboxes.h"
#include "runtime/core/compiler.h"
#include "runtime/core/error.h"
#include "runtime/core/memvar.h"
#include "runtime/core/registry.h"
#include "runtime/core/scope.h"
#include "runtime/core/text.h"
#include "runtime/data/collation.h"
#include "runtime/data/workarea.h"

namespace voska {

namespace {

rt::WorkArea* needArea(const char* op) {
    rt::WorkArea* a = rt::currentArea();
    if (!a) rt::raiseNoTable(op, "VOSKA");
    return a;
}

}  // namespace

rt::Value RECORDGET() {
    rt::WorkArea* a = needArea("RECORDGET");
    auto arr = rt::make<rt::Array>();
    for (int i = 0; i < a->fieldCount(); ++i) arr->push(a->getField(i));
    return rt::Value(arr);
}

rt::Value DBGETRECORD() { return RECORDGET(); }

void RECORDPUT(const rt::Value& values) {
    rt::WorkArea* a = needArea("RECORDPUT");
    rt::Array* v = values.deref().arr();
    if (!v) return (void)rt::argErrorValue("RECORDPUT", {values});
    std::size_t n = std::min<std::size_t>(v->size(), std::size_t(a->fieldCount()));
    for (std::size_t i = 0; i < n; ++i) a->putField(int(i), (*v)[i].deref());
}

rt::Value DBPUTRECORD(const rt::Value& values) {
    rt::WorkArea* a = needArea("DBPUTRECORD");
    rt::Array* v = values.deref().arr();
    if (!v || v->size() < std::size_t(a->fieldCount())) {
        rt::raiseBound("DBPUTRECORD", {values}, "Fewer values than fields", "VOSKA");
    }
    for (int i = 0; i < a->fieldCount(); ++i) a->putField(i, (*v)[std::size_t(i)].deref());
    return values;
}

void DBCLOSE(const rt::Value& alias) {
    rt::Value v = alias.deref();
    if (!v.isStr()) return;
    int n = rt::areaNoOfAlias(v.sv());
    if (n != 0) rt::closeArea(n);
}

rt::Value DBSAVEPOSITION() {
    rt::WorkArea* a = rt::currentArea();
    if (!a) return rt::makeArray({0, 0});
    return rt::makeArray({a->orderNo(), (long long)a->recNo()});
}

void DBRESTPOSITION(const rt::Value& pos) {
    rt::WorkArea* a = needArea("DBRESTPOSITION");
    rt::Array* p = pos.deref().arr();
    if (!p || p->size() < 2) return (void)rt::argErrorValue("DBRESTPOSITION", {pos});
    a->setOrder(int((*p)[0].deref().asInt()));
    a->goTo(std::uint32_t((*p)[1].deref().asInt()));
}

bool DBEMPTY() {
    rt::WorkArea* a = rt::currentArea();
    if (!a) return true;
    std::uint32_t keep = a->recNo();
    a->goTop();
    std::uint32_t top = a->recNo();
    a->goBottom();
    std::uint32_t bottom = a->recNo();
    a->goPhantom();
    std::uint32_t end = a->recNo();
    a->goTo(keep);
    return top == bottom && bottom == end;
}

namespace {

// Keys are ordered by the ranks of their bytes in the collation in force: a
// key sorts among those that begin with the prefix when its first bytes
// rank as the prefix's do, whatever the bytes are (Ā ranks as A under the
// Latvian collation).
struct KeyRanks {
    const rt::Collation& c = rt::currentCollation();
    int operator()(char ch) const {
        auto b = static_cast<unsigned char>(ch);
        return c.identity ? b : c.rank[b];
    }
    bool samePrefix(std::string_view key, std::string_view prefix) const {
        if (key.size() < prefix.size()) return false;
        for (std::size_t i = 0; i < prefix.size(); ++i)
            if ((*this)(key[i]) != (*this)(prefix[i])) return false;
        return true;
    }
    // The smallest text above every key that ranks as the prefix: its last
    // byte replaced by a byte of the next rank; a byte of the highest rank
    // carries into the one before. Empty when nothing sorts above.
    std::string above(std::string prefix) const {
        while (!prefix.empty()) {
            int r = (*this)(prefix.back()), next = 256;
            for (int b = 0; b < 256; ++b) {
                int rb = (*this)(char(b));
                if (rb > r && rb < next) {
                    next = rb;
                    prefix.back() = char(b);
                }
            }
            if (next < 256) return prefix;
            prefix.pop_back();
        }
        return prefix;
    }
};

}  // namespace

bool DBSEEKLAST(const std::string& prefix) {
    rt::WorkArea* a = rt::currentArea();
    if (!a || !a->controllingOrder()) return false;
    std::string keyExpr = a->controllingOrder()->keyExpr();
    if (keyExpr.empty()) return false;
    if (prefix.empty()) {
        a->goBottom();
        return !a->eof();
    }
    const KeyRanks ranks;
    std::string above = ranks.above(prefix);
    if (above.empty()) {
        a->goBottom();  // nothing sorts above the prefix
    } else {
        a->seek(rt::Value(above), true);
        a->skip(-1);
    }
    const std::uint32_t landed = a->recNo();
    // Back over the keys that sort with the prefix but begin otherwise.
    while (!a->eof()) {
        rt::Value key = rt::inArea(a->number(), [&] { return rt::evalText(keyExpr); });
        if (!key.isStr() || !ranks.samePrefix(key.sv(), prefix)) break;
        if (key.sv().substr(0, prefix.size()) == prefix) return true;
        a->skip(-1);
        if (a->bof()) break;
    }
    a->goTo(landed);
    a->skip(1);
    return false;
}

std::string CREATENEXTCODE(int len, int order, const std::string& expr) {
    rt::WorkArea* a = needArea("CREATENEXTCODE");
    int keepOrder = a->orderNo();
    std::uint32_t keepRec = a->recNo();

    // cID, a field or a memory variable, cut or padded to the width, goes
    // into the memory variable cID for the expression. A private made here
    // (a field and no visible variable) ends with the call.
    rt::PrivateFrame frame;
    rt::Value id;
    int idField = a->fieldIndex("CID");
    bool haveId = idField >= 0 ? (id = a->getField(idField), true) : rt::memvarGet("cID", id);
    if (haveId) rt::memvarSet("cID", rt::padValue(id.deref(), len));

    rt::Value lastCode;
    {
        rt::AtScopeExit restore([&] {
            a->setOrder(keepOrder);
            a->goTo(keepRec);
        });
        a->setOrder(order);
        a->goBottom();
        lastCode = rt::evalText(expr);
    }

    double last = 0;
    if (lastCode.isStr()) last = rt::val(lastCode.sv()).n();
    else if (lastCode.isNum()) last = lastCode.n();
    std::string next = rt::numToStr(last + 1, len, 0);
    if (next.find('*') != std::string::npos) {
        rt::raise({.genCode = rt::EG_NUMOVERFLOW,
                   .subSystem = "VOSKA",
                   .operation = "CREATENEXTCODE",
                   .description = "The next code does not fit in " + std::to_string(len) + " digits",
                   .args = {rt::Value(len), rt::Value(order), rt::Value(expr)}});
    }
    std::replace(next.begin(), next.end(), ' ', '0');
    return next;
}

RT_FUNCTION(RECORDGET) { return RECORDGET(); }
RT_FUNCTION(DBGETRECORD) { return DBGETRECORD(); }
RT_FUNCTION(RECORDPUT) {
    RECORDPUT(args[0]);
    return {};
}
RT_FUNCTION(DBPUTRECORD) { return DBPUTRECORD(args[0]); }
RT_FUNCTION(DBCLOSE) {
    DBCLOSE(args[0]);
    return {};
}
RT_FUNCTION(FREE) {
    if (args.isRef(0)) args.set(0, rt::Value());
    return {};
}
RT_FUNCTION(DBSAVEPOSITION) { return DBSAVEPOSITION(); }
RT_FUNCTION(DBRESTPOSITION) {
    DBRESTPOSITION(args[0]);
    return {};
}
RT_FUNCTION(DBEMPTY) { return rt::Value(DBEMPTY()); }
RT_FUNCTION(DBSEEKLAST) { return rt::Value(DBSEEKLAST(args.str(0))); }
RT_FUNCTION(CREATENEXTCODE) {
    return rt::Value(CREATENEXTCODE(int(args.integer(0)), int(args.integer(1)), args.str(2)));
}

}  // namespace voska
