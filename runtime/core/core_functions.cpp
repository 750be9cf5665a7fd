// The functions that belong to the core itself: blocks, types, errors and
// the routine stack.
#include "runtime/core/block.h"
#include "runtime/core/compiler.h"
#include "runtime/core/error.h"
#include "runtime/core/object.h"
#include "runtime/core/registry.h"

namespace rt {
namespace {

RT_FUNCTION(EVAL) {
    if (!args[0].isBlock()) args.argError();
    std::vector<Value> rest;
    std::vector<Ref<RefTarget>> refs;
    for (int i = 1; i < args.count(); ++i) {
        if (RefTarget* t = args.refTarget(i)) rest.push_back(Value::ref(Ref<RefTarget>(t)));
        else rest.push_back(args[i]);
    }
    return evalBlockV(args[0], rest.data(), int(rest.size()));
}

RT_FUNCTION(VALTYPE) { return Value(std::string(1, args[0].typeLetter())); }

RT_FUNCTION(TYPE) {
    if (!args[0].isStr()) args.argError();
    return Value(typeOfText(args[0].sv()));
}

RT_FUNCTION(PCOUNT) { return Value(currentPCount()); }

RT_FUNCTION(PROCNAME) { return Value(procName(int(args.integer(0, 0)))); }

RT_FUNCTION(BREAK) { throw BreakException(args[0]); }

RT_FUNCTION(ERRORBLOCK) {
    Value prev = errorBlock();
    if (!args.omitted(0)) {
        if (!args[0].isBlock()) args.argError();
        setErrorBlock(args[0]);
    }
    return prev.isNil() ? makeBlock([](Args& a) -> Value { throw RuntimeError(a[0]); }, 1) : prev;
}

// ISMEMBERVAR(obj, cName): the object has a data member of that name.
RT_FUNCTION(ISMEMBERVAR) {
    Object* o = args[0].obj();
    return Value(o && args[1].isStr() && o->hasMember(args[1].sv()));
}

// ISMETHOD(obj, cName): the object answers that message with a method.
RT_FUNCTION(ISMETHOD) {
    Object* o = args[0].obj();
    return Value(o && args[1].isStr() && o->hasMethod(args[1].sv()));
}

RT_FUNCTION(ERRORNEW) { return makeErrorObject(ErrorInfo{}); }

}  // namespace
}  // namespace rt
