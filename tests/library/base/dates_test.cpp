// Dates of the library: month arithmetic, days of the year, dates in words.
#include <gtest/gtest.h>

#include <string>

#include "library/base/dates.h"
#include "library/base/rsc.h"
#include "runtime/core/date.h"
#include "runtime/core/runtime.h"

using namespace rt;

namespace {

std::int32_t D(int y, int m, int d) { return julianDay(y, m, d); }
std::string ymd(std::int32_t jd) { return dateToStorage(jd); }

TEST(Dates, MonthArithmeticKeepsMonthEnds) {
    const struct {
        std::int32_t from;
        int months;
        const char* expected;
    } cases[] = {
        {D(2024, 1, 31), 1, "20240229"}, {D(2024, 1, 30), 1, "20240229"}, {D(2023, 1, 30), 1, "20230228"},
        {D(2023, 1, 29), 1, "20230228"}, {D(2023, 2, 28), 1, "20230331"}, {D(2024, 4, 30), 1, "20240531"},
        {D(2024, 3, 31), -1, "20240229"}, {D(2024, 1, 15), -1, "20231215"}, {D(2024, 1, 15), -13, "20221215"},
        {D(2024, 11, 15), 14, "20260115"}, {D(2023, 1, 30), 13, "20240229"}, {D(2024, 1, 31), 0, "20240131"},
        {D(2024, 5, 17), 0, "20240517"},
        // The last date there is: no month past it is a date, and none comes
        // back in year 1000.
        {D(9999, 12, 31), 0, "99991231"}, {D(9999, 12, 31), -1, "99991130"}, {D(9999, 12, 31), 12, "        "},
        {D(9999, 6, 15), 7, "        "}, {D(9999, 11, 30), 1, "99991231"}, {D(9998, 12, 31), 12, "99991231"},
        {D(9999, 10, 31), 2, "99991231"}, {D(9999, 11, 30), 2, "        "},
    };
    // ADDMONTH moves a date by whole months and caps the day at the target month's last day, so
    // 2024-01-30 plus one gives 20240229. A month end stays a month end: 20230228 plus one gives
    // 20230331. A result past 9999-12-31 is the blank date of eight spaces.
    for (auto& c : cases) EXPECT_EQ(ymd(voska::ADDMONTH(c.from, c.months)), c.expected) << ymd(c.from) << " " << c.months;
    // A NIL month count acts as one month: 20240115 becomes 20240215.
    EXPECT_EQ(ymd(evalText("AddMonth(SToD('20240115'), NIL)").day()), "20240215");
    const struct {
        std::int32_t from;
        int months;
        const char* expected;
    } firsts[] = {{D(2024, 1, 15), 1, "20240201"}, {D(2024, 1, 15), 0, "20240101"}, {D(2024, 12, 31), 1, "20250101"},
                  {D(2024, 1, 15), -1, "20231201"}, {D(2024, 1, 15), 25, "20260201"},
                  {D(9999, 6, 15), 6, "99991201"},  {D(9999, 6, 15), 19, "        "}};
    // NEXTMNFIRST returns the first day of the month n months on. For 2024-01-15, n = 25 gives
    // 20260201 and n = 0 gives 20240101.
    for (auto& c : firsts) EXPECT_EQ(ymd(voska::NEXTMNFIRST(c.from, c.months)), c.expected);
    // The class as forms use it.
    EXPECT_EQ(ymd(evalText("xDate():new(SToD('20240315')):addM(12):Date()").day()), "20250315");
    EXPECT_EQ(ymd(evalText("xDate():new(SToD('20230130')):addM(1):Date()").day()), "20230228");
}

TEST(Dates, DayOfYearYearsAndTimes) {
    EXPECT_EQ(voska::DOY(D(2024, 1, 1)), 1);
    // 2023 is not a leap year, so 31 + 28 + 1 = 60.
    EXPECT_EQ(voska::DOY(D(2023, 3, 1)), 60);
    EXPECT_EQ(voska::DOY(D(2024, 12, 31)), 366);
    PrivateFrame f;
    // Per these cases, two-digit years up to 89 take 20 in front and 90 and above take 19.
    for (auto [yy, full] : {std::pair{"05", "2005"}, {"89", "2089"}, {"90", "1990"}, {"99", "1999"}}) {
        privateCreate("__CFG_YEAR_", Value(yy));
        EXPECT_EQ(voska::CYEAR(), full);
    }
    // A dot splits hours from minutes like a colon: "8.30" is 8·3600 + 30·60 = 30600. A fraction
    // of a second is dropped, and empty text is 0.
    const std::pair<const char*, double> times[] = {{"1:02:05", 3725}, {"8.30", 30600}, {"8", 28800}, {"", 0}, {"1:2:3.5", 3723}};
    for (auto& [t, s] : times) EXPECT_EQ(voska::TIME2SEC(t), s) << t;
    // Seconds are shown only when not zero, so 3600 gives "1:00". Hours do not wrap at 24: 360000
    // gives "100:00".
    const std::pair<long long, const char*> secs[] = {{3725, "1:02:05"}, {3600, "1:00"}, {45, "0:00:45"}, {0, "0:00"}, {360000, "100:00"}};
    for (auto& [s, t] : secs) EXPECT_EQ(voska::SEC2TIME(s), t);
}

TEST(Dates, DatesInWordsUseTheMonthTexts) {
    // A stand-in for the message lookup: month texts with a leading full stop and blank.
    voska::setMessageLookup([](const Value& key, const Value&) -> Value {
        // Only the month list is answered, and every other key gets an empty text.
        if (key.str() != "DWRD_MONTHS") return Value("");
        std::vector<Value> m;
        for (int i = 1; i <= 12; ++i) m.push_back(Value(". month" + std::to_string(i)));
        return makeArray(m);
    });
    // The destructor clears the lookup when the test ends, so later tests do not use this lookup.
    struct Restore { ~Restore() { voska::setMessageLookup({}); } } restore;
    // The day is padded to two digits, and the month's text comes from the third entry, leading
    // full stop included.
    EXPECT_EQ(voska::DATEWRD(D(2024, 3, 5)), "2024. gada 05. month3");
    EXPECT_EQ(voska::MONTHWRD(D(2024, 3, 5)), "2024. gada month3");
    // A day number of 0 gives empty text.
    EXPECT_EQ(voska::DATEWRD(0), "");
    EXPECT_EQ(voska::MONTHWRD(0), "");
}

}  // namespace
