#include "runtime/core/error.h"

#include <cstdio>

#include "runtime/core/block.h"
#include "runtime/core/symbol.h"
#include "runtime/core/text.h"

namespace rt {

namespace {
const char* const kErrorMembers[] = {"args", "canDefault", "canRetry", "canSubstitute", "cargo",
                                     "description", "fileName", "genCode", "operation", "osCode",
                                     "severity", "subCode", "subSystem", "tries", "thread"};

Value& currentBlock() {
    static Value b;
    return b;
}

std::vector<const char*>& procStack() {
    static std::vector<const char*> s;
    return s;
}

// What went wrong, as it follows the subsystem and number.
std::string reasonTail(const ErrorInfo& i) {
    std::string m;
    if (!i.description.empty()) m += "  " + i.description;
    if (!i.operation.empty()) m += ": " + i.operation;
    if (!i.fileName.empty()) m += " (" + i.fileName + ")";
    if (i.osCode) m += " [OS error " + std::to_string(i.osCode) + "]";
    return m;
}

std::string describe(const Value& err) {
    ErrorInfo i = errorInfoOf(err);
    return "Error " + i.subSystem + "/" + std::to_string(i.subCode ? i.subCode : i.genCode) + reasonTail(i);
}
}  // namespace

std::string errorReason(const Value& err) {
    Object* o = err.obj();
    if (!o || !o->hasMember("genCode")) return {};
    const std::string m = reasonTail(errorInfoOf(err));
    const std::size_t start = m.find_first_not_of(": ");
    return start == std::string::npos ? std::string() : m.substr(start);
}

ClassDesc* errorClass() {
    static ClassDesc* c = [] {
        ClassDesc* d = defineClass("Error");
        for (auto* m : kErrorMembers) d->addMember(m);
        return d;
    }();
    return c;
}

Value makeErrorObject(const ErrorInfo& info) {
    Ref<Object> o = errorClass()->instantiate();
    o->set("genCode", Value(info.genCode));
    o->set("subCode", Value(info.subCode));
    o->set("osCode", Value(info.osCode));
    o->set("subSystem", Value(info.subSystem));
    o->set("operation", Value(info.operation));
    o->set("description", Value(info.description));
    o->set("fileName", Value(info.fileName));
    o->set("args", info.args.empty() ? Value() : makeArray(info.args));
    o->set("canRetry", Value(info.canRetry));
    o->set("canDefault", Value(info.canDefault));
    o->set("canSubstitute", Value(info.canSubstitute));
    o->set("severity", Value(info.severity));
    o->set("tries", Value(0));
    o->set("thread", Value(1));
    return Value(o);
}

ErrorInfo errorInfoOf(const Value& err) {
    ErrorInfo i;
    Object* o = err.obj();
    if (!o || !o->hasMember("genCode")) {
        i.description = err.isStr() ? err.str() : "Break";
        return i;
    }
    auto num = [&](const char* m) { return int(o->get(m).asInt()); };
    auto str = [&](const char* m) { Value v = o->get(m); return v.isStr() ? v.str() : std::string(); };
    i.genCode = num("genCode");
    i.subCode = num("subCode");
    i.osCode = num("osCode");
    i.subSystem = str("subSystem");
    i.operation = str("operation");
    i.description = str("description");
    i.fileName = str("fileName");
    i.canRetry = o->get("canRetry").b();
    i.canDefault = o->get("canDefault").b();
    i.canSubstitute = o->get("canSubstitute").b();
    if (auto* a = o->get("args").arr()) i.args = a->items;
    return i;
}

RuntimeError::RuntimeError(Value err) : err_(std::move(err)), msg_(describe(err_)) {}

Value errorBlock() { return currentBlock(); }

Value setErrorBlock(const Value& b) {
    Value prev = currentBlock();
    currentBlock() = b;
    return prev;
}

Value raiseError(const Value& errorObject) {
    static thread_local int depth = 0;
    Value blk = currentBlock();
    if (blk.isNil() || depth > 8) throw RuntimeError(errorObject);
    ++depth;
    struct Guard { ~Guard() { --depth; } } g;
    if (Object* o = errorObject.obj(); o && o->hasMember("tries")) o->set("tries", Value(o->get("tries").asInt() + 1));
    return evalBlock(blk, {errorObject});
}

Value raiseRecoverable(const ErrorInfo& info) { return raiseError(makeErrorObject(info)); }

void raise(const ErrorInfo& info) {
    Value err = makeErrorObject(info);
    raiseError(err);
    // The block answered instead of breaking: the operation cannot go on.
    throw RuntimeError(err);
}

void argError(std::string_view operation, std::vector<Value> args, int subCode) {
    raise({.genCode = EG_ARG, .subCode = subCode, .operation = upperName(operation), .description = kArgumentError,
           .args = std::move(args)});
}

Value argErrorValue(std::string_view operation, std::vector<Value> args, int subCode) {
    return raiseRecoverable({.genCode = EG_ARG,
                             .subCode = subCode,
                             .operation = upperName(operation),
                             .description = kArgumentError,
                             .args = std::move(args),
                             .canSubstitute = true});
}

void raiseNoAlias(std::string_view alias, std::string_view subSystem, int subCode) {
    raise({.genCode = EG_NOALIAS,
           .subCode = subCode,
           .subSystem = std::string(subSystem),
           .operation = std::string(alias),
           .description = kNoAlias});
}

void raiseNoVariable(std::string_view name, std::string_view subSystem) {
    raise({.genCode = EG_NOVAR, .subSystem = std::string(subSystem), .operation = std::string(name), .description = kNoVariable});
}

void raiseNoTable(std::string_view operation, std::string_view subSystem) {
    raise({.genCode = EG_NOTABLE,
           .subSystem = std::string(subSystem),
           .operation = std::string(operation),
           .description = kNoTable});
}

void raiseBound(std::string_view operation, std::vector<Value> args, std::string_view description,
                std::string_view subSystem) {
    raise({.genCode = EG_BOUND,
           .subSystem = std::string(subSystem),
           .operation = std::string(operation),
           .description = std::string(description),
           .args = std::move(args)});
}

Value breakErrorBlock() {
    static Value b = makeBlock([](Args& a) -> Value { throw BreakException(a[0]); }, 1);
    return b;
}

bool sequence(const std::function<void()>& body, const std::function<void(const Value&)>& recover) {
    std::size_t procDepth = procStack().size();
    try {
        body();
        return true;
    } catch (BreakException& b) {
        procStack().resize(procDepth);
        if (recover) recover(b.value);
        return false;
    }
}

bool guarded(const std::function<void()>& body, const std::function<void(const Value&)>& recover) {
    Value caught;
    bool broke = false;
    {
        ErrorBlockScope scope(breakErrorBlock());
        std::size_t procDepth = procStack().size();
        try {
            body();
        } catch (BreakException& b) {
            procStack().resize(procDepth);
            caught = b.value;
            broke = true;
        } catch (RuntimeError& e) {
            procStack().resize(procDepth);
            caught = e.error();
            broke = true;
        }
    }
    if (broke && recover) recover(caught);
    return !broke;
}

ProcScope::ProcScope(const char* name) { procStack().push_back(name); }
ProcScope::~ProcScope() {
    if (!procStack().empty()) procStack().pop_back();
}

std::string procName(int level) {
    auto& s = procStack();
    if (level < 0 || std::size_t(level) >= s.size()) return {};
    return s[s.size() - 1 - std::size_t(level)];
}

}  // namespace rt
