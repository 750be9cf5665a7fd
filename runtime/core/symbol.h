#pragma once
// Interned names. Every name the expression language sees (variables,
// functions, fields) is looked up once at compile time and kept as a Symbol,
// so evaluation never hashes a name again.

#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/value.h"

namespace rt {

struct FunctionEntry;

struct Symbol {
    std::string name;                  // upper case
    Ref<VarCell> publicCell;           // the public variable, if any
    std::vector<Ref<VarCell>> privates;  // dynamic scope: back() is visible
    FunctionEntry* func = nullptr;     // registered native function, if any
    // Cache for the data layer: (work-area generation, field index).
    mutable unsigned fieldGen = 0;
    mutable int fieldIndex = -1;

    VarCell* visible() const {
        if (!privates.empty()) return privates.back().get();
        return publicCell.get();
    }
};

// Upper-cases ASCII letters only: names in the language are ASCII.
std::string upperName(std::string_view s);

// Case-insensitive interning; the returned pointer lives for the process.
Symbol* intern(std::string_view name);
Symbol* findSymbol(std::string_view name);

}  // namespace rt
