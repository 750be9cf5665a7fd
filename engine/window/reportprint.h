#pragma once
// Printing a rendered report through the table print: the print source
// ReportTable, the job ReportPrint and PRINTQRFREPORT, which prints a list
// of rows and says whether the job ran to its end.

#include <string>

#include "runtime/core/object.h"
#include "runtime/core/value.h"

namespace qrfeng {

// The members of class "ReportTable" (plain runtime objects).
struct ReportTable {
#define REPORTTABLE_MEMBERS(X)                                                                                      \
    X(Columns) X(Font) X(HeadingArea) X(FootingArea) X(Header) X(HFEHeader) X(Footer) X(CurAlias) X(goTopBlock)  \
    X(eofBlock) X(colCount) X(TablePos) X(iniEntry) X(prnTitle)
    RT_MEMBER_SLOTS(REPORTTABLE_MEMBERS);
    // The print source of v when it is a ReportTable (or a subclass), else null.
    static rt::Object* of(const rt::Value& v);
};
// Class "ReportTable": ReportTable():new(cAlias, aColumnEntries, aHeadingRows, aFootingRows, cFont).
rt::ClassDesc* ReportTableClass();

// The members "ReportPrint" adds to the table print's. FitPart: the sum of
// the parts of the report's widest row when it is over 100, else 100; the
// rows are shared out over the table width times 100 / FitPart, so the
// widest row ends at the right margin instead of beyond the paper's edge.
struct ReportPrint {
#define REPORTPRINT_MEMBERS(X) X(lTableAlign) X(HFEHeader) X(Title) X(FitPart)
    RT_MEMBER_SLOTS(REPORTPRINT_MEMBERS);
    // The width the cells of a row share on the job: `width` fitted by FitPart.
    static double fittedWidth(const rt::Value& job, double width);
};
// Class "ReportPrint" (superclass "WBrowsePrint"): ReportPrint():new(oSource, cPrinter, lDialog, x4).
rt::ClassDesc* ReportPrintClass();

bool PRINTQRFREPORT(const rt::Value& alias, const rt::Value& columnEntries, const rt::Value& rows,
                    const rt::Value& footingRows, const rt::Value& fontName, const rt::Value& fontSize,
                    const rt::Value& tableAlign, const rt::Value& iniEntry, const rt::Value& printEmptyDigit,
                    const rt::Value& hfeHeader, const rt::Value& tablePos, const rt::Value& prnTitle,
                    const rt::Value& settings, const std::string& docTitle = {});

}  // namespace qrfeng
