#pragma once
// The picture language, in one place for TRANSFORM (display) and the edit
// template engine Get (edit buffer, typed characters, buffer to value).
//
// A picture is an optional function part ("@" and function letters, ended by
// a blank) and a template. Several function parts in a row count together:
// "@K " + "@Z 999.99" reads as "@KZ 999.99", as callers build edit pictures
// from a field's picture.
//
// Functions: ! upper case (the national letters of the 8-bit code pages
// too, as upperLetter gives it); ( negative numbers in parentheses; ) the same,
// the "(" right before the number; A letters only (editing); B numbers
// left-justified; C " CR" after positive numbers; X " DB" after negative
// numbers; D dates in the date format, and texts in its shape ("05032024" as
// "05.03.2024"); E dates as dd/mm/yy and numbers with "," and "." swapped; K
// the first typed character empties the buffer (editing); L<c> numbers filled
// from the left with c (default "0"); R template literals inserted into texts
// instead of replacing characters; S<n> the text cut to n characters; Z zero
// shown as blanks.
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

struct Picture {
    bool upper = false, paren = false, parenTight = false, left = false, credit = false, debit = false;
    bool british = false, remain = false, zeroBlank = false, dateText = false, clearFirst = false,
         lettersOnly = false;
    char fill = 0;  // @L<c>
    int width = 0;  // @S<n>
    std::string tmpl;
};

Picture parsePicture(std::string_view picture);

// A picture with function letters added to its function part:
// addPictureFunctions("K", "@Z 999.99") is "@KZ 999.99", and
// addPictureFunctions("K", "999.99") is "@K 999.99".
std::string addPictureFunctions(std::string_view letters, std::string_view picture);

// The value as TRANSFORM shows it. Raises nothing: arrays, blocks and
// objects give "" (TRANSFORM raises its own error for them).
std::string pictureDisplay(const Value& v, const Picture& p);

// ---- editing ----------------------------------------------------------------

// The template a value is edited in: the picture's own, else the default of
// its type (a text: one X per character; a number: its digits and decimals
// as STR shows them; a date: the date format in force with 9 for each digit;
// a logical: "L"). type is one of C N D L.
std::string editTemplate(const Value& v, char type, const Picture& p);
// The date format a picture edits in ("@E": dd/mm/yy), and whether its year
// shows with two digits (century off and no four y's in the format).
std::string dateFormatOf(const Picture& p);
bool twoDigitYear(const Picture& p);
// The edit buffer of a value in a template (display functions that add
// text around a number, such as brackets, CR and DB, are not part of it).
std::string editBuffer(const Value& v, char type, const Picture& p, const std::string& tmpl);
// Whether template character tc is a position the user types into.
bool isEditablePosition(char type, char tc);
// The character that position tc takes when c is typed, or 0 when the
// template or the functions refuse it. Numbers' "-" and decimal keys are the
// engine's to handle before this.
char acceptTyped(char type, char tc, char c, const Picture& p);
// The value an edit buffer holds. A text gives the buffer (without inserted
// literals under "@R"); a number reads its digits, decimal separator and
// sign wherever they stand, so a displayed text reads back too; a date reads
// in the date format ("@E": dd/mm/yy); a logical is true for Y or T.
Value bufferValue(std::string_view buffer, char type, const Picture& p, const std::string& tmpl, int decimals);

}  // namespace rt
