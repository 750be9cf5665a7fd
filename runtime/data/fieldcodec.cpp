#include "runtime/data/fieldcodec.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/date.h"
#include "runtime/core/settings.h"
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

namespace {

// The date part of a date-time text: the date format's order and separators,
// the year always in four digits, so that a value read and written back keeps
// its century whatever the century setting.
std::string datetimeDate(std::int32_t jd) { return dateToText(jd, settings().dateFormat, true); }

bool parseClock(std::string_view t, std::int32_t& ms) {
    ms = 0;
    if (t.find_first_not_of(' ') == std::string_view::npos) return true;
    int h = 0, mi = 0, se = 0;
    char tail = 0;
    const int got = std::sscanf(std::string(t).c_str(), " %d:%d:%d %c", &h, &mi, &se, &tail);
    if (got < 2 || got > 3) return false;
    if (h < 0 || h > 23 || mi < 0 || mi > 59 || se < 0 || se > 59) return false;
    ms = ((h * 60 + mi) * 60 + se) * 1000;
    return true;
}

bool allBlank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

}  // namespace

std::string datetimeText(const std::uint8_t* p) {
    std::int32_t jd, ms;
    std::memcpy(&jd, p, 4);
    std::memcpy(&ms, p + 4, 4);
    if (jd < 0) jd = 0;
    if (ms < 0) ms = 0;
    std::string s = datetimeDate(jd);
    // The empty value reads as blanks alone, as an empty date shows nothing.
    if (jd == 0 && ms == 0) return std::string(s.size() + 9, ' ');
    if (jd == 0) s.assign(s.size(), ' ');
    int sec = ms / 1000;
    char buf[16];
    std::snprintf(buf, sizeof buf, " %02d:%02d:%02d", (sec / 3600) % 100, (sec / 60) % 60, sec % 60);
    return s + buf;
}

bool parseDatetimeText(std::string_view s, std::int32_t& jd, std::int32_t& ms) {
    jd = 0;
    ms = 0;
    if (allBlank(s)) return true;
    // The compact form "YYYYMMDDhh:mm:ss" (the storage form of the date
    // followed by the time) is still taken, so texts written for it seek
    // and assign as before.
    const bool compact = s.size() >= 8 && (s.size() == 8 || s[8] != ' ') &&
                         (allBlank(s.substr(0, 8)) || s.substr(0, 8).find_first_not_of("0123456789") == std::string_view::npos);
    if (compact) {
        if (!allBlank(s.substr(0, 8))) {
            jd = parseDateField(reinterpret_cast<const std::uint8_t*>(s.data()));
            if (jd == 0) return false;
        }
        return parseClock(s.substr(8), ms);
    }
    // The form a field reads as: the date in the date format, a blank, the
    // time; the date is blank (or only its separators) when it is empty.
    std::string_view t = s.substr(s.find_first_not_of(' '));
    t = t.substr(0, t.find_last_not_of(' ') + 1);
    std::string_view date = t, clock;
    if (t.find(':') != std::string_view::npos) {
        const std::size_t gap = t.rfind(' ');
        date = gap == std::string_view::npos ? std::string_view() : t.substr(0, gap);
        clock = gap == std::string_view::npos ? t : t.substr(gap + 1);
    }
    if (date.size() == 8 && date.find_first_not_of("0123456789") == std::string_view::npos) {
        if ((jd = parseDateField(reinterpret_cast<const std::uint8_t*>(date.data()))) == 0) return false;
    } else if (date.find_first_of("0123456789") != std::string_view::npos) {
        if (date.find(':') != std::string_view::npos || (jd = textToDate(date)) == 0) return false;
    } else {
        for (char c : date)
            if (std::isalpha(static_cast<unsigned char>(c))) return false;
    }
    return parseClock(clock, ms);
}

bool datetimeFieldBytes(const Value& v, const std::uint8_t* stored, std::uint8_t* out) {
    std::int32_t jd = 0, ms = 0;
    if (v.isDate()) jd = v.day();
    else if (!v.isStr() || !parseDatetimeText(v.sv(), jd, ms)) return false;
    // The text shows whole seconds: the same value written back keeps the
    // milliseconds another program stored.
    std::int32_t oldJd, oldMs;
    std::memcpy(&oldJd, stored, 4);
    std::memcpy(&oldMs, stored + 4, 4);
    if (v.isStr() && jd == oldJd && oldMs >= 0 && ms / 1000 == oldMs / 1000) ms = oldMs;
    std::memcpy(out, &jd, 4);
    std::memcpy(out + 4, &ms, 4);
    return true;
}

void blankField(const DbfField& f, bool laterStyle, std::uint8_t* out) {
    std::uint8_t fill = ' ';
    switch (f.type) {
    case 'I': case 'B': case 'T': case 'Y': case '0':
        fill = 0;
        break;
    case 'M': case 'G': case 'P': case 'W':
        if (binaryMemoPointer(f)) fill = 0;
        break;
    default:
        break;
    }
    (void)laterStyle;
    std::memset(out, fill, f.len);
}

}  // namespace rt
