// Dates, times and SET, called through the registry.
#include <gtest/gtest.h>

#include <regex>

#include "runtime/core/compiler.h"
#include "runtime/core/date.h"
#include "runtime/core/runtime.h"
#include "tests/support/value_text.h"

using namespace rt;
using testsupport::show;
using testsupport::runTable;
using testsupport::Call;

namespace {


using testsupport::ymd;


// Keeps the runtime settings a test changes.
class StdDates : public ::testing::Test {
protected:
    // SetUp copies every runtime setting and TearDown writes the copy back, so a SET made in one
    // test never reaches the next one; settings() has to return the live object for the assignment
    // to take effect.
    void SetUp() override { saved_ = settings(); }
    void TearDown() override { settings() = saved_; }
    Settings saved_;
};

// julianDay gives 0 for a day that does not exist, such as 29 Feb 2023, and 0 is the empty date.
// The loop checks that calendarDate reverses julianDay. Its 1721426 is 01.01.0001, and 5373484 =
// 1721426 + 3652058 is 31.12.9999, the last day the year range allows.
TEST_F(StdDates, JulianDayNumbers) {
    EXPECT_EQ(julianDay(2000, 1, 1), 2451545);
    EXPECT_EQ(julianDay(1, 1, 1), 1721426);
    EXPECT_EQ(julianDay(2023, 2, 29), 0);
    EXPECT_EQ(julianDay(2024, 2, 29), julianDay(2024, 3, 1) - 1);
    for (int jd : {1721426, 2299161, 2451545, 2460000, 5373484}) {
        Ymd d = calendarDate(jd);
        EXPECT_EQ(julianDay(d.year, d.month, d.day), jd);
    }
}

// Days added to or taken from a date stay within the years 0001 to 9999:
// a day beyond them is the empty date, as it is when typed, never a date
// whose year is written 0000 (31.12.9999 + 1 read back as 01.01.00).
TEST_F(StdDates, DayArithmeticKeepsToTheYearsItCanWrite) {
    // An expected DTOS of eight blanks means the empty date. The cases cover both ends, either
    // operand order, a negated subtraction and counts far too large for the range.
    const struct {
        const char* expr;
        const char* dtos;
    } cases[] = {
        {"STOD('99991230') + 1", "99991231"},
        {"STOD('99991231') + 1", "        "},
        {"1 + STOD('99991231')", "        "},
        {"STOD('99991231') - (-1)", "        "},
        {"STOD('00010102') - 1", "00010101"},
        {"STOD('00010101') - 1", "        "},
        {"STOD('00010101') + (-1)", "        "},
        {"STOD('20240228') + 1", "20240229"},
        {"STOD('20240229') + 365", "20250228"},
        {"STOD('20240101') + 1000000000000", "        "},
        {"STOD('20240101') - 10^30", "        "},
        {"STOD('') + 1", "        "},
    };
    // Each expression is wrapped in DTOS(...) so the result is compared as text, and SCOPED_TRACE
    // names the failing expression.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expr);
        EXPECT_EQ(evalText(std::string("DTOS(") + c.expr + ")").str(), c.dtos);
    }
    // The days between the two ends are still counted.
    EXPECT_EQ(evalText("STOD('99991231') - STOD('00010101')").asInt(), 3652058);
}

// With epoch 1989, a two-digit year of 89 to 99 becomes 1989 to 1999 and 00 to 88 becomes 2000 to
// 2088, so "88" reads as 2088. A four-digit year is kept as written. Impossible dates, blanks and
// other text all give the empty date.
TEST_F(StdDates, ViewerFormatWithEpoch1989) {
    // What the viewer's start-up sets: "dd.mm.yy", epoch 1989.
    callFunction("SET", {4, "dd.mm.yy"});
    callFunction("SET", {5, 1989});
    runTable({
        {"CTOD", {"01.02.89"}, "1989-02-01"},
        {"CTOD", {"31.12.99"}, "1999-12-31"},
        {"CTOD", {"01.02.00"}, "2000-02-01"},
        {"CTOD", {"01.02.88"}, "2088-02-01"},
        {"CTOD", {"5.3.24"}, "2024-03-05"},
        {"CTOD", {"05.03.1924"}, "1924-03-05"},
        {"CTOD", {"31.02.24"}, "empty"},
        {"CTOD", {"13.13.24"}, "empty"},
        {"CTOD", {""}, "empty"},
        {"CTOD", {"  .  .  "}, "empty"},
        {"CTOD", {"nonsense"}, "empty"},
        {"DTOC", {ymd(2024, 3, 5)}, "\"05.03.24\""},
        {"DTOC", {ymd(1989, 12, 31)}, "\"31.12.89\""},
        {"DTOC", {Value::emptyDate()}, "\"  .  .  \""},
    });
    // Set 40 on widens DTOC's year to four digits although the format still says yy.
    callFunction("SET", {40, true});
    runTable({
        {"DTOC", {ymd(2024, 3, 5)}, "\"05.03.2024\""},
    });
    // A yyyy format widens the blank year of the empty date to four spaces. CTOD still accepts
    // "24" and passes it through epoch 1989 to reach 2024.
    callFunction("SET", {4, "dd.mm.yyyy"});
    runTable({
        {"DTOC", {ymd(2024, 3, 5)}, "\"05.03.2024\""},
        {"DTOC", {Value::emptyDate()}, "\"  .  .    \""},
        {"CTOD", {"05.03.2024"}, "2024-03-05"},
        {"CTOD", {"05.03.24"}, "2024-03-05"},
    });
}

