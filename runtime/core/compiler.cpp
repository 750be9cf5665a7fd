// Expression compiler: a hand-written lexer and precedence-climbing parser
// that builds a tree of nodes; evaluation walks the tree. Names are interned
// at compile time, so evaluation never hashes a name.

#include "runtime/core/compiler.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "runtime/core/datahooks.h"
#include "runtime/core/date.h"
#include "runtime/core/error.h"
#include "runtime/core/memvar.h"
#include "runtime/core/object.h"
#include "runtime/core/registry.h"
#include "runtime/core/settings.h"
#include "runtime/core/symbol.h"
#include "runtime/core/text.h"

namespace rt {

// ---------------------------------------------------------------------------
// Evaluation frames
// ---------------------------------------------------------------------------

// Parameters of a block invocation that may outlive it (captured by a block
// created inside it).
struct HeapFrame final : RefCounted {
    // One value per parameter of the invocation, sized once when the frame is made; LocalNode
    // addresses them by index, so the vector is never resized while references into it exist.
    std::vector<Value> slots;
    // The frame the block was created in, so parameters of outer blocks stay alive as long as any
    // inner block, or a frame below it, still holds this one.
    Ref<HeapFrame> parent;
};

// The context handed down the node tree during one block call. slots points at the caller's
// argument array (read-in-place calls), at callInFrame's local array, or at a HeapFrame's slots;
// env is the start of the chain walked for parameters of enclosing blocks.
struct Ctx {
    Value* slots = nullptr;   // parameters of the running block
    HeapFrame* env = nullptr; // the frame the running block was created in
    HeapFrame* self = nullptr; // this invocation's frame when kept on the heap
    // The arguments actually passed, which can be more or fewer than the parameters;
    // NativeCallNode uses it to clip the parameters it exposes.
    int pcount = 0;
};

namespace {

// The language runs on one thread (see RefCounted): plain statics.
int g_depth = 0;
// Argument count of the innermost running compiled block, read by currentPCount;
// CompiledBlock::call saves it on entry and restores it on every exit, also when an error unwinds.
int g_pcount = 0;
// One limit shared by nested block calls and macro evaluations: both raise g_depth, so 400 nested
// levels of either kind, in any mix, raise EG_COMPLEXITY.
constexpr int kMaxDepth = 400;

struct DepthGuard {
    DepthGuard() {
        if (++g_depth > kMaxDepth) {
            // The constructor is leaving by an exception, so the destructor will not run: the
            // counter is lowered here to keep g_depth balanced.
            --g_depth;
            raise({.genCode = EG_COMPLEXITY, .description = "Nesting too deep"});
        }
    }
    ~DepthGuard() { --g_depth; }
};

// A parameter slot holds a plain value or a reference (a by-reference argument); reads go through
// the target, and assignSlot writes through it, so the caller's variable changes.
inline Value derefSlot(const Value& v) { return v.isRef() ? v.refTarget()->get() : v; }
inline void assignSlot(Value& slot, const Value& v) {
    if (slot.isRef()) slot.refTarget()->set(v);
    else slot = v;
}

// For errors with no substitute value: raise does not return. The defaults describe an argument
// type mismatch.
[[noreturn]] void opError(const char* op, std::vector<Value> args, int code = EG_ARG, const char* what = kArgumentError) {
    raise({.genCode = code, .operation = op, .description = what, .args = std::move(args)});
}

// The recoverable form: canSubstitute lets the error handler supply a value, and that value
// becomes the operator's result, as when a string is added to a number.
Value opErrorValue(const char* op, std::vector<Value> args, int code, const char* what) {
    return raiseRecoverable(
        {.genCode = code, .operation = op, .description = what, .args = std::move(args), .canSubstitute = true});
}

// ---------------------------------------------------------------------------
// Nodes
// ---------------------------------------------------------------------------

struct Node {
    virtual ~Node() = default;
    virtual Value eval(Ctx& c) const = 0;
    // The value where it is kept (a constant, a parameter, a variable), else
    // evaluated into tmp (given NIL). Only for a value used before anything
    // else is evaluated: the place may change afterwards.
    virtual const Value& view(Ctx& c, Value& tmp) const {
        tmp = eval(c);
        return tmp;
    }
    // A logical result as 0 or 1, without building it; 2 with the value in
    // out when the result is no logical (out's old value is overwritten).
    virtual int test(Ctx& c, Value& out) const {
        out = eval(c);
        return out.isLog() ? int(out.b()) : 2;
    }
    virtual bool isLValue() const { return false; }
    // The parser accepts :=, compound assignment, ++, -- and @ only on nodes whose isLValue is
    // true, and those are the nodes that override assign and ref.
    virtual void assign(Ctx& c, const Value& v) const { opError("=", {}, EG_SYNTAX, "Not assignable"); }
    virtual Ref<RefTarget> ref(Ctx& c) const { opError("@", {}, EG_SYNTAX, "Not a reference"); }
    // True only for EmptyArgNode; ArgList::seal reads it once to mark the arguments left out
    // between commas.
    virtual bool isEmptyArg() const { return false; }
};
using NodeP = std::unique_ptr<Node>;

// Literals, and negative number literals folded by the parser; view returns the stored value
// itself, so operators and one-argument calls read it without a copy.
struct ConstNode final : Node {
    Value v;
    explicit ConstNode(Value x) : v(std::move(x)) {}
    Value eval(Ctx&) const override { return v; }
    const Value& view(Ctx&, Value&) const override { return v; }
};

// An argument left out, as the middle one in F(a, , c): it evaluates to NIL, and ArgBuffer flags
// it as omitted, so the callee can tell it from a NIL that was written.
struct EmptyArgNode final : Node {
    Value eval(Ctx&) const override { return Value(); }
    bool isEmptyArg() const override { return true; }
};

// Reference to a parameter slot, kept alive by its heap frame when there is one.
class SlotRef final : public RefTarget {
public:
    // The slot must outlive the reference. keep is null for a slot on the stack (callInFrame's
    // local array); with a heap frame, keep holds that frame alive for as long as the reference
    // exists.
    SlotRef(Value* slot, HeapFrame* keep) : slot_(slot), keep_(keep) {}
    Value get() const override { return derefSlot(*slot_); }
    void set(const Value& v) override { assignSlot(*slot_, v); }

private:
    Value* slot_;
    Ref<HeapFrame> keep_;
};

// A block parameter fixed at compile time. depth 0 is the running block, depth 1 the block it was
// created in, and so on; index is the parameter's position. In {|a| {|b| a + b}}, inside the inner
// block a is (1, 0) and b is (0, 0).
struct LocalNode final : Node {
    int depth, index;
    LocalNode(int d, int i) : depth(d), index(i) {}
    Value* slot(Ctx& c) const {
        if (depth == 0) return &c.slots[index];
        HeapFrame* f = c.env;
        // env already is depth 1, so the loop follows parent depth - 1 times: depth 3 reads
        // env->parent->parent.
        for (int d = 1; d < depth && f; ++d) f = f->parent.get();
        return &f->slots[std::size_t(index)];
    }
    HeapFrame* frameOf(Ctx& c) const {
        // The depth-0 frame is c.self, which is null unless the running block keeps its frame on
        // the heap; SlotRef then holds nothing.
        if (depth == 0) return c.self;
        HeapFrame* f = c.env;
        for (int d = 1; d < depth && f; ++d) f = f->parent.get();
        return f;
    }
    Value eval(Ctx& c) const override {
        if (depth == 0) return derefSlot(c.slots[index]);
        return derefSlot(*slot(c));
    }
    const Value& view(Ctx& c, Value& tmp) const override {
        // A by-reference parameter has no value in place: it is read through its target into tmp.
        if (depth == 0 && !c.slots[index].isRef()) return c.slots[index];
        tmp = eval(c);
        return tmp;
    }
    bool isLValue() const override { return true; }
    void assign(Ctx& c, const Value& v) const override { assignSlot(*slot(c), v); }
    Ref<RefTarget> ref(Ctx& c) const override {
        Value* s = slot(c);
        // A parameter that already holds a reference passes on that same target, so a chain of @
        // passes through nested blocks still reaches the original variable.
        if (s->isRef()) return Ref<RefTarget>(s->refTarget());
        return Ref<RefTarget>(new SlotRef(s, frameOf(c)));
    }
};

[[noreturn]] void noVariable(const Symbol* s) {
    raiseNoVariable(s->name);
}

// A field reference made when @ is applied to a name the data hooks know as a field. Each get and
// set asks the hooks by name again; without hooks, get reads NIL and set does nothing.
class FieldTarget final : public RefTarget {
public:
    explicit FieldTarget(Symbol* s) : sym_(s) {}
    Value get() const override {
        Value v;
        if (auto* h = dataHooks()) h->fieldGet(*sym_, v);
        return v;
    }
    void set(const Value& v) override {
        if (auto* h = dataHooks()) h->fieldPut(*sym_, v);
    }

private:
    Symbol* sym_;
};

// A field name resolved once to its area and index; resolved again when an
// area opens or closes, or (for a name of the current area) another area is
// selected.
// Hooks that cannot resolve names (general) are asked by name every time.
struct FieldCache {
    unsigned epoch = 0;
    int area = -1;
    const DataHooks* hooks = nullptr;
    bool general = true;
    FieldHandle field;
    const FieldHandle* current(DataHooks* h, const Symbol* sym) {
        const DataState& ds = dataState();
        // Resolved again when the data epoch moves, another area becomes current, or other hooks
        // are installed; otherwise the cached handle is used as it is.
        if (epoch != ds.epoch || area != ds.current || hooks != h) {
            hooks = h;
            epoch = ds.epoch;
            area = ds.current;
            // With general hooks no handle is made: the caller sees null and asks fieldGet or
            // fieldPut by name instead.
            general = !h->resolvesNames();
            field = general ? FieldHandle{} : h->resolveField(ds.current, *sym);
        }
        // A handle with area 0 means the name is no field there, and the caller falls back to a
        // variable or to the general path.
        return field.area ? &field : nullptr;
    }
    const FieldHandle* ofAlias(DataHooks* h, const Symbol* sym, std::string_view alias) {
        const DataState& ds = dataState();
        // Unlike current, a change of the selected area does not matter here: the alias always
        // names its own area.
        if (epoch != ds.epoch || hooks != h) {
            hooks = h;
            epoch = ds.epoch;
            general = !h->resolvesNames();
            // An unknown alias gives area 0, as do general hooks; field then stays empty, and the
            // general path selects the area and raises what is wrong.
            area = general ? 0 : h->areaOfAlias(alias);
            field = area ? h->resolveField(area, *sym) : FieldHandle{};
        }
        return field.area ? &field : nullptr;
    }
};

// An unaliased name: a field of the current work area first, then a memory variable.
struct NameNode final : Node {
    Symbol* sym;
    mutable FieldCache cache;
    explicit NameNode(Symbol* s) : sym(s) {}
    Value eval(Ctx&) const override {
        if (auto* h = dataHooks()) {
            if (const FieldHandle* f = cache.current(h, sym)) return h->readField(*f);
            Value v;
            // General hooks are asked by name each time; a false answer means no such field, and
            // the name is then looked up as a variable.
            if (cache.general && h->fieldGet(*sym, v)) return v;
        }
        // The memory variable visible at this point of the program; noVariable raises the
        // missing-variable error when there is none.
        if (VarCell* cell = sym->visible()) return cell->value;
        noVariable(sym);
    }
    const Value& view(Ctx&, Value& tmp) const override {
        if (auto* h = dataHooks()) {
            // A field has no place to return a reference to, so its value is read into tmp.
            if (const FieldHandle* f = cache.current(h, sym)) return tmp = h->readField(*f);
            if (cache.general && h->fieldGet(*sym, tmp)) return tmp;
        }
        if (VarCell* cell = sym->visible()) return cell->value;
        noVariable(sym);
    }
    bool isLValue() const override { return true; }
    // As for reading, a field of the current area comes before a variable.
    void assign(Ctx&, const Value& v) const override {
        if (auto* h = dataHooks()) {
            if (const FieldHandle* f = cache.current(h, sym)) return h->writeField(*f, v);
            if (cache.general && h->fieldPut(*sym, v)) return;
        }
        memvarSet(sym, v);
    }
    Ref<RefTarget> ref(Ctx&) const override {
        // @ on a name that is a field gives a field reference. Otherwise a name with no visible
        // variable is first given NIL through memvarSet, so the reference has a cell to point at.
        if (auto* h = dataHooks(); h && h->fieldType(*sym)) return Ref<RefTarget>(new FieldTarget(sym));
        if (!sym->visible()) memvarSet(sym, Value());
        return Ref<RefTarget>(sym->visible());
    }
};

// M->x and MEMVAR->x always mean a memory variable, and skip the field lookup that a bare name
// gets.
struct MemvarNode final : Node {  // M->x, MEMVAR->x
    Symbol* sym;
    explicit MemvarNode(Symbol* s) : sym(s) {}
    Value eval(Ctx&) const override {
        if (VarCell* cell = sym->visible()) return cell->value;
        noVariable(sym);
    }
    const Value& view(Ctx&, Value&) const override {
        if (VarCell* cell = sym->visible()) return cell->value;
        noVariable(sym);
    }
    bool isLValue() const override { return true; }
    void assign(Ctx&, const Value& v) const override { memvarSet(sym, v); }
    Ref<RefTarget> ref(Ctx&) const override {
        if (!sym->visible()) memvarSet(sym, Value());
        return Ref<RefTarget>(sym->visible());
    }
};

// The error names alias->field when the alias was a string, and the bare field name for FIELD-> or
// a non-string alias.
[[noreturn]] void noField(const Symbol* s, const Value& alias = Value()) {
    raise({.genCode = EG_NOVAR,
           .subSystem = "DBF",
           .operation = alias.isStr() ? alias.str() + "->" + s->name : s->name,
           .description = "Field does not exist"});
}

// No data hooks means no area can exist: this raises the missing-alias error, with the alias text
// or an empty one.
DataHooks* needHooks(const Value& alias) {
    DataHooks* h = dataHooks();
    if (!h) {
        raiseNoAlias(alias.isStr() ? alias.sv() : std::string_view());
    }
    return h;
}

// Selects the alias's area for the scope and restores the previous one on exit, also when the
// field access raises.
struct AreaScope {
    DataHooks* h;
    int prev;
    AreaScope(DataHooks* hooks, const Value& alias) : h(hooks), prev(hooks->selectForAlias(alias)) {}
    ~AreaScope() { h->restoreArea(prev); }
};

// FIELD->x (alias NIL: current area) and alias->x.
struct AliasFieldNode final : Node {
    NodeP alias;  // null for FIELD->
    Symbol* sym;
    const Value* constAlias = nullptr;  // the alias when it is a name written in the text
    mutable FieldCache cache;
    AliasFieldNode(NodeP a, Symbol* s) : alias(std::move(a)), sym(s) {
        // Only an alias written as a name in the text can use the cache; a computed alias, such as
        // (cAlias)->x, is evaluated and selected every time.
        if (auto* k = dynamic_cast<ConstNode*>(alias.get()); k && k->v.isStr()) constAlias = &k->v;
    }
    // The field's handle when the alias is known and has it; otherwise the
    // general way below selects the area (and raises what is wrong).
    const FieldHandle* known(DataHooks* h) const {
        if (!h) return nullptr;
        if (!alias) return cache.current(h, sym);
        return constAlias ? cache.ofAlias(h, sym, constAlias->sv()) : nullptr;
    }
    Value eval(Ctx& c) const override {
        // The fast path: a cached handle is read directly, and no area is selected or restored.
        if (DataHooks* h = dataHooks(); const FieldHandle* f = known(h)) return h->readField(*f);
        // FIELD->x with general hooks: the name is asked in the current area, and a false answer
        // raises the missing-field error.
        if (!alias) {
            DataHooks* h = needHooks(Value());
            Value v;
            if (!h->fieldGet(*sym, v)) noField(sym);
            return v;
        }
        // The alias is evaluated before the hooks are required, so an error inside the alias
        // expression is raised first.
        Value a = alias->eval(c);
        DataHooks* h = needHooks(a);
        AreaScope scope(h, a);
        Value v;
        if (!h->fieldGet(*sym, v)) noField(sym, a);
        return v;
    }
    bool isLValue() const override { return true; }
    void assign(Ctx& c, const Value& v) const override {
        if (DataHooks* h = dataHooks(); const FieldHandle* f = known(h)) return h->writeField(*f, v);
        if (!alias) {
            DataHooks* h = needHooks(Value());
            if (!h->fieldPut(*sym, v)) noField(sym);
            return;
        }
        Value a = alias->eval(c);
        DataHooks* h = needHooks(a);
        AreaScope scope(h, a);
        if (!h->fieldPut(*sym, v)) noField(sym, a);
    }
};

// Evaluates expr with the alias's area made current, then restores the previous area, also on
// error.
struct AliasExprNode final : Node {  // alias->(expr)
    NodeP alias, expr;
    const Value* constAlias = nullptr;
    mutable unsigned epoch = 0;
    mutable const DataHooks* hooks = nullptr;
    mutable int area = 0;
    AliasExprNode(NodeP a, NodeP e) : alias(std::move(a)), expr(std::move(e)) {
        if (auto* k = dynamic_cast<ConstNode*>(alias.get()); k && k->v.isStr()) constAlias = &k->v;
    }
    Value eval(Ctx& c) const override {
        if (DataHooks* h = dataHooks(); h && constAlias) {
            // An alias written in the text: its area is looked up once per epoch.
            const DataState& ds = dataState();
            if (epoch != ds.epoch || hooks != h) {
                // Hooks that cannot resolve names give area 0, which sends every evaluation to the
                // general path below.
                area = h->resolvesNames() ? h->areaOfAlias(constAlias->sv()) : 0;
                epoch = ds.epoch;
                hooks = h;
            }
            if (area) {
                // The previous area is taken from ds.current before restoreArea switches it. ds is
                // a reference, so reading it later would see the new area. The destructor restores
                // that area even if expr raises.
                struct Back {
                    DataHooks* h;
                    int prev;
                    ~Back() { h->restoreArea(prev); }
                } back{h, ds.current};
                h->restoreArea(area);
                return expr->eval(c);
            }
        }
        Value a = alias->eval(c);
        DataHooks* h = needHooks(a);
        AreaScope scope(h, a);
        return expr->eval(c);
    }
};

// The arguments of a call as the parser found them.
struct ArgList {
    std::vector<NodeP> nodes;
    std::vector<bool> byRef;
    bool anyRef = false;
    bool anyEmpty = false;
    std::vector<bool> empty;  // the arguments left out
    // Run once by the Seal guard in Parser::arguments, even when parsing fails there. It derives
    // anyRef, anyEmpty and the empty flags, so evaluation never asks the nodes.
    void seal() {
        empty.assign(nodes.size(), false);
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            anyRef = anyRef || byRef[i];
            empty[i] = nodes[i]->isEmptyArg();
            anyEmpty = anyEmpty || empty[i];
        }
    }
};

// Evaluates argument nodes into a buffer on the stack (on the heap only for
// long lists); only the values passed are built. By-reference arguments keep
// their targets beside the values.
struct ArgBuffer {
    static constexpr int kInline = 6;
    // Raw storage with no Values in it: Values are placement-constructed in order, and built
    // counts them, so the destructor destroys exactly those.
    alignas(Value) unsigned char raw[kInline * sizeof(Value)];
    bool inlineOmitted[kInline];
    std::unique_ptr<Value[]> heapVals;
    std::unique_ptr<bool[]> heapOmitted;
    std::unique_ptr<Ref<RefTarget>[]> refs;
    // Points at raw until fill switches it to heapVals for lists longer than kInline.
    Value* vals = reinterpret_cast<Value*>(raw);
    bool* omitted = inlineOmitted;
    int built = 0;  // values constructed in raw
    int n = 0;
    const ArgList* list = nullptr;

