#include "library/base/tokens.h"

#include <cmath>

#include "runtime/core/block.h"
#include "runtime/core/compiler.h"
#include "runtime/core/registry.h"
#include "runtime/core/text.h"

namespace voska {

namespace {

std::size_t findDelim(std::string_view text, std::string_view delim, std::size_t from) {
    if (delim.empty()) return std::string_view::npos;  // an empty delimiter is never found
    return text.find(delim, from);
}

// What the runtime's emptiness test treats as blank inside a text.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view textArg(rt::Args& args, int i) {
    if (!args[i].isStr()) args.argError();
    return args[i].sv();
}

}  // namespace

rt::Value textArray(const std::vector<std::string>& items) {
    auto a = rt::make<rt::Array>();
    a->items.reserve(items.size());
    for (const auto& s : items) a->items.emplace_back(s);
    return rt::Value(a);
}

std::string TTOKEN(std::string_view text, std::string_view delim, double nToken) {
    if (!(nToken >= 1) || nToken != std::floor(nToken)) return {};
    double counter = 1;
    std::size_t pos = 0;
    for (;;) {
        std::size_t at = findDelim(text, delim, pos);
        if (at == std::string_view::npos) {
            return counter == nToken ? std::string(text.substr(pos)) : std::string();
        }
        if (counter == nToken) return std::string(text.substr(pos, at - pos));
        pos = at + delim.size();
        ++counter;
    }
}

std::vector<std::string> STOA(std::string_view text, std::string_view delim) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    for (;;) {
        std::size_t at = findDelim(text, delim, pos);
        if (at == std::string_view::npos) break;
        out.emplace_back(text.substr(pos, at - pos));
        pos = at + delim.size();
    }
    out.emplace_back(text.substr(pos));
    return out;
}

std::string FULLTRIM(std::string_view text) {
    std::string_view t = rt::trimBoth(text);
    std::string out;
    out.reserve(t.size());
    for (char c : t) {
        if (c == ' ' && !out.empty() && out.back() == ' ') continue;
        out += c;
    }
    return out;
}

rt::Value STOB(const rt::Value& value) {
    if (value.isBlock()) return value;
    if (!value.isStr()) return {};
    std::string src = " { || ";
    src += value.sv();
    src += " }";
    return rt::compileBlock(src);
}

// One pass over the text. Two points differ from the plain description of
// this scan, both so that a form broken by a line end is split wherever it
// needs it, while every form that reads correctly keeps its lines:
//  - a "}" that closes no counted group does not take the depth below 0
//    (after a ";"-continued group the depth is reset at the line end, and
//    its closing brace used to leave the depth at -1, so no later broken
//    group was ever split);
//  - quotes of one kind inside a text quoted with the other kind are plain
//    characters (an apostrophe in "it's" used to stay open after the text
//    and hide every later opening brace).
std::string CHECKLONGSTRING(std::string_view text) {
    bool inDouble = false, inSingle = false;
    long depth = 0;
    std::size_t bracePos = 0;  // index of the last counted "{"
    std::size_t copied = 0;    // first index not yet copied
    std::string out;
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        char c = text[i];
        if (c == '"') {
            if (!inSingle) inDouble = !inDouble;
        } else if (c == '\'') {
            if (!inDouble) inSingle = !inSingle;
        } else if (c == '{') {
            if (!inDouble && !inSingle) {
                ++depth;
                bracePos = i;
            }
        } else if (c == '}') {
            if (depth > 0) --depth;
        } else if (c == '\r' && depth == 1) {
            // The last non-blank character between the brace and the line end.
            bool any = false;
            char last = 0;
            for (std::size_t j = i; j > bracePos + 1;) {
                --j;
                if (!isBlank(text[j])) {
                    any = true;
                    last = text[j];
                    break;
                }
            }
            if (any && last != ';') {
                if (out.empty()) out.reserve(n + n / 16);
                out.append(text.substr(copied, i - copied));
                copied = i + 2;
                const char* q = inDouble ? "\"" : (inSingle ? "'" : "");
                out += q;
                out += ", -1}";
                out += c;
                if (i + 1 < n) out += text[i + 1];
                out += '{';
                out += q;
            } else {
                depth = 0;
            }
        }
    }
    if (copied == 0) return std::string(text);
    if (copied < n) out.append(text.substr(copied));
    return out;
}

namespace {

// A section header of a form ("[Begin]", "[ end ]", "[Declare] ..."), which
// no continued line takes in: a settings value or a last statement that ends
// with ";" must not swallow the header after it and with it the section.
bool formHeader(std::string_view piece) {
    std::string t;
    for (char c : piece) {
        if (c == ' ') continue;
        t.push_back(c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c);
        if (t.size() >= 9) break;
    }
    for (std::string_view h : {"[BEGIN]", "[END]", "[DECLARE]", "[CONTROL]", "[REPEAT]"})
        if (t.compare(0, h.size(), h) == 0) return true;
    return false;
}

}  // namespace

std::vector<std::string> FRM_STOA(std::string_view text, std::string_view delim) {
    std::string checked = CHECKLONGSTRING(text);
    std::string_view rest(checked);
    std::vector<std::string> list;
    list.reserve(rest.size() / 32 + 1);
    bool pending = false;
    std::size_t pos = 0;
    for (;;) {
        std::size_t at = findDelim(rest, delim, pos);
        if (at == std::string_view::npos) break;
        std::string_view piece = rest.substr(pos, at - pos);
        std::string_view trimmed = rt::trimBoth(piece);
        bool asksJoin = false;
        if (!trimmed.empty() && trimmed.back() == ';' && trimmed.substr(0, 2) != "//") {
            piece = trimmed.substr(0, trimmed.size() - 1);
            asksJoin = true;
        }
        if (pending && !list.empty() && !formHeader(piece)) list.back().append(piece);
        else list.emplace_back(piece);
        pending = asksJoin;
        pos = at + delim.size();
    }
    std::string_view last = rest.substr(pos);
    if (pending && !list.empty() && !formHeader(last)) list.back().append(last);
    else list.emplace_back(last);
    return list;
}

}  // namespace voska

RT_FUNCTION(TTOKEN) {
    auto text = voska::textArg(args, 0);
    auto delim = voska::textArg(args, 1);
    return rt::Value(voska::TTOKEN(text, delim, args.num(2, 0)));
}

RT_FUNCTION(STOA) {
    return voska::textArray(voska::STOA(voska::textArg(args, 0), voska::textArg(args, 1)));
}

RT_FUNCTION(FULLTRIM) { return rt::Value(voska::FULLTRIM(voska::textArg(args, 0))); }

RT_FUNCTION(STOB) { return voska::STOB(args[0]); }

RT_FUNCTION(CHECKLONGSTRING) { return rt::Value(voska::CHECKLONGSTRING(voska::textArg(args, 0))); }

RT_FUNCTION(FRM_STOA) {
    return voska::textArray(voska::FRM_STOA(voska::textArg(args, 0), voska::textArg(args, 1)));
}
