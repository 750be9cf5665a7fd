#pragma once
// Cutting a long text into fixed-width lines at blanks, one line per call.

#include <optional>
#include <string>
#include <string_view>

namespace voska {

// With a text: starts cutting it; without: cuts the rest of the last text.
// Returns the next line, filled with blanks to width.
std::string STRSIZEDELIM(std::optional<std::string_view> text, long long width = 100);

}  // namespace voska
