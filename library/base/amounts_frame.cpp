/*
 * Reads an amount through its printed text rather than through its double, so the digits always
 * match what STR shows. hasWords and splitAmount check the amount and cut it into three-digit
 * groups and two cents digits. The small digit helpers, tail and upperFirst then serve the word
 * builders of each language. The word tables are turned from UTF-8 into their 8-bit code page and
 * must convert fully.
 */
#include "library/base/amounts_frame.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "runtime/core/error.h"
#include "runtime/core/gcc12.h"
#include "runtime/core/text.h"
#include "runtime/ui/codepage.h"

namespace voska::amounts {

namespace {

// The word tables are written in UTF-8; every letter must have its byte.
std::string toCodePage(std::string_view utf8, int cp) {
    // Checked before conversion, so a letter the code page lacks stops with an exception instead
    // of turning into some other byte.
    if (!rt::ui::representable(utf8, cp)) throw std::logic_error("amounts: a word table letter has no byte in its code page");
    return rt::ui::fromUtf8(utf8, cp);
}

}  // namespace

std::string cp1257(std::string_view utf8) { return toCodePage(utf8, 1257); }

std::string cp1251(std::string_view utf8) { return toCodePage(utf8, 1251); }

double roundHalfUp(double d, int dec) { return rt::roundHalfUp(d, dec); }

std::string numberText(const rt::Value& n) {
    // As STR writes it, without its blanks: from 2^53 hundredths on, a
    // number times 100 is no longer exact, and the fifteen nines rounded
    // to cents had their cents written as 04.
    return std::string(rt::trimBoth(rt::numToStr(n.n(), -1, n.decimals())));
}

bool hasWords(const rt::Value& amount) {
    const rt::Value a = amount.deref();
    if (!a.isNum() || !(std::fabs(a.n()) < 1e15)) return false;
    // Rounding to the decimals may still carry into a sixteenth digit.
    std::string s = numberText(rt::Value::num(std::fabs(a.n()), a.decimals()));
    // With a full stop, its index is the count of integer digits. A text such as
    // 1000000000000000.00 puts the stop at index 16 and gives false.
    return s.find('.') == std::string::npos ? s.size() <= 15 : s.find('.') <= 15;
}

Money splitAmount(const rt::Value& amount, std::string_view fn) {
    const rt::Value a = amount.deref();
    // !(n >= 0.0) also rejects NaN. A negative amount is an error here, although hasWords ignores
    // the sign.
    if (!a.isNum() || !(a.n() >= 0.0) || !hasWords(a)) rt::argError(fn, {a});
    // Trace: 1234.5 with one decimal gives "001234.5", so digits "001234", cents ("5"+"00") cut to
    // "50", groups "234" then "001", integer 1234.
    std::string text = "00" + numberText(rt::Value::num(std::fabs(a.n()), a.decimals()));
    Money m;
    std::string digits = text;
    auto dot = text.find('.');
    if (dot != std::string::npos) {
        digits = text.substr(0, dot);
        // Further decimals are dropped, not rounded.
        m.cents = (text.substr(dot + 1) + "00").substr(0, 2);
    }
    // Groups are taken from the right, so groups[0] is always the units. A leftover of one or two
    // characters forms the last group, as "0" from "0012345".
    for (std::size_t end = digits.size(); end > 0;) {
        std::size_t start = end >= 3 ? end - 3 : 0;
        m.groups.push_back(digits.substr(start, end - start));
        end = start;
    }
    m.integer = digitsValue(digits);
    m.centsValue = digitsValue(m.cents);
    return m;
}

std::optional<std::string> optText(const rt::Value& v, std::string_view fn) {
    const rt::Value x = v.deref();
    if (x.isNil()) return std::nullopt;
    if (!x.isStr()) rt::argError(fn, {x});
    return x.str();
}

std::string pad3(std::string_view group) {
    std::string g(group);
    if (g.size() < 3) g.insert(0, 3 - g.size(), '0');
    return g;
}

long long digitsValue(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    long long v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        // Reading stops before the value could overflow, and the value read so far is returned.
        if (v > (INT64_MAX - 9) / 10) break;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

int digitOf(std::string_view s) {
    long long v = digitsValue(s);
    // Any text whose leading digits are worth 1 to 9 counts, so "07" gives 7 as well.
    return v >= 1 && v <= 9 ? int(v) : 0;
}

int tensOf(char c) { return c >= '2' && c <= '9' ? c - '0' : 0; }

std::string tail(const Money& m, const std::optional<std::string>& unit, std::string_view ownUnit,
                 const std::optional<std::string>& subUnit, std::string_view ownSubUnit) {
    // Only the caller's unit word gets a blank from here; the language's own words are joined as
    // they stand and carry their own blanks. Unit "EUR", cents "50" and sub-unit "ct" give "EUR 50
    // ct".
    std::string out = unit ? *unit + " " : std::string(ownUnit);
    out += m.cents;
    if (subUnit) {
        out += " ";
        out += *subUnit;
    } else {
        out += ownSubUnit;
    }
    return out;
}

std::string upperFirst(std::string s) {
    if (!s.empty()) {
        auto b = static_cast<unsigned char>(s[0]);
        // Bytes 123 to 223 are left as they are.
        if ((b >= 97 && b <= 122) || b >= 224) s[0] = static_cast<char>(b - 32);
    }
    return s;
}

}  // namespace voska::amounts
