#pragma once
// The table print (class "WBrowsePrint", superclass "SysPrint"): prints a
// print source (a table browse, a report table, any object with the members
// below) as a ruled table: title, heading area, boxed column headers, one row
// per record with rules every numRows rows, a footer row with totals, a frame
// with column rules, a footing area and page numbers. Columns wider than the
// print width go into bands: all rows with the first band, then again with
// the next, each band on a new page.
//
// What the job reads of its source (docs/printing.md "Print sources"):
// CurAlias, goTopBlock, eof(), colCount, getColumn(n), Header, Footer,
// HeadingArea, FootingArea; optionally oRS, numRows, printException,
// Language, PrnFields, PrnHeader, PrnFooter, searchTotal with inSearch() and
// colTotal, PrnTitle (else Parent:getTitle()), iniEntry.
//
// Every hook is a method by name, so a subclass (the report print) replaces
// any of them; the C++ functions below are what those methods run.

#include <string>
#include <vector>

#include "library/print/column.h"
#include "library/print/sysprint.h"

namespace voska {

class WBrowsePrint : public SysPrint {
public:
    // Own member slots, after the engine's.
    struct W {
        enum Slot { Columns = SysPrint::M::Count, Alias, RecN, pgWidth, HdrRows, rowsCount, numRows, FAprinted, HFAlign, Count };
    };

    explicit WBrowsePrint(rt::ClassDesc* cls);
    // Class "WBrowsePrint"; WBrowsePrint():new(oSource, xText, lDialog, lNoFont, lHFAlign).
    static rt::ClassDesc* classDesc();

    rt::Value& at(W::Slot s) { return ivars[s]; }
    using SysPrint::at;

    // Construction: the engine's init with the first four arguments, then
    // the source's alias, blocks and record.
    void init(const rt::Value& source, bool lDialog, bool lNoFont, bool lHFAlign);
    // Fonts (the header face follows the print language), printed columns,
    // their lengths and widths, and the data rows per page.
    void create(const rt::Value& cFont = {});
    // Puts the source back on its record, then ends the job.
    void stop();
    // Destroys the engine's part and the printed columns; a job that ends
    // by an error or Cancel puts the source back on its record here.
    void destroy();

    void defPageColumn();
    void defColLen();
    double nextDataCol(int n);
    rt::Value footerValue(int n);
    void defColWidth(PrintColumn& col, const rt::Value& srcCol);

    // Drawing hooks.
    void printTitle();
    void printPageNumber();
    void printHFArea(const rt::Value& area, bool always);
    void printHeadingArea();
    void printFootingArea();
    void printHeader();
    void printData();
    void printFooter();
    void printFrame();

    // Printed column n (1-based), or null.
    PrintColumn* column(int n) const;
    int columnCount() const;
    // The source's record is restored (once per job).
    void restoreRecord();

private:
    bool moved_ = false;  // the source was moved by this job and not yet put back
    // The texts DefColLen read, column by column (without repeats): what
    // defColWidth measures in each column's own font.
    std::vector<std::vector<std::string>> texts_;
};

}  // namespace voska
