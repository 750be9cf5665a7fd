/*
 * Date helpers. They write dates in words using month names from the message table, count the day
 * of the year, do month arithmetic and convert time texts. They also define the xDate class, and
 * everything is registered at static initialization. Month arithmetic works on a day/month/year
 * triple (XDate), and toDate turns the triple back into a date through its storage text. ADDMONTH,
 * NEXTMNFIRST and the class's addM method all use addM.
 */
#include "library/base/dates.h"

#include <cmath>

#include "library/base/rsc.h"
#include "runtime/core/date.h"
#include "runtime/core/runtime.h"
#include "runtime/core/text.h"

namespace voska {

namespace {

// The month texts of the message table; an empty array when the key is missing.
rt::Value monthWords() {
    rt::Value v = RSC(rt::Value("DWRD_MONTHS"));
    return v.isArray() ? v : rt::makeArray();
}

std::string monthWord(const rt::Value& words, int month) {
    rt::Array* a = words.arr();
    // A month outside the array, or an entry that is not text, gives "".
    if (!a || month < 1 || std::size_t(month) > a->size()) return {};
    const rt::Value& w = (*a)[std::size_t(month - 1)];
    return w.isStr() ? w.str() : std::string();
}

struct XDate {
    int day, month, year;
};

XDate fromDate(std::int32_t d) {
    rt::Ymd y = rt::calendarDate(d);
    return {y.day, y.month, y.year};
}

// The storage text built from the members, read back as a date. A year
// that four digits cannot hold gives the empty date: its fifth digit would
// be read as the month's first, and a date past 9999 came back in year 1000.
std::int32_t toDate(const XDate& x) {
    if (x.year < 0 || x.year > 9999) return 0;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", x.year, x.month, x.day);
    return rt::storageToDate(buf);
}

// Expects n within -11..11, as addMonths passes n % 12. Month 11 + 3 gives month 2 of the next
// year, and month 1 - 3 gives month 10 of the year before. Only February days are clipped here, to
// 29, then to 28 outside leap years.
void addM(XDate& x, int n) {
    if (n > 0 && x.month + n > 12) {
        x.month = x.month + n - 12;
        x.year += 1;
    } else if (n < 0 && x.month + n < 1) {
        x.month = x.month + 12 + n;
        x.year -= 1;
    } else {
        x.month += n;
    }
    if (x.month == 2 && x.day > 29) x.day = 29;
    if (x.month == 2 && x.day == 29 && !rt::isLeapYear(x.year)) x.day = 28;
}

void addMonths(XDate& x, int n) {
    // Example: n = -14 moves the year back by 1, then calls addM with -2.
    x.year += n / 12;  // truncated toward zero; the remainder keeps the sign
    addM(x, n % 12);
}

}  // namespace

std::string CYEAR() {
    rt::Value y = rt::memvarGet("__CFG_YEAR_");
    std::string t = y.isStr() ? y.str() : std::string();
    // A year text below "90" gets "20", otherwise "19": "05" gives "2005" and "95" gives "1995".
    return (rt::compareText(t, "90", false) < 0 ? "20" : "19") + t;
}

std::string DATEWRD(std::int32_t date) {
    std::string s = rt::dateToStorage(date);
    rt::Value words = monthWords();  // looked up before the empty test, as the lookup may report
    if (date == 0) return {};
    // From storage text 20240305 this gives "2024. gada 05" followed by the word for month 3.
    return std::string(rt::trimBoth(s.substr(0, 4) + ". gada " + s.substr(6, 2) + monthWord(words, std::stoi(s.substr(4, 2)))));
}

std::string MONTHWRD(std::int32_t date) {
    std::string s = rt::dateToStorage(date);
    rt::Value words = monthWords();
    if (date == 0) return {};
    std::string w;
    // Dots are dropped from the month word, and its leading blanks are trimmed below.
    for (char c : monthWord(words, std::stoi(s.substr(4, 2))))
        if (c != '.') w += c;
    return std::string(rt::trimBoth(s.substr(0, 4) + ". gada " + std::string(rt::trimLeft(w))));
}

int DOY(std::int32_t date) {
    rt::Ymd y = rt::calendarDate(date);
    // 1 January gives 1, since its Julian day is subtracted and 1 added.
    return int(date - rt::julianDay(y.year, 1, 1) + 1);
}

std::int32_t ADDMONTH(std::int32_t date, int months) {
    // The empty date and zero months return the date unchanged.
    if (date == 0 || months == 0) return date;
    // A date is the last of its month when the next day falls in another month.
    bool lastDay = rt::calendarDate(date + 1).month != rt::calendarDate(date).month;
    XDate x = fromDate(date);
    if (lastDay) {
        // A month's last day gives the target month's last day: the day
        // before the first of the month after it, counted within the month,
        // as that first day may lie past 9999 when the month itself does not.
        x.day = 1;
        addMonths(x, months);
        // Out of range, the day stays 1, and toDate gives the empty date anyway.
        if (x.year >= 0 && x.year <= 9999) x.day = rt::daysInMonth(x.year, x.month);
        return toDate(x);
    }
    addMonths(x, months);
    return toDate(x);
}

std::int32_t NEXTMNFIRST(std::int32_t date, int months) {
    if (date == 0) return 0;
    XDate x = fromDate(date);
    addMonths(x, months);
    // The day is set after the month move, so 31 January + 1 gives 1 February.
    x.day = 1;
    return toDate(x);
}

double TIME2SEC(std::string_view time) {
    std::string t(time);
    for (char& c : t)
        if (c == '.') c = ':';
    double part[3] = {0, 0, 0};
    std::size_t start = 0;
    // Dots act as colons. "1.30" gives 1·3600 + 30·60 = 5400, "10" gives 36000, and parts beyond
    // the third are ignored.
    for (int i = 0; i < 3; ++i) {
        if (start > t.size()) break;
        std::size_t end = t.find(':', start);
        std::string piece = t.substr(start, end == std::string::npos ? std::string::npos : end - start);
        part[i] = rt::val(piece).n();
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return part[0] * 3600 + part[1] * 60 + part[2];
}

std::string SEC2TIME(long long seconds) {
    long long h = seconds / 3600;
    long long rest = seconds - h * 3600;
    long long m = rest / 60;
    long long s = rest - m * 60;
    char buf[64];
    // 3725 gives "1:02:05". Zero seconds are left out, so 3600 gives "1:00".
    if (s > 0) std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", h, m, s);
    else std::snprintf(buf, sizeof buf, "%lld:%02lld", h, m);
    return buf;
}

rt::ClassDesc* xDateClass() {
    // The class is built once, on the first call.
    static rt::ClassDesc* cls = [] {
        rt::ClassDesc* c = rt::defineClass("xDate");
        using M = XDateSlots::M;
        rt::addMemberSlots<M>(c);
        auto read = [](rt::Object& o) {
            return XDate{int(o.at(M::Day).asInt()), int(o.at(M::Month).asInt()), int(o.at(M::Year).asInt())};
        };
        auto write = [](rt::Object& o, const XDate& x) {
            o.at(M::Day) = rt::Value(x.day);
            o.at(M::Month) = rt::Value(x.month);
            o.at(M::Year) = rt::Value(x.year);
        };
        c->addMethod("init", [write](rt::Object& self, rt::Args& a) -> rt::Value {
            if (!a[0].isDate()) a.argError();
            write(self, fromDate(a[0].day()));
            return self.self();
        });
        c->addMethod("Date", [read](rt::Object& self, rt::Args&) -> rt::Value { return rt::Value::date(toDate(read(self))); });
        c->addMethod("addM", [read, write](rt::Object& self, rt::Args& a) -> rt::Value {
            XDate x = read(self);
            // The integer goes straight to addM, without addMonths' split into whole years.
            addM(x, int(a.integer(0, 0)));
            write(self, x);
            return self.self();
        });
        return c;
    }();
    return cls;
}

namespace {

std::int32_t dateArg(rt::Args& a, int i) {
    if (!a[i].isDate()) a.argError();
    return a[i].day();
}

// Runs at static initialization, so the class and the functions exist before any program calls
// them.
const bool registered = [] {
    xDateClass();
    rt::registerFunction("CYEAR", [](rt::Args&) { return rt::Value(CYEAR()); });
    rt::registerFunction("DATEWRD", [](rt::Args& a) { return rt::Value(DATEWRD(dateArg(a, 0))); });
    rt::registerFunction("MONTHWRD", [](rt::Args& a) { return rt::Value(MONTHWRD(dateArg(a, 0))); });
    rt::registerFunction("DOY", [](rt::Args& a) { return rt::Value(DOY(dateArg(a, 0))); });
    rt::registerFunction("ADDMONTH", [](rt::Args& a) {
        return rt::Value::date(ADDMONTH(dateArg(a, 0), int(a.integer(1, 1))));
    });
    rt::registerFunction("NEXTMNFIRST", [](rt::Args& a) {
        return rt::Value::date(NEXTMNFIRST(dateArg(a, 0), int(a.integer(1, 1))));
    });
    rt::registerFunction("TIME2SEC", [](rt::Args& a) { return rt::Value(TIME2SEC(a.str(0))); });
    rt::registerFunction("SEC2TIME", [](rt::Args& a) { return rt::Value(SEC2TIME(a.integer(0))); });
    return true;
}();

}  // namespace
}  // namespace voska
