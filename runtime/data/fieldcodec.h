#pragma once
// Field bytes to values and back, with the field's width rules.

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/core/value.h"
#include "runtime/data/dbffile.h"

namespace rt {

// Number text of an N or F field: blank and asterisks read as 0.
double parseNumberField(const std::uint8_t* p, std::size_t n);
// Formats a number right-aligned into width with dec decimals (half-way
// values away from zero). False when it does not fit; out then holds
// asterisks, as other engines write it.
bool formatNumberField(double d, int width, int dec, std::string& out);

// Date bytes "YYYYMMDD" to a Julian day (0 for blanks or a non-date).
std::int32_t parseDateField(const std::uint8_t* p);
void formatDateField(std::int32_t jd, std::uint8_t* out);

// Datetime fields (T): two int32 LE, Julian day and milliseconds, read as
// the date in the date format with a four-digit year, a blank and
// "hh:mm:ss" ("29.02.2024 13:45:30"); the empty value reads as blanks of
// that width. Parsing takes that form and the compact "YYYYMMDDhh:mm:ss".
std::string datetimeText(const std::uint8_t* p);
bool parseDatetimeText(std::string_view s, std::int32_t& jd, std::int32_t& ms);
// The 8 bytes a T field takes for a date or such a text, over the bytes it
// holds (stored); false when v is neither.
bool datetimeFieldBytes(const Value& v, const std::uint8_t* stored, std::uint8_t* out);

// Blank bytes of a field in a new record.
void blankField(const DbfField& f, bool laterStyle, std::uint8_t* out);

// Whether a field's memo pointer is a 4-byte binary number.
inline bool binaryMemoPointer(const DbfField& f) { return f.len == 4; }

}  // namespace rt