// With epoch 1900, "24" reads as 1924. DTOS and STOD ignore the date format. STOD accepts only
// eight digits that form a real date.
TEST_F(StdDates, OtherFormatsAndStorageForm) {
    callFunction("SET", {4, "mm/dd/yyyy"});
    callFunction("SET", {5, 1900});
    runTable({
        {"DTOC", {ymd(2024, 3, 5)}, "\"03/05/2024\""},
        {"CTOD", {"03/05/24"}, "1924-03-05"},
        {"DTOS", {ymd(2024, 5, 1)}, "\"20240501\""},
        {"DTOS", {Value::emptyDate()}, "\"        \""},
        {"STOD", {"20240501"}, "2024-05-01"},
        {"STOD", {"20230229"}, "empty"},
        {"STOD", {"2024051"}, "empty"},
        {"STOD", {"2024-5-1"}, "empty"},
        {"STOD", {"        "}, "empty"},
        {"STOD", {""}, "empty"},
    });
}

// A day's text is written again when the format or the century setting
// changes, and days that come one after another keep their own texts.
TEST_F(StdDates, DayTextFollowsTheFormatItIsAskedIn) {
    const std::int32_t day = julianDay(2024, 3, 5);
    settings().century = false;
    // The second turn asks each combination again after the others, so a text must depend only on
    // the day, format and century flag passed in. Day + 64 runs 26 days to 31 March, 30 more to 30
    // April, then 8, which gives 05/08/24. Day 0 is written as blanks in the format's shape.
    for (int turn = 0; turn < 2; ++turn) {
        EXPECT_EQ(dateToText(day, "dd.mm.yy", false), "05.03.24");
        EXPECT_EQ(dateToText(day, "mm/dd/yy", false), "03/05/24");
        EXPECT_EQ(dateToText(day, "mm/dd/yy", true), "03/05/2024");
        EXPECT_EQ(dateToText(day + 64, "mm/dd/yy", false), "05/08/24");
        EXPECT_EQ(dateToText(day, "mm/dd/yy", false), "03/05/24");
        EXPECT_EQ(dateToText(0, "mm/dd/yy", false), "  /  /  ");
    }
    // DTOC takes the format stored by set 4.
    callFunction("SET", {4, "yyyy-mm-dd"});
    EXPECT_EQ(show(callFunction("DTOC", {ymd(2024, 3, 5)})), "\"2024-03-05\"");
    callFunction("SET", {4, "dd/mm/yy"});
    EXPECT_EQ(show(callFunction("DTOC", {ymd(2024, 3, 5)})), "\"05/03/24\"");
}

// DOW counts Sunday as 1, so Sunday 3 March gives 1 and Tuesday 5 March gives 3. The empty date
// gives 0 for the numbers and "" for the names.
TEST_F(StdDates, DatePartsAndNames) {
    runTable({
        {"DAY", {ymd(2024, 3, 5)}, "5"},
        {"MONTH", {ymd(2024, 3, 5)}, "3"},
        {"YEAR", {ymd(2024, 3, 5)}, "2024"},
        {"DOW", {ymd(2024, 3, 5)}, "3"},  // a Tuesday
        {"DOW", {ymd(2024, 3, 3)}, "1"},
        {"CDOW", {ymd(2024, 3, 5)}, "\"Tuesday\""},
        {"CMONTH", {ymd(2024, 3, 5)}, "\"March\""},
        {"DAY", {Value::emptyDate()}, "0"},
        {"YEAR", {Value::emptyDate()}, "0"},
        {"DOW", {Value::emptyDate()}, "0"},
        {"CDOW", {Value::emptyDate()}, "\"\""},
        {"CMONTH", {Value::emptyDate()}, "\"\""},
    });
}

