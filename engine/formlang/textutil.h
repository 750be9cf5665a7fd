#pragma once
// Small text helpers of the form reader (blanks are spaces: TABs were
// replaced before the form text was cut into lines).

#include <cstddef>
#include <string>
#include <string_view>

#include "runtime/core/gcc12.h"
#include "runtime/core/text.h"

namespace qrfeng::detail {

inline std::string_view ltrim(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    return s.substr(i);
}
inline std::string_view rtrim(std::string_view s) {
    std::size_t n = s.size();
    while (n > 0 && s[n - 1] == ' ') --n;
    return s.substr(0, n);
}
inline std::string_view trim(std::string_view s) { return rtrim(ltrim(s)); }
// Tested on every line a form runs: with p a literal, the compiler compares
// its few bytes in place instead of calling the library.
inline bool startsWith(std::string_view s, std::string_view p) {
    return s.size() >= p.size() && std::char_traits<char>::compare(s.data(), p.data(), p.size()) == 0;
}
inline std::string upper(std::string_view s) { return rt::upperAscii(s); }

// Replaces every occurrence of what by with, left to right.
inline std::string replaceAll(std::string_view s, std::string_view what, std::string_view with) {
    std::string r;
    if (what.empty()) return std::string(s);
    std::size_t pos = 0;
    for (;;) {
        std::size_t f = s.find(what, pos);
        if (f == std::string_view::npos) break;
        r.append(s.substr(pos, f - pos));
        r.append(with);
        pos = f + what.size();
    }
    r.append(s.substr(pos));
    return r;
}

// A text literal of the expression language holding s.
QRF_GCC12_RESTRICT_OFF
inline std::string quoteLiteral(std::string_view s) {
    if (s.find('"') == std::string_view::npos) return "\"" + std::string(s) + "\"";
    if (s.find('\'') == std::string_view::npos) return "'" + std::string(s) + "'";
    return "[" + std::string(s) + "]";
}
QRF_GCC12_RESTRICT_ON

// The "}" that closes the "{" at or after from, braces counted outside
// quoted texts (a code block, an array or a quoted brace stays inside);
// npos when none closes it.
inline std::size_t closingBrace(std::string_view s, std::size_t from) {
    int depth = 0;
    char quote = 0;
    for (std::size_t k = from; k < s.size(); ++k) {
        const char ch = s[k];
        if (quote) {
            if (ch == quote) quote = 0;
        } else if (ch == '\'' || ch == '"') {
            quote = ch;
        } else if (ch == '{') {
            ++depth;
        } else if (ch == '}' && --depth == 0) {
            return k;
        }
    }
    return std::string_view::npos;
}

// The next output group of a form line: o at its "{", c at the "}" that
// ends it; false when the rest holds no "{" or no "}". Braces are counted
// outside quoted texts, so a code block, an array or a quoted brace stays
// inside the group; without such a "}" the first one ends it, as the plain
// rule has it (a "}" before the "{" ends an empty group).
inline bool nextGroup(std::string_view rest, std::size_t& o, std::size_t& c) {
    o = rest.find('{');
    c = rest.find('}');
    if (o == std::string_view::npos || c == std::string_view::npos) return false;
    if (c > o) {
        const std::size_t k = closingBrace(rest, o);
        if (k != std::string_view::npos) c = k;
    }
    return true;
}

}  // namespace qrfeng::detail