    ArgBuffer() = default;
    ArgBuffer(const ArgBuffer&) = delete;
    ArgBuffer& operator=(const ArgBuffer&) = delete;
    // Destroys, in reverse, only the inline values that were built; heap values belong to
    // heapVals.
    ~ArgBuffer() {
        for (int i = built - 1; i >= 0; --i) vals[i].~Value();
    }

    void fill(Ctx& c, const ArgList& args) {
        list = &args;
        n = int(args.nodes.size());
        const bool inlined = n <= kInline;
        if (!inlined) {
            heapVals.reset(new Value[std::size_t(n)]);
            vals = heapVals.get();
        }
        // Inline lists keep their flags in inlineOmitted. The heap array is value-initialised to
        // false, and only lists with an empty argument need it.
        if (args.anyEmpty && !inlined) {
            heapOmitted.reset(new bool[std::size_t(n)]());
            omitted = heapOmitted.get();
        }
        // Only when some argument is by reference; refPtr is then non-null, and plain arguments
        // leave their entries null.
        if (args.anyRef) refs.reset(new Ref<RefTarget>[std::size_t(n)]);
        if (inlined && !args.anyRef && !args.anyEmpty) {
            // The usual call: every argument evaluated straight into its place.
            for (int i = 0; i < n; ++i) {
                new (vals + i) Value(args.nodes[std::size_t(i)]->eval(c));
                built = i + 1;
            }
            return;
        }
        if (inlined && !args.anyRef) {
            // Values only, some left out (as in "{x, 10, , , 'R'}").
            for (int i = 0; i < n; ++i) {
                const bool empty = args.empty[std::size_t(i)];
                omitted[i] = empty;
                if (empty) new (vals + i) Value();
                else new (vals + i) Value(args.nodes[std::size_t(i)]->eval(c));
                built = i + 1;
            }
            return;
        }
        // A by-reference argument takes its target and passes the value the target reads now; the
        // target stays in refs, so the callee can write back. Empty arguments stay NIL.
        for (int i = 0; i < n; ++i) {
            const Node* a = args.nodes[std::size_t(i)].get();
            const bool empty = args.anyEmpty && args.empty[std::size_t(i)];
            if (args.anyEmpty) omitted[i] = empty;
            Value v;
            if (args.anyRef && args.byRef[std::size_t(i)]) {
                refs[std::size_t(i)] = a->ref(c);
                v = refs[std::size_t(i)]->get();
            } else if (!empty) {
                v = a->eval(c);
            }
            // Inline storage needs placement new and a count for the destructor; heap values were
            // default-constructed, so they are assigned.
            if (inlined) {
                new (vals + i) Value(std::move(v));
                built = i + 1;
            } else {
                vals[i] = std::move(v);
            }
        }
    }
    Ref<RefTarget>* refPtr() { return refs.get(); }
    // Null when nothing was left out, so callees see no omission array at all.
    const bool* omittedPtr() const { return list->anyEmpty ? omitted : nullptr; }
};

// The entry's function may be replaced at any time, even while an argument
// is evaluated: calls read it after the arguments.
struct CallNode final : Node {
    // Read at call time, not bound at compile time, so a function registered or replaced later is
    // still found.
    Symbol* sym;
    ArgList args;
    bool plainArgs = false;  // values only: no references, none left empty
    // One argument: a built-in the compiler knows tests it where it is;
    // another plain function gets it on the stack. 2 when the answer is no
    // logical (it is in out).
    int call1(Ctx& c, Value& out) const {
        Value tmp;
        const Value& v = args.nodes[0]->view(c, tmp);
        const FunctionEntry* e = sym->func;
        // A function marked Inline::Empty is answered here from the value in place, with no copy
        // and no call; the answer is always 0 or 1.
        if (e && e->fn.inlined() == Inline::Empty) return valueIsEmpty(v);
        if (&v != &tmp) tmp = v;  // the callee may write its arguments
        // A plain function is called directly over tmp. Any other entry, or a symbol with no
        // function, goes through callEntry.
        if (PlainFn f = e ? e->fn.plain() : nullptr) {
            Args a(&tmp, nullptr, nullptr, 1, e->name);
            out = f(a);
        } else {
            out = callEntry(sym->func, sym->name, &tmp, nullptr, nullptr, 1);
        }
        return out.isLog() ? int(out.b()) : 2;
    }
    Value eval(Ctx& c) const override {
        const std::size_t n = args.nodes.size();
        if (n == 1 && plainArgs) {
            Value out;
            const int t = call1(c, out);
            return t == 2 ? out : Value(bool(t));
        }
        if (n <= 3 && plainArgs) {
            // A few values on the stack, a plain function called without its wrapper.
            Value vals[3] = {n > 0 ? args.nodes[0]->eval(c) : Value(), n > 1 ? args.nodes[1]->eval(c) : Value(),
                             n > 2 ? args.nodes[2]->eval(c) : Value()};
            // The entry is read only after all three arguments are evaluated, as the rule above
            // the struct requires.
            const FunctionEntry* e = sym->func;
            if (PlainFn f = e ? e->fn.plain() : nullptr) {
                Args a(vals, nullptr, nullptr, int(n), e->name);
                return f(a);
            }
            return callEntry(sym->func, sym->name, vals, nullptr, nullptr, int(n));
        }
        // References, empty arguments or more than three values: the general buffer, with targets
        // and omission flags passed along.
        ArgBuffer b;
        b.fill(c, args);
        return callEntry(sym->func, sym->name, b.vals, b.refPtr(), b.omittedPtr(), b.n);
    }
    int test(Ctx& c, Value& out) const override {
        if (args.nodes.size() == 1 && plainArgs) return call1(c, out);
        out = eval(c);
        return out.isLog() ? int(out.b()) : 2;
    }
};

// A call of a C++ function written by the program, not found by name; it
// also sees the parameters of its block.
struct NativeCallNode final : Node {
    CallFn fn;
    ArgList args;
    int params = 0;
    Value eval(Ctx& c) const override {
        ArgBuffer b;
        b.fill(c, args);
        Args a(b.vals, b.refPtr(), b.omittedPtr(), b.n);
        // Exposes the enclosing block's parameters, clipped to the arguments passed: with two
        // parameters and one argument, only the first is visible.
        const Args p(c.slots, nullptr, nullptr, std::min(params, c.pcount));
        return fn(a, p);
    }
};

struct IifNode final : Node {
    NodeP cond, a, b;
    Value eval(Ctx& c) const override {
        Value v;
        const int t = cond->test(c, v);
        // Only the chosen branch is evaluated. A condition that is not logical raises an argument
        // error carrying its value.
        if (t == 2) opError("IIF", {v});
        return t ? a->eval(c) : b->eval(c);
    }
};

// A comma list: every item is evaluated in order for its effects, and the last value is the
// result.
struct ListNode final : Node {
    std::vector<NodeP> items;
    Value eval(Ctx& c) const override {
        Value last;
        for (auto& i : items) last = i->eval(c);
        return last;
    }
};

// An array literal builds a fresh array on each evaluation, so the results never share storage.
struct ArrayNode final : Node {
    std::vector<NodeP> items;
    Value eval(Ctx& c) const override {
        auto a = make<Array>(items.size());
        for (std::size_t i = 0; i < items.size(); ++i) a->items[i] = items[i]->eval(c);
        return Value(a);
    }
};

class IndexTarget final : public RefTarget {
public:
    // Holds the array, so an element reference keeps it alive. Reading past the current size gives
    // NIL and writing there is ignored, because the array may shrink after the reference is made.
    IndexTarget(Ref<Array> a, std::size_t i) : a_(std::move(a)), i_(i) {}
    Value get() const override { return i_ < a_->size() ? a_->items[i_] : Value(); }
    void set(const Value& v) override { if (i_ < a_->size()) a_->items[i_] = v; }

private:
    Ref<Array> a_;
    std::size_t i_;
};

struct IndexNode final : Node {
    NodeP base, index;
    // holder keeps the base array alive while the raw pointer is used. Indexes are 1-based: for a
    // 3-element array, 1..3 map to items[0..2]; 0, 4 or a non-number raise a bound error.
    std::pair<Array*, std::size_t> locate(Ctx& c, Value& holder) const {
        holder = base->eval(c);
        Value idx = index->eval(c);
        Array* a = holder.arr();
        if (!a) opError("array access", {holder, idx}, EG_BOUND, kBoundArrayAccess);
        if (!idx.isNum()) opError("array access", {holder, idx}, EG_BOUND, kBoundArrayAccess);
        long long i = idx.asInt();
        if (i < 1 || std::size_t(i) > a->size()) opError("array access", {holder, idx}, EG_BOUND, kBoundArrayAccess);
        return {a, std::size_t(i - 1)};
    }
    Value eval(Ctx& c) const override {
        Value h;
        auto [a, i] = locate(c, h);
        return a->items[i];
    }
    bool isLValue() const override { return true; }
    void assign(Ctx& c, const Value& v) const override {
        Value h;
        auto [a, i] = locate(c, h);
        a->items[i] = v;
    }
    Ref<RefTarget> ref(Ctx& c) const override {
        Value h;
        auto [a, i] = locate(c, h);
        return Ref<RefTarget>(new IndexTarget(Ref<Array>(a), i));
    }
};

class MemberTarget final : public RefTarget {
public:
    MemberTarget(Value o, std::string n) : o_(std::move(o)), n_(std::move(n)) {}
    // The object and the member name are fixed when @ is applied; each get and set goes through
    // getMember or setMember at that moment.
    Value get() const override { return getMember(o_, n_); }
    void set(const Value& v) override { setMember(o_, n_, v); }

private:
    Value o_;
    std::string n_;
};

struct MemberNode final : Node {
    NodeP obj;
    std::string name;
    // obj:name without parentheses is a member read; assign evaluates obj again and sets the
    // member on it.
    Value eval(Ctx& c) const override { return getMember(obj->eval(c), name); }
    bool isLValue() const override { return true; }
    void assign(Ctx& c, const Value& v) const override { setMember(obj->eval(c), name, v); }
    Ref<RefTarget> ref(Ctx& c) const override { return Ref<RefTarget>(new MemberTarget(obj->eval(c), name)); }
};

struct SendNode final : Node {
    NodeP obj;
    std::string name;
    ArgList args;
    Value eval(Ctx& c) const override {
        // obj:name(args): the object is evaluated before the arguments, and then the message is
        // sent with the argument buffer.
        Value o = obj->eval(c);
        ArgBuffer b;
        b.fill(c, args);
        return sendMessage(o, name, b.vals, b.refPtr(), b.omittedPtr(), b.n);
    }
};

struct MacroNode final : Node {
    NodeP text;
    std::string describe() const { return "&"; }
    // The text is compiled on every evaluation, through compile's cache, so a text seen before
    // costs one lookup.
    Ref<Block> compiled(Ctx& c) const {
        Value t = text->eval(c);
        if (!t.isStr()) opError("&", {t});
        return compile(t.sv());
    }
    Value eval(Ctx& c) const override {
        // Counts against the nesting limit, because a macro can expand to text that contains the
        // same macro again.
        DepthGuard g;
        Ref<Block> b = compiled(c);
        // A text that is one block literal yields the block instead of running it, as evaluating
        // "{|x| x}" gives a block.
        if (b->isBlockText()) return Value(b);
        Args a(nullptr, nullptr, nullptr, 0, "&");
        return b->call(a);
    }
    bool isLValue() const override { return true; }
    void assign(Ctx& c, const Value& v) const override;
    Ref<RefTarget> ref(Ctx& c) const override;
};

struct RefNode final : Node {  // @x outside an argument list
    NodeP target;
    // @x outside an argument list yields a reference value built from the target's reference.
    Value eval(Ctx& c) const override { return Value::ref(target->ref(c)); }
};

// Arithmetic ------------------------------------------------------------------

Value add(const Value& a, const Value& b) {
    // The result takes the larger number of decimals: 1.5 + 2.25 gives 3.75 with 2 decimals.
    if (a.isNum() && b.isNum()) return Value::num(a.n() + b.n(), std::max(a.decimals(), b.decimals()));
    if (a.isStr() && b.isStr()) {
        std::string s;
        s.reserve(a.sv().size() + b.sv().size());
        s.append(a.sv()).append(b.sv());
        return Value(std::move(s));
    }
    // Date plus days, either order; an empty date (day 0) stays empty whatever is added.
    if (a.isDate() && b.isNum()) return a.day() ? Value::date(addDays(a.day(), b.asInt())) : a;
    if (a.isNum() && b.isDate()) return b.day() ? Value::date(addDays(b.day(), a.asInt())) : b;
    return opErrorValue("+", {a, b}, EG_ARG, kArgumentError);
}

Value sub(const Value& a, const Value& b) {
    if (a.isNum() && b.isNum()) return Value::num(a.n() - b.n(), std::max(a.decimals(), b.decimals()));
    if (a.isStr() && b.isStr()) {
        // Trailing blanks of the left text move to the end of the result.
        std::string_view l = a.sv();
        std::size_t end = l.find_last_not_of(' ');
        // "ab  " - "cd" gives "abcd  ": keep is 2, and the two blanks are appended after the right
        // text. An all-blank left text gives keep 0.
        std::size_t keep = end == std::string_view::npos ? 0 : end + 1;
        std::string s(l.substr(0, keep));
        s.append(b.sv());
        s.append(l.size() - keep, ' ');
        return Value(std::move(s));
    }
    // The difference of two dates is a whole number of days, with no decimals.
    if (a.isDate() && b.isDate()) return Value(int(a.day() - b.day()));
    if (a.isDate() && b.isNum()) return a.day() ? Value::date(addDays(a.day(), -b.asInt())) : a;
    return opErrorValue("-", {a, b}, EG_ARG, kArgumentError);
}

Value mul(const Value& a, const Value& b) {
    // Decimals add up, capped at 30: 1.5 * 2.25 gives 3.375 with 3 decimals.
    if (a.isNum() && b.isNum()) return Value::num(a.n() * b.n(), std::min(a.decimals() + b.decimals(), 30));
    return opErrorValue("*", {a, b}, EG_ARG, kArgumentError);
}

Value divide(const Value& a, const Value& b) {
    if (a.isNum() && b.isNum()) {
        if (b.n() == 0) return opErrorValue("/", {a, b}, EG_ZERODIV, kZeroDivisor);
        // Division takes the decimals from the settings, not from the operands.
        return Value::num(a.n() / b.n(), settings().decimals);
    }
    return opErrorValue("/", {a, b}, EG_ARG, kArgumentError);
}

Value modulo(const Value& a, const Value& b) {
    if (a.isNum() && b.isNum()) {
        if (b.n() == 0) return opErrorValue("%", {a, b}, EG_ZERODIV, kZeroDivisor);
        // std::fmod keeps the sign of the dividend: -7 % 3 is -1.
        return Value::num(std::fmod(a.n(), b.n()), std::max(a.decimals(), b.decimals()));
    }
    return opErrorValue("%", {a, b}, EG_ARG, kArgumentError);
}

Value power(const Value& a, const Value& b) {
    if (a.isNum() && b.isNum()) {
        double r = std::pow(a.n(), b.n());
        // Whole results of whole operands keep 0 decimals, so 2 ** 10 is 1024 with none; 2 ** 0.5
        // and 2 ** -1 take the settings' decimals.
        return Value::num(r, r == std::trunc(r) && a.decimals() == 0 && b.decimals() == 0 ? 0 : settings().decimals);
    }
    return opErrorValue("**", {a, b}, EG_ARG, kArgumentError);
}

enum class Op { Add, Sub, Mul, Div, Mod, Pow, Eq, ExactEq, Ne, Lt, Le, Gt, Ge, Contains };

// Operators once both operands are values: BinaryNode's general path and compound assignment both
// end here.
Value binary(Op op, const Value& a, const Value& b) {
    switch (op) {
    case Op::Add: return add(a, b);
    case Op::Sub: return sub(a, b);
    case Op::Mul: return mul(a, b);
    case Op::Div: return divide(a, b);
    case Op::Mod: return modulo(a, b);
    case Op::Pow: return power(a, b);
    // The last argument picks exact comparison: == passes true, while = and its negation pass
    // false.
    case Op::Eq: return Value(valueEqual(a, b, false));
    case Op::ExactEq: return Value(valueEqual(a, b, true));
    case Op::Ne: return Value(!valueEqual(a, b, false));
    case Op::Lt: return Value(valueCompare(a, b, "<") < 0);
    case Op::Le: return Value(valueCompare(a, b, "<=") <= 0);
    case Op::Gt: return Value(valueCompare(a, b, ">") > 0);
    case Op::Ge: return Value(valueCompare(a, b, ">=") >= 0);
    case Op::Contains:
        // The left text is searched in the right: "b" $ "abc" is true. Any other pair of types
        // raises.
        if (a.isStr() && b.isStr()) return Value(b.sv().find(a.sv()) != std::string_view::npos);
        opError("$", {a, b});
    }
    return Value();
}

// How an operator reaches an operand: a constant or a parameter of the
// running block is read in place; anything else is evaluated.
struct Operand {
    enum Kind : std::uint8_t { Const, Param, Other } kind = Other;
    int index = 0;
    const Value* k = nullptr;
    void of(const Node* n);
    const Value* peek(const Ctx& c) const {
        if (kind == Const) return k;
        // A by-reference parameter has no value in place, so it counts as Other and is evaluated.
        if (kind == Param && !c.slots[index].isRef()) return &c.slots[index];
        return nullptr;
    }
};

struct BinaryNode final : Node {
    Op op;
    NodeP l, r;
    Operand lo, ro;
    bool rPure = false;  // the right operand changes nothing: the left one may be read in place
    // Arithmetic over constants and parameters changes nothing either, so it
    // may be tried on plain numbers first: an operand that is no number
    // sends the whole subtree the general way, evaluated as if never tried.
    const BinaryNode* lsub = nullptr;  // the left operand, when it is such arithmetic
    const BinaryNode* rsub = nullptr;
    bool numeric = false;  // both operands are constants, parameters or such arithmetic
    // Only +, - and * enter the numeric program. Division and modulo check for zero, and division
    // and power take the settings' decimals, so those always use the general path.
    static bool isArith(Op o) { return o == Op::Add || o == Op::Sub || o == Op::Mul; }

