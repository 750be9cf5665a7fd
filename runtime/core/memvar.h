#pragma once
// Memory variables: publics and a stack of private frames (dynamic scope).

#include <string_view>
#include <vector>

#include "runtime/core/symbol.h"
#include "runtime/core/value.h"

namespace rt {

// True when a public or private of that name is visible.
bool memvarExists(std::string_view name);
// The visible value; NIL and false when the variable does not exist.
bool memvarGet(std::string_view name, Value& out);
Value memvarGet(std::string_view name);
// Assigns the visible variable; creates a private in the current frame when
// none exists (as an assignment to an undeclared name does).
void memvarSet(std::string_view name, const Value& v);
// PUBLIC: created with .F. unless a value is given; an existing public keeps its value.
void publicCreate(std::string_view name);
void publicCreate(std::string_view name, const Value& v);
// PRIVATE in the current frame (hides an outer variable of the same name).
void privateCreate(std::string_view name, const Value& v = Value());
// Releases the visible variable of that name (private of the current frame, or the public).
void memvarRelease(std::string_view name);
// Reference to the visible variable's cell (for @name); null when undefined.
Ref<VarCell> memvarCell(std::string_view name);

void memvarSet(Symbol* s, const Value& v);
Ref<VarCell> memvarCell(Symbol* s);

// Opens a private frame for its lifetime: privates created meanwhile are
// released when it ends.
class PrivateFrame {
public:
    PrivateFrame();
    ~PrivateFrame();
    PrivateFrame(const PrivateFrame&) = delete;
    PrivateFrame& operator=(const PrivateFrame&) = delete;
};

int privateDepth();

}  // namespace rt
