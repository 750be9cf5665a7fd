#pragma once
// The runtime's one value type: NIL, character (8-bit bytes, optionally
// flagged as memo), number (double with display decimals), date, logical,
// array, code block and object. Arrays, blocks and objects are shared by
// reference; copying a Value is cheap (16 bytes plus a reference count).

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rt {

enum class Type : std::uint8_t { Nil, Char, Number, Date, Logical, Array, Block, Object, Ref };

// Intrusive reference count shared by every heap part of a value. Values
// belong to the user-interface thread (long work runs there too, see the
// progress window), so the count is a plain integer.
class RefCounted {
public:
    RefCounted() = default;
    RefCounted(const RefCounted&) : rc_(0) {}
    RefCounted& operator=(const RefCounted&) { return *this; }
    virtual ~RefCounted() = default;
    void retain() const noexcept { ++rc_; }
    // GCC 12 inlines this into the destructor of a value that holds no heap
    // part, on a path the value's type test rules out, and then says the
    // count lies outside an object at a small address: a false positive of
    // GCC 12's -Warray-bounds, silenced here alone.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
    void release() const noexcept {
        if (--rc_ == 0) delete this;
    }
#pragma GCC diagnostic pop
    int refCount() const noexcept { return rc_; }

private:
    mutable int rc_ = 0;
};

// Smart pointer over RefCounted.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(T* p) : p_(p) { if (p_) p_->retain(); }  // NOLINT: implicit by design
    Ref(const Ref& o) : p_(o.p_) { if (p_) p_->retain(); }
    Ref(Ref&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    template <class U>
    Ref(const Ref<U>& o) : p_(o.get()) { if (p_) p_->retain(); }  // NOLINT
    ~Ref() { if (p_) p_->release(); }
    Ref& operator=(Ref o) noexcept { std::swap(p_, o.p_); return *this; }
    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    T& operator*() const noexcept { return *p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    bool operator==(const Ref& o) const noexcept { return p_ == o.p_; }

private:
    T* p_ = nullptr;
};

template <class T, class... A>
Ref<T> make(A&&... a) { return Ref<T>(new T(std::forward<A>(a)...)); }

class Array;
class Block;
class Object;
class RefTarget;

// Immutable byte string shared between values.
struct StrRep final : RefCounted {
    std::string s;
    explicit StrRep(std::string v) : s(std::move(v)) {}
};

class Value {
public:
    Value() noexcept : type_(Type::Nil) { u_.i = 0; }
    Value(const Value& o) noexcept : type_(o.type_), memo_(o.memo_), dec_(o.dec_), u_(o.u_) { if (isHeap()) u_.p->retain(); }
    Value(Value&& o) noexcept : type_(o.type_), memo_(o.memo_), dec_(o.dec_), u_(o.u_) { o.type_ = Type::Nil; }
    ~Value() { if (isHeap()) u_.p->release(); }
    // The old value is released last: it may own the new one.
    Value& operator=(const Value& o) noexcept {
        if (o.isHeap()) o.u_.p->retain();
        RefCounted* old = isHeap() ? u_.p : nullptr;
        type_ = o.type_; memo_ = o.memo_; dec_ = o.dec_; u_ = o.u_;
        if (old) old->release();
        return *this;
    }
    Value& operator=(Value&& o) noexcept {
        if (this == &o) return *this;
        RefCounted* old = isHeap() ? u_.p : nullptr;
        type_ = o.type_; memo_ = o.memo_; dec_ = o.dec_; u_ = o.u_;
        o.type_ = Type::Nil;
        if (old) old->release();
        return *this;
    }
    void swap(Value& o) noexcept {
        std::swap(type_, o.type_); std::swap(memo_, o.memo_); std::swap(dec_, o.dec_); std::swap(u_, o.u_);
    }

    // Convenience constructors. Numbers from C++ integers carry no decimals;
    // doubles carry none when integral, else the decimals setting.
    Value(bool b) noexcept : type_(Type::Logical) { u_.i = 0; u_.b = b; }  // NOLINT
    Value(int n) noexcept : type_(Type::Number) { u_.d = n; }               // NOLINT
    Value(long n) noexcept : type_(Type::Number) { u_.d = double(n); }      // NOLINT
    Value(long long n) noexcept : type_(Type::Number) { u_.d = double(n); } // NOLINT
    Value(unsigned n) noexcept : type_(Type::Number) { u_.d = n; }          // NOLINT
    Value(double d);                                                        // NOLINT
    Value(const char* s) : Value(std::string_view(s ? s : "")) {}           // NOLINT
    Value(std::string_view s);                                              // NOLINT
    Value(const std::string& s) : Value(std::string_view(s)) {}             // NOLINT
    Value(std::string&& s);                                                 // NOLINT
    Value(Ref<Array> a);                                                    // NOLINT
    Value(Ref<Block> b);                                                    // NOLINT
    Value(Ref<Object> o);                                                   // NOLINT

    static Value num(double d, int decimals) { Value v; v.type_ = Type::Number; v.u_.d = d; v.dec_ = std::int16_t(decimals < 0 ? 0 : decimals); return v; }
    static Value date(std::int32_t day) { Value v; v.type_ = Type::Date; v.u_.i = day; return v; }  // 0 = empty date
    static Value emptyDate() { return date(0); }
    static Value memo(std::string_view s) { Value v(s); v.memo_ = true; return v; }
    static Value str(std::string_view s) { return Value(s); }
    static Value nil() { return Value(); }
    static Value ref(Ref<RefTarget> t);

    Type type() const noexcept { return type_; }
    bool isNil() const noexcept { return type_ == Type::Nil; }
    bool isStr() const noexcept { return type_ == Type::Char; }
    bool isNum() const noexcept { return type_ == Type::Number; }
    bool isDate() const noexcept { return type_ == Type::Date; }
    bool isLog() const noexcept { return type_ == Type::Logical; }
    bool isArray() const noexcept { return type_ == Type::Array; }
    bool isBlock() const noexcept { return type_ == Type::Block; }
    bool isObject() const noexcept { return type_ == Type::Object; }
    bool isRef() const noexcept { return type_ == Type::Ref; }
    bool isMemo() const noexcept { return type_ == Type::Char && memo_; }

    // Raw accessors: callers check the type first (the as* helpers below do).
    std::string_view sv() const noexcept {
        return type_ == Type::Char && u_.p ? std::string_view(static_cast<StrRep*>(u_.p)->s) : std::string_view();
    }
    std::string str() const { return std::string(sv()); }
    double n() const noexcept { return type_ == Type::Number ? u_.d : 0.0; }
    int decimals() const noexcept { return dec_; }
    std::int32_t day() const noexcept { return type_ == Type::Date ? std::int32_t(u_.i) : 0; }
    bool b() const noexcept { return type_ == Type::Logical && u_.b; }
    inline Array* arr() const noexcept;
    Block* block() const noexcept;
    Object* obj() const noexcept;
    RefTarget* refTarget() const noexcept;
    Ref<Array> arrRef() const;
    Ref<Block> blockRef() const;
    Ref<Object> objRef() const;
    long long asInt() const noexcept;  // number truncated toward zero; 0 for non-numbers

    // Type letter as VALTYPE answers it: U C M N D L A B O.
    char typeLetter() const noexcept;
    bool sameIdentity(const Value& o) const noexcept { return type_ == o.type_ && u_.i == o.u_.i; }

    // A by-reference value reads and writes through its target.
    Value deref() const;

private:
    static constexpr unsigned kHeapTypes = (1u << unsigned(Type::Char)) | (1u << unsigned(Type::Array)) |
                                           (1u << unsigned(Type::Block)) | (1u << unsigned(Type::Object)) |
                                           (1u << unsigned(Type::Ref));
    bool isHeap() const noexcept { return ((1u << unsigned(type_)) & kHeapTypes) && u_.p != nullptr; }
    friend class ValueAccess;
    Type type_;
    bool memo_ = false;
    std::int16_t dec_ = 0;
    union U {
        double d;
        std::int64_t i;
        bool b;
        RefCounted* p;
    } u_;
};

// Array values: shared, mutable, 1-based from the language, 0-based here.
class Array final : public RefCounted {
public:
    Array() = default;
    explicit Array(std::size_t n) : items(n) {}
    Array(std::initializer_list<Value> l) : items(l) {}
    explicit Array(std::vector<Value> v) : items(std::move(v)) {}
    std::vector<Value> items;
    std::size_t size() const { return items.size(); }
    Value& operator[](std::size_t i) { return items[i]; }
    const Value& operator[](std::size_t i) const { return items[i]; }
    void push(Value v) { items.push_back(std::move(v)); }
};

inline Array* Value::arr() const noexcept { return type_ == Type::Array ? static_cast<Array*>(u_.p) : nullptr; }

// A logical .T. / .F.; anything else (NIL, a number) is neither, as a
// left-out logical argument must not count as either answer.
inline bool isTrue(const Value& v) noexcept { return v.isLog() && v.b(); }
inline bool isFalse(const Value& v) noexcept { return v.isLog() && !v.b(); }

inline Value makeArray(std::initializer_list<Value> l = {}) { return Value(make<Array>(l)); }
inline Value makeArray(std::vector<Value> v) { return Value(make<Array>(std::move(v))); }
// ACLONE: a copy with nested arrays copied too (parts shared inside the
// array stay shared in the copy); NIL for anything but an array.
Value copyArrayDeep(const Value& v);
// ASCAN(arr, x) without a block: the position (from 1) of the first element
// equal to x as the array search compares (texts by plain '='); 0 for none.
long long arrayScan(const Value& arr, const Value& x);

// Something a by-reference argument reads and writes (a variable, a member,
// an array element, a field).
class RefTarget : public RefCounted {
public:
    virtual Value get() const = 0;
    virtual void set(const Value& v) = 0;
};

// A variable's storage cell: memory variables and block parameters captured
// by inner blocks live in cells, so references and blocks share them.
class VarCell final : public RefTarget {
public:
    VarCell() = default;
    explicit VarCell(Value v) : value(std::move(v)) {}
    Value get() const override { return value; }
    void set(const Value& v) override { value = v; }
    Value value;
};

// Number of decimals a double carries when it comes from C++ code.
int defaultDecimalsFor(double d);

}  // namespace rt