    // The numeric tree as a short program over an accumulator and a stack of
    // numbers, made on the first evaluation (only the tree's top node runs
    // it). A constant or parameter right operand is folded into its
    // operator's step, so a left-deep tree ("a * 2 + b") never touches the
    // stack; a comparison with a constant or parameter reads it in place.
    struct Step {
        // Load pushes the accumulator and loads it; xK/xP apply a constant or
        // parameter to it; Add/Sub/Mul apply it to the popped number.
        enum Kind : std::uint8_t { LoadK, LoadP, AddK, AddP, SubK, SubP, MulK, MulP, Add, Sub, Mul } kind;
        std::int16_t dec;  // a constant's decimals
        int index;         // a parameter's slot
        double k;          // a constant's number
    };
    // A program that needs more than 16 stack places is not kept; such a node always evaluates the
    // general way.
    static constexpr int kStack = 16;
    mutable std::vector<Step> prog;
    mutable bool progTried = false;
    mutable bool rightInPlace = false;  // a comparison's right operand is ro, read after the program
    // Each parameter kind follows its constant kind by one in the enum (LoadK + 1 is LoadP), and
    // the kind computed here relies on that order.
    static Step leafStep(const Operand& o, Step::Kind constKind) {
        const bool isConst = o.kind == Operand::Const;
        return {Step::Kind(constKind + (isConst ? 0 : 1)), std::int16_t(isConst ? o.k->decimals() : 0), o.index,
                isConst ? o.k->n() : 0.0};
    }
    // Emits this arithmetic node; the stack places it needs.
    int emitAll(std::vector<Step>& out) const {
        // A left-deep tree stays in the accumulator: a * 2 + b, with a and b parameters, emits
        // LoadP a, MulK 2, AddP b, and needs one stack place.
        const int dl = lsub ? lsub->emitAll(out) : (out.push_back(leafStep(lo, Step::LoadK)), 1);
        if (!rsub) {
            const Step::Kind k = op == Op::Add ? Step::AddK : op == Op::Sub ? Step::SubK : Step::MulK;
            out.push_back(leafStep(ro, k));
            return dl;
        }
        // A computed right operand: its first Load pushes the left result, which the final step
        // pops. a - b * c emits LoadP a, LoadP b, MulP c, Sub, and needs max(1, 1 + 1) = 2 places.
        const int dr = rsub->emitAll(out);
        out.push_back({op == Op::Add ? Step::Add : op == Op::Sub ? Step::Sub : Step::Mul, 0, 0, 0.0});
        return std::max(dl, dr + 1);
    }
    // Emits the whole of an arithmetic node, or both operands of a comparison
    // (the left one pushed, the right one in the accumulator) unless the
    // right one is read in place.
    int emitTop(std::vector<Step>& out) const {
        if (isArith(op)) return emitAll(out);
        const int dl = lsub ? lsub->emitAll(out) : (out.push_back(leafStep(lo, Step::LoadK)), 1);
        if (!rsub) {
            // The right operand of a comparison that is a constant or parameter is not emitted:
            // compareByProgram reads it through ro after the run.
            rightInPlace = true;
            return dl;
        }
        return std::max(dl, rsub->emitAll(out) + 1);
    }
    struct Acc {
        double v;
        int dec;
        double left;  // a comparison's left operand when the right one was computed
    };
    // Runs the program; false when an operand is no number (nothing was
    // changed: the operands are constants and parameters). Decimals are
    // followed only when the result is a number.
    template <bool Dec>
    bool run(const Value* slots, Acc& res) const {
        // The first Load pushes the starting accumulator too, so at the end sp is at least 1 and
        // v[sp - 1] exists.
        double v[kStack + 1];
        int d[kStack + 1];
        int sp = 0;
        double acc = 0;
        int dacc = 0;
        for (const Step& st : prog) {
            switch (st.kind) {
            case Step::LoadK:
                v[sp] = acc;
                if (Dec) d[sp] = dacc;
                ++sp;
                acc = st.k;
                dacc = st.dec;
                continue;
            case Step::AddK:
                acc += st.k;
                if (Dec) dacc = std::max<int>(dacc, st.dec);
                continue;
            case Step::SubK:
                acc -= st.k;
                if (Dec) dacc = std::max<int>(dacc, st.dec);
                continue;
            case Step::MulK:
                acc *= st.k;
                if (Dec) dacc = std::min(dacc + st.dec, 30);
                continue;
            case Step::Add:
                --sp;
                acc = v[sp] + acc;
                if (Dec) dacc = std::max(d[sp], dacc);
                continue;
            case Step::Sub:
                --sp;
                acc = v[sp] - acc;
                if (Dec) dacc = std::max(d[sp], dacc);
                continue;
            case Step::Mul:
                --sp;
                acc = v[sp] * acc;
                if (Dec) dacc = std::min(d[sp] + dacc, 30);
                continue;
            case Step::LoadP: {
                const Value& p = slots[st.index];
                if (!p.isNum()) return false;  // also a by-reference parameter: the general way
                v[sp] = acc;
                if (Dec) d[sp] = dacc;
                ++sp;
                acc = p.n();
                if (Dec) dacc = p.decimals();
                continue;
            }
            case Step::AddP: {
                const Value& p = slots[st.index];
                if (!p.isNum()) return false;
                acc += p.n();
                if (Dec) dacc = std::max(dacc, p.decimals());
                continue;
            }
            case Step::SubP: {
                const Value& p = slots[st.index];
                if (!p.isNum()) return false;
                acc -= p.n();
                if (Dec) dacc = std::max(dacc, p.decimals());
                continue;
            }
            case Step::MulP: {
                const Value& p = slots[st.index];
                if (!p.isNum()) return false;
                acc *= p.n();
                if (Dec) dacc = std::min(dacc + p.decimals(), 30);
                continue;
            }
            }
        }
        res.v = acc;
        // For a comparison with a computed right side, the right side's first Load pushed the left
        // result, so it is the value pushed last.
        res.left = v[sp - 1];
        if (Dec) res.dec = dacc;
        return true;
    }
    // Built once, on the first evaluation. An empty program, because the node is not numeric or
    // too deep, sends every evaluation the general way.
    bool hasProgram() const {
        if (!progTried && numeric) {
            progTried = true;
            std::vector<Step> p;
            if (emitTop(p) <= kStack) prog = std::move(p);
        }
        return !prog.empty();
    }
    // A comparison of numbers by the program: 0 or 1; -1 when an operand is no number.
    int compareByProgram(const Ctx& c) const {
        Acc res;
        if (!run<false>(c.slots, res)) return -1;
        double x = res.left, y = res.v;
        // Here the accumulator holds the left operand. A right operand that is no number, such as
        // a string parameter, returns -1, and the general path decides.
        if (rightInPlace) {
            const Value* b = ro.peek(c);
            if (!b || !b->isNum()) return -1;
            x = res.v;
            y = b->n();
        }
        switch (op) {
        case Op::Gt: return x > y;
        case Op::Lt: return x < y;
        // Written as in eval's numeric path below, so both paths give the same answer for the same
        // numbers.
        case Op::Ge: return !(x < y);
        case Op::Le: return !(x > y);
        case Op::Eq: case Op::ExactEq: return x == y;
        default: return !(x == y);  // Op::Ne
        }
    }
    // A comparison answers as 0 or 1 without building a logical value, whenever the program
    // applies.
    int test(Ctx& c, Value& out) const override {
        if (!isArith(op) && hasProgram()) {
            const int t = compareByProgram(c);
            if (t >= 0) return t;
        }
        out = eval(c);
        return out.isLog() ? int(out.b()) : 2;
    }
    Value eval(Ctx& c) const override {
        if (hasProgram()) {
            if (!isArith(op)) {
                const int t = compareByProgram(c);
                if (t >= 0) return Value(bool(t));
            } else {
                Acc res;
                // Arithmetic by program follows decimals (run<true>); comparisons skip them, since
                // the result is a logical.
                if (run<true>(c.slots, res)) return Value::num(res.v, res.dec);
            }
        }
        // Constants and parameters are read where they are, not copied.
        const Value* pa = rPure ? lo.peek(c) : nullptr;
        // When the right operand is not pure, the left one is evaluated into ta before the right,
        // keeping left-to-right order.
        const Value ta = pa ? Value() : l->eval(c);
        if (!pa) pa = &ta;
        const Value* pb = ro.peek(c);
        const Value tb = pb ? Value() : r->eval(c);
        if (!pb) pb = &tb;
        const Value& a = *pa;
        const Value& b = *pb;
        // Two numbers are handled here, with the same decimal rules as add, sub and mul, without
        // calling binary.
        if (a.isNum() && b.isNum()) {
            const double x = a.n(), y = b.n();
            switch (op) {
            case Op::Add: return Value::num(x + y, std::max(a.decimals(), b.decimals()));
            case Op::Sub: return Value::num(x - y, std::max(a.decimals(), b.decimals()));
            case Op::Mul: return Value::num(x * y, std::min(a.decimals() + b.decimals(), 30));
            case Op::Gt: return Value(x > y);
            case Op::Lt: return Value(x < y);
            case Op::Ge: return Value(!(x < y));
            case Op::Le: return Value(!(x > y));
            case Op::Eq: case Op::ExactEq: return Value(x == y);
            case Op::Ne: return Value(!(x == y));
            default: break;
            }
        }
        // Mixed or other types, or /, %, ** and $: the general operators, with their errors and
        // substitutes.
        return binary(op, a, b);
    }
};

void Operand::of(const Node* n) {
    // Only parameters of the running block (depth 0) become Param: parameters of outer blocks are
    // not in c.slots.
    if (auto* k0 = dynamic_cast<const ConstNode*>(n)) {
        kind = Const;
        k = &k0->v;
    } else if (auto* p = dynamic_cast<const LocalNode*>(n); p && p->depth == 0) {
        kind = Param;
        index = p->index;
    }
}

// Any constant or parameter, of any depth: reading one changes nothing.
bool isPure(const Node* n) { return dynamic_cast<const ConstNode*>(n) || dynamic_cast<const LocalNode*>(n); }

NodeP makeBinary(Op op, NodeP l, NodeP r) {
    auto n = std::make_unique<BinaryNode>();
    n->op = op;
    n->l = std::move(l);
    n->r = std::move(r);
    n->lo.of(n->l.get());
    n->ro.of(n->r.get());
    n->rPure = isPure(n->r.get());
    // Called as each operator is parsed, with both operands already built, so numeric marks spread
    // bottom-up: the + of a * 2 + b sees its left operand, a * 2, as numeric.
    auto sub = [](const Node* x) -> const BinaryNode* {
        auto* b = dynamic_cast<const BinaryNode*>(x);
        // Only arithmetic subtrees fold into a parent's program. A comparison below, as in (a < b)
        // + 1, is Other, so the parent is not numeric.
        return b && b->numeric && BinaryNode::isArith(b->op) ? b : nullptr;
    };
    n->lsub = sub(n->l.get());
    n->rsub = sub(n->r.get());
    // Constants are settled now: only numbers go into the numeric program.
    auto leafOk = [](const Operand& o) {
        // A string or logical constant makes the node non-numeric at compile time: "a" + x never
        // tries the program.
        return o.kind == Operand::Param || (o.kind == Operand::Const && o.k->isNum());
    };
    const bool lok = n->lsub || leafOk(n->lo);
    const bool rok = n->rsub || leafOk(n->ro);
    n->numeric = lok && rok && op != Op::Div && op != Op::Mod && op != Op::Pow && op != Op::Contains;
    return n;
}

// The logical operators ask their operands for a truth (Node::test), so no
// logical value is built between them.
Value fromTest(int t, Value& out) { return t == 2 ? std::move(out) : Value(bool(t)); }

struct AndNode final : Node {
    NodeP l, r;
    Value eval(Ctx& c) const override {
        Value out;
        const int t = test(c, out);
        return fromTest(t, out);
    }
    int test(Ctx& c, Value& out) const override {
        // Short-circuit: the right operand is evaluated only when the left is true. A non-logical
        // left raises with its value; a non-logical right raises with .T. and its value.
        const int a = l->test(c, out);
        if (a == 2) opError(".AND.", {out});
        if (!a) return 0;
        const int b = r->test(c, out);
        if (b == 2) opError(".AND.", {Value(true), out});
        return b;
    }
};

struct OrNode final : Node {
    NodeP l, r;
    Value eval(Ctx& c) const override {
        Value out;
        const int t = test(c, out);
        return fromTest(t, out);
    }
    int test(Ctx& c, Value& out) const override {
        // The right operand is evaluated only when the left is false. A non-logical right raises
        // with .F. and its value, the left having been false.
        const int a = l->test(c, out);
        if (a == 2) opError(".OR.", {out});
        if (a) return 1;
        const int b = r->test(c, out);
        if (b == 2) opError(".OR.", {Value(false), out});
        return b;
    }
};

struct NotNode final : Node {
    NodeP e;
    Value eval(Ctx& c) const override {
        Value out;
        const int t = test(c, out);
        return fromTest(t, out);
    }
    // A substitute from the error handler is the result as it is.
    int test(Ctx& c, Value& out) const override {
        const int a = e->test(c, out);
        if (a != 2) return !a;
        out = opErrorValue(".NOT.", {out}, EG_ARG, kArgumentError);
        return out.isLog() ? int(out.b()) : 2;
    }
};

struct NegNode final : Node {
    NodeP e;
    Value eval(Ctx& c) const override {
        // Keeps the operand's decimals. Negative number literals are folded by the parser and
        // never reach here.
        Value a = e->eval(c);
        if (!a.isNum()) return opErrorValue("-", {a}, EG_ARG, kArgumentError);
        return Value::num(-a.n(), a.decimals());
    }
};

struct AssignNode final : Node {
    NodeP target, value;
    bool compound = false;
    Op op = Op::Add;
    Value eval(Ctx& c) const override {
        // The value is evaluated before the target is read: in x += f(), a change f makes to x is
        // seen. The assigned value is the result, so a := b := 1 sets both.
        Value v = value->eval(c);
        if (compound) v = binary(op, target->eval(c), v);
        target->assign(c, v);
        return v;
    }
};

struct IncDecNode final : Node {
    NodeP target;
    bool pre = true;
    int delta = 1;
    Value eval(Ctx& c) const override {
        // Uses add, so a date moves by one day. Prefix returns the new value and postfix the old
        // one.
        Value old = target->eval(c);
        Value nv = add(old, Value(delta));
        target->assign(c, nv);
        return pre ? nv : old;
    }
};

// Blocks --------------------------------------------------------------------

struct BlockProto {
    std::vector<std::string> params;
    NodeP body;  // list node
    bool heapFrame = false;  // contains block literals that may capture its parameters
    bool writesParams = false;  // assigns a parameter or passes it by reference
    bool wholeText = false;  // the compiled text was this one block literal
    // The source kept for Block::text; for a whole-text block literal it is the full text.
    std::string text;
};

class CompiledBlock final : public Block {
public:
    CompiledBlock(std::shared_ptr<BlockProto> p, Ref<HeapFrame> env)
        : proto_(std::move(p)), env_(std::move(env)), np_(int(proto_->params.size())),
          inPlace_(!proto_->heapFrame && !proto_->writesParams) {}
    Value call(Args& args) override {
        // The counter rises before the Exit guard exists, so tooDeep must lower it itself.
        if (++g_depth > kMaxDepth) tooDeep();
        struct Exit {
            int pcount;
            ~Exit() {
                --g_depth;
                g_pcount = pcount;
            }
        } exit{g_pcount};
        // PCOUNT inside the block counts every argument passed, also those beyond its parameters.
        g_pcount = args.count();
        // The in-place path reads parameters straight from the caller's array, so there must be at
        // least as many arguments as parameters. A by-reference argument also needs a frame, where
        // bind stores the reference.
        if (inPlace_ && args.count() >= np_ && !args.anyRef()) {
            // Parameters only read: they are read in the caller's arguments.
            Ctx c;
            c.slots = args.values();
            c.env = env_.get();
            c.pcount = args.count();
            return proto_->body->eval(c);
        }
        return callInFrame(args);
    }
    std::string text() const override { return proto_->text; }
    int paramCount() const override { return int(proto_->params.size()); }
    bool isBlockText() const override { return proto_->wholeText; }

private:
    [[noreturn, gnu::noinline]] static void tooDeep() {
        --g_depth;
        raise({.genCode = EG_COMPLEXITY, .description = "Nesting too deep"});
    }
    // Parameters the block writes or captures, or fewer arguments than
    // parameters: the block's own frame.
    [[gnu::noinline]] Value callInFrame(Args& args) {
        const int np = np_;
        Ctx c;
        c.env = env_.get();
        c.pcount = args.count();
        // Blocks created inside capture this frame through c.self, and it lives as long as any of
        // them.
        if (proto_->heapFrame) {
            Ref<HeapFrame> f(new HeapFrame);
            f->slots.resize(std::size_t(np));
            f->parent = env_;
            bind(args, f->slots.data(), np);
            c.slots = f->slots.data();
            c.self = f.get();
            return proto_->body->eval(c);
        }
        // Up to eight parameters on the stack, more in big; parameters with no argument stay NIL.
        Value local[8];
        std::vector<Value> big;
        Value* slots = local;
        if (np > 8) { big.resize(std::size_t(np)); slots = big.data(); }
        bind(args, slots, np);
        c.slots = slots;
        return proto_->body->eval(c);
    }
    static void bind(Args& args, Value* slots, int np) {
        // Extra arguments are not bound, and missing ones leave NIL. For example, two parameters
        // with three arguments bind the first two only.
        int n = std::min(np, args.count());
        for (int i = 0; i < n; ++i) {
            // A by-reference argument is stored as a reference value, so reads and writes inside
            // the block reach the caller's variable.
            if (RefTarget* t = args.refTarget(i)) slots[i] = Value::ref(Ref<RefTarget>(t));
            else slots[i] = args[i];
        }
    }
    std::shared_ptr<BlockProto> proto_;
    Ref<HeapFrame> env_;
    int np_;
    bool inPlace_;  // parameters only read, no block inside may capture them
};

struct BlockLitNode final : Node {
    std::shared_ptr<BlockProto> proto;
    Value eval(Ctx& c) const override {
        // A new block on each evaluation, closed over the running invocation's heap frame. The
        // parser gives every enclosing block a heap frame, so for compiled blocks c.self is set;
        // env is the fallback.
        Ref<HeapFrame> env(c.self ? c.self : nullptr);
        if (!env) env = Ref<HeapFrame>(c.env);
        return Value(Ref<Block>(new CompiledBlock(proto, env)));
    }
};

// ---------------------------------------------------------------------------
// Lexer
// ---------------------------------------------------------------------------

enum class Tok { End, Num, Str, Ident, Op, Logic };

struct Token {
    Tok kind = Tok::End;
    std::string text;  // operator text, identifier (as written), string contents
    double num = 0;
    int dec = 0;
    bool logic = false;
    int pos = 0;  // 0-based offset
};

// Thrown by the lexer and the parser. pos is 0-based; parse and compileCall report it 1-based.
struct CompileFailure {
    std::string message;
    int pos;
};

class Lexer {
public:
    explicit Lexer(std::string_view s) : s_(s) {}

