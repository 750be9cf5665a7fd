// Number fields read as the double nearest their text.
#include <gtest/gtest.h>

#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "runtime/data/fieldcodec.h"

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
    const auto dir = std::filesystem::temp_directory_path() / ("qrf-loc-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string def = "localedef -i lv_LV -f UTF-8 '" + (dir / "lv_LV.UTF-8").string() + "' >/dev/null 2>&1";
    const bool built = std::system(def.c_str()) == 0;
    if (built) {
        ::setenv("LOCPATH", dir.c_str(), 1);
        if (std::setlocale(LC_NUMERIC, "lv_LV.UTF-8")) {
            readAll("lv_LV.UTF-8");
            std::setlocale(LC_NUMERIC, "C");
        }
        ::unsetenv("LOCPATH");
    }
    std::filesystem::remove_all(dir);
    if (!built) GTEST_SKIP() << "no locale definitions (the locales package) to build lv_LV";
}
