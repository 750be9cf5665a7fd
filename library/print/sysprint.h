#pragma once
// The print job (class "SysPrint"): printer, presentation space in 0.1 mm,
// page geometry, fonts, the current print position, the print monitor and
// the page loop that calls the hook methods (title, heading area, header,
// data rows, footer, frame, footing area, page number) for every page and
// every band of columns. Subclasses supply the content: the table-browse
// printer overrides the hooks, the report printer extends that.
//
// The page loop and the page break call the hooks and the steps a subclass
// may replace (create, start, stop, destroy, SetupDialog) as methods by
// name, so a class derived in C++ (its own ClassDesc methods) or built at
// run time overrides them alike. Members live in slots, in the declared
// order, so every member is read and written by name as well.

#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/object.h"
#include "runtime/core/value.h"

namespace rt::ui {
class PresSpace;
class Printer;
}  // namespace rt::ui

namespace voska {

class SysPrint : public rt::Object {
public:
    // Member slots in declaration order.
    struct M {
        enum Slot {
            oPrn, oPS, oXbp, TopOffset, BottomOffset, LeftOffset, RightOffset, vStep, RowCount, PageWidth,
            PrintWidth, PageHeight, StartX, EndX, StartY, EndY, oFont, oHdrFont, oHdr2Font, oTitlFont,
            currentPos, currentRow, goTopBlock, skipBlock, isBottomBlock, FontSize, begCol, endCol, ColCount,
            FrameTop, FrameBottom, PageNum, lExecute, lFirstPage, lDirLandscape, NCopys, PageList, DataRowNum,
            PrintPermission, PrinterName, lPrintEmptyDigit, HdrExist, msg, currentPageRow, lPrintTable,
            lUseColumnPart, QRFPrinting, lPrinted, lPrintDate, lError, savedEH, Count
        };
    };

    explicit SysPrint(rt::ClassDesc* cls);
    ~SysPrint() override;
    // Class "SysPrint" (no superclass). Subclasses in C++ derive their
    // ClassDesc from it and add or replace methods by name.
    static rt::ClassDesc* classDesc();

    // ---- members --------------------------------------------------------
    rt::Value& at(M::Slot s) { return ivars[s]; }
    double num(M::Slot s) const { return ivars[s].n(); }
    int integer(M::Slot s) const { return int(ivars[s].asInt()); }
    bool flag(M::Slot s) const { return ivars[s].isLog() && ivars[s].b(); }
    void setNum(M::Slot s, double d) { ivars[s] = rt::Value(d); }
    void setFlag(M::Slot s, bool b) { ivars[s] = rt::Value(b); }
    rt::ui::PresSpace* ps() const;
    rt::ui::Printer* printer() const;

    // ---- the job ----------------------------------------------------------
    // init(source, text, lDialog, lNoFont, lNoRange, lNoCopies, lSetCopies)
    void init(const rt::Value& source, bool lDialog = false, bool lNoFont = false, bool lNoRange = false,
              bool lNoCopies = false, bool lSetCopies = true);
    // Geometry, fonts and the print monitor. cFont: a face or a compound
    // name (NIL: StdBrwsFntName); cHdrFont: the header face (NIL: StdDlgFntName).
    void create(const rt::Value& cFont = {}, const rt::Value& cHdrFont = {});
    // Prints the whole document (startDoc, page loop, date line, endDoc).
    void start();
    // Ends a job that printed normally.
    void stop();
    // The page loop.
    void print();
    // create, start and stop in a guarded sequence; a break (an error, or
    // Cancel) aborts the document and destroys the job.
    void execute(const rt::Value& cFont = {}, const rt::Value& cHdrFont = {});
    // Releases printer and presentation space, gives the error block back.
    void destroy();

    // Text width on the job's space (capped at two thirds of the page, as
    // DEFSTRWIDTH measures on a device) or on oPS when given.
    double defWidth(const rt::Value& cText, const rt::Value& oPS = {});
    // One cell through the cell-drawing function.
    void printCell(const rt::Value& xContent, const rt::Value& nWidth, const rt::Value& aPos = {},
                   const rt::Value& lRight = {}, const rt::Value& lCenter = {}, const rt::Value& lBitmap = {},
                   const rt::Value& lZoomable = {}, const rt::Value& oCell = {});

    rt::Value goTop();
    bool isBottom();
    void skip();
    void nextRow(double nFactor = 1);
    // detail: a line said under the message (why the print service failed).
    [[noreturn]] void errorHandler(const rt::Value& err = {}, const std::string& detail = {});
    void printDateAndTime();
    bool setupDialog(bool lNoFont = false, bool lNoRange = false, bool lNoCopies = false);

    // ---- page lists, page breaks, cancellation -----------------------------
    void createPageList(std::string_view cPages);
    bool checkPage(int nPage) const;
    bool lastPage(int nPage) const;
    bool checkNextPage(int& nRow, int nMaxRows, bool lHeader = true, bool lForce = false);
    // Serves a waiting push-button event (the monitor's Cancel); drops others.
    void checkInterrupt();

    // Calls a method by name (hooks and replaceable steps).
    rt::Value call(std::string_view method, std::vector<rt::Value> args = {});
    // Sets a font member on the presentation space.
    void useFont(M::Slot font);

    // Something was drawn on a sheet of this job.
    bool anythingDrawn() const;

    // The job's name at the print service, the PDF's title and the name the
    // PDF printer proposes for its file: what is printed (the printed
    // window's title, the report's). Empty: the program's title.
    std::string docTitle;

private:
    friend struct SysPrintAccess;
    struct Sheet;
    std::shared_ptr<Sheet> sheet_;       // the sheet in the printer, ejected lazily
    std::shared_ptr<bool> alive_;        // the job's error block checks it
    bool ownsErrorBlock_ = false;
};

// Why the print service failed a printer (its create, or a job on it): the
// service's own words; where it gave none, the printer's name and that the
// service did not answer or has no such printer ("" when nothing failed).
std::string printerFaultText(const rt::ui::Printer& prn);

// The page numbers of a page-list text ("1,3;5-7"), in the order given.
std::vector<double> parsePageList(std::string_view cPages, std::size_t room = std::size_t(-1));

}  // namespace voska
