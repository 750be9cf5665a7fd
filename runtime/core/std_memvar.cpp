// Memory variables by a name held in text: create public or private, test,
// read, assign and release. Each creating or releasing function takes any
// number of names, or arrays of names.
#include "runtime/core/error.h"
#include "runtime/core/memvar.h"
#include "runtime/core/registry.h"

namespace rt {
namespace {

// Trims blanks and tabs at both ends, so " abc\t" gives "abc" and inner blanks stay. Empty or
// all-blank text raises "empty variable name", and a non-text raises the argument error.
std::string cleanName(Args& args, const Value& v) {
    if (!v.isStr()) args.argError();
    std::string_view s = v.sv();
    std::size_t b = s.find_first_not_of(" \t");
    std::size_t e = s.find_last_not_of(" \t");
    if (b == std::string_view::npos) args.argError("empty variable name");
    return std::string(s.substr(b, e - b + 1));
}

template <class F>
void eachName(Args& args, F f) {
    for (int i = 0; i < args.count(); ++i) {
        const Value& v = args[i];
        if (v.isArray()) {
            // keep holds the array alive while the callbacks create or release variables.
            Value keep = v;
            // Only one level is read: an element that is itself an array is not a text and raises
            // the argument error.
            for (const Value& e : v.arr()->items) f(cleanName(args, e));
        } else {
            f(cleanName(args, v));
        }
    }
}

RT_FUNCTION_AS(mvPublic, "__MVPUBLIC") {
    eachName(args, [](const std::string& n) { publicCreate(n); });
    return Value();
}

RT_FUNCTION_AS(mvPrivate, "__MVPRIVATE") {
    eachName(args, [](const std::string& n) { privateCreate(n); });
    return Value();
}

RT_FUNCTION_AS(mvExist, "__MVEXIST") { return Value(memvarExists(cleanName(args, args[0]))); }

RT_FUNCTION_AS(mvGet, "__MVGET") {
    std::string name = cleanName(args, args[0]);
    Value out;
    // A missing variable raises a recoverable error that allows a substitute; whatever that yields
    // is returned.
    if (!memvarGet(name, out)) {
        return raiseRecoverable({.genCode = EG_NOVAR, .operation = name, .description = kNoVariable, .canSubstitute = true});
    }
    return out;
}

RT_FUNCTION_AS(mvPut, "__MVPUT") {
    std::string name = cleanName(args, args[0]);
    // Answers the value assigned.
    memvarSet(name, args[1]);
    return args[1];
}

Value release(Args& args) {
    eachName(args, [](const std::string& n) {
        // Names without a variable are skipped silently.
        if (memvarExists(n)) memvarRelease(n);
    });
    return Value();
}

// Both names share one behaviour.
RT_FUNCTION_AS(mvXRelease, "__MVXRELEASE") { return release(args); }
RT_FUNCTION_AS(mvRelease, "__MVRELEASE") { return release(args); }

}  // namespace
}  // namespace rt
