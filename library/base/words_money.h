#pragma once
// The money-text functions of each language. The money functions take a
// non-negative amount below 10^15, a unit word or NIL and a sub-unit word or
// NIL and return the text with its first letter not yet upper-cased; the group
// functions take three digits as text, the two-digit functions two digits
// whose first is not "0", the digit functions one digit.

#include <string>
#include <string_view>

#include "runtime/core/value.h"

namespace voska {

// Latvian (Windows-1257).
std::string CONVMONEY2LAT(const rt::Value& nAmount, const rt::Value& cUnit = {}, const rt::Value& cSubUnit = {});
std::string CONVTRIAD2LAT(std::string_view cGroup);
std::string CONVTENS2LAT(std::string_view cTens);
std::string CONVDIGIT2LAT(std::string_view cDigit);

// Russian (Windows-1251).
std::string CONVMONEY2RUS(const rt::Value& nAmount, const rt::Value& cUnit = {}, const rt::Value& cSubUnit = {});
std::string CONVTRIAD2RUS(std::string_view cGroup);
std::string CONVHUNDREDS2RUS(std::string_view cDigit);
std::string CONVTENS2RUS(std::string_view cTens);
std::string CONVDIGIT2RUS(std::string_view cDigit);
// Grammatical form 1, 2 or 3 of the scale and unit words after a group.
int CONVPRIZNACRUS(std::string_view cGroup);

// English (ASCII).
std::string CONVMONEY2ENG(const rt::Value& nAmount, const rt::Value& cUnit = {}, const rt::Value& cSubUnit = {});
std::string CONVTRIAD2ENG(std::string_view cGroup);
std::string CONVTENS2ENG(std::string_view cTens);
std::string CONVDIGIT2ENG(std::string_view cDigit);

// Lithuanian (Windows-1257).
std::string CONVMONEY2LIT(const rt::Value& nAmount, const rt::Value& cUnit = {}, const rt::Value& cSubUnit = {});
std::string CONVTRIAD2LIT(std::string_view cGroup);
std::string CONVTENS2LIT(std::string_view cTens);
std::string CONVDIGIT2LIT(std::string_view cDigit);

// Estonian (Windows-1257).
std::string CONVMONEY2EST(const rt::Value& nAmount, const rt::Value& cUnit = {}, const rt::Value& cSubUnit = {});
std::string CONVTRIAD2EST(std::string_view cGroup);
std::string CONVTENS2EST(std::string_view cTens);
std::string CONVDIGIT2EST(std::string_view cDigit);

}  // namespace voska
