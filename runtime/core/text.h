#pragma once
// Text comparison and the number/text conversions every part shares.

#include <string>
#include <string_view>

#include "runtime/core/value.h"

namespace rt {

// String comparison as the language does it: with exact=false the right
// operand's length decides (plain '='); trailing blanks of the longer text
// do not count. Returns <0, 0, >0.
int compareText(std::string_view a, std::string_view b, bool exact);
// Plain '=' under the current exact setting.
bool textEqual(std::string_view a, std::string_view b);
// '==': whole texts, byte for byte.
inline bool textExactEqual(std::string_view a, std::string_view b) { return a == b; }

// Value comparisons for the operators; raise the argument error on types
// that do not compare.
bool valueEqual(const Value& a, const Value& b, bool exactOp);
int valueCompare(const Value& a, const Value& b, const char* op);

// STR(n, width, dec). width<0: the default (10 places plus decimals);
// dec<0: the number's own decimals. Too narrow gives asterisks.
std::string numToStr(double d, int width, int dec);
std::string numToStr(const Value& v, int width = -1, int dec = -1);
// Default conversion of a number to text (as STR(n) with no width).
std::string numDefault(const Value& v);

// Rounds half away from zero at the given decimals (as ROUND does).
double roundHalfUp(double d, int dec);

// ASCII-only case helpers (8-bit national letters are left alone here).
std::string upperAscii(std::string_view s);
std::string lowerAscii(std::string_view s);
bool iequals(std::string_view a, std::string_view b);

}  // namespace rt
