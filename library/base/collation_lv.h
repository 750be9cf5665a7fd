#pragma once
// Code-page selection by character (the font to switch to when a letter of
// another code page is typed or shown) and the Latvian collation.

#include <optional>
#include <string>
#include <string_view>

#include "runtime/core/value.h"

namespace voska {

void INITCODEPAGETABLE();
void ADDCODEPAGE(const rt::Value& fontFace, const rt::Value& keys);
int DEFINECODEPAGE(const rt::Value& key);
// The compound font name to switch to, "" when none; updates codePage.
std::string SELECTCODEPAGEBYCHAR(const rt::Value& key, const std::string& fontCompoundName, rt::Value& codePage);
// The code page in which a letter typed into a field of another code page
// is taken: that of the first row whose font's code page holds the letter
// and whose font DEFINECODEPAGE gives for the letter's byte there; 0 when
// no row does. The letter is given as UTF-8.
int codePageOfTypedLetter(std::string_view utf8);
// With a value (NIL too) sets the current code page; answers it.
rt::Value SYSCODEPAGE(std::optional<rt::Value> codePage = std::nullopt);

// The 256 weights of the Latvian collation made from base weights: each
// Latvian letter weighs as its base Latin letter.
std::vector<int> latvianWeights(const std::vector<int>& base);
// Installs the Latvian collation as user collation 16 and makes it current.
void SETLOCALCOLLATIONTABLE();
constexpr int kLatvianCollation = 16;

}  // namespace voska
