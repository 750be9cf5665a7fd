#pragma once
// Values as the test tables write them: texts quoted, numbers with the
// decimals they carry, dates as YYYY-MM-DD (the empty date as "empty"),
// arrays in braces; and a table runner over functions called by name.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "runtime/core/date.h"
#include "runtime/core/gcc12.h"
#include "runtime/core/runtime.h"

namespace testsupport {

inline rt::Value ymd(int y, int m, int d) { return rt::Value::date(rt::julianDay(y, m, d)); }

// A function of the runtime by its registered name, as a form calls it.
inline rt::Value call(const char* fn, std::vector<rt::Value> args = {}) { return rt::callFunction(fn, std::move(args)); }

QRF_GCC12_RESTRICT_OFF
inline std::string show(const rt::Value& v) {
    switch (v.type()) {
    case rt::Type::Nil: return "NIL";
    case rt::Type::Char: return "\"" + v.str() + "\"";
    case rt::Type::Number: {
        std::string s = rt::numToStr(v.n(), -1, v.decimals());
        return s.erase(0, s.find_first_not_of(' '));
    }
    case rt::Type::Logical: return v.b() ? ".T." : ".F.";
    case rt::Type::Date: {
        if (v.day() == 0) return "empty";
        rt::Ymd d = rt::calendarDate(v.day());
        char buf[32];
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
        return buf;
    }
    case rt::Type::Array: {
        std::string s = "{";
        for (std::size_t i = 0; i < v.arr()->size(); ++i) s += (i ? ", " : "") + show((*v.arr())[i]);
        return s + "}";
    }
    case rt::Type::Block: return "B";
    case rt::Type::Object: return "O:" + v.obj()->className();
    default: return "?";
    }
}
QRF_GCC12_RESTRICT_ON

struct Call {
    const char* fn;
    std::vector<rt::Value> args;
    const char* expected;
};

// Each call's result (or "error: " and the message) against its expected text.
inline void runTable(const std::vector<Call>& table) {
    for (const auto& c : table) {
        std::string got;
        try {
            got = show(rt::callFunction(c.fn, c.args));
        } catch (const rt::RuntimeError& e) {
            got = "error: " + e.message();
        }
        std::string argText;
        for (const auto& a : c.args) argText += (argText.empty() ? "" : ", ") + show(a);
        EXPECT_EQ(got, c.expected) << c.fn << "(" << argText << ")";
    }
}

}  // namespace testsupport
