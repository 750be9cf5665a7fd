#include "runtime/core/date.h"

#include <algorithm>
#include <chrono>
#include <ctime>

#include "runtime/core/settings.h"

namespace rt {

bool isLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12) return 0;
    return m == 2 && isLeapYear(y) ? 29 : days[m - 1];
}

std::int32_t julianDay(int y, int m, int d) {
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m)) return 0;
    // Gregorian calendar to Julian day number (integer arithmetic).
    int a = (14 - m) / 12;
    int yy = y + 4800 - a;
    int mm = m + 12 * a - 3;
    return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

Ymd calendarDate(std::int32_t jd) {
    Ymd r;
    if (jd <= 0) return r;
    long long a = (long long)jd + 32044;
    long long b = (4 * a + 3) / 146097;
    long long c = a - 146097 * b / 4;
    long long d = (4 * c + 3) / 1461;
    long long e = c - 1461 * d / 4;
    long long m = (5 * e + 2) / 153;
    r.day = int(e - (153 * m + 2) / 5 + 1);
    r.month = int(m + 3 - 12 * (m / 10));
    r.year = int(100 * b + d - 4800 + m / 10);
    return r;
}

std::int32_t addDays(std::int32_t jd, long long n) {
    static const long long first = julianDay(1, 1, 1), last = julianDay(9999, 12, 31);
    if (jd <= 0 || n < first - last || n > last - first) return 0;
    const long long day = jd + n;
    return day < first || day > last ? 0 : std::int32_t(day);
}

int dayOfWeek(std::int32_t jd) {
    if (jd <= 0) return 0;
    // JD 0 fell on a Monday; 1 = Sunday.
    return int((jd + 1) % 7) + 1;
}

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// The last width digits of |v|, zero-filled on the left, written at out;
// answers the end.
char* putDigits(char* out, int v, int width) {
    unsigned u = v < 0 ? 0u - unsigned(v) : unsigned(v);
    for (int i = width - 1; i >= 0; --i) {
        out[i] = char('0' + u % 10);
        u /= 10;
    }
    return out + width;
}

void putNumber(std::string& out, int v, int width) {
    char buf[4];
    out.append(buf, std::size_t(putDigits(buf, v, width) - buf));
}

// Every cell of a date column comes through here: the text is built in a
// buffer on the stack (a part takes at most four characters for each of its
// letters) and made a string once.
std::string formatDate(std::int32_t jd, std::string_view fmt, bool century) {
    char small[64];
    std::string big;
    char* buf = small;
    if (fmt.size() * 4 > sizeof small) {
        big.resize(fmt.size() * 4);
        buf = big.data();
    }
    const Ymd ymd = calendarDate(jd);
    const bool empty = jd <= 0;
    char* out = buf;
    std::size_t i = 0;
    while (i < fmt.size()) {
        const char c = lower(fmt[i]);
        if (c != 'd' && c != 'm' && c != 'y') {
            *out++ = fmt[i++];
            continue;
        }
        std::size_t j = i;
        while (j < fmt.size() && lower(fmt[j]) == c) ++j;
        const int run = int(j - i);
        // Days and months always take two digits; "yy" takes four when
        // century is on, "yyyy" always does.
        int width = 2;
        const int value = c == 'd' ? ymd.day : c == 'm' ? ymd.month : ymd.year;
        if (c == 'y' && (run >= 4 || century)) width = 4;
        if (empty) out = std::fill_n(out, width, ' ');
        else out = putDigits(out, value, width);
        i = j;
    }
    return std::string(buf, std::size_t(out - buf));
}

}  // namespace

