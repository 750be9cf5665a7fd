/*
 * Provides text comparison, number-to-text conversion, trimming, padding and case mapping for the
 * runtime. Comparisons run through compareBy on raw bytes or on a 256-entry weight table installed
 * by setTextWeights. Value equality and ordering dispatch on type and raise an argument error for
 * mismatched types. Numbers are rounded half up, then laid out right-aligned in a fixed width,
 * with asterisks when they do not fit. Results of several functions depend on the global exact
 * setting.
 */
#include "runtime/core/text.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "runtime/core/error.h"
#include "runtime/core/settings.h"

namespace rt {

namespace {

// Byte order when no weights are installed.
struct TextOrder {
    // Stays true while every weight equals its byte, which lets collateText skip the table.
    bool identity = true;
    int weight[256];
};
TextOrder& textOrder() {
    static TextOrder t = [] {
        TextOrder o;
        for (int i = 0; i < 256; ++i) o.weight[i] = i;
        return o;
    }();
    return t;
}

// Mapped bytes are compared in order; on an equal prefix the lengths decide. With exact, extra
// trailing blanks are ignored: "ab" equals "ab  ", but "ab" < "abc". Without exact, a longer left
// text counts as equal, so "abc" vs "ab" is 0 while "ab" vs "abc" is -1.
template <class Weight>
int compareBy(std::string_view a, std::string_view b, bool exact, Weight w) {
    std::size_t la = a.size(), lb = b.size();
    std::size_t n = la < lb ? la : lb;
    for (std::size_t i = 0; i < n; ++i) {
        int ca = w(static_cast<unsigned char>(a[i])), cb = w(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (la == lb) return 0;
    if (exact) {
        // Trailing blanks of the longer text do not count.
        std::string_view rest = la > lb ? a.substr(lb) : b.substr(la);
        for (char c : rest) {
            if (c != ' ') return la > lb ? 1 : -1;
        }
        return 0;
    }
    return lb > la ? -1 : 0;
}

}  // namespace

// Compares raw byte values, ignoring any installed weights.
int compareText(std::string_view a, std::string_view b, bool exact) {
    return compareBy(a, b, exact, [](unsigned char c) { return int(c); });
}

int collateText(std::string_view a, std::string_view b, bool exact) {
    const TextOrder& t = textOrder();
    if (t.identity) return compareText(a, b, exact);
    return compareBy(a, b, exact, [&t](unsigned char c) { return t.weight[c]; });
}

// A table without exactly 256 entries restores plain byte order.
void setTextWeights(const std::vector<int>& weights) {
    TextOrder& t = textOrder();
    t.identity = true;
    for (int i = 0; i < 256; ++i) {
        t.weight[i] = weights.size() == 256 ? weights[std::size_t(i)] : i;
        if (t.weight[i] != i) t.identity = false;
    }
}

void checkTextLength(long long n, std::string_view operation) {
    if (n > kMaxTextLength)
        raise({.genCode = EG_STROVERFLOW, .operation = std::string(operation), .description = "String overflow"});
}

bool textEqual(std::string_view a, std::string_view b) { return compareText(a, b, settings().exact) == 0; }

namespace {
[[noreturn]] void compareError(const Value& a, const Value& b, const char* op) {
    raise({.genCode = EG_ARG, .operation = op, .description = kArgumentError, .args = {a, b}});
}
}  // namespace

// NIL against any other type is false; other type mismatches raise. "==" compares bytes exactly,
// while "=" uses the exact setting's prefix rule, so "abc" = "ab" is true when exact is off. Types
// without a value compare by identity.
bool valueEqual(const Value& a, const Value& b, bool exactOp) {
    if (a.type() != b.type()) {
        if (a.isNil() || b.isNil()) return false;
        compareError(a, b, exactOp ? "==" : "=");
    }
    switch (a.type()) {
    case Type::Nil: return true;
    case Type::Char: return exactOp ? a.sv() == b.sv() : compareText(a.sv(), b.sv(), settings().exact) == 0;
    case Type::Number: return a.n() == b.n();
    case Type::Date: return a.day() == b.day();
    case Type::Logical: return a.b() == b.b();
    default: return a.sameIdentity(b);
    }
}

// Strings use the collation weights, and false orders before true. Types without an order raise.
int valueCompare(const Value& a, const Value& b, const char* op) {
    if (a.type() != b.type()) compareError(a, b, op);
    switch (a.type()) {
    case Type::Char: return collateText(a.sv(), b.sv(), settings().exact);
    case Type::Number: return a.n() < b.n() ? -1 : (a.n() > b.n() ? 1 : 0);
    case Type::Date: return a.day() < b.day() ? -1 : (a.day() > b.day() ? 1 : 0);
    case Type::Logical: return int(a.b()) - int(b.b());
    case Type::Nil: return 0;
    default: compareError(a, b, op);
    }
}

// Skips leading blanks and tabs, then reads an optional sign, digits and an optional fraction,
// stopping at the first other character. The decimal count is kept: "  -12.50x" gives -12.5 with 2
// decimals. Exponents are not read, and text without digits gives 0.
Value val(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    std::string num;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) num += s[i++];
    bool digits = false;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') { num += s[i++]; digits = true; }
    int dec = 0;
    if (i < s.size() && s[i] == '.') {
        num += s[i++];
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') { num += s[i++]; ++dec; digits = true; }
    }
    if (!digits) return Value::num(0, 0);
    double d = decimalValue(num);
    if (d == 0) d = 0;  // no negative zero
    return Value::num(d, dec);
}

// Truncates toward zero: -2.7 gives -2, and -0.3 gives 0 rather than -0.
Value intPart(double d) {
    double t = std::trunc(d);
    return Value::num(t == 0 ? 0.0 : t, 0);
}

std::string_view trimRight(std::string_view s) {
    std::size_t n = s.size();
    while (n > 0 && s[n - 1] == ' ') --n;
    return s.substr(0, n);
}

std::string_view trimLeft(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    return s.substr(i);
}

std::string_view trimBoth(std::string_view s) { return trimLeft(trimRight(s)); }

// Text longer than the width keeps its first width bytes on every side. When centring, an odd
// extra blank goes to the right: "ab" at width 5 gives " ab  ".
std::string pad(std::string_view s, std::size_t width, PadSide side, char fill) {
    if (s.size() >= width) return std::string(s.substr(0, width));
    std::size_t extra = width - s.size();
    if (side == PadSide::Right) return std::string(s) + std::string(extra, fill);
    if (side == PadSide::Left) return std::string(extra, fill) + std::string(s);
    std::size_t before = extra / 2;
    return std::string(before, fill) + std::string(s) + std::string(extra - before, fill);
}

double roundHalfUp(double d, int dec) {
    if (!std::isfinite(d)) return d;
    // Powers of ten up to 10^22 are exact doubles, as pow gives them.
    static constexpr double kExact[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    double p = (dec >= 0 && dec <= 22) ? kExact[dec] : std::pow(10.0, dec);
    double x = d * p;
    // Past 2^52 a double holds no fraction to round: scaling back would only
    // invent digits.
    if (!std::isfinite(x) || std::fabs(x) >= 4503599627370496.0) return d;
    // Nudge by a few units in the last place so 2.675 (stored as 2.67499..)
    // rounds up; never more than a fraction of one for large whole numbers.
    // The next double up is the next bit pattern (ax is finite and >= 0).
    double ax = std::fabs(x);
    double ulp = std::bit_cast<double>(std::bit_cast<std::uint64_t>(ax) + 1) - ax;
    // Adds min(4 ulp, 0.25) away from zero before std::round. A product a few ulps below .5 thus
    // reaches .5 and rounds away from zero.
    double r = std::round(x + std::copysign(std::min(ulp * 4, 0.25), x));
    double out = r / p;
    return out == 0 ? 0.0 : out;  // no negative zero
}

// Gives fixed notation with dec decimals. The result is "" when the text does not fit the buffer.
std::string decimalText(double d, int dec) {
    if (dec < 0) dec = 0;
    // On the stack: pictures write every number cell through here. The
    // largest double has 309 whole digits; the callers ask for 30 decimals
    // at most, and a text that does not fit counts as too large.
    char buf[512];
    const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, dec);
    if (r.ec != std::errc()) return std::string();
    return std::string(buf, r.ptr);
}

// The sign is handled here because from_chars rejects a leading '+'. Fixed format reads no
// exponent. Out-of-range input gives ±infinity, and malformed input gives 0.
double decimalValue(std::string_view s) {
    bool neg = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        neg = s[0] == '-';
        s.remove_prefix(1);
    }
    double d = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), d, std::chars_format::fixed);
    if (r.ec == std::errc::result_out_of_range) return neg ? -HUGE_VAL : HUGE_VAL;  // as strtod answers
    if (r.ec != std::errc()) return 0;
    return neg ? -d : d;
}