    // operandExpected decides what '[' means: where an operand may start it opens a [string], and
    // after an operand it indexes, so x[1] indexes while F([text]) passes a string.
    Token next(bool operandExpected) {
        skipSpace();
        Token t;
        t.pos = int(i_);
        if (i_ >= s_.size()) return t;
        char c = s_[i_];
        // A number may start with a dot followed by a digit, as in .5; a lone dot goes on to the
        // dotted words and the operators.
        if (std::isdigit(static_cast<unsigned char>(c)) || (c == '.' && i_ + 1 < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_ + 1])))) {
            return number(t);
        }
        if (c == '"' || c == '\'') return quoted(t, c, c);
        if (c == '[' && operandExpected) return quoted(t, '[', ']');
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            std::size_t b = i_;
            while (i_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[i_])) || s_[i_] == '_')) ++i_;
            t.kind = Tok::Ident;
            t.text = std::string(s_.substr(b, i_ - b));
            return t;
        }
        if (c == '.') {
            // Matched without regard to case, so .and. and .T. both work. .Y. and .N. are logical
            // constants too.
            static const char* const dotted[] = {".T.", ".F.", ".Y.", ".N.", ".AND.", ".OR.", ".NOT."};
            for (const char* d : dotted) {
                std::size_t n = std::strlen(d);
                if (i_ + n <= s_.size() && iequals(s_.substr(i_, n), d)) {
                    i_ += n;
                    std::string u = upperAscii(d);
                    // Exactly the four logical constants are three characters long; the dotted
                    // operators are longer.
                    if (n == 3) {
                        t.kind = Tok::Logic;
                        t.logic = (u == ".T." || u == ".Y.");
                    } else {
                        t.kind = Tok::Op;
                        t.text = u;
                    }
                    return t;
                }
            }
        }
        // Longer operators come first, so the longest match wins: "**=" before "**" before "*",
        // and ":=" and "::" before ":".
        static const char* const ops[] = {"**=", ":=", "+=", "-=", "*=", "/=", "%=", "^=", "**", "==", "!=", "<>", "<=", ">=",
                                          "->", "++", "--", "::", "+", "-", "*", "/", "%", "^", "=", "<", ">",
                                          "#", "$", "!", "(", ")", "{", "}", "[", "]", ",", "|", ":", "@", "&", "."};
        for (const char* o : ops) {
            std::size_t n = std::strlen(o);
            if (s_.compare(i_, n, o) == 0) {
                i_ += n;
                t.kind = Tok::Op;
                t.text = o;
                return t;
            }
        }
        throw CompileFailure{std::string("Unexpected character '") + c + "'", int(i_)};
    }
    std::size_t pos() const { return i_; }
    void reset(std::size_t p) { i_ = p; }

