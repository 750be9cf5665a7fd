#pragma once
// Text comparison and the number/text conversions every part shares.

#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/value.h"

namespace rt {

// String comparison as the language does it: with exact=false the right
// operand's length decides (plain '='); trailing blanks of the longer text
// do not count. Returns <0, 0, >0.
int compareText(std::string_view a, std::string_view b, bool exact);
// Plain '=' under the current exact setting.
bool textEqual(std::string_view a, std::string_view b);
// Longest text the runtime and the library build (SPACE, REPLICATE, PADR,
// widths of lines): past it the string-overflow error, not an out-of-memory
// abort.
constexpr long long kMaxTextLength = 256LL * 1024 * 1024;
// Raises the string-overflow error for operation when n is past the bound.
void checkTextLength(long long n, std::string_view operation);

// The order of texts for <, >, <=, >=, sorting, MAX and MIN: compareText's
// rules over the weights of the collation in force instead of the bytes.
// '=' and '==' keep comparing bytes. The table engine installs the weights
// with its collation (256 of them; empty for byte order).
int collateText(std::string_view a, std::string_view b, bool exact);
void setTextWeights(const std::vector<int>& weights);
// '==': whole texts, byte for byte.
inline bool textExactEqual(std::string_view a, std::string_view b) { return a == b; }

// EMPTY(v): NIL, blank text, zero, the empty date, .F. and an empty array.
// Inline: compiled expressions test it in place of the call.
inline bool valueIsEmpty(const Value& v) noexcept {
    switch (v.type()) {
    case Type::Nil: return true;
    case Type::Char:
        for (char c : v.sv())
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
        return true;
    case Type::Number: return v.n() == 0;
    case Type::Date: return v.day() == 0;
    case Type::Logical: return !v.b();
    case Type::Array: return v.arr()->size() == 0;
    default: return false;
    }
}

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
// STR(n, [width], [decimals]) with its argument checks; NIL stands for an
// argument not given.
Value str(const Value& n, const Value& width = Value(), const Value& dec = Value());

// Numbers as texts with a full stop for the decimal mark, whatever locale the
// host program set (the C library's strtod and printf take its mark).
// decimalText: the fixed notation with dec decimals, as "%.*f" in the C
// locale. decimalValue: the number a text of digits with an optional sign
// and point stands for; 0 when it is none.
std::string decimalText(double d, int dec);
double decimalValue(std::string_view s);

// Rounds half away from zero at the given decimals (as ROUND does).
double roundHalfUp(double d, int dec);

// VAL: the number at the start of a text (blanks, a sign, digits, a point
// and decimals), carrying the decimals written there; 0 when the text does
// not begin with a number.
Value val(std::string_view s);
// INT: the whole part, no decimals.
Value intPart(double d);

// TRIM/RTRIM, LTRIM and ALLTRIM: blanks (spaces only) off the end(s).
std::string_view trimRight(std::string_view s);
std::string_view trimLeft(std::string_view s);
std::string_view trimBoth(std::string_view s);
// PADR, PADL, PADC of a text: cut to width, or filled with fill on the
// right, the left, or both sides (the odd one on the right).
enum class PadSide { Right, Left, Center };
std::string pad(std::string_view s, std::size_t width, PadSide side = PadSide::Right, char fill = ' ');
// PADR/PADL/PADC of any value as those functions take it (numbers, dates and
// logicals in their text form), with their argument checks.
Value padValue(const Value& v, long long width, PadSide side = PadSide::Right);

// ASCII-only case helpers (8-bit national letters are left alone here).
std::string upperAscii(std::string_view s);
// Upper case of 8-bit text that mixes Latin, Baltic (Windows-1257) and
// Cyrillic (Windows-1251) letters, by byte code alone: "a" to "z" and 224 to
// 255, the small letters of both code pages, become their capitals 32
// below; every other byte stays.
char upperNational(char c);
std::string upperNational(std::string_view s);
// The capital of any letter of the two code pages: upperNational, and the
// three small letters below 224 whose capitals stand 16 below in both (yo,
// ye and yi of Windows-1251; o with stroke, r with cedilla and ae of
// Windows-1257). What the upper-case picture gives to what the user types.
char upperLetter(char c);
std::string upperLetter(std::string_view s);
std::string lowerAscii(std::string_view s);
bool iequals(std::string_view a, std::string_view b);

}  // namespace rt
