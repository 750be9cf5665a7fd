#pragma once
// Classes and objects. Every class, native or built at run time, has a
// descriptor with its name, superclasses, members and methods, all matched
// without regard to case.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "runtime/core/block.h"
#include "runtime/core/registry.h"
#include "runtime/core/value.h"

namespace rt {

class Object;
class ClassDesc;
struct WeakAnchor;

using Method = std::function<Value(Object& self, Args& args)>;
using Getter = std::function<Value(Object& self)>;
using Setter = std::function<void(Object& self, const Value& v)>;

struct MemberInfo {
    std::string name;
    int slot = -1;  // slot in Object::ivars, or -1 when accessors are used
    Getter get;
    Setter set;
};

class ClassDesc {
public:
    explicit ClassDesc(std::string name, std::vector<ClassDesc*> supers = {});

    const std::string& name() const { return name_; }
    const std::vector<ClassDesc*>& supers() const { return supers_; }

    // A data member kept in a slot of the object; returns the slot.
    int addMember(std::string_view name);
    // A data member served by C++ accessors (setter may be empty: read-only).
    void addAccessor(std::string_view name, Getter get, Setter set = {});
    void addMethod(std::string_view name, Method m);

    const MemberInfo* findMember(std::string_view name) const;
    const Method* findMethod(std::string_view name) const;
    bool isDerivedFrom(std::string_view className) const;
    int slotCount() const { return slotCount_; }
    std::vector<std::string> memberNames() const;  // own and inherited, declaration order

    // Creates an uninitialised instance (native classes install a factory).
    std::function<Ref<Object>(ClassDesc*)> factory;
    Ref<Object> instantiate();

private:
    std::string name_;
    std::vector<ClassDesc*> supers_;
    std::map<std::string, MemberInfo, std::less<>> members_;
    std::vector<std::string> order_;
    std::map<std::string, Method, std::less<>> methods_;
    int slotCount_ = 0;
};

// The member slots of an object: one pointer to a block that holds the count
// and the values, null while there are none. Objects come by the hundred
// thousand (report cells), so the slots cost one word, not a vector's three.
class Slots {
public:
    Slots() = default;
    ~Slots() { resize(0); }
    Slots(const Slots&) = delete;
    Slots& operator=(const Slots&) = delete;

    std::size_t size() const noexcept { return v_ ? count() : 0; }
    bool empty() const noexcept { return size() == 0; }
    // Grows with NIL values or drops values from the end.
    void resize(std::size_t n);
    Value& operator[](std::size_t i) noexcept { return v_[i]; }
    const Value& operator[](std::size_t i) const noexcept { return v_[i]; }
    Value* begin() noexcept { return v_; }
    Value* end() noexcept { return v_ + size(); }
    const Value* begin() const noexcept { return v_; }
    const Value* end() const noexcept { return v_ + size(); }

private:
    // The count sits in the word before the first value.
    std::size_t count() const noexcept { return reinterpret_cast<const std::size_t*>(v_)[-1]; }
    Value* v_ = nullptr;
};

class Object : public RefCounted {
    // Set once a WeakRef names the object; it lies in the padding after the
    // reference count, so it costs the many report cells nothing.
    bool weaklyNamed_ = false;
    friend Ref<WeakAnchor> weakAnchorOf(Object* o);

public:
    explicit Object(ClassDesc* cls);
    ~Object() override;
    ClassDesc* cls() const { return cls_; }
    const std::string& className() const { return cls_->name(); }
    Slots ivars;

    // A member of a native class reached by its typed slot (declared with
    // RT_MEMBER_SLOTS): C++ reads and writes its own members without a name
    // lookup; forms and host programs reach the same slot by name.
    template <class Slot, std::enable_if_t<std::is_enum_v<Slot>, int> = 0>
    Value& at(Slot s) {
        const std::size_t i = std::size_t(slotBase(s) + int(s));
#ifndef NDEBUG
        checkSlot(i, slotName(s));
#endif
        return slotAt(i);
    }
    template <class Slot, std::enable_if_t<std::is_enum_v<Slot>, int> = 0>
    const Value& at(Slot s) const {
        return const_cast<Object*>(this)->at(s);
    }

