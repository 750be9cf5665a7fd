#pragma once
// GCC 12 (its bug 105329, mended in GCC 13) warns -Wrestrict inside the
// inlined copies of std::string in an optimized build: a short literal put
// before or into a string ("_" + name, s = "D"), a string read from a
// stream. Those copies never overlap. The two macros bracket the functions
// where GCC 12 says so, for GCC 12 alone.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#define QRF_GCC12_RESTRICT_OFF _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wrestrict\"")
#define QRF_GCC12_RESTRICT_ON _Pragma("GCC diagnostic pop")
#else
#define QRF_GCC12_RESTRICT_OFF
#define QRF_GCC12_RESTRICT_ON
#endif
