/*
 * Keeps one process-wide table from upper-cased names to Symbols, guarded by a mutex. intern
 * returns the existing Symbol for a name in any letter case or creates one. findSymbol only looks
 * up and gives null when the name is absent. The table owns each Symbol and never removes one, so
 * returned pointers stay valid.
 */
#include "runtime/core/symbol.h"

#include <memory>
#include <mutex>
#include <unordered_map>

namespace rt {

// Only a..z are shifted by 32; every other byte is kept.
std::string upperName(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return r;
}

namespace {
struct SymbolTable {
    std::mutex mu;
    std::unordered_map<std::string, std::unique_ptr<Symbol>> map;
};
SymbolTable& table() {
    // Allocated and never deleted, so the table outlives static destruction.
    static auto* t = new SymbolTable;  // lives for the process: symbols are referenced from statics
    return *t;
}
}  // namespace

Symbol* intern(std::string_view name) {
    auto key = upperName(name);
    auto& t = table();
    std::lock_guard<std::mutex> g(t.mu);
    auto it = t.map.find(key);
    if (it != t.map.end()) return it->second.get();
    // The Symbol is created under the same lock as the lookup, so two threads interning one name
    // get one Symbol.
    auto s = std::make_unique<Symbol>();
    s->name = key;
    auto* p = s.get();
    t.map.emplace(std::move(key), std::move(s));
    return p;
}

Symbol* findSymbol(std::string_view name) {
    auto key = upperName(name);
    auto& t = table();
    std::lock_guard<std::mutex> g(t.mu);
    auto it = t.map.find(key);
    return it == t.map.end() ? nullptr : it->second.get();
}

}  // namespace rt
