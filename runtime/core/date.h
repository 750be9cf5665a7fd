#pragma once
// Calendar dates as the runtime keeps them: the Julian day number, 0 for the
// empty date. Conversions to and from text follow the date format, epoch and
// century settings (settings().dateFormat, epoch, century) unless given.

#include <cstdint>
#include <string>
#include <string_view>

namespace rt {

struct Ymd {
    int year = 0;
    int month = 0;
    int day = 0;
};

// Julian day number of a Gregorian date; 0 when the date does not exist
// (month 13, 30 February, year outside 1..9999).
std::int32_t julianDay(int year, int month, int day);
// The calendar date of a Julian day number; all zero for 0 (the empty date).
Ymd calendarDate(std::int32_t jd);
// The date n days after jd (before it for a negative n); the empty date
// when jd is empty or the result lies outside 1 January 0001 to
// 31 December 9999, where no year of four digits could be written for it.
std::int32_t addDays(std::int32_t jd, long long n);
bool isLeapYear(int year);
int daysInMonth(int year, int month);
// Day of the week, 1 = Sunday .. 7 = Saturday; 0 for the empty date.
int dayOfWeek(std::int32_t jd);

// DTOC: the date in a format of d, m and y letters ("dd.mm.yy",
// "mm/dd/yyyy"); two y's give four digits when century is on. The empty
// date gives the format with blanks in place of the digits.
std::string dateToText(std::int32_t jd, std::string_view format, bool century);
std::string dateToText(std::int32_t jd);  // current settings
// CTOD: reads day, month and year in the order the format gives them; a
// two-digit year falls in the hundred years from epoch on. Text that is not
// a date (or blank) gives 0.
std::int32_t textToDate(std::string_view text, std::string_view format, int epoch);
std::int32_t textToDate(std::string_view text);  // current settings

// A date whose year was read from two digits (the epoch chose its century)
// in the century of the date it replaces when the two digits are that date's
// own: 20.07.1979 changed to 21.07.79 stays in 1979 whatever the epoch. A
// day that century lacks (29.02) keeps the epoch's reading.
std::int32_t keepCentury(std::int32_t read, std::int32_t before);

// DTOS / STOD: "YYYYMMDD"; the empty date is eight blanks; a bad text gives 0.
std::string dateToStorage(std::int32_t jd);
std::int32_t storageToDate(std::string_view text);

// Today's date and the seconds since midnight (local time).
std::int32_t today();
double secondsToday();

}  // namespace rt
