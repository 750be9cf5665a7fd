#pragma once
// What the five money-text languages share: the word tables' code pages, the
// amount cut into groups of three digits and cents, and the unit/cents tail.
// Internal to the amounts-in-words family.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/value.h"

namespace voska::amounts {

// The word tables are written in UTF-8 here and turned into the language's
// Windows code page once; a letter the code page lacks is a programming error
// (std::logic_error).
std::string cp1257(std::string_view utf8);
std::string cp1251(std::string_view utf8);

// An amount read through its text form: the digits as the number's own
// decimals write them, "00" in front.
struct Money {
    std::vector<std::string> groups;  // groups[0] = units; three digits, the leftmost may be shorter
    std::string cents;                // two digits, or empty for a whole number
    long long integer = 0;            // value of the integer digits
    long long centsValue = 0;         // value of the cents digits (0 when empty)
};

// Raises the argument error for a non-number or an amount outside
// 0 <= amount < 10^15 (there are no words for a sixth group).
Money splitAmount(const rt::Value& amount, std::string_view fn);

// ROUND: half away from zero at dec decimals; whole numbers stay exact even
// near 10^15.
double roundHalfUp(double d, int dec);

// The text form of a number as STR without a width writes it, trimmed: the
// integer digits and, when it carries decimals, a full stop and that many.
std::string numberText(const rt::Value& n);

// True for a number whose integer digits fit the five groups that have
// words (below 10^15 once written with its decimals), sign ignored.
bool hasWords(const rt::Value& amount);

// NIL gives nothing; a text gives itself; anything else is an argument error.
std::optional<std::string> optText(const rt::Value& v, std::string_view fn);

// Leading zeros up to three characters (a group given shorter).
std::string pad3(std::string_view group);
// The value of leading digits, as VAL reads them (blanks before are skipped).
long long digitsValue(std::string_view s);
// 1 to 9 for a one-digit text of that value, else 0.
int digitOf(std::string_view s);
// 2 to 9 for a tens digit that has a tens word, else 0.
int tensOf(char c);

// The unit word, the cents digits and the sub-unit word after the integer
// words: the caller's words (with their blanks) or the language's own.
std::string tail(const Money& m, const std::optional<std::string>& unit, std::string_view ownUnit,
                 const std::optional<std::string>& subUnit, std::string_view ownSubUnit);

// Upper-cases the first byte as the library's LRUPPER does (97-122 and
// 224-255 less 32), which is the capital letter in 1251 and 1257 alike.
std::string upperFirst(std::string s);

}  // namespace voska::amounts
