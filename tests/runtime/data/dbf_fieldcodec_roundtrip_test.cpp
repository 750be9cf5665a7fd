// Number fields read as the double nearest their text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "runtime/data/fieldcodec.h"
#include "tests/support/comma_locale.h"

TEST(NumberFieldText, ReadsAsTheNearestDouble) {
    for (const char* t : {"-6.69", "  12.50", "0.1", "1234567.89", "-0.001", "99999999.99", "3.14159265358979"}) {
        std::string s(t);
        double got = rt::parseNumberField(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
        EXPECT_EQ(got, std::strtod(t, nullptr)) << t;
    }
}

// Long digit runs, exponents and junk take the slow path; it must read a
// full stop as the decimal mark whatever locale the host program set.
TEST(NumberFieldText, LongAndOddTextsReadTheSameUnderADecimalCommaLocale) {
    struct Case {
        const char* text;
        double want;
    } cases[] = {
        {"1234567890123456.5", 1234567890123456.5}, {"  -98765432109876.25", -98765432109876.25},
        {"1.5E3", 1500.0}, {"12.5abc", 12.5}, {"*******", 0.0}, {"--5", 0.0}, {"1e400", 0.0}, {"- 5", 0.0},
    };
    auto readAll = [&](const char* locale) {
        for (const Case& c : cases) {
            std::string s(c.text);
            EXPECT_EQ(rt::parseNumberField(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()), c.want)
                << c.text << " under " << locale;
        }
    };
    readAll("C");
    testsupport::CommaLocale comma;
    if (!comma.active()) GTEST_SKIP() << "no locale definitions (the locales package) to build lv_LV";
    readAll("lv_LV.UTF-8");
}
