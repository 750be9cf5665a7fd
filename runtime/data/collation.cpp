#include "runtime/data/collation.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

#include "runtime/core/error.h"
#include "runtime/core/registry.h"
#include "runtime/core/text.h"

namespace rt {

namespace {

Collation makeCollation(int n, const std::vector<int>& w) {
    Collation c;
    c.number = n;
    c.weights = w;
    std::vector<int> sorted(w);
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    c.identity = true;
    for (int b = 0; b < 256; ++b) {
        auto r = std::lower_bound(sorted.begin(), sorted.end(), w[std::size_t(b)]) - sorted.begin();
        c.rank[std::size_t(b)] = std::uint8_t(r);
        if (r != b) c.identity = false;
    }
    if (c.identity) {
        c.name.clear();
    } else {
        // Number and a hash of the order: a changed table gives another name.
        std::uint32_t h = 0x811C9DC5u;
        for (auto r : c.rank) h = (h ^ r) * 0x01000193u;
        char b[16];
        std::snprintf(b, sizeof b, "U%02d%05X", n % 100, unsigned(h & 0xFFFFF));
        c.name = b;
    }
    return c;
}

std::vector<int> byteOrder() {
    std::vector<int> w(256);
    for (int i = 0; i < 256; ++i) w[std::size_t(i)] = i;
    return w;
}

struct State {
    std::map<int, std::shared_ptr<Collation>> table;
    std::shared_ptr<Collation> current;
    unsigned gen = 1;
    State() {
        table[0] = std::make_shared<Collation>(makeCollation(0, byteOrder()));
        current = table[0];
    }
};

// Never destroyed: tables still open at program end are committed by an
// exit handler, and their keys need the collation after statics are gone.
State& state() {
    static State& s = *new State;
    return s;
}

}  // namespace

const Collation& currentCollation() { return *state().current; }
unsigned collationGeneration() { return state().gen; }

bool setCollation(int n) {
    auto& s = state();
    auto it = s.table.find(n);
    if (it == s.table.end()) return false;
    if (s.current != it->second) {
        s.current = it->second;
        ++s.gen;
        setTextWeights(s.current->weights);
    }
    return true;
}

bool installCollation(int n, const std::vector<int>& weights) {
    if (n < 1 || n > 255 || weights.size() != 256) return false;
    auto& s = state();
    bool wasCurrent = s.current && s.current->number == n;
    s.table[n] = std::make_shared<Collation>(makeCollation(n, weights));
    if (wasCurrent) {
        s.current = s.table[n];
        ++s.gen;
        setTextWeights(s.current->weights);
    }
    return true;
}

std::vector<int> collationWeights(int n) {
    auto& s = state();
    auto it = s.table.find(n);
    return it == s.table.end() ? std::vector<int>() : it->second->weights;
}

// SetCollationTable(n [, aWeights]): the weights of collation n (an array of
// 256 numbers, entry b + 1 for byte b); with aWeights installs them first
// and answers the previous table.
RT_FUNCTION(SetCollationTable) {
    int n = int(args.integer(0, 0));
    std::vector<int> prev = collationWeights(n == 0 ? currentCollation().number : n);
    if (!args.omitted(1)) {
        Array* a = args[1].arr();
        if (!a || a->size() != 256 || n < 1 || n > 255) args.argError("256 weights for a user collation 1..255");
        std::vector<int> w(256);
        for (std::size_t i = 0; i < 256; ++i) {
            if (!(*a)[i].isNum()) args.argError("weights must be numbers");
            w[i] = int((*a)[i].asInt());
        }
        installCollation(n, w);
    }
    std::vector<Value> out;
    for (int w : prev) out.emplace_back(w);
    return makeArray(std::move(out));
}

// SetCollation([n]): the collation in force; with n makes collation n current.
RT_FUNCTION(SetCollation) {
    int before = currentCollation().number;
    if (!args.omitted(0)) {
        int n = int(args.integer(0, 0));
        if (!setCollation(n)) args.argError("collation " + std::to_string(n) + " is not installed");
    }
    return Value(before);
}

}  // namespace rt
