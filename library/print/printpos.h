#pragma once
// Small helpers the printing classes and the report engine share: the
// face-name suffix of a Windows character set, the horizontal layout of one
// row of report cells by their width parts, and the process-wide prefix row
// printed above table titles.

#include <string>
#include <string_view>

#include "runtime/core/value.h"

namespace voska {

// " Baltic" for 186, " Cyr" for 204, "" for anything else.
std::string FNTCPNAME(const rt::Value& nCharSet);

// Right edge of cell nCell of aRow (1-based; 0 gives 0): INT(nWidth * the
// parts of cells 1..nCell that are 0 or more, arrays summed, / 100) plus the
// widths of the texts of the cells whose part is negative, measured on
// oDev's oPS.
double CALCPOS(double nWidth, const rt::Value& aRow, long long nCell, const rt::Value& oDev);
// Width of cell nCell: its right edge minus the one of the cell before, so
// the widths of a row add up to its right edge exactly.
double CALCSHIFT(double nWidth, const rt::Value& aRow, long long nCell, const rt::Value& oDev);

// With a prefix that is not NIL stores it trimmed; returns the stored prefix
// (NIL until one was set).
rt::Value PRINTTITLEPREFIX(const rt::Value& cPrefix = {});

}  // namespace voska