private:
    void skipSpace() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r' || s_[i_] == '\n')) ++i_;
    }
    Token number(Token& t) {
        std::size_t b = i_;
        while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
        int dec = 0;
        // Decimals are counted from the written digits: "3.50" is 3.5 with 2 decimals. "5." leaves
        // the dot for the next token.
        if (i_ < s_.size() && s_[i_] == '.' && i_ + 1 < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_ + 1]))) {
            ++i_;
            std::size_t d = i_;
            while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
            dec = int(i_ - d);
        }
        t.kind = Tok::Num;
        t.num = decimalValue(s_.substr(b, i_ - b));
        t.dec = dec;
        return t;
    }
    // There are no escapes: a string ends at its first closing character, so the other quote may
    // appear inside, as in "it's".
    Token quoted(Token& t, char open, char close) {
        std::size_t b = ++i_;
        while (i_ < s_.size() && s_[i_] != close) ++i_;
        if (i_ >= s_.size()) throw CompileFailure{std::string("Unterminated string starting with ") + open, int(b - 1)};
        t.kind = Tok::Str;
        t.text = std::string(s_.substr(b, i_ - b));
        ++i_;
        return t;
    }
    std::string_view s_;
    std::size_t i_ = 0;
};

// ---------------------------------------------------------------------------
// Parser
// ---------------------------------------------------------------------------

