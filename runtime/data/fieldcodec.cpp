#include "runtime/data/fieldcodec.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/date.h"
#include "runtime/core/text.h"

namespace rt {

double parseNumberField(const std::uint8_t* p, std::size_t n) {
    std::size_t i = 0;
    while (i < n && p[i] == ' ') ++i;
    if (i == n) return 0;
    // Fast path: [-]digits[.digits]
    bool neg = false;
    if (p[i] == '-') { neg = true; ++i; }
    else if (p[i] == '+') ++i;
    std::int64_t ip = 0;
    int digits = 0;
    std::size_t j = i;
    while (j < n && p[j] >= '0' && p[j] <= '9' && digits < 18) { ip = ip * 10 + (p[j] - '0'); ++j; ++digits; }
    std::int64_t fp = 0;
    int fd = 0;
    if (j < n && p[j] == '.') {
        ++j;
        while (j < n && p[j] >= '0' && p[j] <= '9' && digits + fd < 18) { fp = fp * 10 + (p[j] - '0'); ++j; ++fd; }
    }
    std::size_t k = j;
    while (k < n && p[k] == ' ') ++k;
    if (k == n && (digits > 0 || fd > 0) && digits + fd <= 15) {
        static const double pow10[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        static const std::int64_t ipow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000,
                                               10000000000LL, 100000000000LL, 1000000000000LL, 10000000000000LL,
                                               100000000000000LL, 1000000000000000LL};
        // Both operands are exact below 2^53, so the one division rounds
        // correctly: "-6.69" reads as the double nearest -6.69.
        double d = fd ? double(ip * ipow10[fd] + fp) / pow10[fd] : double(ip);
        return neg ? -d : d;
    }
    // Anything else (asterisks, exponent, long digit runs): read what number
    // leads the text, junk is 0. Not strtod: a host's locale with a decimal
    // comma would stop it at the full stop the file always holds.
    const char* b = reinterpret_cast<const char*>(p) + i;
    const char* e = reinterpret_cast<const char*>(p) + n;
    if (b < e && (*b == '-' || *b == '+')) return 0;  // a second sign is junk
    double d = 0;
    auto r = std::from_chars(b, e, d);
    if (r.ec != std::errc() || !std::isfinite(d)) return 0;
    return neg ? -d : d;
}

bool formatNumberField(double d, int width, int dec, std::string& out) {
    out = numToStr(d, width, dec);
    if (out.size() != std::size_t(width) || out[0] == '*') {
        out.assign(std::size_t(width), '*');
        return false;
    }
    return true;
}

std::int32_t parseDateField(const std::uint8_t* p) {
    int v[8];
    for (int i = 0; i < 8; ++i) {
        if (p[i] < '0' || p[i] > '9') return 0;
        v[i] = p[i] - '0';
    }
    int y = v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3];
    int m = v[4] * 10 + v[5];
    int d = v[6] * 10 + v[7];
    return julianDay(y, m, d);
}

void formatDateField(std::int32_t jd, std::uint8_t* out) {
    if (jd == 0) {
        std::memset(out, ' ', 8);
        return;
    }
    Ymd c = calendarDate(jd);
    if (c.year >= 0 && c.month >= 0 && c.day >= 0) {
        const int y = c.year % 10000, m = c.month % 100, d = c.day % 100;
        const int digits[8] = {y / 1000, y / 100 % 10, y / 10 % 10, y % 10, m / 10, m % 10, d / 10, d % 10};
        for (int i = 0; i < 8; ++i) out[i] = std::uint8_t('0' + digits[i]);
        return;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", c.year % 10000, c.month % 100, c.day % 100);
    std::memcpy(out, buf, 8);
}

std::string datetimeText(const std::uint8_t* p) {
    std::int32_t jd, ms;
    std::memcpy(&jd, p, 4);
    std::memcpy(&ms, p + 4, 4);
    std::string s;
    if (jd <= 0) s.assign(8, ' ');
    else {
        std::uint8_t d[8];
        formatDateField(jd, d);
        s.assign(reinterpret_cast<char*>(d), 8);
    }
    if (ms < 0) ms = 0;
    int sec = ms / 1000;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", (sec / 3600) % 100, (sec / 60) % 60, sec % 60);
    return s + buf;
}

bool parseDatetimeText(std::string_view s, std::int32_t& jd, std::int32_t& ms) {
    jd = 0;
    ms = 0;
    if (s.size() < 8) return s.find_first_not_of(' ') == std::string_view::npos;
    bool blankDate = s.substr(0, 8).find_first_not_of(' ') == std::string_view::npos;
    if (!blankDate) {
        jd = parseDateField(reinterpret_cast<const std::uint8_t*>(s.data()));
        if (jd == 0) return false;
    }
    std::string_view t = s.substr(8);
    if (t.empty()) return true;
    int h = 0, mi = 0, se = 0;
    if (std::sscanf(std::string(t).c_str(), "%d:%d:%d", &h, &mi, &se) < 2) return false;
    if (h < 0 || h > 23 || mi < 0 || mi > 59 || se < 0 || se > 59) return false;
    ms = ((h * 60 + mi) * 60 + se) * 1000;
    return true;
}

void blankField(const DbfField& f, bool laterStyle, std::uint8_t* out) {
    std::uint8_t fill = ' ';
    switch (f.type) {
    case 'I': case 'B': case 'T': case 'Y': case '0':
        fill = 0;
        break;
    case 'M': case 'G': case 'P':
        if (binaryMemoPointer(f)) fill = 0;
        break;
    default:
        break;
    }
    (void)laterStyle;
    std::memset(out, fill, f.len);
}

}  // namespace rt
