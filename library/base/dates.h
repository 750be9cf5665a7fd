#pragma once
// Date helpers for host programs: configured year, dates in words, day of
// the year, month arithmetic that keeps month ends, time texts.

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/core/object.h"
#include "runtime/core/value.h"

namespace voska {

std::string CYEAR();
std::string DATEWRD(std::int32_t date);
std::string MONTHWRD(std::int32_t date);
int DOY(std::int32_t date);
std::int32_t ADDMONTH(std::int32_t date, int months = 1);
std::int32_t NEXTMNFIRST(std::int32_t date, int months = 1);
double TIME2SEC(std::string_view time);
std::string SEC2TIME(long long seconds);

// The class xDate (members Day, Month, Year; methods init, Date, addM).
rt::ClassDesc* xDateClass();
// Its members (its objects are plain objects).
struct XDateSlots {
#define XDATE_MEMBERS(X) X(Day) X(Month) X(Year)
    RT_MEMBER_SLOTS(XDATE_MEMBERS);
};

}  // namespace voska
