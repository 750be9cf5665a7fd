// Number fields read as the double nearest their text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "runtime/data/fieldcodec.h"

TEST(NumberFieldText, ReadsAsTheNearestDouble) {
    for (const char* t : {"-6.69", "  12.50", "0.1", "1234567.89", "-0.001", "99999999.99", "3.14159265358979"}) {
        std::string s(t);
        double got = rt::parseNumberField(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
        EXPECT_EQ(got, std::strtod(t, nullptr)) << t;
    }
}
