// Every function of the standard library with every mix of awkward
// arguments: each call answers a value or raises a runtime error, never a
// crash, a hang or a C++ exception of another kind.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "runtime/core/runtime.h"

using namespace rt;

namespace {

TEST(StdFuzz, AwkwardArgumentsNeverCrash) {
    Settings saved = settings();
    // Functions that write files, sleep or create variables are left out.
    const char* const names[] = {
        "LEN", "SUBSTR", "LEFT", "RIGHT", "AT", "RAT", "UPPER", "LOWER", "TRIM", "RTRIM", "LTRIM", "ALLTRIM",
        "PADR", "PADL", "PADC", "SPACE", "REPLICATE", "STRTRAN", "STUFF", "CHR", "ASC", "ISALPHA", "ISDIGIT",
        "ISUPPER", "ISLOWER", "EMPTY", "MEMOLINE", "MLCOUNT", "HARDCR", "TRANSFORM", "VAL", "STR", "STRZERO",
        "ROUND", "INT", "ABS", "MAX", "MIN", "MOD", "SQRT", "EXP", "LOG", "DATE", "TIME", "SECONDS", "DAY",
        "MONTH", "YEAR", "DOW", "CDOW", "CMONTH", "DTOC", "CTOD", "DTOS", "STOD", "ARRAY", "AADD", "ASIZE",
        "ADEL", "AINS", "ASCAN", "ASORT", "ACLONE", "ACOPY", "AEVAL", "AFILL", "ATAIL", "FILE", "FOPEN",
        "FREAD", "FREADSTR", "FWRITE", "FSEEK", "FCLOSE", "FERROR", "MEMOREAD", "CURDIR", "DIRECTORY",
        "GETENV", "SET", "READINSERT", "__MVEXIST", "__MVGET",
    };
    Value blk = makeBlock([](Args& a) { return Value(a.count() > 0 && a[0].isNum()); }, 2);
    std::vector<Value> pool = {
        Value(),
        Value(""),
        Value("abc"),
        Value("@R 9,999.99"),
        Value(std::string("\0\xff\r\n", 4)),
        Value(0),
        Value(-1),
        Value(5),
        Value::num(2.5, 1),
        Value(1e12),
        Value(-1e12),
        Value::num(HUGE_VAL, 0),
        Value::date(2451545),
        Value::emptyDate(),
        Value(true),
        makeArray(),
        makeArray({Value(3), Value("x"), makeArray({Value(1)})}),
        blk,
    };
    // Every mix of up to two arguments, and a fixed sample of three.
    std::mt19937 rng(12345);
    long long calls = 0;
    for (const char* fn : names) {
        for (std::size_t n = 0; n <= 3; ++n) {
            std::size_t combos = 1;
            for (std::size_t k = 0; k < n; ++k) combos *= pool.size();
            std::size_t tries = n < 3 ? combos : 400;
            for (std::size_t c = 0; c < tries; ++c) {
                std::vector<Value> args;
                std::size_t x = n < 3 ? c : std::size_t(rng()) % combos;
                for (std::size_t k = 0; k < n; ++k) {
                    const Value& v = pool[x % pool.size()];
                    // Arrays are changed in place by some functions: give each call its own.
                    args.push_back(v.isArray() ? callFunction("ACLONE", {v}) : v);
                    x /= pool.size();
                }
                try {
                    callFunction(fn, args);
                } catch (const RuntimeError&) {
                }
                ++calls;
            }
        }
        settings() = saved;
    }
    EXPECT_GT(calls, 0);
}

}  // namespace
