// Number functions of the standard library. Decimals follow the rules in
// docs/numbers.md: VAL carries the decimals written in the text, ROUND the
// decimals asked for, INT none, ABS those of its argument, the others the
// decimals setting.
#include <cmath>
#include <cstdlib>

#include "runtime/core/error.h"
#include "runtime/core/registry.h"
#include "runtime/core/settings.h"
#include "runtime/core/text.h"

namespace rt {
namespace {

// Widest number text STR and STRZERO make.
constexpr long long kMaxWidth = 255;

double needNum(Args& args, int i) {
    if (!args[i].isNum()) args.argError();
    return args[i].n();
}

RT_FUNCTION(VAL) {
    if (!args[0].isStr()) args.argError();
    return val(args[0].sv());
}

// STR(n, [width], [decimals]): without a width the default conversion;
// with a width and no decimals, none.
Value strFunction(Args& args) {
    if (!args[0].isNum()) args.argError();
    if (args[1].isNil() && args[2].isNil()) return Value(numDefault(args[0]));
    int width = args[1].isNil() ? -1 : int(std::max<long long>(0, std::min<long long>(args.integer(1), kMaxWidth)));
    int dec = args[2].isNil() ? 0 : int(std::max<long long>(0, std::min<long long>(args.integer(2), 30)));
    if (args[1].isNil()) return Value(numToStr(args[0].n(), -1, dec));
    return Value(numToStr(args[0].n(), width, dec));
}

RT_FUNCTION(STR) { return strFunction(args); }

RT_FUNCTION(STRZERO) {
    if (!args[0].isNum()) args.argError();
    int width = args[1].isNil() ? -1 : int(std::max<long long>(0, std::min<long long>(args.integer(1), kMaxWidth)));
    int dec = args[2].isNil() ? (args[1].isNil() ? args[0].decimals() : 0)
                              : int(std::max<long long>(0, std::min<long long>(args.integer(2), 30)));
    std::string s = numToStr(args[0].n(), width, dec);
    if (s.find('*') != std::string::npos) return Value(s);
    std::size_t minus = s.find('-');
    bool neg = minus != std::string::npos;
    if (neg) s[minus] = ' ';
    for (char& c : s) {
        if (c != ' ') break;
        c = '0';
    }
    if (neg && !s.empty()) s[0] = '-';
    return Value(s);
}

RT_FUNCTION(ROUND) {
    double d = needNum(args, 0);
    int dec = int(std::max<long long>(-30, std::min<long long>(args.integer(1, 0), 30)));
    if (!args[1].isNum()) args.argError();
    return Value::num(roundHalfUp(d, dec), dec < 0 ? 0 : dec);
}

RT_FUNCTION(INT) { return intPart(needNum(args, 0)); }

RT_FUNCTION(ABS) {
    double d = needNum(args, 0);
    return Value::num(std::fabs(d), args[0].decimals());
}

Value pick(Args& args, bool wantMax) {
    const Value& a = args[0];
    const Value& b = args[1];
    if (a.type() != b.type()) args.argError();
    switch (a.type()) {
    case Type::Number: return (wantMax ? b.n() > a.n() : b.n() < a.n()) ? b : a;
    case Type::Date: return (wantMax ? b.day() > a.day() : b.day() < a.day()) ? b : a;
    case Type::Logical: return (wantMax ? b.b() > a.b() : b.b() < a.b()) ? b : a;
    case Type::Char: {
        int c = collateText(b.sv(), a.sv(), true);
        return (wantMax ? c > 0 : c < 0) ? b : a;
    }
    default: args.argError();
    }
}

RT_FUNCTION(MAX) { return pick(args, true); }
RT_FUNCTION(MIN) { return pick(args, false); }

// MOD: the remainder takes the sign of the divisor.
RT_FUNCTION(MOD) {
    double a = needNum(args, 0);
    double b = needNum(args, 1);
    if (b == 0) {
        return raiseRecoverable({.genCode = EG_ZERODIV,
                                 .operation = "%",
                                 .description = kZeroDivisor,
                                 .args = {args[0], args[1]},
                                 .canSubstitute = true});
    }
    double r = std::fmod(a, b);
    if (r != 0 && ((a > 0) != (b > 0))) r += b;
    int dec = std::max(args[0].decimals(), args[1].decimals());
    return Value::num(r == 0 ? 0.0 : r, dec);
}

RT_FUNCTION(SQRT) {
    double d = needNum(args, 0);
    return Value::num(d > 0 ? std::sqrt(d) : 0.0, settings().decimals);
}

RT_FUNCTION(EXP) {
    double d = needNum(args, 0);
    return Value::num(std::exp(d), settings().decimals);
}

// LOG of 0 or less has no value: minus infinity, shown as asterisks.
RT_FUNCTION(LOG) {
    double d = needNum(args, 0);
    return Value::num(d > 0 ? std::log(d) : -HUGE_VAL, settings().decimals);
}

}  // namespace
Value str(const Value& n, const Value& width, const Value& dec) {
    Value a[3] = {n, width, dec};
    Args args(a, nullptr, nullptr, !dec.isNil() ? 3 : (!width.isNil() ? 2 : 1), "STR");
    return strFunction(args);
}

}  // namespace rt
