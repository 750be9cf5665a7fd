#pragma once
// Writing a shown report to a file: as a saved report (a report form in
// UTF-16 that shows the same rows again) and as TAB-delimited text or
// semicolon-separated values. The writers get an open file handle; each
// chunk goes through WRITEBUFF, so a short write breaks out to the caller.

#include <string>
#include <string_view>

#include "runtime/core/value.h"

namespace qrfeng {

// SAVEREPORTASQRFFILE(nHandle, aRows, oSettings, cSourceFile)
void SAVEREPORTASQRFFILE(const rt::Value& handle, const rt::Value& rows, const rt::Value& settings,
                         const rt::Value& sourceFile);
// SAVEREPORTASTXTFILE(nHandle, aRows, cDelim, lTrim, cDecimal)
void SAVEREPORTASTXTFILE(const rt::Value& handle, const rt::Value& rows, const rt::Value& delim = {},
                         const rt::Value& trim = {}, const rt::Value& decimal = {});

// The text as a literal of the form language that the form reader gives
// back unchanged: in double quotes, or in apostrophes when it holds a
// double quote; what neither carries (both quote kinds, braces, line
// breaks, TAB, "::", bytes the file's UTF-16 does not give back) as CHR(n)
// pieces joined with "+".
std::string formLiteral(std::string_view text);

}  // namespace qrfeng