    // Member access by name; raise the runtime's error for an unknown member.
    Value get(std::string_view member);
    void set(std::string_view member, const Value& v);
    bool hasMember(std::string_view member) const;
    bool hasMethod(std::string_view name) const;
    Value send(std::string_view method, std::vector<Value> args = {});
    // This object as a value (sharing it), as methods return it.
    Value self() { return Value(Ref<Object>(this)); }

private:
    Value& slotAt(std::size_t i);
    // Debug builds: the typed slot is the one the member's name finds on
    // this object's class (a slot of another class, or one a second
    // superclass moved, is an error, not a read of some other member).
    void checkSlot(std::size_t i, const char* name) const;
    ClassDesc* cls_;
};

// What a WeakRef holds: the object while it lives, null once it is freed.
struct WeakAnchor final : RefCounted {
    Object* target = nullptr;
};
// The anchor of an object, made the first time it is asked for.
Ref<WeakAnchor> weakAnchorOf(Object* o);

// A handle on an object that does not keep it alive. A block that another
// object keeps (a part of a window, a controller, a menu) and that acts on
// the object that made it holds its maker this way: the maker holds the
// block's keeper, so a Ref would keep both for ever, and a plain pointer is
// left dangling when an event runs the block after the maker is gone.
template <class T>
class WeakRef {
public:
    WeakRef() = default;
    explicit WeakRef(T* o) : anchor_(o ? weakAnchorOf(o) : Ref<WeakAnchor>()), p_(o) {}
    // The object, held for as long as the result is kept; null once it is
    // gone or on its way out (its count at 0: its destructor runs).
    Ref<T> lock() const {
        if (!anchor_ || !anchor_->target || anchor_->target->refCount() == 0) return {};
        return Ref<T>(p_);
    }

private:
    Ref<WeakAnchor> anchor_;
    T* p_ = nullptr;
};

// A block kept by another object that runs f(obj, args) while obj lives and
// answers NIL once it is gone.
template <class T, class F>
Value weakBlock(T* obj, F f, int params = 0) {
    return makeBlock([w = WeakRef<T>(obj), f = std::move(f)](Args& a) -> Value {
        Ref<T> o = w.lock();
        if (!o) return Value();
        return f(*o, a);
    }, params);
}

// Registers a native class's own members (the names of its RT_MEMBER_SLOTS
// list, in order) and returns the slot of the first. Every name must be new to
// the class and its superclasses, so that member i sits in slot first+i: a
// clash stops the program when the class is defined, not later as a wrong read.
int addMemberBlock(ClassDesc* c, const char* const* names, std::size_t n);
template <class M>
void addMemberSlots(ClassDesc* c) {
    M::base = addMemberBlock(c, M::names, std::size(M::names));
}

#define RT_SLOT_ENUM_(n) n,
#define RT_SLOT_NAME_(n) #n,
// Declares a native class's own members once, from an X-macro list
//   #define WBROWSE_MEMBERS(X) X(Parent) X(Fields) ...
//   RT_MEMBER_SLOTS(WBROWSE_MEMBERS)       (inside the class)
//   rt::addMemberSlots<M>(cls);            (where the class is defined)
// giving the enum M::Slot, the name table in the same order (its size checked
// against the enum by the compiler) and at(M::Fields) on any Object: a
// subclass's M hides its superclass's, whose slots stay Super::M::X.
#define RT_MEMBER_SLOTS(LIST)                                                  \
    struct M {                                                                 \
        enum Slot : int { LIST(RT_SLOT_ENUM_) Count };                         \
        static constexpr const char* names[] = {LIST(RT_SLOT_NAME_)};          \
        static_assert(std::size(names) == std::size_t(Count));                 \
        inline static int base = -1;                                           \
        friend int slotBase(Slot) { return base; }                             \
        friend const char* slotName(Slot s) { return names[s]; }               \
    }

// Raises the argument error of a method reached on an object that is not
// the native class it needs (what names that class).
[[noreturn]] void notNative(std::string_view what);
// The native C++ object behind o, as methods of native classes need it.
template <class T>
T& native(Object& o, std::string_view what) {
    auto* t = dynamic_cast<T*>(&o);
    if (!t) notNative(what);
    return *t;
}

// Class table.
ClassDesc* findClass(std::string_view name);
// Defines (or returns the existing) class. Also registers the class function
// of the same name, which answers the class object (Name():new(...)).
ClassDesc* defineClass(std::string_view name, std::vector<ClassDesc*> supers = {});
// A class built at run time from member names; an existing class of that
// name is replaced (the report run rebuilds "QRFVars" for every run).
ClassDesc* buildClass(std::string_view name, const std::vector<std::string>& members,
                      std::vector<ClassDesc*> supers = {});
// Creates an instance and runs its init method (if any) with the arguments.
Value newObject(ClassDesc* cls, std::vector<Value> args = {});
Value newObject(std::string_view className, std::vector<Value> args = {});
// The class object a class function returns.
Value classObject(ClassDesc* cls);

// Message send from the language: obj:name(args) / obj:name
Value sendMessage(const Value& obj, std::string_view name, Value* argv, Ref<RefTarget>* refs, const bool* omitted, int n);
Value getMember(const Value& obj, std::string_view name);
void setMember(const Value& obj, std::string_view name, const Value& v);
bool isDerivedFrom(const Value& obj, std::string_view className);

// Native classes: a factory creating the C++ subclass.
template <class T>
void setNativeFactory(ClassDesc* cls) {
    cls->factory = [](ClassDesc* c) -> Ref<Object> { return Ref<Object>(new T(c)); };
}

}  // namespace rt
