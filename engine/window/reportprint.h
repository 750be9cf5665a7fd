#pragma once
// Printing a rendered report through the table print: the print source
// ReportTable, the job ReportPrint and PRINTQRFREPORT, which prints a list
// of rows and says whether the job ran to its end.

#include "runtime/core/object.h"
#include "runtime/core/value.h"

namespace qrfeng {

// Class "ReportTable": ReportTable():new(cAlias, aColumnEntries, aHeadingRows, aFootingRows, cFont).
rt::ClassDesc* ReportTableClass();
// Class "ReportPrint" (superclass "WBrowsePrint"): ReportPrint():new(oSource, cPrinter, lDialog, x4).
rt::ClassDesc* ReportPrintClass();

bool PRINTQRFREPORT(const rt::Value& alias, const rt::Value& columnEntries, const rt::Value& rows,
                    const rt::Value& footingRows, const rt::Value& fontName, const rt::Value& fontSize,
                    const rt::Value& tableAlign, const rt::Value& iniEntry, const rt::Value& printEmptyDigit,
                    const rt::Value& hfeHeader, const rt::Value& tablePos, const rt::Value& prnTitle,
                    const rt::Value& settings);

}  // namespace qrfeng
