#pragma once
// Key encodings of compact compound indexes: every key compares as unsigned
// bytes. Numbers and dates are IEEE doubles in big-endian order with the sign
// bit flipped (values >= 0) or every bit inverted (negative values); dates
// are Julian day numbers (the empty date 0), date-times day + fraction;
// integers and currency are big-endian with the sign bit flipped.

#include <cstdint>
#include <string>

namespace rt::cdx {

void encodeDouble(double d, std::uint8_t out[8]);
// The plain rule for B fields, as the other engine applies it: a value below
// zero has every bit inverted, any other (negative zero too) its sign bit flipped.
void encodeDoubleBits(double d, std::uint8_t out[8]);
// The number a date-time (T) key holds.
double datetimeKeyNumber(std::int32_t day, std::int32_t ms);
// A number as currency units of 1/10,000, rounded and held to the stored range.
std::int64_t currencyUnits(double value);
double decodeDouble(const std::uint8_t in[8]);
void encodeInt32(std::int32_t v, std::uint8_t out[4]);
std::int32_t decodeInt32(const std::uint8_t in[4]);
void encodeInt64(std::int64_t v, std::uint8_t out[8]);
std::int64_t decodeInt64(const std::uint8_t in[8]);

inline std::string doubleKey(double d) {
    std::string s(8, '\0');
    encodeDouble(d, reinterpret_cast<std::uint8_t*>(s.data()));
    return s;
}

}  // namespace rt::cdx