std::string dateToText(std::int32_t jd, std::string_view fmt, bool century) {
    // A report writes the same few days on row after row: the text of each
    // day met lately is kept, with the format it was written in. Per thread:
    // a print job may write dates beside the user-interface thread.
    struct Kept {
        std::int32_t jd = 0;
        bool century = false;
        bool used = false;
        std::string fmt, text;
    };
    thread_local Kept kept[64];
    Kept& k = kept[std::uint32_t(jd) % 64];
    if (k.used && k.jd == jd && k.century == century && k.fmt == fmt) return k.text;
    std::string text = formatDate(jd, fmt, century);
    k.jd = jd;
    k.century = century;
    k.used = true;
    k.fmt.assign(fmt);
    k.text = text;
    return text;
}

std::string dateToText(std::int32_t jd) {
    const Settings& s = settings();
    return dateToText(jd, s.dateFormat, s.century);
}

std::int32_t textToDate(std::string_view text, std::string_view fmt, int epoch) {
    // The order of the parts comes from the format; the text's parts are the
    // runs of digits, whatever separates them.
    char order[3] = {0, 0, 0};
    int nOrder = 0;
    for (std::size_t i = 0; i < fmt.size() && nOrder < 3;) {
        char c = lower(fmt[i]);
        if (c == 'd' || c == 'm' || c == 'y') {
            std::size_t j = i;
            while (j < fmt.size() && lower(fmt[j]) == c) ++j;
            bool seen = false;
            for (int k = 0; k < nOrder; ++k) seen = seen || order[k] == c;
            if (!seen) order[nOrder++] = c;
            i = j;
        } else {
            ++i;
        }
    }
    if (nOrder != 3) return 0;
    int values[3] = {0, 0, 0};
    int lengths[3] = {0, 0, 0};
    int n = 0;
    std::size_t i = 0;
    while (i < text.size() && n < 3) {
        if (text[i] >= '0' && text[i] <= '9') {
            long v = 0;
            int len = 0;
            while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
                if (len < 9) v = v * 10 + (text[i] - '0');
                ++len;
                ++i;
            }
            values[n] = int(v);
            lengths[n] = len;
            ++n;
        } else {
            ++i;
        }
    }
    if (n < 3) return 0;
    int d = 0, m = 0, y = 0, ylen = 0;
    for (int k = 0; k < 3; ++k) {
        if (order[k] == 'd') d = values[k];
        else if (order[k] == 'm') m = values[k];
        else { y = values[k]; ylen = lengths[k]; }
    }
    if (ylen <= 2) {
        // Two-digit years fall in [epoch, epoch + 99].
        int base = (epoch / 100) * 100;
        y += base;
        if (y < epoch) y += 100;
    }
    return julianDay(y, m, d);
}

std::int32_t textToDate(std::string_view text) {
    const Settings& s = settings();
    return textToDate(text, s.dateFormat, s.epoch);
}

std::int32_t keepCentury(std::int32_t read, std::int32_t before) {
    if (read == 0 || before == 0) return read;
    const Ymd r = calendarDate(read), b = calendarDate(before);
    if (r.year == b.year || r.year % 100 != b.year % 100) return read;
    const std::int32_t same = julianDay(b.year, r.month, r.day);
    return same ? same : read;
}

std::string dateToStorage(std::int32_t jd) {
    if (jd <= 0) return std::string(8, ' ');
    Ymd ymd = calendarDate(jd);
    std::string out;
    putNumber(out, ymd.year, 4);
    putNumber(out, ymd.month, 2);
    putNumber(out, ymd.day, 2);
    return out;
}

std::int32_t storageToDate(std::string_view t) {
    if (t.size() < 8) return 0;
    int v[8];
    for (int i = 0; i < 8; ++i) {
        if (t[std::size_t(i)] < '0' || t[std::size_t(i)] > '9') return 0;
        v[i] = t[std::size_t(i)] - '0';
    }
    int y = v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3];
    int m = v[4] * 10 + v[5];
    int d = v[6] * 10 + v[7];
    return julianDay(y, m, d);
}

std::int32_t today() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    return julianDay(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

double secondsToday() {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t t = system_clock::to_time_t(now);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    return tm.tm_hour * 3600.0 + tm.tm_min * 60.0 + tm.tm_sec + double(ms) / 1000.0;
}

}  // namespace rt
