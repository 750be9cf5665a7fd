#pragma once
// The collation of the runtime's indexes: 256 sort weights, one per byte
// value. Collation 0 is byte order; user collations are numbered from 1 and
// installed by the program (the library installs a Latvian one as 16).
// Character keys are stored as the ranks of their bytes' weights, so an index
// compares bytes and a tag built under one collation is never read under
// another: each tag remembers the collation's name.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rt {

class Collation {
public:
    int number = 0;
    std::vector<int> weights;           // 256 entries
    std::array<std::uint8_t, 256> rank; // byte -> stored byte (dense rank of its weight)
    bool identity = true;
    std::string name;                   // as stored in tag headers; "" for byte order

    // Maps key bytes in place.
    void apply(std::string& s) const {
        if (identity) return;
        for (auto& ch : s) ch = char(rank[std::uint8_t(ch)]);
    }
};

// The collation in force, and a counter that moves whenever it changes.
const Collation& currentCollation();
unsigned collationGeneration();
// Makes collation n current (0 = byte order); false when n is not installed.
bool setCollation(int n);
// Installs (or replaces) user collation n (1..255) from 256 weights.
bool installCollation(int n, const std::vector<int>& weights);
// The weights of collation n (byte order: 0..255); empty when not installed.
std::vector<int> collationWeights(int n);

}  // namespace rt
