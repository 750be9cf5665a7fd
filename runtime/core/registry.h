#pragma once
// The one registry of native functions, called by name from expressions and
// from C++. Names are matched without regard to case.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "runtime/core/value.h"

namespace rt {

// The arguments of one native call. Index 0 is the first argument.
class Args {
public:
    Args(Value* vals, Ref<RefTarget>* refs, const bool* omitted, int count, std::string_view fn = {})
        : vals_(vals), refs_(refs), omitted_(omitted), count_(count), fn_(fn) {}

    int count() const { return count_; }  // PCOUNT: passed arguments, empty ones included
    // The argument's value (by-reference ones read through); NIL past the end.
    const Value& operator[](int i) const { return (i >= 0 && i < count_) ? vals_[i] : nilValue(); }
    // Not passed at all, or left empty as in F(a,,b).
    bool omitted(int i) const { return i < 0 || i >= count_ || (omitted_ && omitted_[i]); }
    bool isRef(int i) const { return i >= 0 && i < count_ && refs_ && refs_[i]; }
    RefTarget* refTarget(int i) const { return isRef(i) ? refs_[i].get() : nullptr; }
    // Writes back to a by-reference argument (and updates this call's copy).
    void set(int i, const Value& v);
    std::string_view function() const { return fn_; }
    // The values in place, for callees that only read them.
    Value* values() const { return vals_; }
    bool anyRef() const { return refs_ != nullptr; }

    // Typed readers: the default for NIL/omitted, an argument error naming
    // the function for a wrong type.
    std::string str(int i, std::string_view def = {}) const;
    double num(int i, double def = 0) const;
    long long integer(int i, long long def = 0) const;
    bool log(int i, bool def = false) const;
    // Raises the argument error for this call.
    [[noreturn]] void argError(std::string_view what = {}) const;

    static const Value& nilValue();

private:
    Value* vals_;
    Ref<RefTarget>* refs_;
    const bool* omitted_;
    int count_;
    std::string_view fn_;
};

using NativeFn = std::function<Value(Args&)>;
using PlainFn = Value (*)(Args&);

// Built-in functions the expression compiler may run in place of a call
// while their entry still holds the built-in.
enum class Inline : std::uint8_t { None, Empty };

// A registered function. Assigning a new function (registration, a test's
// stand-in) also resets what the compiler's direct calls read: the plain
// pointer and the inline tag always describe the function held now.
class FunctionSlot {
public:
    FunctionSlot() = default;
    FunctionSlot& operator=(NativeFn f) {
        fn_ = std::move(f);
        auto* const* p = fn_.template target<PlainFn>();
        plain_ = p ? *p : nullptr;
        inline_ = Inline::None;
        return *this;
    }
    Value operator()(Args& a) const { return plain_ ? plain_(a) : fn_(a); }
    explicit operator bool() const noexcept { return bool(fn_); }
    const NativeFn& function() const noexcept { return fn_; }
    // The function when it is a plain C++ function, else null.
    PlainFn plain() const noexcept { return plain_; }
    Inline inlined() const noexcept { return inline_; }
    // Tags the built-in held now; the next assignment drops the tag.
    void markInline(Inline k) noexcept { inline_ = k; }

private:
    NativeFn fn_;
    PlainFn plain_ = nullptr;
    Inline inline_ = Inline::None;
};

struct FunctionEntry {
    std::string name;  // upper case
    FunctionSlot fn;
};

// Registers (or replaces) a function; returns its entry.
FunctionEntry* registerFunction(std::string_view name, NativeFn fn);
bool functionExists(std::string_view name);
FunctionEntry* findFunction(std::string_view name);
// Calls by name; raises the undefined-function error for an unknown name.
Value callFunction(std::string_view name, std::vector<Value> args = {});
Value callEntry(FunctionEntry* e, std::string_view name, Value* vals, Ref<RefTarget>* refs, const bool* omitted, int n);
// Tags a registered built-in the compiler runs in place (see Inline).
void markInline(std::string_view name, Inline k);

// Static registration from a library's source file.
struct FunctionRegistrar {
    FunctionRegistrar(std::string_view name, NativeFn fn) { registerFunction(name, std::move(fn)); }
};

}  // namespace rt

#define RT_CONCAT2(a, b) a##b
#define RT_CONCAT(a, b) RT_CONCAT2(a, b)
// RT_FUNCTION(LEN) { return ...args... ; } defines and registers a native function.
#define RT_FUNCTION(NAME) RT_FUNCTION_AS(NAME, #NAME)
// RT_FUNCTION_AS(mvGet, "__MVGET") { ... }: the same for a system name that C++
// reserves (a leading underscore and a capital, or two underscores); the C++
// side takes a readable name and the system's name is only registered.
#define RT_FUNCTION_AS(CNAME, NAME)                                                                   \
    static ::rt::Value RT_CONCAT(rt_native_, CNAME)(::rt::Args & args);                               \
    static ::rt::FunctionRegistrar RT_CONCAT(rt_native_reg_, CNAME)(NAME, &RT_CONCAT(rt_native_, CNAME)); \
    static ::rt::Value RT_CONCAT(rt_native_, CNAME)([[maybe_unused]] ::rt::Args & args)
