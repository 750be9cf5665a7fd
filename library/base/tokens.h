#pragma once
// Cutting texts into pieces, the line list of a report form, and texts
// compiled into code blocks.

#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/value.h"

namespace voska {

// The nToken-th piece (from 1) of text cut at delim; "" when there are fewer
// pieces or nToken is below 1 or not whole. An empty delim is never found.
std::string TTOKEN(std::string_view text, std::string_view delim, double nToken);
// All pieces, untrimmed, empty ones kept; at least one element.
std::vector<std::string> STOA(std::string_view text, std::string_view delim);
// Outer spaces removed, inner runs of spaces reduced to one.
std::string FULLTRIM(std::string_view text);
// Text -> block compiled from " { || text }"; a block unchanged; else NIL.
rt::Value STOB(const rt::Value& value);
// Splits every brace group that a line end breaks into two groups.
std::string CHECKLONGSTRING(std::string_view text);
// The line list of a form text: CHECKLONGSTRING, then split at delim with
// ";"-continued lines joined.
std::vector<std::string> FRM_STOA(std::string_view text, std::string_view delim);

// A runtime array of texts.
rt::Value textArray(const std::vector<std::string>& items);

}  // namespace voska