// SECONDS lies in [0, 86400) and carries two decimals. The year check on DATE only guards against
// a zero or garbage day.
TEST_F(StdDates, ClockFunctions) {
    Value t = callFunction("TIME");
    ASSERT_TRUE(t.isStr());
    EXPECT_TRUE(std::regex_match(t.str(), std::regex("[0-2][0-9]:[0-5][0-9]:[0-5][0-9]"))) << t.str();
    Value s = callFunction("SECONDS");
    EXPECT_GE(s.n(), 0);
    EXPECT_LT(s.n(), 86400);
    EXPECT_EQ(s.decimals(), 2);
    Value d = callFunction("DATE");
    EXPECT_TRUE(d.isDate());
    EXPECT_GT(calendarDate(d.day()).year, 2000);
}

// SET stores the new value and returns the previous one; given only a number, it only answers. A
// switch takes a logical or "ON"/"OFF". A setting can be named by number, by name in any case, or
// by its _SET_ name.
TEST_F(StdDates, SetByNumberAndName) {
    settings().dateFormat = "mm/dd/yy";
    EXPECT_EQ(show(callFunction("SET", {4, "dd.mm.yy"})), "\"mm/dd/yy\"");
    EXPECT_EQ(settings().dateFormat, "dd.mm.yy");
    EXPECT_EQ(show(callFunction("SET", {4})), "\"dd.mm.yy\"");

    settings().deleted = false;
    EXPECT_EQ(show(callFunction("SET", {11, "ON"})), ".F.");
    EXPECT_TRUE(settings().deleted);
    callFunction("SET", {9, false});
    EXPECT_FALSE(settings().softSeek);
    callFunction("SET", {"softseek", "on"});
    EXPECT_TRUE(settings().softSeek);
    // The fixture's restore means this 1900 is the epoch in force before any test changed it.
    EXPECT_EQ(show(callFunction("SET", {"_SET_EPOCH", 1989})), "1900");
    EXPECT_EQ(settings().epoch, 1989);
    callFunction("SET", {"EXACT", true});
    EXPECT_TRUE(settings().exact);
    callFunction("SET", {1, false});
    callFunction("SET", {"DECIMALS", 4});
    EXPECT_EQ(settings().decimals, 4);

    // Insert mode is set 29 and READINSERT alike.
    callFunction("SET", {29, false});
    // READINSERT returns the value set 29 held before, and set 29 then shows the value READINSERT
    // stored.
    EXPECT_EQ(show(callFunction("READINSERT", {true})), ".F.");
    EXPECT_EQ(show(callFunction("SET", {29})), ".T.");
    EXPECT_EQ(show(callFunction("SETCANCEL", {false})), ".T.");
    EXPECT_EQ(show(callFunction("SETCANCEL", {true})), ".F.");

    // Settings without a meaning here are kept and answered back.
    callFunction("SET", {48, "ON"});
    EXPECT_EQ(show(callFunction("SET", {48})), ".T.");
    // NIL is the earlier value of a setting never given one. Set 17 answers .T. without being set
    // here.
    EXPECT_EQ(show(callFunction("SET", {43, 0})), "NIL");
    EXPECT_EQ(show(callFunction("SET", {43})), "0");
    EXPECT_EQ(show(callFunction("SET", {41, -1})), "NIL");
    EXPECT_EQ(show(callFunction("SET", {17})), ".T.");
    callFunction("SET", {48, "OFF"});
    EXPECT_EQ(show(callFunction("SET", {48})), ".F.");

    // A date format must be text, a switch must read as on or off, and the epoch may not be
    // negative.
    runTable({
        {"SET", {"NOSUCH"}, "error: Error BASE/1  Argument error: SET"},
        {"SET", {4, 5}, "error: Error BASE/1  Argument error: SET"},
        {"SET", {11, "maybe"}, "error: Error BASE/1  Argument error: SET"},
        {"SET", {5, -3}, "error: Error BASE/1  Argument error: SET"},
    });
}

}  // namespace