// Decimals are clamped to 0..30. Infinity and NaN fill the width with asterisks. A negative width
// picks a default from the rounded value's size.
std::string numToStr(double d, int width, int dec) {
    if (dec < 0) dec = 0;
    if (dec > 30) dec = 30;
    if (!std::isfinite(d)) {
        int w = width > 0 ? width : 10 + (dec > 0 ? dec + 1 : 0);
        return std::string(std::size_t(w), '*');
    }
    double r = roundHalfUp(d, dec);
    if (width < 0) {
        // Ten places hold the whole part up to 9,999,999,999 and down to
        // -999,999,999; beyond either, the sign included, twenty.
        int intWidth = (r < 1e10 && r > -1e9) ? 10 : 20;
        width = intWidth + (dec > 0 ? dec + 1 : 0);
    }
    if (width > 4096) width = 4096;
    static constexpr double kPow10[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    // numToStr(3.14159, -1, 2) rounds to 3.14 at width 13: k = 314, digits are "413" reversed, and
    // the '.' is written when i reaches 2, giving 9 blanks then "3.14". For 0.05, k = 5 is
    // zero-filled to "500" and printed as "0.05".
    if (dec <= 9 && std::fabs(r * kPow10[dec]) < 1e15) {
        // Fields and cells write numbers by the hundred thousand: below 10^15
        // units of the last decimal the rounded value is k / 10^dec, so the
        // text is k's digits, as the C library would print them.
        const long long k = std::llround(r * kPow10[dec]);
        unsigned long long u = k < 0 ? 0ULL - (unsigned long long)k : (unsigned long long)k;
        char digits[24];
        int n = 0;
        do {
            digits[n++] = char('0' + u % 10);
            u /= 10;
        } while (u);
        while (n < dec + 1) digits[n++] = '0';
        const bool minus = std::signbit(r);
        const int len = n + (dec > 0 ? 1 : 0) + (minus ? 1 : 0);
        // A number that needs more than the width gives all asterisks.
        if (len > width) return std::string(std::size_t(width), '*');
        std::string out(std::size_t(width), ' ');
        char* p = out.data() + (width - len);
        if (minus) *p++ = '-';
        for (int i = n - 1; i >= 0; --i) {
            *p++ = digits[i];
            if (i == dec && dec > 0) *p++ = '.';
        }
        return out;
    }
    const std::string t = decimalText(r, dec);
    if (t.empty() || t.size() > std::size_t(width)) return std::string(std::size_t(width), '*');
    return std::string(std::size_t(width) - t.size(), ' ') + t;
}

std::string numToStr(const Value& v, int width, int dec) {
    // A negative dec takes the value's own decimal count.
    return numToStr(v.n(), width, dec < 0 ? v.decimals() : dec);
}

std::string numDefault(const Value& v) { return numToStr(v.n(), -1, v.decimals()); }

std::string upperAscii(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return r;
}

char upperNational(char c) {
    auto u = static_cast<unsigned char>(c);
    // Shifts ASCII lower-case letters and bytes 224..255 down by 32.
    return (u >= 'a' && u <= 'z') || u >= 224 ? char(u - 32) : c;
}

std::string upperNational(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = upperNational(c);
    return r;
}

char upperLetter(char c) {
    auto u = static_cast<unsigned char>(c);
    // Bytes 184, 186 and 191 are shifted down by 16; every other byte follows upperNational.
    return u == 184 || u == 186 || u == 191 ? char(u - 16) : upperNational(c);
}

std::string upperLetter(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = upperLetter(c);
    return r;
}

std::string lowerAscii(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return r;
}

// Compares case-insensitively for ASCII letters only, and the lengths must match.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = char(x - 32);
        if (y >= 'a' && y <= 'z') y = char(y - 32);
        if (x != y) return false;
    }
    return true;
}

}  // namespace rt
