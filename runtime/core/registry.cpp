/*
 * Implements the native-function registry and the argument access native functions use. Entries
 * hang off interned symbols, so finding a function means finding its symbol. callFunction unwraps
 * by-reference arguments, then callEntry builds an Args view over the caller's arrays and runs the
 * slot.
 */
#include "runtime/core/registry.h"

#include <cassert>
#include <cmath>

#include "runtime/core/error.h"
#include "runtime/core/symbol.h"

namespace rt {

// One shared NIL lets operator[] return a reference for any out-of-range index.
const Value& Args::nilValue() {
    static const Value nil;
    return nil;
}

// Out-of-range indexes are ignored; a by-reference argument is written through before the local
// copy, so both agree.
void Args::set(int i, const Value& v) {
    if (i < 0 || i >= count_) return;
    if (refs_ && refs_[i]) refs_[i]->set(v);
    vals_[i] = v;
}

void Args::argError(std::string_view what) const {
    // The call's arguments are copied into the error so a handler sees them.
    std::vector<Value> a(vals_, vals_ + count_);
    raise({.genCode = EG_ARG,
           .operation = std::string(fn_),
           .description = what.empty() ? std::string(kArgumentError) : kArgumentError + std::string(": ") + std::string(what),
           .args = std::move(a)});
}

// Each typed reader treats NIL as absent and returns the default; any other wrong type raises and
// never returns.
std::string Args::str(int i, std::string_view def) const {
    const Value& v = (*this)[i];
    if (v.isNil()) return std::string(def);
    if (!v.isStr()) argError();
    return v.str();
}

double Args::num(int i, double def) const {
    const Value& v = (*this)[i];
    if (v.isNil()) return def;
    if (!v.isNum()) argError();
    return v.n();
}

long long Args::integer(int i, long long def) const {
    const Value& v = (*this)[i];
    if (v.isNil()) return def;
    if (!v.isNum()) argError();
    return v.asInt();
}

bool Args::log(int i, bool def) const {
    const Value& v = (*this)[i];
    if (v.isNil()) return def;
    if (!v.isLog()) argError();
    return v.b();
}

FunctionEntry* registerFunction(std::string_view name, NativeFn fn) {
    Symbol* s = intern(name);
    // An existing entry is reused, so pointers already handed out see the new function; assigning
    // the slot also clears any inline tag.
    if (!s->func) s->func = new FunctionEntry{s->name, {}};  // entries live for the process
    s->func->fn = std::move(fn);
    return s->func;
}

void markInline(std::string_view name, Inline k) {
    FunctionEntry* e = findFunction(name);
    // The name must already hold a plain C++ function; only the assert checks this.
    assert(e && e->fn.plain());
    e->fn.markInline(k);
}

FunctionEntry* findFunction(std::string_view name) {
    Symbol* s = findSymbol(name);
    return s ? s->func : nullptr;
}

bool functionExists(std::string_view name) { return findFunction(name) != nullptr; }

Value callEntry(FunctionEntry* e, std::string_view name, Value* vals, Ref<RefTarget>* refs, const bool* omitted, int n) {
    // An unknown name and an entry without a function both raise the recoverable error, whose
    // result becomes the call's value.
    if (!e || !e->fn) {
        return raiseRecoverable({.genCode = EG_NOFUNC,
                                 .operation = upperName(name),
                                 .description = "Undefined function",
                                 .args = std::vector<Value>(vals, vals + n)});
    }
    Args a(vals, refs, omitted, n, e->name);
    return e->fn(a);
}

Value callFunction(std::string_view name, std::vector<Value> args) {
    // refs keeps the targets alive for the whole call, and each value is replaced by what its
    // reference holds now. When no argument is a reference, a null refs pointer makes Args::anyRef
    // false.
    std::vector<Ref<RefTarget>> refs(args.size());
    bool anyRef = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i].isRef()) {
            refs[i] = Ref<RefTarget>(args[i].refTarget());
            args[i] = refs[i]->get();
            anyRef = true;
        }
    }
    return callEntry(findFunction(name), name, args.data(), anyRef ? refs.data() : nullptr, nullptr, int(args.size()));
}

}  // namespace rt
