// Expected texts of the amount tests: written in UTF-8 and turned into the
// code page by ICU, independently of the library's own tables.
#pragma once

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <string>

namespace amountstest {

inline std::string cp(const char* codepage, const std::string& utf8) {
    UErrorCode err = U_ZERO_ERROR;
    std::string out(utf8.size() * 2 + 8, '\0');
    int32_t n = ucnv_convert(codepage, "UTF-8", out.data(), int32_t(out.size()), utf8.data(), int32_t(utf8.size()), &err);
    EXPECT_TRUE(U_SUCCESS(err)) << utf8;
    out.resize(std::size_t(n));
    return out;
}
inline std::string w1257(const std::string& s) { return cp("windows-1257", s); }
inline std::string w1251(const std::string& s) { return cp("windows-1251", s); }

}  // namespace amountstest
