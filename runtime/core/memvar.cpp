/*
 * Keeps memory variables on interned symbols: each symbol can hold one public cell and a stack of
 * private cells, and the symbol's visible() gives the cell the name currently reaches. A global
 * stack of frames records, for every PrivateFrame, which symbols had a private pushed while it was
 * open, so closing the frame pops exactly those. memvarSet writes the visible cell or pushes a new
 * private into the innermost frame.
 */
#include "runtime/core/memvar.h"

namespace rt {

namespace {
// Each private frame lists the symbols it pushed a private onto.
std::vector<std::vector<Symbol*>>& frames() {
    // Starting with one frame keeps frames().back() valid before any PrivateFrame opens;
    // privateDepth counts only the frames opened since.
    static std::vector<std::vector<Symbol*>> f(1);  // the outermost frame always exists
    return f;
}
}  // namespace

PrivateFrame::PrivateFrame() { frames().emplace_back(); }
PrivateFrame::~PrivateFrame() {
    auto& f = frames();
    // Pops in reverse order of pushing, so the symbol pushed last loses its cell first.
    for (auto it = f.back().rbegin(); it != f.back().rend(); ++it) {
        if (!(*it)->privates.empty()) (*it)->privates.pop_back();
    }
    f.pop_back();
}

int privateDepth() { return int(frames().size()) - 1; }

bool memvarExists(std::string_view name) {
    auto* s = findSymbol(name);
    return s && s->visible();
}

bool memvarGet(std::string_view name, Value& out) {
    auto* s = findSymbol(name);
    if (!s || !s->visible()) { out = Value(); return false; }
    out = s->visible()->value;
    return true;
}

Value memvarGet(std::string_view name) {
    Value v;
    memvarGet(name, v);
    return v;
}

void memvarSet(Symbol* s, const Value& v) {
    if (auto* c = s->visible()) { c->value = v; return; }
    s->privates.push_back(make<VarCell>(v));
    frames().back().push_back(s);
}

void memvarSet(std::string_view name, const Value& v) { memvarSet(intern(name), v); }

void publicCreate(std::string_view name) {
    auto* s = intern(name);
    if (!s->publicCell) s->publicCell = make<VarCell>(Value(false));
}

void publicCreate(std::string_view name, const Value& v) {
    auto* s = intern(name);
    if (!s->publicCell) s->publicCell = make<VarCell>(v);
    else s->publicCell->value = v;
}

void privateCreate(std::string_view name, const Value& v) {
    auto* s = intern(name);
    auto& cur = frames().back();
    // A second PRIVATE of the same name in one frame reuses its cell.
    for (auto* p : cur)
        if (p == s && !s->privates.empty()) { s->privates.back()->value = v; return; }
    s->privates.push_back(make<VarCell>(v));
    cur.push_back(s);
}

void memvarRelease(std::string_view name) {
    auto* s = findSymbol(name);
    if (!s) return;
    auto& cur = frames().back();
    for (auto it = cur.begin(); it != cur.end(); ++it) {
        if (*it == s && !s->privates.empty()) {
            s->privates.pop_back();
            cur.erase(it);
            return;
        }
    }
    // A private pushed by an outer frame is set to NIL, not popped: that frame pops it when it
    // closes.
    if (!s->privates.empty()) { s->privates.back()->value = Value(); return; }  // outer frame: clear
    // Reached only when the symbol has no private at all, so the public goes.
    s->publicCell = Ref<VarCell>();
}

Ref<VarCell> memvarCell(Symbol* s) { return Ref<VarCell>(s->visible()); }
Ref<VarCell> memvarCell(std::string_view name) {
    auto* s = findSymbol(name);
    return s ? memvarCell(s) : Ref<VarCell>();
}

}  // namespace rt
