#pragma once
// TRANSFORM: a value shown through a picture. A picture is an optional
// function part ("@" and function letters, ended by a blank) and a template.
//
// Functions: ! upper case; ( negative numbers in parentheses; ) the same,
// the "(" right before the number; B numbers left-justified; C " CR" after
// positive numbers; X " DB" after negative numbers; D dates in the date
// format, and texts in its shape ("05032024" as "05.03.2024"); E dates as
// dd/mm/yy and numbers with "," and "." swapped; K, A edit-only (no effect
// on display); L<c> numbers filled from the left with c (default "0"); R
// template literals inserted into texts instead of replacing characters;
// S<n> the text cut to n characters; Z zero shown as blanks. A second
// function part right after the first ("@K @Z 999.99") adds its functions.
//
// Template: 9 # digit positions (any character of a text), A N X L Y any
// character, ! upper-cased character, $ and * digit positions that fill the
// leading blanks of a number, . decimal point, , thousands separator shown
// only between digits; anything else is a literal. A number that does not
// fit shows its digit positions as asterisks.

#include <string>
#include <string_view>

#include "runtime/core/value.h"

namespace rt {

// Raises the argument error of TRANSFORM for arrays, blocks and objects.
std::string transform(const Value& v, std::string_view picture);

}  // namespace rt
