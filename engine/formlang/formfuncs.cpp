// The form function library: running counters, editable fields and
// refreshable values, the parameters and sections one run hands to another
// form, running totals, named value stacks and the form return code. The
// state is the engine's and shared by every run in the process.

#include "engine/formlang/formlang.h"
#include "engine/formlang/report.h"
#include "engine/formlang/textutil.h"
#include "engine/output/outputmodel.h"
#include "runtime/core/block.h"
#include "runtime/core/compiler.h"
#include "runtime/core/error.h"
#include "runtime/core/registry.h"
#include "runtime/core/text.h"

namespace qrfeng {

namespace {

struct FormState {
    long long strnum = 0;
    long long rownum = 0;
    rt::Value params = rt::makeArray();
    rt::Value sections = rt::makeArray();
    std::vector<std::pair<std::string, std::vector<rt::Value>>> stacks;
    rt::Value retCode = rt::Value(true);
};

FormState& state() {
    static auto* s = new FormState;
    return *s;
}

bool resetArg(const rt::Value& v) { return v.isLog() && v.b(); }

// A copy of an array with nested arrays copied as well.
rt::Value deepCopy(const rt::Value& v) {
    rt::Array* a = v.arr();
    if (!a) return v;
    std::vector<rt::Value> items;
    items.reserve(a->size());
    for (const auto& x : a->items) items.push_back(deepCopy(x));
    return rt::makeArray(std::move(items));
}

std::string stackName(const rt::Value& v) {
    if (!v.isStr()) rt::argError("REPORTPARMSTACK", {v});
    return detail::upper(detail::trim(v.sv()));
}

}  // namespace

rt::Value STRNUM(const rt::Value& lReset) {
    if (CHECKING()) return rt::Value(0);
    auto& s = state();
    if (resetArg(lReset))
        s.strnum = 0;
    else
        ++s.strnum;
    return rt::Value(s.strnum);
}

rt::Value ROWNUM(const rt::Value& lReset) {
    if (CHECKING()) return rt::Value(0);
    auto& s = state();
    if (resetArg(lReset))
        s.rownum = 0;
    else
        ++s.rownum;
    return rt::Value(std::to_string(s.rownum == 0 ? 1 : s.rownum));
}

rt::Value SETFRMRETCODE(const rt::Value& xCode) {
    state().retCode = xCode;
    return {};
}

rt::Value GETFRMRETCODE() { return state().retCode; }

rt::Value SENDPARAMETERS(std::vector<rt::Value> params) {
    state().params = rt::makeArray(std::move(params));
    return {};
}

rt::Value QRF_PARM(const rt::Value& n, const rt::Value& xNew) {
    if (CHECKING()) return rt::Value(0);
    rt::Array* p = state().params.arr();
    const long long i = n.asInt();
    if (!n.isNum() || i < 1 || i > (long long)p->size()) return {};
    if (!xNew.isNil()) (*p)[std::size_t(i - 1)] = xNew;
    return (*p)[std::size_t(i - 1)];
}

rt::Value SYSSENDINGPARM(const rt::Value* aParms) {
    if (aParms && aParms->isArray()) state().params = deepCopy(*aParms);
    return state().params;
}

rt::Value SYSSENDINGSECTIONS(const rt::Value* aSections) {
    if (aSections && aSections->isArray()) {
        std::vector<rt::Value> items = aSections->arr()->items;
        state().sections = rt::makeArray(std::move(items));
    }
    return state().sections;
}

rt::Value GETSECTIONDATA(const rt::Value& cName) {
    if (CHECKING()) return rt::Value(0);
    if (!cName.isStr()) rt::argError("GETSECTIONDATA", {cName});
    const std::string name = detail::upper(cName.sv());
    for (const auto& sec : state().sections.arr()->items) {
        if (!sec.isObject()) continue;
        // The viewer sends QRFSectionData objects; a host may send objects of its own, read by name.
        if (const rt::Object* own = QRFSectionData::of(sec)) {
            const rt::Value& n = own->at(QRFSectionData::M::Name);
            if (n.isStr() && n.sv() == name) return own->at(QRFSectionData::M::Data);
            continue;
        }
        const rt::Value n = rt::getMember(sec, "Name");
        if (n.isStr() && n.sv() == name) return rt::getMember(sec, "Data");
    }
    return {};
}

void ADDREPORTPARMSTACK(const rt::Value& cName, const rt::Value& xValue) {
    const std::string name = stackName(cName);
    for (auto& [n, values] : state().stacks) {
        if (n == name) {
            values.push_back(xValue);
            return;
        }
    }
    state().stacks.push_back({name, {xValue}});
}

rt::Value GETPARMFROMSTACK(const rt::Value& cName) {
    const std::string name = stackName(cName);
    for (auto& [n, values] : state().stacks) {
        if (n != name) continue;
        if (values.empty()) return {};
        rt::Value v = values.back();
        values.pop_back();
        return v;
    }
    return {};
}

void clearReportParmStacks() { state().stacks.clear(); }

// ---- registered by name ----

RT_FUNCTION(STRNUM) { return STRNUM(args[0]); }
RT_FUNCTION(ROWNUM) { return ROWNUM(args[0]); }

RT_FUNCTION(DBFIELDEDIT) { return newDbFieldEditQRF(args[0], args[1], args[2]); }
// A text that is no expression, or one that fails, is the error of the form
// line that calls REFRESH: it gave an empty cell without a word. The text
// runs once here (its type test ran it a second time).
RT_FUNCTION(REFRESH) {
    const rt::Value& cExpr = args[0];
    if (!cExpr.isStr()) args.argError("expression text");
    const rt::Value block = formBlock(" { || " + cExpr.str() + " }", cExpr.sv());
    rt::Value value = rt::evalBlock(block);
    rt::Value r = newHFERefreshData(rt::Value());
    // A value that is NIL now is none to refresh, as the type test had it.
    if (!value.isNil()) {
        r.obj()->at(HFERefreshData::M::bRefresh) = block;
        r.obj()->at(HFERefreshData::M::Data) = std::move(value);
    }
    return r;
}

RT_FUNCTION(SENDPARAMETERS) {
    std::vector<rt::Value> v;
    for (int i = 0; i < args.count(); ++i) v.push_back(args[i]);
    return SENDPARAMETERS(std::move(v));
}

RT_FUNCTION(QRF_PARM) { return QRF_PARM(args[0], args[1]); }

RT_FUNCTION(SYSSENDINGPARM) {
    if (args.count() > 0) return SYSSENDINGPARM(&args[0]);
    return SYSSENDINGPARM();
}

RT_FUNCTION(SYSSENDINGSECTIONS) {
    if (args.count() > 0) return SYSSENDINGSECTIONS(&args[0]);
    return SYSSENDINGSECTIONS();
}

RT_FUNCTION(GETSECTIONDATA) { return GETSECTIONDATA(args[0]); }

RT_FUNCTION(CALCTOTALS) {
    const int k = args.count() - 1;
    if (k < 1) return {};
    rt::Value totals = args[0];
    const bool empty = totals.isNil() || (totals.isArray() && totals.arr()->size() == 0);
    if (empty) {
        totals = rt::makeArray(std::vector<rt::Value>(std::size_t(k), rt::Value(0)));
        if (args.isRef(0)) args.set(0, totals);
    }
    rt::Array* a = totals.arr();
    if (!a) rt::argError("CALCTOTALS", {totals});
    // The language's own addition, so texts join and dates move as in forms.
    static const rt::Value add = rt::compileBlock("{ |a, b| a + b }");
    for (int i = 1; i <= k; ++i) {
        if (std::size_t(i) > a->size()) {
            rt::raiseBound("CALCTOTALS", {totals, rt::Value(i)}, rt::kBoundArrayAccess);
        }
        (*a)[std::size_t(i - 1)] = rt::evalBlock(add, {(*a)[std::size_t(i - 1)], args[i]});
    }
    return {};
}

RT_FUNCTION(ADDREPORTPARMSTACK) {
    ADDREPORTPARMSTACK(args[0], args[1]);
    return {};
}

RT_FUNCTION(GETPARMFROMSTACK) { return GETPARMFROMSTACK(args[0]); }

RT_FUNCTION(SETFRMRETCODE) { return SETFRMRETCODE(args[0]); }
RT_FUNCTION(GETFRMRETCODE) { return GETFRMRETCODE(); }

}  // namespace qrfeng
