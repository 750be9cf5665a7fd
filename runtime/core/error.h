#pragma once
// Runtime errors, the replaceable error block, breaks and guarded sequences.

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "runtime/core/object.h"
#include "runtime/core/value.h"

namespace rt {

// Generic error codes of the runtime.
enum GenCode : int {
    EG_ARG = 1, EG_BOUND = 2, EG_STROVERFLOW = 3, EG_NUMOVERFLOW = 4, EG_ZERODIV = 5,
    EG_NUMERR = 6, EG_SYNTAX = 7, EG_COMPLEXITY = 8, EG_MEM = 11, EG_NOFUNC = 12,
    EG_NOMETHOD = 13, EG_NOVAR = 14, EG_NOALIAS = 15, EG_NOVARMETHOD = 16, EG_BADALIAS = 17,
    EG_DUPALIAS = 18, EG_CREATE = 20, EG_OPEN = 21, EG_CLOSE = 22, EG_READ = 23,
    EG_WRITE = 24, EG_PRINT = 25, EG_UNSUPPORTED = 30, EG_LIMIT = 31, EG_CORRUPTION = 32,
    EG_DATATYPE = 33, EG_DATAWIDTH = 34, EG_NOTABLE = 35, EG_NOORDER = 36, EG_SHARED = 37,
    EG_UNLOCKED = 38, EG_READONLY = 39, EG_APPENDLOCK = 40, EG_LOCK = 41
};

// Description of an error before it becomes an error object. Raisers name
// the fields they set, in this order, and leave the rest at their defaults:
//   rt::raise({.genCode = rt::EG_BOUND, .subSystem = "VOSKA", .operation = "X",
//              .description = "...", .args = {v}});
// Every field has an initializer so that leaving one out draws no warning.
struct ErrorInfo {
    int genCode = 0;
    int subCode = 0;
    int osCode = 0;
    std::string subSystem = "BASE";
    std::string operation{};
    std::string description{};
    std::string fileName{};
    std::vector<Value> args{};
    bool canRetry = false;
    bool canDefault = false;
    bool canSubstitute = false;
    int severity = 2;
};

// Texts of errors raised from more than one place, written once.
inline constexpr const char* kArgumentError = "Argument error";
inline constexpr const char* kBoundError = "Bound error";
inline constexpr const char* kBoundArrayAccess = "Bound error: array access";
inline constexpr const char* kNoAlias = "Alias does not exist";
inline constexpr const char* kNoVariable = "Variable does not exist";
inline constexpr const char* kNoTable = "No table in use";
inline constexpr const char* kNoExportedVariable = "No exported variable";
inline constexpr const char* kZeroDivisor = "Zero divisor";

// The error object handed to the error block (class "Error"). Its members,
// in the order forms and host programs see them, are typed slots of plain
// objects of the class: err.at(ErrorSlots::M::description).
struct ErrorSlots {
#define RT_ERROR_MEMBERS(X)                                                                                  \
    X(args) X(canDefault) X(canRetry) X(canSubstitute) X(cargo) X(description) X(fileName) X(genCode)       \
        X(operation) X(osCode) X(severity) X(subCode) X(subSystem) X(tries) X(thread)
    RT_MEMBER_SLOTS(RT_ERROR_MEMBERS);
};
ClassDesc* errorClass();
// A member of the object an error block got: by its slot on an Error (or a
// class a form built on it), by name on any other object that has it (an
// error block may hand on an object of its own), NIL otherwise.
Value errorMember(const Value& err, ErrorSlots::M::Slot member);
Value makeErrorObject(const ErrorInfo& info);
ErrorInfo errorInfoOf(const Value& err);
// What an error object says went wrong: its description, operation, file
// and system error, without subsystem and number; "" for a value that is
// no error object.
std::string errorReason(const Value& err);

// The default error block throws this: the error object travels with it.
class RuntimeError : public std::exception {
public:
    explicit RuntimeError(Value err);
    const Value& error() const { return err_; }
    const char* what() const noexcept override { return msg_.c_str(); }
    const std::string& message() const { return msg_; }

private:
    Value err_;
    std::string msg_;
};

// BREAK [value]: unwinds to the nearest guarded sequence.
class BreakException {
public:
    explicit BreakException(Value v = Value()) : value(std::move(v)) {}
    Value value;
};

// The one raiser: builds the error object and hands it to the current error
// block. raise never returns (a block that answers cannot resume the
// operation); raiseRecoverable returns the block's answer (the substitute
// or default value, or .T. to retry) where the error allows one.
[[noreturn]] void raise(const ErrorInfo& info);
Value raiseRecoverable(const ErrorInfo& info);
// Hands an error object that already exists (ERRORNEW, a rethrow) to the block.
Value raiseError(const Value& errorObject);

// The errors raised from many places, with their classic texts.
[[noreturn]] void argError(std::string_view operation, std::vector<Value> args = {}, int subCode = 0);
Value argErrorValue(std::string_view operation, std::vector<Value> args, int subCode = 0);
[[noreturn]] void raiseNoAlias(std::string_view alias, std::string_view subSystem = "BASE", int subCode = 0);
[[noreturn]] void raiseNoVariable(std::string_view name, std::string_view subSystem = "BASE");
[[noreturn]] void raiseNoTable(std::string_view operation, std::string_view subSystem);
[[noreturn]] void raiseBound(std::string_view operation, std::vector<Value> args,
                             std::string_view description = kBoundError, std::string_view subSystem = "BASE");

// The current error block; NIL stands for the default (throw RuntimeError).
Value errorBlock();
Value setErrorBlock(const Value& b);  // returns the previous one
// Installs an error block for the scope's lifetime.
class ErrorBlockScope {
public:
    explicit ErrorBlockScope(const Value& b) : prev_(setErrorBlock(b)) {}
    ~ErrorBlockScope() { setErrorBlock(prev_); }
    ErrorBlockScope(const ErrorBlockScope&) = delete;
    ErrorBlockScope& operator=(const ErrorBlockScope&) = delete;

private:
    Value prev_;
};

// The block {|e| Break(e)}: errors become breaks caught by sequences.
Value breakErrorBlock();

// BEGIN SEQUENCE body RECOVER USING v recover END: a break inside body runs
// recover with the break value. Returns true when body ran to its end.
bool sequence(const std::function<void()>& body, const std::function<void(const Value&)>& recover = {});
// As sequence, with the error block {|e| Break(e)} installed for the body so
// runtime errors recover too.
bool guarded(const std::function<void()>& body, const std::function<void(const Value&)>& recover = {});

// Routine names for PROCNAME: routines the system names register theirs,
// with the source line at which they did (procLine).
class ProcScope {
public:
    // The line is the caller's (GCC and clang both give it to a default argument).
    explicit ProcScope(const char* name, int line = __builtin_LINE());
    ~ProcScope();
    ProcScope(const ProcScope&) = delete;
    ProcScope& operator=(const ProcScope&) = delete;
};
std::string procName(int level = 0);
// The source line of the routine at that level; 0 when there is none.
int procLine(int level = 0);

}  // namespace rt
