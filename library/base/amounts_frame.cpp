#include "library/base/amounts_frame.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "runtime/core/error.h"

namespace voska::amounts {

namespace {

// Unicode of the Windows-1257 bytes 0xC0 to 0xFF, where all Baltic letters live.
constexpr char32_t kCp1257High[64] = {
    0x0104, 0x012E, 0x0100, 0x0106, 0x00C4, 0x00C5, 0x0118, 0x0112,  // C0
    0x010C, 0x00C9, 0x0179, 0x0116, 0x0122, 0x0136, 0x012A, 0x013B,  // C8
    0x0160, 0x0143, 0x0145, 0x00D3, 0x014C, 0x00D5, 0x00D6, 0x00D7,  // D0
    0x0172, 0x0141, 0x015A, 0x016A, 0x00DC, 0x017B, 0x017D, 0x00DF,  // D8
    0x0105, 0x012F, 0x0101, 0x0107, 0x00E4, 0x00E5, 0x0119, 0x0113,  // E0
    0x010D, 0x00E9, 0x017A, 0x0117, 0x0123, 0x0137, 0x012B, 0x013C,  // E8
    0x0161, 0x0144, 0x0146, 0x00F3, 0x014D, 0x00F5, 0x00F6, 0x00F7,  // F0
    0x0173, 0x0142, 0x015B, 0x016B, 0x00FC, 0x017C, 0x017E, 0x02D9,  // F8
};

char32_t nextCodePoint(std::string_view s, std::size_t& i) {
    auto b = static_cast<unsigned char>(s[i]);
    int extra = b < 0x80 ? 0 : (b >> 5) == 0x6 ? 1 : (b >> 4) == 0xE ? 2 : (b >> 3) == 0x1E ? 3 : -1;
    if (extra < 0 || i + static_cast<std::size_t>(extra) >= s.size())
        throw std::logic_error("amounts: bad UTF-8 in a word table");
    char32_t cp = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += 1 + extra;
    return cp;
}

template <class Map>
std::string convert(std::string_view utf8, Map map) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t cp = nextCodePoint(utf8, i);
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
            continue;
        }
        int byte = map(cp);
        if (byte < 0) throw std::logic_error("amounts: a word table letter has no byte in its code page");
        out.push_back(static_cast<char>(byte));
    }
    return out;
}

}  // namespace

std::string cp1257(std::string_view utf8) {
    return convert(utf8, [](char32_t cp) {
        for (int k = 0; k < 64; ++k)
            if (kCp1257High[k] == cp) return 0xC0 + k;
        return -1;
    });
}

std::string cp1251(std::string_view utf8) {
    return convert(utf8, [](char32_t cp) {
        if (cp >= 0x0410 && cp <= 0x044F) return int(0xC0 + (cp - 0x0410));
        if (cp == 0x0401) return 0xA8;  // Ё
        if (cp == 0x0451) return 0xB8;  // ё
        return -1;
    });
}

double roundHalfUp(double d, int dec) {
    if (!std::isfinite(d)) return d;
    const double p = std::pow(10.0, dec);
    const double x = std::fabs(d) * p;
    double r = std::floor(x);
    const double frac = x - r;
    // A half stored a few units in the last place short (2.675 * 100 is
    // 267.49999...) still rounds up; a whole number stays whole, however large.
    const double ulp = std::nextafter(x, INFINITY) - x;
    if (frac >= 0.5 || (frac > 0 && 0.5 - frac <= 4 * ulp)) r += 1;
    return std::copysign(r / p, d) + 0.0;
}

std::string numberText(const rt::Value& n) {
    // As STR writes it: rounded half up to the number's own decimals.
    int dec = n.decimals();
    if (dec < 0) dec = 0;
    if (dec > 30) dec = 30;
    const double d = n.n();
    const double scaled = std::fabs(roundHalfUp(d, dec)) * std::pow(10.0, dec);
    std::string digits;
    if (scaled < 9e18) {
        digits = std::to_string(std::llround(scaled));
    } else {
        char buf[400];
        std::snprintf(buf, sizeof buf, "%.0f", scaled);
        digits = buf;
    }
    if (dec > 0) {
        if (digits.size() < std::size_t(dec) + 1) digits.insert(0, std::size_t(dec) + 1 - digits.size(), '0');
        digits.insert(digits.size() - std::size_t(dec), ".");
    }
    return (d < 0 && digits.find_first_not_of("0.") != std::string::npos) ? "-" + digits : digits;
}

bool hasWords(const rt::Value& amount) {
    const rt::Value a = amount.deref();
    if (!a.isNum() || !(std::fabs(a.n()) < 1e15)) return false;
    // Rounding to the decimals may still carry into a sixteenth digit.
    std::string s = numberText(rt::Value::num(std::fabs(a.n()), a.decimals()));
    return s.find('.') == std::string::npos ? s.size() <= 15 : s.find('.') <= 15;
}

Money splitAmount(const rt::Value& amount, std::string_view fn) {
    const rt::Value a = amount.deref();
    if (!a.isNum() || !(a.n() >= 0.0) || !hasWords(a)) rt::argError(fn, {a});
    std::string text = "00" + numberText(rt::Value::num(std::fabs(a.n()), a.decimals()));
    Money m;
    std::string digits = text;
    auto dot = text.find('.');
    if (dot != std::string::npos) {
        digits = text.substr(0, dot);
        // Further decimals are dropped, not rounded.
        m.cents = (text.substr(dot + 1) + "00").substr(0, 2);
    }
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
        if (v > (INT64_MAX - 9) / 10) break;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

int digitOf(std::string_view s) {
    long long v = digitsValue(s);
    return v >= 1 && v <= 9 ? int(v) : 0;
}

int tensOf(char c) { return c >= '2' && c <= '9' ? c - '0' : 0; }

std::string tail(const Money& m, const std::optional<std::string>& unit, std::string_view ownUnit,
                 const std::optional<std::string>& subUnit, std::string_view ownSubUnit) {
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
        if ((b >= 97 && b <= 122) || b >= 224) s[0] = static_cast<char>(b - 32);
    }
    return s;
}

}  // namespace voska::amounts
