/*
 * Builds the runtime's error objects, hands them to the current error block and turns breaks and
 * errors into the outcomes of guarded sequences. A raise builds an Error object from an ErrorInfo,
 * raiseError passes it to the block, and a NIL block (or too deep a nesting) throws RuntimeError
 * instead. sequence and guarded catch the resulting exceptions and trim the routine-name stack
 * that ProcScope keeps, which procName and procLine read from the innermost routine outward.
 */
#include "runtime/core/error.h"

#include <cstdio>

#include "runtime/core/block.h"
#include "runtime/core/symbol.h"
#include "runtime/core/text.h"

namespace rt {

namespace {
// One block for the whole process, not per thread; NIL until setErrorBlock installs one.
Value& currentBlock() {
    static Value b;
    return b;
}

struct ProcFrame {
    const char* name;
    int line;
};

// Innermost routine last; sequence and guarded cut it back to its depth at entry when they catch.
std::vector<ProcFrame>& procStack() {
    static std::vector<ProcFrame> s;
    return s;
}

// What went wrong, as it follows the subsystem and number.
std::string reasonTail(const ErrorInfo& i) {
    // Each part is added only when set. Description "Argument error", operation "SUBSTR", no file,
    // OS code 0 give "  Argument error: SUBSTR".
    std::string m;
    if (!i.description.empty()) m += "  " + i.description;
    if (!i.operation.empty()) m += ": " + i.operation;
    if (!i.fileName.empty()) m += " (" + i.fileName + ")";
    if (i.osCode) m += " [OS error " + std::to_string(i.osCode) + "]";
    return m;
}

std::string describe(const Value& err) {
    ErrorInfo i = errorInfoOf(err);
    // The sub-code is shown when nonzero, else the generic code: BASE, genCode 1, subCode 0 give
    // "Error BASE/1" followed by the tail.
    return "Error " + i.subSystem + "/" + std::to_string(i.subCode ? i.subCode : i.genCode) + reasonTail(i);
}
}  // namespace

std::string errorReason(const Value& err) {
    Object* o = err.obj();
    // Only an object with a genCode member counts as an error object.
    if (!o || !o->hasMember("genCode")) return {};
    const std::string m = reasonTail(errorInfoOf(err));
    // Drops the leading blanks and colon the tail starts with, so an empty description with
    // operation "X" gives "X" instead of ": X".
    const std::size_t start = m.find_first_not_of(": ");
    return start == std::string::npos ? std::string() : m.substr(start);
}

ClassDesc* errorClass() {
    // Defined once, on the first call, with one typed slot for each member in ErrorSlots.
    static ClassDesc* c = [] {
        ClassDesc* d = defineClass("Error");
        addMemberSlots<ErrorSlots::M>(d);
        return d;
    }();
    return c;
}

namespace {
// An Error, or a class built on it: the members sit in their typed slots.
bool isErrorClass(const ClassDesc* c) {
    if (c == errorClass()) return true;
    // Walks every superclass recursively, so a class derived through several levels still reads by
    // slot.
    for (const ClassDesc* s : c->supers())
        if (isErrorClass(s)) return true;
    return false;
}
}  // namespace

Value errorMember(const Value& err, ErrorSlots::M::Slot member) {
    Object* o = err.obj();
    if (!o) return Value();
    // An Error or a class derived from it is read by slot; any other object is looked up by the
    // member's name and gives NIL when it lacks that member.
    if (isErrorClass(o->cls())) return o->at(member);
    const char* name = ErrorSlots::M::names[member];
    return o->hasMember(name) ? o->get(name) : Value();
}

Value makeErrorObject(const ErrorInfo& info) {
    using M = ErrorSlots::M;
    Ref<Object> o = errorClass()->instantiate();
    o->at(M::genCode) = Value(info.genCode);
    o->at(M::subCode) = Value(info.subCode);
    o->at(M::osCode) = Value(info.osCode);
    o->at(M::subSystem) = Value(info.subSystem);
    o->at(M::operation) = Value(info.operation);
    o->at(M::description) = Value(info.description);
    o->at(M::fileName) = Value(info.fileName);
    // An empty argument list is stored as NIL, not as an empty array.
    o->at(M::args) = info.args.empty() ? Value() : makeArray(info.args);
    o->at(M::canRetry) = Value(info.canRetry);
    o->at(M::canDefault) = Value(info.canDefault);
    o->at(M::canSubstitute) = Value(info.canSubstitute);
    o->at(M::severity) = Value(info.severity);
    // tries starts at 0; raiseError increments it on each hand-over to a block. cargo is left
    // unset.
    o->at(M::tries) = Value(0);
    o->at(M::thread) = Value(1);
    return Value(o);
}

ErrorInfo errorInfoOf(const Value& err) {
    using M = ErrorSlots::M;
    ErrorInfo i;
    Object* o = err.obj();
    // A break value or other non-error gives an ErrorInfo with codes 0 and, as description, the
    // value's text or "Break".
    if (!o || !o->hasMember("genCode")) {
        i.description = err.isStr() ? err.str() : "Break";
        return i;
    }
    auto num = [&](M::Slot m) { return int(errorMember(err, m).asInt()); };
    auto str = [&](M::Slot m) { Value v = errorMember(err, m); return v.isStr() ? v.str() : std::string(); };
    i.genCode = num(M::genCode);
    i.subCode = num(M::subCode);
    i.osCode = num(M::osCode);
    i.subSystem = str(M::subSystem);
    i.operation = str(M::operation);
    i.description = str(M::description);
    i.fileName = str(M::fileName);
    i.canRetry = errorMember(err, M::canRetry).b();
    i.canDefault = errorMember(err, M::canDefault).b();
    i.canSubstitute = errorMember(err, M::canSubstitute).b();
    if (auto* a = errorMember(err, M::args).arr()) i.args = a->items;
    return i;
}

// err_ is declared before msg_, so it is already set when describe reads it.
RuntimeError::RuntimeError(Value err) : err_(std::move(err)), msg_(describe(err_)) {}

Value errorBlock() { return currentBlock(); }

Value setErrorBlock(const Value& b) {
    Value prev = currentBlock();
    currentBlock() = b;
    return prev;
}

Value raiseError(const Value& errorObject) {
    // Counts raises nested inside error blocks on this thread; past 8 the error is thrown instead
    // of handed on, so a block that itself fails cannot recurse without end.
    static thread_local int depth = 0;
    Value blk = currentBlock();
    if (blk.isNil() || depth > 8) throw RuntimeError(errorObject);
    ++depth;
    // Restores the depth however the block ends, including by throwing.
    struct Guard { ~Guard() { --depth; } } g;
    if (Object* o = errorObject.obj(); o && isErrorClass(o->cls()))
        o->at(ErrorSlots::M::tries) = Value(o->at(ErrorSlots::M::tries).asInt() + 1);
    else if (o && o->hasMember("tries"))
        o->set("tries", Value(o->get("tries").asInt() + 1));  // an error block's own error object
    // The block's answer goes back to raiseRecoverable callers as the substitute, default or retry
    // value.
    return evalBlock(blk, {errorObject});
}

Value raiseRecoverable(const ErrorInfo& info) { return raiseError(makeErrorObject(info)); }

void raise(const ErrorInfo& info) {
    Value err = makeErrorObject(info);
    // A block that breaks or throws leaves from here; one that returns falls through to the throw
    // below.
    raiseError(err);
    // The block answered instead of breaking: the operation cannot go on.
    throw RuntimeError(err);
}

void argError(std::string_view operation, std::vector<Value> args, int subCode) {
    raise({.genCode = EG_ARG, .subCode = subCode, .operation = upperName(operation), .description = kArgumentError,
           .args = std::move(args)});
}

Value argErrorValue(std::string_view operation, std::vector<Value> args, int subCode) {
    // canSubstitute is set, so the caller uses the block's answer as the result of the operation.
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
    // Made once and shared; the block throws its one argument as the break value.
    static Value b = makeBlock([](Args& a) -> Value { throw BreakException(a[0]); }, 1);
    return b;
}

bool sequence(const std::function<void()>& body, const std::function<void(const Value&)>& recover) {
    std::size_t procDepth = procStack().size();
    // Only breaks are caught here; a RuntimeError passes on to the caller.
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

ProcScope::ProcScope(const char* name, int line) { procStack().push_back({name, line}); }
ProcScope::~ProcScope() {
    // The stack may already have been cut back by a catching sequence, hence the empty check.
    if (!procStack().empty()) procStack().pop_back();
}

std::string procName(int level) {
    auto& s = procStack();
    if (level < 0 || std::size_t(level) >= s.size()) return {};
    // Level 0 is the innermost routine; a level past the outermost gives "".
    return s[s.size() - 1 - std::size_t(level)].name;
}

int procLine(int level) {
    auto& s = procStack();
    if (level < 0 || std::size_t(level) >= s.size()) return 0;
    return s[s.size() - 1 - std::size_t(level)].line;
}

}  // namespace rt