struct Scope {
    // Kept in upper case, so parameter lookup does not depend on case.
    std::vector<std::string> params;  // upper case
    BlockProto* proto;
};

class Parser {
public:
    // Reads the first token at once; every parse method starts from a token that is already
    // current.
    explicit Parser(std::string_view text) : text_(text), lex_(text) { advance(true); }

    // The top scope has no parameters: every bare name in the text becomes a NameNode, resolved at
    // run time.
    std::shared_ptr<BlockProto> parseTop() {
        auto top = std::make_shared<BlockProto>();
        top->text = std::string(text_);
        scopes_.push_back({{}, top.get()});
        auto list = std::make_unique<ListNode>();
        list->items.push_back(expression());
        while (isOp(",")) {
            advance(true);
            list->items.push_back(expression());
        }
        // Anything left over, such as "1 2", is a syntax error.
        if (tok_.kind != Tok::End) fail("Unexpected '" + tokText() + "'");
        scopes_.pop_back();
        // A text that is one block literal compiles to that block itself.
        if (list->items.size() == 1) {
            if (auto* bl = dynamic_cast<BlockLitNode*>(list->items[0].get())) {
                bl->proto->text = std::string(text_);
                bl->proto->wholeText = true;
                return bl->proto;
            }
        }
        // A single expression is used as the body itself, without a ListNode around it.
        if (list->items.size() == 1) top->body = std::move(list->items[0]);
        else top->body = std::move(list);
        return top;
    }

    // The text is an argument list handed to fn, in a block of the given parameters.
    std::shared_ptr<BlockProto> parseCall(const std::vector<std::string>& params, CallFn fn) {
        auto proto = std::make_shared<BlockProto>();
        proto->text = std::string(text_);
        std::vector<std::string> upper;
        for (const auto& p : params) {
            upper.push_back(upperName(p));
            proto->params.push_back(p);
        }
        scopes_.push_back({upper, proto.get()});
        auto n = std::make_unique<NativeCallNode>();
        n->fn = std::move(fn);
        n->params = int(params.size());
        // A null close makes the argument list run to the end of the text.
        arguments(n->args, nullptr);
        scopes_.pop_back();
        proto->body = std::move(n);
        return proto;
    }

private:
    [[noreturn]] void fail(const std::string& msg) { throw CompileFailure{msg, tok_.pos}; }
    std::string tokText() const {
        switch (tok_.kind) {
        case Tok::End: return "end of text";
        case Tok::Num: return "number";
        case Tok::Str: return "string";
        case Tok::Logic: return tok_.logic ? ".T." : ".F.";
        default: return tok_.text;
        }
    }
    bool isOp(const char* o) const { return tok_.kind == Tok::Op && tok_.text == o; }
    void advance(bool operandExpected) { tok_ = lex_.next(operandExpected); }
    void expect(const char* o, bool operandNext) {
        if (!isOp(o)) fail(std::string("Expected '") + o + "' but found " + tokText());
        advance(operandNext);
    }

    // More than 200 nested levels fail compilation, so a deeply bracketed text cannot exhaust the
    // stack while parsing.
    struct DepthCount {
        int& d;
        Parser& p;
        DepthCount(int& x, Parser& pp) : d(x), p(pp) {
            if (++d > 200) p.fail("Expression too complex");
        }
        ~DepthCount() { --d; }
    };

    // A left-associative chain ("1+1+...+1") builds a tree as deep as it is long, and
    // evaluating or freeing it recurses that deep: its links count against a budget of
    // their own, across nesting, so a flat chain cannot exhaust the stack either.
    struct Chain {
        Parser& p;
        int n = 0;
        explicit Chain(Parser& pp) : p(pp) {}
        void link() {
            ++n;
            if (++p.links_ > 2000) p.fail("Expression too complex");
        }
        // Links count only while their chain is built, so separate chains, such as two arguments
        // of one call, do not add up, while nested ones do.
        ~Chain() { p.links_ -= n; }
    };

    NodeP expression() {
        DepthCount dc(depth_, *this);
        return assignment();
    }

