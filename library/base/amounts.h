#pragma once
// Amounts of money in words for printed documents: the entry points shared by
// the five languages (Latvian, Russian, English, Lithuanian, Estonian).
// All texts are 8-bit: Windows-1257 for the Baltic languages, Windows-1251 for
// Russian, ASCII for English. Every function here is also registered by name.

#include <string>
#include <string_view>

#include "runtime/core/value.h"

namespace voska {

// The whole money text of an amount: integer words, unit word, two cents
// digits (none for a whole number) and the sub-unit word, first letter upper
// case. cUnit/cSubUnit NIL: the language's own words. cLang NIL: "LV".
// The sign is dropped; 10^15 and more give 15 asterisks.
std::string SUMWRD(const rt::Value& nAmount, const rt::Value& cUnit = {}, const rt::Value& cSubUnit = {},
                   const rt::Value& cLang = {});

// Lays the money text out in lines of nWidth characters (default 100), one
// line per call. With an amount it starts a new text; with NIL it returns the
// next line of the text kept in the public ___str___. The currency code is
// turned into unit and sub-unit words; the language defaults from PrnLang
// (2: Latvian, otherwise Russian).
std::string SW(const rt::Value& nAmount = {}, const rt::Value& nWidth = {}, const rt::Value& cCurrency = {},
               const rt::Value& cSubUnit = {}, const rt::Value& cLang = {});

// The integer part of a number in Latvian words, without currency words.
std::string DIGITWRD(const rt::Value& nNumber);

// The text before the last occurrence of cDelim, or cText unchanged.
std::string CUTRIGHT(std::string_view cText, std::string_view cDelim);

}  // namespace voska
