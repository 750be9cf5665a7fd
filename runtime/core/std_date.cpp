// Date and time functions of the standard library.
#include <cmath>
#include <cstdio>

#include "runtime/core/date.h"
#include "runtime/core/registry.h"

namespace rt {
namespace {

// Returns the date argument's day number; any other type raises the argument error.
std::int32_t needDate(Args& args, int i) {
    if (!args[i].isDate()) args.argError();
    return args[i].day();
}

std::string_view needStr(Args& args, int i) {
    if (!args[i].isStr()) args.argError();
    return args[i].sv();
}

// Indexed by dayOfWeek minus 1, so a day-of-week of 1 names Sunday.
const char* const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};

RT_FUNCTION(DATE) { return Value::date(today()); }

RT_FUNCTION(TIME) {
    // The % 86400 keeps the text below 24:00:00; 3725 seconds gives "01:02:05".
    int s = int(secondsToday()) % 86400;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", s / 3600, (s / 60) % 60, s % 60);
    return Value(buf);
}

// Seconds since midnight, to the hundredth.
RT_FUNCTION(SECONDS) { return Value::num(std::floor(secondsToday() * 100) / 100, 2); }

RT_FUNCTION(DAY) { return Value(calendarDate(needDate(args, 0)).day); }
RT_FUNCTION(MONTH) { return Value(calendarDate(needDate(args, 0)).month); }
RT_FUNCTION(YEAR) { return Value(calendarDate(needDate(args, 0)).year); }
RT_FUNCTION(DOW) { return Value(dayOfWeek(needDate(args, 0))); }

RT_FUNCTION(CDOW) {
    int d = dayOfWeek(needDate(args, 0));
    // A day-of-week of 0 answers an empty name instead of indexing before the table.
    return Value(d == 0 ? "" : kDays[d - 1]);
}

RT_FUNCTION(CMONTH) {
    int m = calendarDate(needDate(args, 0)).month;
    // A month of 0 likewise answers an empty name.
    return Value(m == 0 ? "" : kMonths[m - 1]);
}

RT_FUNCTION(DTOC) { return Value(dateToText(needDate(args, 0))); }
RT_FUNCTION(CTOD) { return Value::date(textToDate(needStr(args, 0))); }
RT_FUNCTION(DTOS) { return Value(dateToStorage(needDate(args, 0))); }
RT_FUNCTION(STOD) {
    // A nil argument answers the empty date; any other non-text raises the argument error.
    if (args[0].isNil()) return Value::emptyDate();
    return Value::date(storageToDate(needStr(args, 0)));
}

}  // namespace
}  // namespace rt