    // Right-recursive: a := b := 1 parses as a := (b := 1). The target must already be parsed as
    // something assignable.
    NodeP assignment() {
        NodeP left = orExpr();
        static const std::pair<const char*, Op> compound[] = {{"+=", Op::Add}, {"-=", Op::Sub}, {"*=", Op::Mul},
                                                               {"/=", Op::Div}, {"%=", Op::Mod}, {"^=", Op::Pow}, {"**=", Op::Pow}};
        // Plain assignment marks the written parameter first, so its block will not read
        // parameters in place.
        if (isOp(":=")) {
            if (!left->isLValue()) fail("Assignment to something that is not a variable");
            markWrite(left.get());
            advance(true);
            auto n = std::make_unique<AssignNode>();
            n->target = std::move(left);
            n->value = assignment();
            return n;
        }
        for (auto& [text, op] : compound) {
            if (isOp(text)) {
                if (!left->isLValue()) fail("Assignment to something that is not a variable");
                markWrite(left.get());
                advance(true);
                auto n = std::make_unique<AssignNode>();
                n->target = std::move(left);
                n->value = assignment();
                n->compound = true;
                n->op = op;
                return n;
            }
        }
        return left;
    }

    // Precedence from low to high: .OR., .AND., .NOT., comparisons, + and -, *, / and %, power,
    // then unary operators.
    NodeP orExpr() {
        NodeP l = andExpr();
        Chain chain(*this);
        while (isOp(".OR.")) {
            chain.link();
            advance(true);
            auto n = std::make_unique<OrNode>();
            n->l = std::move(l);
            n->r = andExpr();
            l = std::move(n);
        }
        return l;
    }

    NodeP andExpr() {
        NodeP l = notExpr();
        Chain chain(*this);
        while (isOp(".AND.")) {
            chain.link();
            advance(true);
            auto n = std::make_unique<AndNode>();
            n->l = std::move(l);
            n->r = notExpr();
            l = std::move(n);
        }
        return l;
    }

    NodeP notExpr() {
        // .NOT. and ! nest, so !!x parses as two negations, each counted against the depth limit.
        if (isOp(".NOT.") || isOp("!")) {
            DepthCount dc(depth_, *this);
            advance(true);
            auto n = std::make_unique<NotNode>();
            n->e = notExpr();
            return n;
        }
        return relational();
    }

    // Comparisons chain left to right: a < b < c compares the logical result of a < b with c.
    NodeP relational() {
        NodeP l = additive();
        Chain chain(*this);
        for (;;) {
            Op op;
            if (isOp("=")) op = Op::Eq;
            else if (isOp("==")) op = Op::ExactEq;
            else if (isOp("!=") || isOp("<>") || isOp("#")) op = Op::Ne;
            else if (isOp("<")) op = Op::Lt;
            else if (isOp("<=")) op = Op::Le;
            else if (isOp(">")) op = Op::Gt;
            else if (isOp(">=")) op = Op::Ge;
            else if (isOp("$")) op = Op::Contains;
            else return l;
            advance(true);
            chain.link();
            // Each operator is linked before its right operand is parsed, so a long chain fails as
            // soon as it passes the budget.
            l = makeBinary(op, std::move(l), additive());
        }
    }

    NodeP additive() {
        NodeP l = multiplicative();
        Chain chain(*this);
        for (;;) {
            Op op;
            if (isOp("+")) op = Op::Add;
            else if (isOp("-")) op = Op::Sub;
            else return l;
            advance(true);
            chain.link();
            l = makeBinary(op, std::move(l), multiplicative());
        }
    }

    NodeP multiplicative() {
        NodeP l = powerExpr();
        Chain chain(*this);
        for (;;) {
            Op op;
            if (isOp("*")) op = Op::Mul;
            else if (isOp("/")) op = Op::Div;
            else if (isOp("%")) op = Op::Mod;
            else return l;
            advance(true);
            chain.link();
            l = makeBinary(op, std::move(l), powerExpr());
        }
    }

    // Left-associative: 2 ** 3 ** 2 is (2 ** 3) ** 2, which is 64.
    NodeP powerExpr() {
        NodeP l = unary();
        Chain chain(*this);
        while (isOp("**") || isOp("^")) {
            chain.link();
            advance(true);
            l = makeBinary(Op::Pow, std::move(l), unary());
        }
        return l;
    }

    NodeP unary() {
        DepthCount dc(depth_, *this);
        if (isOp("-")) {
            advance(true);
            NodeP e = unary();
            // -5 becomes the constant -5, so it counts as a numeric constant for the program, and
            // no NegNode is built.
            if (auto* k = dynamic_cast<ConstNode*>(e.get()); k && k->v.isNum())
                return std::make_unique<ConstNode>(Value::num(-k->v.n(), k->v.decimals()));
            auto n = std::make_unique<NegNode>();
            n->e = std::move(e);
            return n;
        }
        if (isOp("+")) {
            advance(true);
            return unary();
        }
        // Prefix ++x and --x: the target is checked to be assignable and marked as written, and
        // the result is the new value.
        if (isOp("++") || isOp("--")) {
            int delta = tok_.text == "++" ? 1 : -1;
            advance(true);
            NodeP t = unary();
            if (!t->isLValue()) fail("Increment of something that is not a variable");
            markWrite(t.get());
            auto n = std::make_unique<IncDecNode>();
            n->target = std::move(t);
            n->pre = true;
            n->delta = delta;
            return n;
        }
        if (isOp(".NOT.") || isOp("!")) return notExpr();
        if (isOp("@")) {
            advance(true);
            NodeP t = postfix();
            if (!t->isLValue()) fail("@ needs a variable");
            markWrite(t.get());
            auto n = std::make_unique<RefNode>();
            n->target = std::move(t);
            return n;
        }
        NodeP p = postfix();
        if (isOp("++") || isOp("--")) {
            if (!p->isLValue()) fail("Increment of something that is not a variable");
            markWrite(p.get());
            int delta = tok_.text == "++" ? 1 : -1;
            // An operator follows postfix ++ or --, so '[' after it is read as indexing.
            advance(false);
            auto n = std::make_unique<IncDecNode>();
            n->target = std::move(p);
            n->pre = false;
            n->delta = delta;
            return n;
        }
        return p;
    }

    // Arguments of a call or send: empty ones allowed, @ marks by reference.
    // close null: the list runs to the end of the text.
    void arguments(ArgList& list, const char* close) {
        auto& args = list.nodes;
        auto& byRef = list.byRef;
        // With a close text, the list ends at that operator; without one, it ends at the end of
        // the text.
        auto atClose = [&] { return close ? isOp(close) : tok_.kind == Tok::End; };
        struct Seal {
            ArgList& l;
            ~Seal() { l.seal(); }
        } seal{list};
        // F() has no arguments at all, which differs from F(, ), which has two empty ones.
        if (atClose()) {
            if (close) advance(false);
            return;
        }
        for (;;) {
            // A comma, or the close, where an argument should start is an empty argument: F(, x)
            // and F(x, ) each have two arguments.
            if (isOp(",") || atClose()) {
                args.push_back(std::make_unique<EmptyArgNode>());
                byRef.push_back(false);
            } else if (isOp("@")) {
                advance(true);
                NodeP t = postfix();
                if (!t->isLValue()) fail("@ needs a variable");
                markWrite(t.get());
                args.push_back(std::move(t));
                byRef.push_back(true);
            } else {
                args.push_back(expression());
                byRef.push_back(false);
            }
            if (isOp(",")) {
                advance(true);
                continue;
            }
            if (atClose()) {
                if (close) advance(false);
                return;
            }
            fail(std::string("Expected ',' or '") + (close ? close : "end of text") + "' but found " + tokText());
        }
    }

    // A parameter written to (assigned, incremented, passed by reference)
    // cannot be read in place from the caller's arguments.
    void markWrite(const Node* target) {
        if (auto* l = dynamic_cast<const LocalNode*>(target)) {
            // Depth counts outward from the innermost scope, so the owning scope is size - 1 -
            // depth. A name or field target marks nothing.
            const int s = int(scopes_.size()) - 1 - l->depth;
            if (s >= 0) scopes_[std::size_t(s)].proto->writesParams = true;
        }
    }

    NodeP postfix() {
        NodeP e = primary();
        for (;;) {
            // a[1, 2] is read as a[1][2]: each index wraps the previous node.
            if (isOp("[")) {
                advance(true);
                for (;;) {
                    auto n = std::make_unique<IndexNode>();
                    n->base = std::move(e);
                    n->index = expression();
                    e = std::move(n);
                    if (isOp(",")) { advance(true); continue; }
                    break;
                }
                expect("]", false);
            } else if (isOp(":")) {
                // A member name follows, which is never a bracket string.
                advance(false);
                if (tok_.kind != Tok::Ident) fail("Expected a member name after ':'");
                std::string name = tok_.text;
                advance(false);
                if (isOp("(")) {
                    advance(true);
                    auto n = std::make_unique<SendNode>();
                    n->obj = std::move(e);
                    n->name = name;
                    arguments(n->args, ")");
                    e = std::move(n);
                } else {
                    auto n = std::make_unique<MemberNode>();
                    n->obj = std::move(e);
                    n->name = name;
                    e = std::move(n);
                }
            } else if (isOp("->")) {
                advance(false);
                e = aliasTail(std::move(e));
            } else {
                return e;
            }
        }
    }

    // What follows "alias->": a field name or a parenthesised expression.
    NodeP aliasTail(NodeP alias) {
        // alias->(a, b) evaluates both with the alias's area current and yields b.
        if (isOp("(")) {
            advance(true);
            NodeP inner = exprList(")");
            return std::make_unique<AliasExprNode>(std::move(alias), std::move(inner));
        }
        if (tok_.kind != Tok::Ident) fail("Expected a field name after '->'");
        Symbol* f = intern(tok_.text);
        advance(false);
        return std::make_unique<AliasFieldNode>(std::move(alias), f);
    }

    // (a, b, c) evaluates all three in order and yields c; a single item is returned without a
    // ListNode.
    NodeP exprList(const char* close) {
        auto list = std::make_unique<ListNode>();
        list->items.push_back(expression());
        while (isOp(",")) {
            advance(true);
            list->items.push_back(expression());
        }
        expect(close, false);
        if (list->items.size() == 1) return std::move(list->items[0]);
        return list;
    }

