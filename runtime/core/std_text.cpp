// Text functions of the standard library.
#include <algorithm>
#include <cmath>

#include "runtime/core/date.h"
#include "runtime/core/error.h"
#include "runtime/core/registry.h"
#include "runtime/core/text.h"
#include "runtime/core/transform.h"

namespace rt {
namespace {

constexpr long long kMaxText = kMaxTextLength;

// Calls argError unless argument i is character text, then returns a view of that argument's text.
std::string_view needStr(Args& args, int i) {
    if (!args[i].isStr()) args.argError();
    return args[i].sv();
}

// Calls argError unless argument i is numeric, then returns its integer value.
long long needInt(Args& args, int i) {
    if (!args[i].isNum()) args.argError();
    return args[i].asInt();
}

// Passes the called function's name, so a string overflow reports which function built the text.
void checkLength(Args& args, long long n) {
    checkTextLength(n, args.function());
}


// PADR/PADL/PADC take numbers and dates too, in their text form.
std::string padSource(Args& args) {
    // Numbers use their default-width text with leading blanks removed, so 12 with no decimals
    // becomes "12" rather than "        12". Logicals become "T" or "F", and NIL becomes empty
    // text.
    const Value& v = args[0];
    switch (v.type()) {
    case Type::Char: return v.str();
    case Type::Number: return std::string(trimLeft(numDefault(v)));
    case Type::Date: return dateToText(v.day());
    case Type::Logical: return v.b() ? "T" : "F";
    case Type::Nil: return {};
    default: args.argError();
    }
}

// A width of zero or less returns "" before the length check. An empty fill falls back to a blank.
// Text longer than the width is cut to the width on every side. For example, PADL("7", 3, "0")
// gives "007".
Value pad(Args& args, PadSide side) {
    std::string s = padSource(args);
    long long n = needInt(args, 1);
    if (n <= 0) return Value("");
    checkLength(args, n);
    std::string fill = args.str(2, " ");
    // The qualified rt::pad resolves to the four-argument text overload, not to this function.
    return Value(rt::pad(s, std::size_t(n), side, fill.empty() ? ' ' : fill[0]));
}

// Strings are measured in bytes and arrays in elements. Every other type is an argument error.
RT_FUNCTION(LEN) {
    const Value& v = args[0];
    if (v.isStr()) return Value((long long)v.sv().size());
    if (v.isArray()) return Value((long long)v.arr()->size());
    args.argError();
}

// Start is 1-based; a negative start counts from the end. For SUBSTR("abcde", -2, 5), start
// becomes 5 - 2 + 1 = 4 and count becomes min(2, 5) = 2, giving "de". A start below 1 becomes 1,
// and a start past the end gives "". An omitted or NIL length takes the rest.
RT_FUNCTION(SUBSTR) {
    std::string_view s = needStr(args, 0);
    long long start = needInt(args, 1);
    long long len = (long long)s.size();
    if (start < 0) start = len + start + 1;  // counted from the end
    if (start < 1) start = 1;
    if (start > len) return Value("");
    long long count = len - start + 1;
    if (!args.omitted(2) && !args[2].isNil()) {
        count = std::min(count, needInt(args, 2));
        if (count <= 0) return Value("");
    }
    return Value(s.substr(std::size_t(start - 1), std::size_t(count)));
}

// A count beyond the length returns the whole text.
RT_FUNCTION(LEFT) {
    std::string_view s = needStr(args, 0);
    long long n = needInt(args, 1);
    if (n <= 0) return Value("");
    return Value(s.substr(0, std::size_t(std::min<long long>(n, (long long)s.size()))));
}

RT_FUNCTION(RIGHT) {
    std::string_view s = needStr(args, 0);
    long long n = needInt(args, 1);
    if (n <= 0) return Value("");
    if (n >= (long long)s.size()) return Value(s);
    return Value(s.substr(s.size() - std::size_t(n)));
}

// Returns the 1-based position of the first match, or 0 when there is none or the needle is empty.
// AT("b", "abcb") is 2, while RAT gives 4.
RT_FUNCTION(AT) {
    std::string_view needle = needStr(args, 0);
    std::string_view hay = needStr(args, 1);
    if (needle.empty()) return Value(0);
    std::size_t p = hay.find(needle);
    return Value(p == std::string_view::npos ? 0LL : (long long)p + 1);
}

RT_FUNCTION(RAT) {
    std::string_view needle = needStr(args, 0);
    std::string_view hay = needStr(args, 1);
    if (needle.empty()) return Value(0);
    std::size_t p = hay.rfind(needle);
    return Value(p == std::string_view::npos ? 0LL : (long long)p + 1);
}

RT_FUNCTION(UPPER) { return Value(upperAscii(needStr(args, 0))); }
RT_FUNCTION(LOWER) { return Value(lowerAscii(needStr(args, 0))); }
// TRIM and RTRIM behave the same: they drop only trailing blanks, not tabs.
RT_FUNCTION(TRIM) { return Value(trimRight(needStr(args, 0))); }
RT_FUNCTION(RTRIM) { return Value(trimRight(needStr(args, 0))); }
RT_FUNCTION(LTRIM) { return Value(trimLeft(needStr(args, 0))); }
RT_FUNCTION(ALLTRIM) { return Value(trimBoth(needStr(args, 0))); }

RT_FUNCTION(PADR) { return pad(args, PadSide::Right); }
RT_FUNCTION(PADL) { return pad(args, PadSide::Left); }
RT_FUNCTION(PADC) { return pad(args, PadSide::Center); }

// The length is checked before the buffer is allocated.
RT_FUNCTION(SPACE) {
    long long n = needInt(args, 0);
    if (n <= 0) return Value("");
    checkLength(args, n);
    return Value(std::string(std::size_t(n), ' '));
}

RT_FUNCTION(REPLICATE) {
    std::string_view s = needStr(args, 0);
    long long n = needInt(args, 1);
    if (n <= 0 || s.empty()) return Value("");
    // The limit is tested as n > kMaxText / size so that n * size is never computed when it could
    // overflow. kMaxText + 1 is passed to force the overflow error.
    checkLength(args, n > kMaxText / (long long)s.size() ? kMaxText + 1 : n * (long long)s.size());
    std::string out;
    out.reserve(std::size_t(n) * s.size());
    for (long long i = 0; i < n; ++i) out += s;
    return Value(std::move(out));
}

// STRTRAN(text, search, [replace], [first occurrence], [count])
RT_FUNCTION(STRTRAN) {
    // Matches are found left to right without overlap. Those before the `first`-th match are
    // copied unchanged, and at most `count` are replaced; -1 means no limit. STRTRAN("aXbXcX",
    // "X", "-", 2, 1) gives "aXb-cX".
    std::string_view s = needStr(args, 0);
    std::string_view search = needStr(args, 1);
    std::string repl = args.str(2, "");
    long long first = args.integer(3, 1);
    long long count = args[4].isNil() ? -1 : args.integer(4, -1);
    if (first < 1) first = 1;
    // An empty search text or a count of zero returns the input unchanged.
    if (search.empty() || count == 0) return Value(s);
    std::string out;
    long long seen = 0, done = 0;
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t p = s.find(search, i);
        if (p == std::string_view::npos) break;
        ++seen;
        out.append(s.substr(i, p - i));
        if (seen >= first && (count < 0 || done < count)) {
            out += repl;
            ++done;
            // Only replacements can grow the text, so the length is checked after each one.
            checkLength(args, (long long)out.size());
        } else {
            out.append(search);
        }
        i = p + search.size();
    }
    out.append(s.substr(std::min(i, s.size())));
    return Value(std::move(out));
}

// STUFF(text, start, delete count, insert)
RT_FUNCTION(STUFF) {
    // Start is clamped to 1..len+1 and the delete count to 0..remaining, so a start past the end
    // appends. STUFF("abcdef", 3, 2, "XY") gives "ab" + "XY" + "ef".
    std::string_view s = needStr(args, 0);
    long long start = needInt(args, 1);
    long long del = needInt(args, 2);
    std::string ins = args.str(3, "");
    long long len = (long long)s.size();
    if (start < 1) start = 1;
    if (start > len + 1) start = len + 1;
    if (del < 0) del = 0;
    if (del > len - start + 1) del = len - start + 1;
    std::string out(s.substr(0, std::size_t(start - 1)));
    out += ins;
    out.append(s.substr(std::size_t(start - 1 + del)));
    return Value(std::move(out));
}

RT_FUNCTION(CHR) {
    long long n = needInt(args, 0);
    // Only the low 8 bits are kept: CHR(321) is 321 & 255 = 65, and CHR(-1) gives byte 255.
    return Value(std::string(1, char((unsigned char)(n & 0xFF))));
}

RT_FUNCTION(ASC) {
    std::string_view s = needStr(args, 0);
    // Empty text gives 0. The byte is read unsigned, so 128..255 never come out negative.
    return Value(s.empty() ? 0 : int((unsigned char)s[0]));
}

// Only the first byte is tested, and empty text is false. The tests cover ASCII ranges only, so
// bytes above 127 are never letters or digits.
bool firstIs(Args& args, int (*test)(unsigned char)) {
    if (!args[0].isStr()) args.argError();
    std::string_view s = args[0].sv();
    return !s.empty() && test((unsigned char)s[0]);
}
int alpha(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
int digit(unsigned char c) { return c >= '0' && c <= '9'; }
int upperC(unsigned char c) { return c >= 'A' && c <= 'Z'; }
int lowerC(unsigned char c) { return c >= 'a' && c <= 'z'; }

RT_FUNCTION(ISALPHA) { return Value(firstIs(args, alpha)); }
RT_FUNCTION(ISDIGIT) { return Value(firstIs(args, digit)); }
RT_FUNCTION(ISUPPER) { return Value(firstIs(args, upperC)); }
RT_FUNCTION(ISLOWER) { return Value(firstIs(args, lowerC)); }

RT_FUNCTION(EMPTY) { return Value(valueIsEmpty(args[0])); }
// Compiled calls test the value in place while the entry holds this function.
[[maybe_unused]] const bool emptyInlined = (markInline("EMPTY", Inline::Empty), true);

// --- Memo lines: hard breaks are CR LF, soft breaks (CHR(141) LF) are left
// out, lines wrap at the last blank that fits, words longer than a line are
// cut, TABs advance to the next tab stop.
std::vector<std::string> memoLines(std::string_view s, int width, int tab, bool wrap) {
    std::vector<std::string> lines;
    // Width is forced to at least 1, and the tab size into 1..width-1, or 1 when the width is 1.
    if (width < 1) width = 1;
    if (tab < 1) tab = 1;
    if (tab >= width) tab = width - 1 > 0 ? width - 1 : 1;
    std::string cur;
    std::size_t i = 0;
    // Pushes the line even when it is empty, so consecutive hard breaks give blank lines.
    auto flush = [&] {
        lines.push_back(cur);
        cur.clear();
    };
    while (i < s.size()) {
        char c = s[i];
        if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
            flush();
            i += 2;
            continue;
        }
        if ((unsigned char)c == 141 && i + 1 < s.size() && s[i + 1] == '\n') {
            i += 2;  // soft break: the text flows on
            continue;
        }
        if (c == '\n') {
            flush();
            ++i;
            continue;
        }
        if (c == '\t') {
            // Advances to the next multiple of the tab size, capped at the width. With a tab of 4
            // and 5 characters already on the line, next is (5/4 + 1) * 4 = 8, so 3 blanks are
            // added.
            std::size_t next = (cur.size() / std::size_t(tab) + 1) * std::size_t(tab);
            if ((int)next > width) next = std::size_t(width);
            cur.append(next - cur.size(), ' ');
        } else {
            cur += c;
        }
        ++i;
        if ((int)cur.size() >= width) {
            // The line is exactly full: end of input leaves it for the final flush, and a
            // following blank is consumed as the break. A following CR or LF is left to the
            // hard-break handling, which flushes the line.
            if ((int)cur.size() == width) {
                // A full line; a blank or a break right after it ends the line there.
                if (i >= s.size()) break;
                if (s[i] == ' ') { ++i; flush(); continue; }
                if (s[i] == '\r' || s[i] == '\n') continue;
            }
            if (!wrap) {
                std::string rest = cur.substr(std::size_t(width));
                cur.resize(std::size_t(width));
                flush();
                cur = rest;
                continue;
            }
            // The search for a blank starts at the last column, so the carried rest keeps at most
            // width-1 characters. At width 5, "ab cdef" fills to "ab cd" and splits at the blank
            // into "ab", carrying "cd", which then grows to "cdef". A blank at position 0 is
            // skipped so no empty line appears.
            std::size_t blank = cur.rfind(' ', std::size_t(width) - 1);
            if (blank != std::string::npos && blank > 0) {
                std::string rest = cur.substr(blank + 1);
                cur.resize(blank);
                flush();
                cur = rest;
            } else {
                std::string rest = cur.substr(std::size_t(width));
                cur.resize(std::size_t(width));
                flush();
                cur = rest;
            }
        }
    }
    // Text ending in a hard break adds no empty last line.
    if (!cur.empty()) flush();
    return lines;
}

RT_FUNCTION(MEMOLINE) {
    std::string_view s = needStr(args, 0);
    int width = int(args.integer(1, 79));
    long long line = args.integer(2, 1);
    int tab = int(args.integer(3, 4));
    bool wrap = args.log(4, true);
    if (width < 1 || width > 65535) width = 79;
    auto lines = memoLines(s, width, tab, wrap);
    std::string out;
    if (line >= 1 && line <= (long long)lines.size()) out = lines[std::size_t(line - 1)];
    // Pads with blanks to the full width. A line number out of range gives a blank line of that
    // width.
    out.resize(std::size_t(width), ' ');
    return Value(std::move(out));
}

RT_FUNCTION(MLCOUNT) {
    std::string_view s = needStr(args, 0);
    int width = int(args.integer(1, 79));
    int tab = int(args.integer(2, 4));
    bool wrap = args.log(3, true);
    if (width < 1 || width > 65535) width = 79;
    // Empty text counts 0 lines without splitting.
    if (s.empty()) return Value(0);
    return Value((long long)memoLines(s, width, tab, wrap).size());
}

// Each soft break (byte 141 then LF) becomes CR LF in place, so the length never changes.
RT_FUNCTION(HARDCR) {
    std::string s(needStr(args, 0));
    for (std::size_t i = 0; i + 1 < s.size(); ++i)
        if ((unsigned char)s[i] == 141 && s[i + 1] == '\n') s[i] = '\r';
    return Value(std::move(s));
}

RT_FUNCTION(TRANSFORM) {
    const Value& pic = args[1];
    if (!pic.isNil() && !pic.isStr()) args.argError();
    // The picture must be NIL or character. Arrays, blocks and objects are rejected.
    if (args[0].isArray() || args[0].isBlock() || args[0].isObject()) args.argError();
    return Value(transform(args[0], pic.sv()));
}

}  // namespace
// Wraps the value and width in a two-argument Args named after the matching PAD function, so
// native callers share the padding code and its error reports.
Value padValue(const Value& v, long long width, PadSide side) {
    Value a[2] = {v, Value(width)};
    const char* fn = side == PadSide::Right ? "PADR" : side == PadSide::Left ? "PADL" : "PADC";
    Args args(a, nullptr, nullptr, 2, fn);
    return pad(args, side);
}

}  // namespace rt
