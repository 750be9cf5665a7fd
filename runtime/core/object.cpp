/*
 * Implements the class model: a ClassDesc keeps members and methods keyed by upper-case name,
 * searches its superclasses depth-first, and numbers its own data slots after all inherited ones.
 * Objects keep slot values in Slots, grown lazily to the class's slot count. A mutex-guarded table
 * maps names to descriptors, and every class gets a function of its name answering a ClassObject
 * whose NEW creates an instance and runs init. sendMessage tries class-object messages, then
 * methods, then built-in names, setter and member-read forms, and finally raises a recoverable
 * error. Weak anchors sit in a separate map entered only for objects a WeakRef names.
 */
#include "runtime/core/object.h"

#include <mutex>
#include <stdexcept>
#include <string>
#include <new>
#include <unordered_map>

#include "runtime/core/error.h"
#include "runtime/core/gcc12.h"
#include "runtime/core/symbol.h"

namespace rt {

ClassDesc::ClassDesc(std::string name, std::vector<ClassDesc*> supers)
    : name_(std::move(name)), supers_(std::move(supers)) {
    // Inherited slots come first: with superclasses of 3 and 2 slots, the class's own members
    // start at slot 5.
    for (auto* s : supers_) slotCount_ += s->slotCount();
}

int ClassDesc::addMember(std::string_view name) {
    auto key = upperName(name);
    // A name that already has a slot, own or inherited, keeps it, so declaring it again adds no
    // slot; a name served only by accessors gets a new slot.
    if (auto it = members_.find(key); it != members_.end() && it->second.slot >= 0) return it->second.slot;
    if (auto* inherited = findMember(key); inherited && inherited->slot >= 0) return inherited->slot;
    MemberInfo m;
    m.name = std::string(name);
    m.slot = slotCount_++;
    members_[key] = m;
    order_.push_back(key);
    return m.slot;
}

void ClassDesc::addAccessor(std::string_view name, Getter get, Setter set) {
    auto key = upperName(name);
    MemberInfo m;
    m.name = std::string(name);
    m.get = std::move(get);
    m.set = std::move(set);
    // Only a new name joins the declaration order; replacing an existing member keeps its place.
    if (!members_.count(key)) order_.push_back(key);
    members_[key] = std::move(m);
}

void ClassDesc::addMethod(std::string_view name, Method m) { methods_[upperName(name)] = std::move(m); }

const MemberInfo* ClassDesc::findMember(std::string_view name) const {
    std::string key;
    bool upper = true;
    // A name without lower-case letters is looked up as given, with no upper-case copy made.
    for (char c : name) if (c >= 'a' && c <= 'z') { upper = false; break; }
    if (!upper) key = upperName(name);
    std::string_view k = upper ? name : std::string_view(key);
    if (auto it = members_.find(k); it != members_.end()) return &it->second;
    // Superclasses are searched in declaration order, each through its own superclasses before the
    // next, so the first superclass wins a name two of them define.
    for (auto* s : supers_)
        if (auto* m = s->findMember(k)) return m;
    return nullptr;
}

const Method* ClassDesc::findMethod(std::string_view name) const {
    std::string key;
    bool upper = true;
    for (char c : name) if (c >= 'a' && c <= 'z') { upper = false; break; }
    if (!upper) key = upperName(name);
    std::string_view k = upper ? name : std::string_view(key);
    if (auto it = methods_.find(k); it != methods_.end()) return &it->second;
    for (auto* s : supers_)
        if (auto* m = s->findMethod(k)) return m;
    return nullptr;
}

bool ClassDesc::isDerivedFrom(std::string_view className) const {
    auto key = upperName(className);
    // A class counts as derived from itself.
    if (upperName(name_) == key) return true;
    for (auto* s : supers_)
        if (s->isDerivedFrom(key)) return true;
    return false;
}

std::vector<std::string> ClassDesc::memberNames() const {
    std::vector<std::string> r;
    for (auto* s : supers_)
        for (auto& n : s->memberNames()) r.push_back(n);
    // Superclass members come first, then own ones; a name reached through two superclasses is
    // listed twice.
    for (auto& k : order_) r.push_back(members_.at(k).name);
    return r;
}

Ref<Object> ClassDesc::instantiate() {
    // Only the chain of first superclasses is searched for a factory, and it gets this class, not
    // the one that installed it, so the C++ object carries the derived descriptor.
    for (ClassDesc* c = this; c;) {
        if (c->factory) return c->factory(this);
        c = c->supers_.empty() ? nullptr : c->supers_.front();
    }
    return Ref<Object>(new Object(this));
}

void Slots::resize(std::size_t n) {
    const std::size_t old = size();
    if (n == old) return;
    Value* fresh = nullptr;
    if (n) {
        static_assert(alignof(Value) <= sizeof(std::size_t));
        // One allocation holds the count word followed by n values: for n = 3, sizeof(size_t) + 3
        // * sizeof(Value) bytes, with v_ pointing just past the count.
        auto* block = static_cast<std::size_t*>(::operator new(sizeof(std::size_t) + n * sizeof(Value)));
        block[0] = n;
        fresh = reinterpret_cast<Value*>(block + 1);
        const std::size_t keep = n < old ? n : old;
        // Shrinking keeps the first n values; the values kept are moved into the new block.
        for (std::size_t i = 0; i < keep; ++i) new (fresh + i) Value(std::move(v_[i]));
        for (std::size_t i = keep; i < n; ++i) new (fresh + i) Value();
    }
    Value* gone = v_;
    v_ = fresh;
    // The old values go last: releasing one may run code that reads this object.
    if (gone) {
        for (std::size_t i = 0; i < old; ++i) gone[i].~Value();
        ::operator delete(reinterpret_cast<std::size_t*>(gone) - 1);
    }
}

// Slots are sized to the class's count now; members added to the class later are covered by the
// lazy growth in get, set and slotAt.
Object::Object(ClassDesc* cls) : cls_(cls) { ivars.resize(std::size_t(cls->slotCount())); }
static_assert(sizeof(Object) == sizeof(RefCounted) + sizeof(Slots) + sizeof(ClassDesc*),
              "the weak flag is meant to lie in the padding after the reference count");

// The anchors of the objects a WeakRef names, looked up only for those.
namespace {
std::mutex& anchorLock() {
    static std::mutex m;
    return m;
}
std::unordered_map<const Object*, Ref<WeakAnchor>>& anchors() {
    static auto* a = new std::unordered_map<const Object*, Ref<WeakAnchor>>;  // outlives every object
    return *a;
}
}  // namespace

Ref<WeakAnchor> weakAnchorOf(Object* o) {
    std::lock_guard<std::mutex> lock(anchorLock());
    // operator[] inserts a null entry on first use, which the branch fills; later calls answer the
    // same anchor.
    Ref<WeakAnchor>& a = anchors()[o];
    if (!a) {
        a = make<WeakAnchor>();
        a->target = o;
        // The flag lets the destructor skip the lock and the lookup for objects never weakly
        // named.
        o->weaklyNamed_ = true;
    }
    return a;
}

Object::~Object() {
    if (!weaklyNamed_) return;
    std::lock_guard<std::mutex> lock(anchorLock());
    auto it = anchors().find(this);
    if (it == anchors().end()) return;
    // The target is nulled before the entry goes, so a WeakRef still holding the anchor finds the
    // object gone.
    it->second->target = nullptr;
    anchors().erase(it);
}

void notNative(std::string_view what) { argError(what); }

namespace {
[[noreturn]] void noMember(const Object& o, std::string_view name, int code, const char* what) {
    raise({.genCode = code,
           .operation = std::string(name),
           .description = std::string(what) + ": " + o.className() + ":" + upperName(name)});
}
}  // namespace

Value Object::get(std::string_view member) {
    const MemberInfo* m = cls_->findMember(member);
    if (!m) {
        // A method without arguments can be read as a member too (obj:className).
        if (cls_->findMethod(member)) return send(member);
        if (upperName(member) == "CLASSNAME") return Value(className());
        noMember(*this, member, EG_NOVARMETHOD, "No exported variable");
    }
    if (m->slot >= 0) {
        // A slot within the class's count but beyond the object's slots means the class grew after
        // the object was made.
        if (std::size_t(m->slot) >= ivars.size()) ivars.resize(std::size_t(cls_->slotCount()));
        return ivars[std::size_t(m->slot)];
    }
    return m->get ? m->get(*this) : Value();
}

void Object::set(std::string_view member, const Value& v) {
    const MemberInfo* m = cls_->findMember(member);
    if (!m) noMember(*this, member, EG_NOVARMETHOD, "No exported variable");
    if (m->slot >= 0) {
        if (std::size_t(m->slot) >= ivars.size()) ivars.resize(std::size_t(cls_->slotCount()));
        ivars[std::size_t(m->slot)] = v;
        return;
    }
    // An accessor member without a setter is read-only.
    if (!m->set) noMember(*this, member, EG_NOVARMETHOD, "Read-only variable");
    m->set(*this, v);
}

Value& Object::slotAt(std::size_t i) {
    if (i >= ivars.size()) {
        // Slots grow lazily; a slot beyond the class's own is a typed read on
        // an object of another class (or of a class not yet registered).
        if (i >= std::size_t(cls_->slotCount()))
            throw std::logic_error("typed member slot " + std::to_string(i) + " outside class " + className());
        ivars.resize(std::size_t(cls_->slotCount()));
    }
    return ivars[i];
}

void Object::checkSlot(std::size_t i, const char* name) const {
    const MemberInfo* m = cls_->findMember(name);
    if (!m || m->slot != int(i))
        throw std::logic_error(std::string("typed member slot ") + name + " is not that member of class " + className());
}

int addMemberBlock(ClassDesc* c, const char* const* names, std::size_t n) {
    const int first = c->slotCount();
    for (std::size_t i = 0; i < n; ++i) {
        // Each name must be new to the class and its superclasses and get the next slot: with
        // first = 4, names[2] must land in slot 6.
        if (c->findMember(names[i]) || c->addMember(names[i]) != first + int(i))
            throw std::logic_error(std::string("member ") + names[i] + " of class " + c->name() +
                                   " is already declared: its typed slot would not be its own");
    }
    return first;
}

bool Object::hasMember(std::string_view member) const { return cls_->findMember(member) != nullptr; }
bool Object::hasMethod(std::string_view name) const { return cls_->findMethod(name) != nullptr; }

Value Object::send(std::string_view method, std::vector<Value> args) {
    // The method receives this object as a value sharing it, as methods from the language do.
    Value self(Ref<Object>(this));
    return sendMessage(self, method, args.data(), nullptr, nullptr, int(args.size()));
}

namespace {
struct ClassTable {
    std::mutex mu;
    std::unordered_map<std::string, std::unique_ptr<ClassDesc>> map;
    std::vector<std::unique_ptr<ClassDesc>> retired;  // replaced run-time classes stay valid for live objects
};
ClassTable& classes() {
    static auto* t = new ClassTable;
    return *t;
}

// Every class answers its class object from the class function; the class
// object's only message of interest is new.
ClassDesc* metaClass() {
    // The meta class has no members or methods: sendMessage and getMember answer NEW and CLASSNAME
    // themselves.
    static ClassDesc* meta = [] {
        auto* c = new ClassDesc("Class");
        return c;
    }();
    return meta;
}

class ClassObject final : public Object {
public:
    ClassObject(ClassDesc* meta, ClassDesc* target) : Object(meta), target_(target) {}
    ClassDesc* target() const { return target_; }

private:
    ClassDesc* target_;
};

void registerClassFunction(ClassDesc* cls) {
    std::string name = cls->name();
    // The class is looked up by name on every call, so after buildClass replaces a class the
    // function answers the new descriptor.
    registerFunction(name, [name](Args&) -> Value {
        ClassDesc* c = findClass(name);
        return c ? classObject(c) : Value();
    });
}
}  // namespace

// A new class object is made on each call.
Value classObject(ClassDesc* cls) { return Value(Ref<Object>(new ClassObject(metaClass(), cls))); }

ClassDesc* findClass(std::string_view name) {
    auto& t = classes();
    std::lock_guard<std::mutex> g(t.mu);
    auto it = t.map.find(upperName(name));
    return it == t.map.end() ? nullptr : it->second.get();
}

ClassDesc* defineClass(std::string_view name, std::vector<ClassDesc*> supers) {
    auto key = upperName(name);
    ClassDesc* created = nullptr;
    {
        auto& t = classes();
        std::lock_guard<std::mutex> g(t.mu);
        auto it = t.map.find(key);
        // An existing class is returned unchanged: the given superclasses are ignored and no
        // function is registered again.
        if (it != t.map.end()) return it->second.get();
        auto d = std::make_unique<ClassDesc>(std::string(name), std::move(supers));
        created = d.get();
        t.map.emplace(key, std::move(d));
    }
    registerClassFunction(created);
    return created;
}

ClassDesc* buildClass(std::string_view name, const std::vector<std::string>& members, std::vector<ClassDesc*> supers) {
    auto key = upperName(name);
    // The class is built completely before the lock, so the table never holds it half-built.
    auto d = std::make_unique<ClassDesc>(std::string(name), std::move(supers));
    for (auto& m : members) d->addMember(m);
    ClassDesc* p = d.get();
    {
        auto& t = classes();
        std::lock_guard<std::mutex> g(t.mu);
        auto it = t.map.find(key);
        if (it != t.map.end()) {
            // The old descriptor moves to retired rather than being freed, since objects made from
            // it still point to it.
            t.retired.push_back(std::move(it->second));
            it->second = std::move(d);
        } else {
            t.map.emplace(key, std::move(d));
        }
    }
    registerClassFunction(p);
    return p;
}

Value newObject(ClassDesc* cls, std::vector<Value> args) {
    Ref<Object> o = cls->instantiate();
    Value self(o);
    // Runs init only when the class or a superclass defines it; init's result is ignored and the
    // new object answered.
    if (cls->findMethod("init")) sendMessage(self, "init", args.data(), nullptr, nullptr, int(args.size()));
    return self;
}

Value newObject(std::string_view className, std::vector<Value> args) {
    ClassDesc* c = findClass(className);
    if (!c) {
        raise({.genCode = EG_NOFUNC, .operation = upperName(className), .description = "Undefined class"});
    }
    return newObject(c, std::move(args));
}

Value sendMessage(const Value& objv, std::string_view name, Value* argv, Ref<RefTarget>* refs, const bool* omitted, int n) {
    Object* o = objv.obj();
    if (!o) {
        return raiseRecoverable(
            {.genCode = EG_NOMETHOD, .operation = upperName(name), .description = "No exported method", .args = {objv}});
    }
    // Holds the object for the whole dispatch, so a method that drops every other holder of it
    // does not free it while running.
    Ref<Object> keep(o);
    // A class object answers NEW and CLASSNAME with its target class; other messages fall through
    // to the meta class.
    if (auto* co = dynamic_cast<ClassObject*>(o)) {
        auto key = upperName(name);
        if (key == "NEW") return newObject(co->target(), std::vector<Value>(argv, argv + n));
        if (key == "CLASSNAME") return Value(co->target()->name());
    }
    // A defined method comes before the built-in names, so a class may define its own className or
    // isDerivedFrom.
    if (const Method* m = o->cls()->findMethod(name)) {
        Args a(argv, refs, omitted, n, name);
        return (*m)(*o, a);
    }
    auto key = upperName(name);
    if (key == "CLASSNAME") return Value(o->className());
    if (key == "ISDERIVEDFROM") {
        if (n < 1) return Value(false);
        const Value& c = argv[0];
        // The argument may be a class name, a class object (its target is tested) or any object
        // (its class name is tested); anything else answers false.
        if (c.isStr()) return Value(o->cls()->isDerivedFrom(c.sv()));
        if (auto* other = c.obj()) {
            if (auto* cobj = dynamic_cast<ClassObject*>(other)) return Value(o->cls()->isDerivedFrom(cobj->target()->name()));
            return Value(o->cls()->isDerivedFrom(other->className()));
        }
        return Value(false);
    }
    if (key == "INIT") return objv;  // a class without init is constructed as it is
    // Setter form obj:_member(v) and member read as a message.
    if (!key.empty() && key[0] == '_' && o->cls()->findMember(key.substr(1))) {
        o->set(key.substr(1), n > 0 ? argv[0] : Value());
        return n > 0 ? argv[0] : Value();
    }
    if (o->cls()->findMember(key)) return o->get(key);
    return raiseRecoverable({.genCode = EG_NOMETHOD,
                             .operation = key,
                             .description = "No exported method: " + o->className() + ":" + key,
                             .args = {objv}});
}

Value getMember(const Value& obj, std::string_view name) {
    Object* o = obj.obj();
    if (!o) {
        return raiseRecoverable(
            {.genCode = EG_NOVARMETHOD, .operation = upperName(name), .description = kNoExportedVariable, .args = {obj}});
    }
    // Without this, get would answer the meta class's name, Class, instead of the target's.
    if (auto* co = dynamic_cast<ClassObject*>(o)) {
        if (upperName(name) == "CLASSNAME") return Value(co->target()->name());
    }
    return o->get(name);
}

QRF_GCC12_RESTRICT_OFF
void setMember(const Value& obj, std::string_view name, const Value& v) {
    Object* o = obj.obj();
    if (!o) {
        raiseRecoverable(
            {.genCode = EG_NOVARMETHOD, .operation = "_" + upperName(name), .description = kNoExportedVariable, .args = {obj}});
        return;
    }
    o->set(name, v);
}
QRF_GCC12_RESTRICT_ON

bool isDerivedFrom(const Value& obj, std::string_view className) {
    Object* o = obj.obj();
    // A value that is not an object answers false.
    return o && o->cls()->isDerivedFrom(className);
}

}  // namespace rt
