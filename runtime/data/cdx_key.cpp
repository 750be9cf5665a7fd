#include "runtime/data/cdx_key.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace rt::cdx {

void encodeDouble(double d, std::uint8_t out[8]) {
    // Negative zero would sort before every negative number: keep it with zero.
    if (d == 0.0) d = 0.0;
    encodeDoubleBits(d, out);
}

void encodeDoubleBits(double d, std::uint8_t out[8]) {
    std::uint64_t b;
    std::memcpy(&b, &d, 8);
    // Negative zero is not below zero here: its sign bit flipped, it keys as
    // eight zero bytes, before every negative number, as the other engine keys it.
    if ((b & 0x8000000000000000ull) && d != 0.0)
        b = ~b;
    else
        b ^= 0x8000000000000000ull;
    for (int i = 7; i >= 0; --i) {
        out[i] = std::uint8_t(b);
        b >>= 8;
    }
}

double datetimeKeyNumber(std::int32_t day, std::int32_t ms) { return double(day) + double(ms) / 86400000.0; }

std::int64_t currencyUnits(double value) {
    // Out of range the cast would be undefined: hold to the stored range
    // (the other engines store at least -922337203685477.5807).
    double d = std::round(value * 10000.0);
    if (std::isnan(d)) return 0;
    if (d >= 9223372036854775807.0) return INT64_MAX;
    if (d <= -9223372036854775807.0) return INT64_MIN + 1;
    return std::int64_t(d);
}

double decodeDouble(const std::uint8_t in[8]) {
    std::uint64_t b = 0;
    for (int i = 0; i < 8; ++i) b = (b << 8) | in[i];
    if (b & 0x8000000000000000ull)
        b ^= 0x8000000000000000ull;
    else
        b = ~b;
    double d;
    std::memcpy(&d, &b, 8);
    return d;
}

void encodeInt32(std::int32_t v, std::uint8_t out[4]) {
    std::uint32_t u = std::uint32_t(v) ^ 0x80000000u;
    for (int i = 3; i >= 0; --i) {
        out[i] = std::uint8_t(u);
        u >>= 8;
    }
}

std::int32_t decodeInt32(const std::uint8_t in[4]) {
    std::uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u = (u << 8) | in[i];
    return std::int32_t(u ^ 0x80000000u);
}

void encodeInt64(std::int64_t v, std::uint8_t out[8]) {
    std::uint64_t u = std::uint64_t(v) ^ 0x8000000000000000ull;
    for (int i = 7; i >= 0; --i) {
        out[i] = std::uint8_t(u);
        u >>= 8;
    }
}

std::int64_t decodeInt64(const std::uint8_t in[8]) {
    std::uint64_t u = 0;
    for (int i = 0; i < 8; ++i) u = (u << 8) | in[i];
    return std::int64_t(u ^ 0x8000000000000000ull);
}

}  // namespace rt::cdx
