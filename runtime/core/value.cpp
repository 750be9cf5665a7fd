/*
 * Builds values from C++ types and reads their heap parts back. The text, array, block, object and
 * reference constructors each take one count on the heap part. An empty text or a null pointer
 * stores no part, leaving the pointer null so that isHeap skips it on copy and destruction.
 * Reference values send typeLetter and deref through their target's get.
 */
#include "runtime/core/value.h"

#include <cmath>

#include "runtime/core/block.h"
#include "runtime/core/object.h"
#include "runtime/core/settings.h"

namespace rt {

// Integral finite doubles carry no decimals: 3.0 gives 0, while 3.5 gives the current decimals
// setting, as do NaN and infinities.
int defaultDecimalsFor(double d) {
    if (std::isfinite(d) && d == std::trunc(d)) return 0;
    return settings().decimals;
}

Value::Value(double d) : type_(Type::Number) {
    u_.d = d;
    dec_ = std::int16_t(defaultDecimalsFor(d));
}

Value::Value(std::string_view s) : type_(Type::Char) {
    u_.p = nullptr;
    // An empty text stores no part; sv answers an empty view for the null pointer.
    if (!s.empty()) {
        u_.p = new StrRep(std::string(s));
        u_.p->retain();
    }
}

Value::Value(std::string&& s) : type_(Type::Char) {
    u_.p = nullptr;
    if (!s.empty()) {
        u_.p = new StrRep(std::move(s));
        u_.p->retain();
    }
}

// A null Ref gives NIL rather than an array with no part.
Value::Value(Ref<Array> a) : type_(a ? Type::Array : Type::Nil) {
    u_.p = a.get();
    if (u_.p) u_.p->retain();
}
Value::Value(Ref<Block> b) : type_(b ? Type::Block : Type::Nil) {
    u_.p = b.get();
    if (u_.p) u_.p->retain();
}
Value::Value(Ref<Object> o) : type_(o ? Type::Object : Type::Nil) {
    u_.p = o.get();
    if (u_.p) u_.p->retain();
}

Value Value::ref(Ref<RefTarget> t) {
    Value v;
    if (!t) return v;
    v.type_ = Type::Ref;
    v.u_.p = t.get();
    v.u_.p->retain();
    return v;
}

Block* Value::block() const noexcept { return type_ == Type::Block ? static_cast<Block*>(u_.p) : nullptr; }
Object* Value::obj() const noexcept { return type_ == Type::Object ? static_cast<Object*>(u_.p) : nullptr; }
RefTarget* Value::refTarget() const noexcept { return type_ == Type::Ref ? static_cast<RefTarget*>(u_.p) : nullptr; }
Ref<Array> Value::arrRef() const { return Ref<Array>(arr()); }
Ref<Block> Value::blockRef() const { return Ref<Block>(block()); }
Ref<Object> Value::objRef() const { return Ref<Object>(obj()); }

// Truncates toward zero: 2.9 gives 2 and -2.9 gives -2; NaN and non-numbers give 0.
long long Value::asInt() const noexcept {
    if (type_ != Type::Number || std::isnan(u_.d)) return 0;
    // Clamped: numbers beyond the integer range answer its ends.
    if (u_.d >= 9.2e18) return 9200000000000000000LL;
    if (u_.d <= -9.2e18) return -9200000000000000000LL;
    return static_cast<long long>(u_.d);
}

char Value::typeLetter() const noexcept {
    switch (type_) {
    case Type::Nil: return 'U';
    // Memo is a flag on text, so both share Type::Char.
    case Type::Char: return memo_ ? 'M' : 'C';
    case Type::Number: return 'N';
    case Type::Date: return 'D';
    case Type::Logical: return 'L';
    case Type::Array: return 'A';
    case Type::Block: return 'B';
    case Type::Object: return 'O';
    case Type::Ref:
        // A reference whose target cannot be read (a member of a non-object) has no type.
        try {
            return deref().typeLetter();
        } catch (...) {
            return 'U';
        }
    }
    return 'U';
}

Value Value::deref() const {
    if (type_ == Type::Ref) return refTarget()->get();
    return *this;
}

}  // namespace rt