    NodeP primary() {
        DepthCount dc(depth_, *this);
        switch (tok_.kind) {
        case Tok::End: fail("Unexpected end of text");
        case Tok::Num: {
            auto n = std::make_unique<ConstNode>(Value::num(tok_.num, tok_.dec));
            advance(false);
            return n;
        }
        case Tok::Str: {
            auto n = std::make_unique<ConstNode>(Value(tok_.text));
            advance(false);
            return n;
        }
        case Tok::Logic: {
            auto n = std::make_unique<ConstNode>(Value(tok_.logic));
            advance(false);
            return n;
        }
        case Tok::Ident: return identifier();
        case Tok::Op: break;
        }
        if (isOp("(")) {
            advance(true);
            return exprList(")");
        }
        if (isOp("{")) {
            advance(true);
            if (isOp("|")) return blockLiteral();
            auto arr = std::make_unique<ArrayNode>();
            if (isOp("}")) {
                advance(false);
                return arr;
            }
            for (;;) {
                // Empty places become NIL constants: {1, , 3} has three items, and {1, } has two.
                if (isOp(",") || isOp("}")) arr->items.push_back(std::make_unique<ConstNode>(Value()));
                else arr->items.push_back(expression());
                if (isOp(",")) { advance(true); continue; }
                expect("}", false);
                return arr;
            }
        }
        // &name reads the variable as the text; &(expr) uses the expression's value; both compile
        // it when evaluated.
        if (isOp("&")) {
            advance(true);
            auto m = std::make_unique<MacroNode>();
            if (isOp("(")) {
                advance(true);
                m->text = exprList(")");
            } else if (tok_.kind == Tok::Ident) {
                m->text = variable(tok_.text);
                advance(false);
                if (isOp(".")) advance(false);  // &name. ends the macro name
            } else {
                fail("Expected a name or '(' after '&'");
            }
            return m;
        }
        fail("Unexpected '" + tokText() + "'");
    }

    NodeP blockLiteral() {
        // at '|'
        advance(false);
        auto proto = std::make_shared<BlockProto>();
        std::vector<std::string> params;
        if (!isOp("|")) {
            for (;;) {
                if (tok_.kind != Tok::Ident) fail("Expected a parameter name");
                params.push_back(upperName(tok_.text));
                proto->params.push_back(tok_.text);
                advance(false);
                if (isOp(",")) { advance(false); continue; }
                break;
            }
        }
        // An operand is expected after the closing '|', so '[' there starts a string.
        expect("|", true);
        scopes_.push_back({params, proto.get()});
        auto list = std::make_unique<ListNode>();
        if (!isOp("}")) {
            list->items.push_back(expression());
            while (isOp(",")) {
                advance(true);
                list->items.push_back(expression());
            }
        }
        expect("}", false);
        scopes_.pop_back();
        // Every enclosing block keeps its frame on the heap: this literal may outlive it.
        for (auto& s : scopes_) s.proto->heapFrame = true;
        if (list->items.size() == 1) proto->body = std::move(list->items[0]);
        else proto->body = std::move(list);
        auto n = std::make_unique<BlockLitNode>();
        n->proto = std::move(proto);
        return n;
    }

    // The innermost scope is searched first, so an inner parameter hides an outer one of the same
    // name. Names not found become NameNodes, resolved at run time.
    NodeP variable(const std::string& name) {
        std::string u = upperName(name);
        for (int d = int(scopes_.size()) - 1; d >= 0; --d) {
            auto& ps = scopes_[std::size_t(d)].params;
            for (std::size_t i = 0; i < ps.size(); ++i)
                if (ps[i] == u) return std::make_unique<LocalNode>(int(scopes_.size()) - 1 - d, int(i));
        }
        return std::make_unique<NameNode>(intern(u));
    }

    NodeP identifier() {
        std::string name = tok_.text;
        std::string u = upperName(name);
        advance(false);
        if (isOp("(")) {
            advance(true);
            // IIF and IF compile to IifNode, and either branch may be empty: IIF(c, , x) gives NIL
            // when c is true.
            if (u == "IIF" || u == "IF") {
                auto n = std::make_unique<IifNode>();
                n->cond = expression();
                expect(",", true);
                n->a = (isOp(",")) ? std::make_unique<ConstNode>(Value()) : expression();
                expect(",", true);
                n->b = (isOp(")")) ? std::make_unique<ConstNode>(Value()) : expression();
                expect(")", false);
                return n;
            }
            auto n = std::make_unique<CallNode>();
            n->sym = intern(u);
            arguments(n->args, ")");
            // Only a call with no reference and no empty argument can use CallNode's stack paths.
            n->plainArgs = !n->args.anyRef && !n->args.anyEmpty;
            return n;
        }
        if (isOp("->")) {
            advance(false);
            // FIELD->x and _FIELD->x mean a field of the current area; no alias expression is
            // kept.
            if (u == "FIELD" || u == "_FIELD") {
                if (tok_.kind != Tok::Ident) fail("Expected a field name after '->'");
                Symbol* f = intern(tok_.text);
                advance(false);
                return std::make_unique<AliasFieldNode>(nullptr, f);
            }
            if (u == "M" || u == "MEMVAR") {
                if (tok_.kind != Tok::Ident) fail("Expected a variable name after '->'");
                Symbol* v = intern(tok_.text);
                advance(false);
                return std::make_unique<MemvarNode>(v);
            }
            // Any other name before -> is an alias written in the text, kept as a string constant
            // in its written case.
            return aliasTail(std::make_unique<ConstNode>(Value(name)));
        }
        // NIL is a constant unless followed by '(' or '->', which are handled above.
        if (u == "NIL") return std::make_unique<ConstNode>(Value());
        return variable(name);
    }

    std::string_view text_;
    Lexer lex_;
    Token tok_;
    std::vector<Scope> scopes_;
    int depth_ = 0;
    int links_ = 0;
};

void MacroNode::assign(Ctx& c, const Value& v) const {
    Value t = text->eval(c);
    if (!t.isStr()) opError("&", {t});
    // The macro names a variable or a field: assign through a compiled reference.
    std::string src = "{|__v| " + std::string(t.sv()) + " := __v}";
    // The text becomes the target of an assignment: for "nTotal" it runs "{|__v| nTotal := __v}"
    // with v, so any assignable text works. The block is compiled through the cache.
    evalBlock(compileBlock(src), {v});
}

// @&text looks the text up as a variable name; a missing variable is given NIL first, so the
// reference has a cell.
Ref<RefTarget> MacroNode::ref(Ctx& c) const {
    Value t = text->eval(c);
    if (!t.isStr()) opError("&", {t});
    std::string name = upperName(t.sv());
    Symbol* s = intern(name);
    if (!s->visible()) memvarSet(s, Value());
    return Ref<RefTarget>(s->visible());
}

std::shared_ptr<BlockProto> parse(std::string_view text, CompileError* err) {
    try {
        Parser p(text);
        return p.parseTop();
    } catch (CompileFailure& f) {
        if (err) {
            err->text = std::string(text);
            // CompileFailure positions are 0-based; the reported position is 1-based, so a failure
            // at the first character reports 1.
            err->position = f.pos + 1;
            err->message = f.message;
        }
        return nullptr;
    }
}

struct Cache {
    std::mutex mu;
    std::unordered_map<std::string, Ref<Block>> map;
};
Cache& cache() {
    // Allocated once and never destroyed, so blocks held in it are not released at exit.
    static auto* c = new Cache;
    return *c;
}

void remember(std::string_view text, const Ref<Block>& b) {
    auto& c = cache();
    std::lock_guard<std::mutex> g(c.mu);
    if (c.map.size() > 100000) c.map.clear();  // forms that build texts endlessly must not grow it forever
    // emplace keeps an entry that is already there, so when two callers compile the same text, the
    // first block stored stays.
    c.map.emplace(std::string(text), b);
}

// The message gives the reason, the 1-based position and the whole text.
[[noreturn]] void syntaxError(const CompileError& e) {
    raise({.genCode = EG_SYNTAX,
           .subSystem = "MACRO",
           .operation = e.text,
           .description = "Syntax error: " + e.message + " at position " + std::to_string(e.position) + " in \"" + e.text + "\""});
}

}  // namespace

// Never consults the cache: each success is a new block with no enclosing frame.
bool tryCompile(std::string_view text, Ref<Block>& out, CompileError* err) {
    auto proto = parse(text, err);
    if (!proto) return false;
    out = Ref<Block>(new CompiledBlock(proto, Ref<HeapFrame>()));
    return true;
}

Ref<Block> compileUncached(std::string_view text) {
    Ref<Block> b;
    CompileError e;
    if (!tryCompile(text, b, &e)) syntaxError(e);
    return b;
}

// The lock is released while compiling, so a syntax error raised by compileUncached never leaves
// it held, and slow compiles do not block lookups.
Ref<Block> compile(std::string_view text) {
    auto& c = cache();
    {
        std::lock_guard<std::mutex> g(c.mu);
        auto it = c.map.find(std::string(text));
        if (it != c.map.end()) return it->second;
    }
    Ref<Block> b = compileUncached(text);
    remember(text, b);
    return b;
}

Value compileBlock(std::string_view text) { return Value(compile(text)); }

// Not cached: each call builds a new block around fn, and a failure raises a syntax error.
Ref<Block> compileCall(const std::vector<std::string>& params, std::string_view argList, CallFn fn) {
    CompileError e;
    try {
        Parser p(argList);
        return Ref<Block>(new CompiledBlock(p.parseCall(params, std::move(fn)), Ref<HeapFrame>()));
    } catch (CompileFailure& f) {
        e.text = std::string(argList);
        e.position = f.pos + 1;
        e.message = f.message;
    }
    syntaxError(e);
}

// A text that is one block literal yields the block; any other text is evaluated with no
// arguments.
Value evalText(std::string_view text) {
    Ref<Block> b = compile(text);
    if (b->isBlockText()) return Value(b);
    Args a(nullptr, nullptr, nullptr, 0, "&");
    return b->call(a);
}

// TYPE(): "UE" for text that does not compile, "U" when evaluating it raises, otherwise the
// result's type letter.
std::string typeOfText(std::string_view text) {
    Ref<Block> b;
    {
        auto& c = cache();
        std::lock_guard<std::mutex> g(c.mu);
        auto it = c.map.find(std::string(text));
        if (it != c.map.end()) b = it->second;
    }
    if (!b) {
        if (!tryCompile(text, b, nullptr)) return "UE";
        // Kept as compile keeps it: the same text is often tested again (a
        // form's IF line inside a record loop, on every record).
        remember(text, b);
    }
    Value v;
    bool ok = true;
    {
        // Errors during the trial evaluation go to the break error block for this scope, and any
        // exception that escapes yields "U".
        ErrorBlockScope scope(breakErrorBlock());
        try {
            Args a(nullptr, nullptr, nullptr, 0, "TYPE");
            v = b->isBlockText() ? Value(b) : b->call(a);
        } catch (...) {
            ok = false;
        }
    }
    if (!ok) return "U";
    return std::string(1, v.typeLetter());
}

std::size_t compileCacheSize() {
    auto& c = cache();
    std::lock_guard<std::mutex> g(c.mu);
    return c.map.size();
}

// Blocks already handed out stay usable, since callers hold their own references.
void clearCompileCache() {
    auto& c = cache();
    std::lock_guard<std::mutex> g(c.mu);
    c.map.clear();
}

// The argument count of the innermost running compiled block, as saved by CompiledBlock::call.
int currentPCount() { return g_pcount; }

}  // namespace rt
