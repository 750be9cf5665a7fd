/*
 * Runs one print job as a runtime object. init picks a printer, either through the printer dialog
 * or the default one, and replaces the error block with one that ends the job through
 * errorHandler. It then builds a presentation space that draws through a Sheet, which ejects paper
 * only where something was drawn. execute then calls create, start and stop in that order. create
 * measures the page, fonts and rows, start opens the document and runs the page loop in print, and
 * stop and destroy release the device and give the error block back. The page loop reaches layout
 * hooks by name through call, so a subclass's versions run. The page list decides which page
 * numbers are drawn and where the job ends.
 */
#include "library/print/sysprint.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "library/base/msgbox.h"
#include "library/base/rsc.h"
#include "library/base/sysvar.h"
#include "library/base/tokens.h"
#include "library/print/cell.h"
#include "library/print/printerdialog.h"
#include "library/print/printmsg.h"
#include "library/windows/tablebrowse.h"
#include "library/windows/wbdialog.h"
#include "library/windows/wincommon.h"
#include "runtime/core/block.h"
#include "runtime/core/date.h"
#include "runtime/core/error.h"
#include "runtime/core/memvar.h"
#include "runtime/core/scope.h"
#include "runtime/core/text.h"
#include "runtime/ui/app.h"
#include "runtime/ui/font.h"
#include "runtime/ui/printer.h"
#include "runtime/ui/ps.h"

namespace voska {

using Slot = SysPrint::M;

namespace {

// A page list never holds more than this many pages, and no range goes past
// it: the text comes from outside (a typing slip such as "1-999999999", or
// thousands of ranges in a few kilobytes) and must not stall the job
// building its list or checking each page against it.
constexpr double kMaxListedPage = 99999;

// Gives the memory variable's text, or empty text when the variable does not exist or holds no
// string.
std::string textVar(std::string_view name) {
    rt::Value v;
    return rt::memvarGet(name, v) && v.isStr() ? v.str() : std::string();
}

// A settings number as the job keeps its font size: "8".
std::string numberText(const rt::Value& v) {
    // Numbers are formatted and trimmed, strings are trimmed, and any other value, NIL included,
    // gives empty text.
    if (v.isNum()) return win::trim(rt::numDefault(v));
    if (v.isStr()) return win::trim(v.sv());
    return {};
}

bool contains(std::string_view s, char c) { return s.find(c) != std::string_view::npos; }

}  // namespace

// The job's presentation space draws through this: a sheet is ejected only
// when something was drawn on it, and the next sheet starts when the next
// drawing comes. So a page outside the page list costs no sheet, a drawn
// page never shares its sheet with the next one, and the job knows whether
// it printed anything at all.
struct SysPrint::Sheet final : rt::ui::PsDevice {
    // The printer's own device. Every call is forwarded only when it is set, and measurements give
    // 0 without it.
    std::shared_ptr<rt::ui::PsDevice> inner;
    rt::Ref<rt::Object> printer;
    // ink means the current sheet has drawing on it, ejectPending means an eject waits for the
    // next drawing, and anyInk means anything at all was drawn during the job.
    bool ink = false, ejectPending = false, anyInk = false;

    // Runs before every drawing call and carries out a deferred eject by starting a printer page.
    // A page after an eject therefore opens a new sheet only once it really draws. If oPrn holds
    // no Printer, the flags still reset but no page is started.
    void before() {
        if (ejectPending) {
            if (auto* p = dynamic_cast<rt::ui::Printer*>(printer.get())) p->newPage();
            ejectPending = false;
            ink = false;
        }
        ink = anyInk = true;
    }
    // An eject on a blank sheet does nothing. Two ejects with no drawing between them still set
    // only one pending page, so a skipped page never costs paper.
    void eject() {
        if (ink) ejectPending = true;
    }

    void line(double x1, double y1, double x2, double y2, const rt::ui::LineAttrs& la) override {
        before();
        if (inner) inner->line(x1, y1, x2, y2, la);
    }
    void box(double x1, double y1, double x2, double y2, int fill, double rh, double rv, const rt::ui::AreaAttrs& aa,
             const rt::ui::LineAttrs& la) override {
        before();
        if (inner) inner->box(x1, y1, x2, y2, fill, rh, rv, aa, la);
    }
    void text(double x, double y, std::string_view text8, const rt::ui::FontSpec& font,
              const rt::ui::StringAttrs& sa) override {
        before();
        if (inner) inner->text(x, y, text8, font, sa);
    }
    void bitmap(const rt::ui::Bitmap& bmp, double x1, double y1, double x2, double y2) override {
        before();
        if (inner) inner->bitmap(bmp, x1, y1, x2, y2);
    }
    // Measuring calls skip before(), so measuring text never starts or marks a sheet.
    double textWidth(std::string_view text8, const rt::ui::FontSpec& font) override {
        return inner ? inner->textWidth(text8, font) : 0;
    }
    double ascent(const rt::ui::FontSpec& font) override { return inner ? inner->ascent(font) : 0; }
    double descent(const rt::ui::FontSpec& font) override { return inner ? inner->descent(font) : 0; }
    void note(const std::string& s) override {
        if (inner) inner->note(s);
    }
    bool takesNotes() const override { return inner && inner->takesNotes(); }
};

// alive_ is shared with the error block installed by init, so that block can tell whether this job
// still exists.
SysPrint::SysPrint(rt::ClassDesc* cls) : rt::Object(cls), alive_(std::make_shared<bool>(true)) {}

SysPrint::~SysPrint() {
    *alive_ = false;
    // A job dropped without destroy still gives the error block back.
    if (ownsErrorBlock_) rt::setErrorBlock(ivars[M::savedEH]);
}

// Both accessors resolve a slot to its native object, and callers here check the result for null,
// as after destroy has cleared the slots.
rt::ui::PresSpace* SysPrint::ps() const { return rt::ui::presSpaceOf(ivars[M::oPS]); }
rt::ui::Printer* SysPrint::printer() const { return rt::ui::printerOf(ivars[M::oPrn]); }

// Dispatches by name through send, so a subclass's methods and hooks replace the ones registered
// below.
rt::Value SysPrint::call(std::string_view method, std::vector<rt::Value> args) { return send(method, std::move(args)); }

// Does nothing when the slot holds no font or there is no presentation space.
void SysPrint::useFont(M::Slot font) {
    rt::ui::PresSpace* p = ps();
    if (rt::ui::Font* f = rt::ui::fontOf(at(font)); f && p) p->setFont(f->spec);
}

// False before init has built the sheet and after destroy has reset it.
bool SysPrint::anythingDrawn() const { return sheet_ && sheet_->anyInk; }

// ---- init ------------------------------------------------------------------

void SysPrint::init(const rt::Value& source, bool lDialog, bool lNoFont, bool lNoRange, bool lNoCopies,
                    bool lSetCopies) {
    // Without any installed printer or without a default one, the user is told and lExecute stays
    // false, so execute does nothing.
    bool exists = !rt::ui::Printer::installed().empty() && !rt::ui::Printer::defaultName().empty();
    setFlag(M::lExecute, exists);
    if (!exists) {
        MSGINFO(RSC(rt::Value("MSG_PRN_NEXST")));
        return;
    }
    // The defaults are set first, so the dialog below can override them.
    at(M::PageList) = rt::makeArray();
    rt::Value size;
    rt::memvarGet("StdPrnFntSize", size);
    at(M::FontSize) = rt::Value(numberText(size));
    setFlag(M::lDirLandscape, false);
    setFlag(M::lPrintEmptyDigit, false);
    at(M::oXbp) = source;
    setFlag(M::HdrExist, false);
    at(M::NCopys) = rt::Value(1);
    setFlag(M::lPrintTable, true);
    setFlag(M::lUseColumnPart, true);
    setFlag(M::lPrintDate, false);
    setFlag(M::QRFPrinting, false);
    setFlag(M::lPrinted, false);
    setFlag(M::lError, false);

    // The dialog sets the printer, orientation, copies, page list, font size and lExecute from the
    // user's choice. Without it a printer is created directly, and a failed create cancels the
    // job.
    if (lDialog) {
        call("SetupDialog", {rt::Value(lNoFont), rt::Value(lNoRange), rt::Value(lNoCopies)});
    } else {
        auto prn = rt::ui::Printer::make();
        if (prn->create()) at(M::oPrn) = rt::Value(rt::Ref<rt::Object>(prn.get()));
        else setFlag(M::lExecute, false);
    }
    if (!flag(M::lExecute)) return;
    // A copy count below one would print nothing at all.
    if (integer(M::NCopys) < 1) {
        MSGWARN(RSC(rt::Value("MSG_PRN_COPIES")));
        setFlag(M::lExecute, false);
        // The device is released and the slot cleared, so no half-set printer remains.
        if (auto* p = printer()) p->releaseDevice();
        at(M::oPrn) = rt::Value();
        return;
    }

    // The previous error block is kept in savedEH. ownsErrorBlock_ tells destroy and the
    // destructor to put it back exactly once.
    at(M::savedEH) = rt::errorBlock();
    std::shared_ptr<bool> alive = alive_;
    SysPrint* self = this;
    rt::setErrorBlock(rt::makeBlock(
        [alive, self](rt::Args& a) -> rt::Value {
            // Once the job object is gone, the block no longer calls into it and raises the error
            // as a runtime error instead.
            if (!*alive) throw rt::RuntimeError(a[0]);
            self->errorHandler(a[0]);
        },
        1));
    ownsErrorBlock_ = true;

    // A failure from here on (the presentation space, say) leaves no job
    // behind and gives the error block back.
    bool ok = rt::sequence([&] {
        rt::ui::Printer* prn = printer();
        if (!prn) rt::argError("SysPrint", {at(M::oPrn)});
        at(M::PrinterName) = rt::Value(prn->devName());
        // Offsets are in millimetres: create multiplies them by 10 on a lo-metric space. A table
        // browse gets a wider top margin (25) and a narrower bottom one (10).
        bool browse = tableBrowseOf(source) != nullptr;
        setNum(M::TopOffset, browse ? 25 : 20);
        setNum(M::BottomOffset, browse ? 10 : 15);
        setNum(M::LeftOffset, 10);
        setNum(M::RightOffset, 12);
        at(M::begCol) = rt::Value(1);
        // endCol 0 means no column has been placed yet. DefPageColumn, called from print, moves it
        // on.
        at(M::endCol) = rt::Value(0);
        if (flag(M::lDirLandscape)) prn->setOrientation(2);
        prn->setCollationMode(1);
        // lSetCopies defaults to true in the registered init, so the copy count reaches the
        // printer unless the caller passes false.
        if (lSetCopies) prn->setNumCopies(integer(M::NCopys));
        // The presentation space draws through the Sheet rather than straight onto the printer
        // device, so page ejects can be deferred until the next drawing.
        sheet_ = std::make_shared<Sheet>();
        sheet_->inner = prn->device();
        sheet_->printer = at(M::oPrn).objRef();
        auto space = rt::ui::PresSpace::forDevice(sheet_, rt::ui::kUnitLoMetric);
        space->pageSize = prn->paperSize();
        at(M::oPS) = rt::Value(rt::Ref<rt::Object>(space.get()));
        // FrameTop 0 means no data row has been framed yet, and print sets it on the first data
        // row it draws.
        at(M::FrameTop) = rt::Value(0);
        setFlag(M::lFirstPage, true);
    });
    if (!ok) {
        destroy();
        setFlag(M::lExecute, false);
    }
}

// A reason the printer reported wins unless the printer went silent. A failure that is neither
// silent nor without a queue, and has no reason, gives empty text, so the message gets no detail
// line. Otherwise the text is the device name followed by the resource text.
std::string printerFaultText(const rt::ui::Printer& prn) {
    const rt::ui::Printer::Fault& f = prn.fault();
    if (!f.silent && !f.reason.empty()) return f.reason;
    if (!f.silent && !f.noQueue) return {};
    rt::Value why = RSC(rt::Value(f.silent ? "MSG_PRN_NOANSWER" : "MSG_PRN_NEXST"));
    return prn.devName() + ": " + (why.isStr() ? why.str() : std::string());
}

namespace {
// Acts only on a PrintMessage that is not yet destroyed, so closing the monitor again later does
// nothing.
void closeMonitor(const rt::Value& msg) {
    if (auto* m = dynamic_cast<PrintMessage*>(msg.obj()); m && !m->isDestroyed()) m->pmDestroy(false);
}

// A message with a line under it that says why, when there is one.
rt::Value withDetail(const rt::Value& message, const std::string& detail) {
    // A message that is not text, or has no detail, passes through unchanged.
    if (detail.empty() || !message.isStr()) return message;
    return rt::makeArray({message, rt::Value(detail)});
}
}  // namespace

// ---- create ----------------------------------------------------------------

void SysPrint::create(const rt::Value& cFont, const rt::Value& cHdrFont) {
    // A printer the service did not give (its queue gone, the service
    // silent since the dialog listed it) has nothing to measure on: the job
    // fails saying which printer and why before it draws anything.
    if (rt::ui::Printer* p = printer(); p && !p->isCreated()) errorHandler({}, printerFaultText(*p));
    // Without a font argument, the faces come from StdBrwsFntName and StdDlgFntName. A font text
    // holding a dot, such as "8.Arial", gives the size from its first token and the face from its
    // second. Without a dot, the size from init or the dialog stays.
    std::string font = cFont.isStr() ? cFont.str() : textVar("StdBrwsFntName");
    std::string hdrFace = cHdrFont.isStr() ? cHdrFont.str() : textVar("StdDlgFntName");
    std::string face = font;
    if (contains(font, '.')) {
        at(M::FontSize) = rt::Value(win::trim(TTOKEN(font, ".", 1)));
        face = win::trim(TTOKEN(font, ".", 2));
    }
    // While a report form runs, its font rules both faces and the size.
    rt::Value formFont;
    // __VoskFont uses the same size.face form and overrides both what the arguments gave and what
    // the dot split gave.
    if (rt::memvarGet("__VoskFont", formFont) && formFont.isStr()) {
        face = hdrFace = TTOKEN(formFont.sv(), ".", 2);
        at(M::FontSize) = rt::Value(win::trim(TTOKEN(formFont.sv(), ".", 1)));
    }
    // A size of 0 or less would give rows of no height (a division by zero).
    double size = win::val(at(M::FontSize));
    if (!(size > 0)) {
        MSGWARN(RSC(rt::Value("MSG_PRN_FONTSIZE")));
        // The break ends the job quietly: execute catches it after its recover step has released
        // the printer.
        throw rt::BreakException();
    }

    // The monitor is opened with the printer name, and start, stop, errorHandler and recover close
    // it.
    at(M::msg) = PRINTMSG(at(M::PrinterName));
    rt::ui::Printer* prn = printer();
    rt::ui::PresSpace* space = ps();
    if (!prn || !space) rt::argError("SysPrint:create");
    at(M::PageNum) = rt::Value(1);
    std::vector<double> paper = prn->paperSize();
    // The y axis grows upward, which is why nextRow subtracts. StartY is the top of the print area
    // and EndY its bottom. For example, a page 2970 high with TopOffset 20 and BottomOffset 15
    // gives StartY 2770 and EndY 150.
    setNum(M::PageWidth, paper[0]);
    setNum(M::PageHeight, paper[1]);
    setNum(M::StartX, num(M::LeftOffset) * 10);
    setNum(M::EndX, num(M::PageWidth) - num(M::RightOffset) * 10);
    setNum(M::StartY, num(M::PageHeight) - num(M::TopOffset) * 10);
    setNum(M::EndY, num(M::BottomOffset) * 10);

    std::string fs = at(M::FontSize).str();
    // Every font is built from compound text of the form size.face.
    auto fontValue = [](const std::string& compound) {
        return rt::Value(rt::Ref<rt::Object>(rt::ui::Font::make(compound).get()));
    };
    at(M::oFont) = fontValue(fs + "." + face);
    at(M::oHdrFont) = fontValue(fs + "." + hdrFace + " Bold");
    at(M::oHdr2Font) = fontValue(fs + "." + hdrFace);
    // The title font is the body size times 1.3, rounded down: size 8 gives 10.
    at(M::oTitlFont) = fontValue(std::to_string((long long)std::floor(size * 1.3)) + "." + hdrFace + " Bold");
    useFont(M::oFont);

    // The row step is the floored height of a "W" box plus 10 percent. With a height of 35 it is
    // 38.5, and (2770 − 150) / 38.5 = 68.05 gives RowCount 68 − 1 = 67.
    auto box = space->textBox("W");
    double vStep = std::floor(box[0].second - box[1].second) * 1.1;
    setNum(M::vStep, vStep);
    at(M::RowCount) = rt::Value(int(std::floor((num(M::StartY) - num(M::EndY)) / vStep)) - 1);
    setNum(M::PrintWidth, num(M::EndX) - num(M::StartX));
    at(M::DataRowNum) = at(M::RowCount);
}

// ---- start, stop, execute, destroy ---------------------------------------------

void SysPrint::start() {
    rt::ui::Printer* prn = printer();
    if (!prn) rt::argError("SysPrint:start");
    // The document title is docTitle when it is not blank, otherwise the program title from
    // __STDPROGT__.
    if (!prn->startDoc(win::blank(docTitle) ? textVar("__STDPROGT__") : win::trim(docTitle))) {
        // The user turned down the file name: nothing to say. A name that
        // cannot be written is a failure like any other.
        if (prn->nameDeclined()) {
            closeMonitor(at(M::msg));
            throw rt::BreakException();
        }
        errorHandler({}, printerFaultText(*prn));
    }
    // print and the date line both run inside the open document, before it is handed over.
    call("print");
    call("PrintDateAndTime");
    if (!anythingDrawn()) {
        // No empty document, and the user is told why: without a page list
        // the document itself had nothing on it, else no page of the list exists.
        prn->abort();
        closeMonitor(at(M::msg));
        const rt::Array* list = at(M::PageList).arr();
        const bool allPages = !list || list->size() == 0;
        MSGINFO(RSC(rt::Value(allPages ? "MSG_PRN_EMPTY" : "MSG_PRN_NOTHING")));
        throw rt::BreakException();
    }
    // While the print service takes the document, the monitor goes on
    // painting and its Cancel is served, as between the rows.
    prn->whileHandingOver = [this] { checkInterrupt(); };
    bool handed = false;
    try {
        handed = prn->endDoc();
    } catch (...) {
        prn->whileHandingOver = nullptr;
        // Cancel: a job the print service took and kept is said, with why.
        if (prn->fault().notCancelled) MSGWARN(withDetail(RSC(rt::Value("MSG_PRN_NOCANCEL")), printerFaultText(*prn)));
        throw;
    }
    prn->whileHandingOver = nullptr;
    // endDoc returning false means the service did not take the document. errorHandler reports
    // this and throws.
    if (!handed) errorHandler({}, printerFaultText(*prn));
}

// lPrinted survives destroy, so the caller can still read it after the job.
void SysPrint::stop() {
    setFlag(M::lPrinted, true);
    if (rt::ui::PresSpace* space = ps()) space->bindDevice(nullptr, space->unit());
    closeMonitor(at(M::msg));
    call("destroy");
}

void SysPrint::execute(const rt::Value& cFont, const rt::Value& cHdrFont) {
    if (!flag(M::lExecute)) return;
    // Keeps this object alive while destroy clears its slots and while errors unwind.
    rt::Ref<rt::Object> hold(this);
    // Does what stop does, except lPrinted, but first aborts the printer document.
    auto recover = [&] {
        if (auto* p = printer()) p->abort();
        if (rt::ui::PresSpace* space = ps()) space->bindDevice(nullptr, space->unit());
        closeMonitor(at(M::msg));
        call("destroy");
    };
    try {
        // Whatever ends the job, the error block goes back before it travels on.
        rt::OnFailure undo(recover);
        call("create", {cFont, cHdrFont});
        call("start");
        call("stop");
    } catch (const rt::BreakException&) {
    }
}

// Destroy can run more than once (after a failed init, from stop, from recover), and each step
// checks its state first. Every slot is cleared except lPrinted, lPrintDate and lError, which tell
// the caller the outcome.
void SysPrint::destroy() {
    if (auto* p = printer()) p->releaseDevice();
    if (rt::ui::PresSpace* space = ps()) space->bindDevice(nullptr, space->unit());
    if (ownsErrorBlock_) {
        rt::setErrorBlock(at(M::savedEH));
        ownsErrorBlock_ = false;
    }
    sheet_.reset();
    for (int i = 0; i < M::Count; ++i)
        if (i != M::lPrinted && i != M::lPrintDate && i != M::lError) ivars[i] = rt::Value();
}

// ---- rows and cells ----------------------------------------------------------

double SysPrint::defWidth(const rt::Value& cText, const rt::Value& oPS) {
    // A text that is not a string is measured as empty.
    return DEFSTRWIDTH(this->self(), cText.isStr() ? cText.sv() : std::string_view(), oPS);
}

void SysPrint::printCell(const rt::Value& xContent, const rt::Value& nWidth, const rt::Value& aPos,
                         const rt::Value& lRight, const rt::Value& lCenter, const rt::Value& lBitmap,
                         const rt::Value& lZoomable, const rt::Value& oCell) {
    // The job's own slots, not its members looked up by name: a page prints hundreds of cells.
    CellDevice dev;
    // The cell is drawn at the job's currentPos and currentRow, read at call time, so the caller
    // sets both first. dev is local, and nothing drawn into it is written back to the slots.
    dev.ps = ps();
    dev.currentPos = num(M::currentPos);
    dev.currentRow = num(M::currentRow);
    dev.vStep = num(M::vStep);
    dev.pageWidth = num(M::PageWidth);
    QRFDRAWCELL(dev, xContent, nWidth.n(), aPos, isTrue(lRight), isTrue(lCenter), isTrue(lBitmap), isTrue(lZoomable),
                oCell);
}

// goTop, isBottom and skip only evaluate the blocks the caller or a subclass put in the slots.
rt::Value SysPrint::goTop() { return rt::evalBlock(at(M::goTopBlock)); }
bool SysPrint::isBottom() { return isTrue(rt::evalBlock(at(M::isBottomBlock))); }
void SysPrint::skip() {
    // The print position moves down one row before the data moves on.
    nextRow();
    rt::evalBlock(at(M::skipBlock));
}
// Moves down by the floored step times the factor. For example, vStep 38.5 with factor 4/3 moves
// down 51.
void SysPrint::nextRow(double nFactor) { setNum(M::currentRow, num(M::currentRow) - std::floor(num(M::vStep) * nFactor)); }

// Always throws, so no caller continues after it. lError is set and survives destroy.
void SysPrint::errorHandler(const rt::Value& err, const std::string& detail) {
    setFlag(M::lError, true);
    closeMonitor(at(M::msg));
    MSGWARN(withDetail(RSC(rt::Value("MSG_PRINT_ERR")), detail));
    throw rt::BreakException(err);
}

void SysPrint::printDateAndTime() {
    // PrintPermission is worked out again for the current page, which is the last one when start
    // calls this after print.
    setFlag(M::PrintPermission, checkPage(integer(M::PageNum)));
    // The line goes on the last page only when that page is printed.
    if (!flag(M::lPrintDate) || !flag(M::PrintPermission)) return;
    rt::ui::PresSpace* space = ps();
    if (!space) return;
    // Example: 45296 seconds gives "12:34:56".
    int s = int(rt::secondsToday()) % 86400;
    char clock[16];
    std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", s / 3600, (s / 60) % 60, s % 60);
    std::string text = "Date: " + rt::dateToText(rt::today()) + ", Time: " + clock;
    space->setFont(rt::ui::FontSpec::parse("6.Arial"));
    double w = defWidth(rt::Value(text));
    // The line is right-aligned to PrintWidth and placed halfway into the bottom margin (EndY /
    // 2).
    setNum(M::currentPos, std::floor(num(M::PrintWidth) - w));
    setNum(M::currentRow, num(M::EndY) / 2);
    printCell(rt::Value(text), at(M::PrintWidth));
}

bool SysPrint::setupDialog(bool lNoFont, bool lNoRange, bool lNoCopies) {
    rt::Value src = at(M::oXbp);
    rt::Value entry;
    // The dialog gets the browse's iniEntry only when that entry is text that is not blank.
    if (rt::Value e = browseMember(src, TableBrowse::iniEntry); e.isStr() && !win::blank(e.sv())) entry = e;
    rt::Value dlg = rt::newObject(PrinterDialog::classDesc(), {rt::Value(), rt::Value(), entry});
    auto* d = static_cast<PrinterDialog*>(dlg.obj());
    using Dlg = PrinterDialog::M;
    using Controls = BarePrinterDialog::M;
    if (!isTrue(d->at(Dlg::Created))) {
        setFlag(M::lExecute, false);
        return false;
    }
    // A dialog with no size of its own takes the job's size.
    if (d->at(Dlg::FontSize).isNil()) d->at(Dlg::FontSize) = rt::Value(win::val(at(M::FontSize)));
    d->bareCreate();
    auto off = [d](std::initializer_list<Controls::Slot> controls) {
        for (Controls::Slot n : controls)
            if (auto* p = rt::ui::partOf(d->at(n))) p->disable();
    };
    if (lNoFont) off({Controls::GetFont, Controls::GetAutoWidth});
    if (lNoRange) off({Controls::RangeBox, Controls::RangeSwitch, Controls::GetRange, Controls::GetRangeCaption, Controls::ExampleTxt});
    if (lNoCopies) off({Controls::GetNCopys, Controls::CopysCaption});
    rt::Value result;
    bool ok = d->activate(result);
    setFlag(M::lExecute, ok);
    if (!ok) return false;
    // Result layout: printer, landscape, copies, page text, font size, use column part, print
    // date.
    rt::Array* r = result.arr();
    at(M::oPrn) = (*r)[0];
    setFlag(M::lDirLandscape, isTrue((*r)[1]));
    at(M::NCopys) = (*r)[2];
    createPageList((*r)[3].isStr() ? (*r)[3].sv() : std::string_view());
    at(M::FontSize) = rt::Value(numberText((*r)[4]));
    setFlag(M::lUseColumnPart, isTrue((*r)[5]));
    setFlag(M::lPrintDate, isTrue((*r)[6]));
    return true;
}

// ---- the page loop ----------------------------------------------------------

void SysPrint::print() {
    // Each pass of the outer loop prints one group of columns. Within a group, data rows run
    // across pages by way of checkNextPage, and the loop ends after the last group or the highest
    // listed page.
    setNum(M::currentPos, num(M::StartX));
    setNum(M::currentRow, num(M::StartY));
    at(M::endCol) = rt::Value(0);
    call("DefPageColumn");
    setFlag(M::PrintPermission, checkPage(integer(M::PageNum)));
    if (flag(M::PrintPermission)) {
        // Under the title there is a gap of one row before it and 4/3 of a row after it.
        nextRow();
        call("printTitle");
        nextRow(1.3333333333333333);
    }
    const int rows = integer(M::DataRowNum);
    at(M::currentPageRow) = rt::Value(1);
    for (;;) {
        goTop();
        // During a report print the heading area is drawn even on pages left out of the list, and
        // print ends there.
        if (flag(M::PrintPermission) || flag(M::QRFPrinting)) {
            useFont(M::oFont);
            call("printHeadingArea");
            // The report print has printed everything in its heading area.
            if (flag(M::QRFPrinting)) return;
            useFont(M::oHdrFont);
            call("printHeader");
        }
        useFont(M::oFont);
        // Before any data row, FrameBottom sits two row steps above the current row.
        setNum(M::FrameBottom, num(M::currentRow) + num(M::vStep) * 2);
        while (!isBottom()) {
            checkInterrupt();
            if (flag(M::PrintPermission)) {
                call("printData");
                setNum(M::currentPos, num(M::StartX));
                // FrameTop is set only once, one row step above the first data row drawn.
                // FrameBottom follows each row drawn.
                if (num(M::FrameTop) == 0) setNum(M::FrameTop, num(M::currentRow) + num(M::vStep));
                setNum(M::FrameBottom, num(M::currentRow));
            }
            skip();
            int row = integer(M::currentPageRow) + 1;
            // checkNextPage starts a new page itself when the row passes the limit and resets row
            // to 1. It returns false only when the page that is full is the last listed one.
            bool goOn = checkNextPage(row, rows);
            at(M::currentPageRow) = rt::Value(row);
            if (!goOn) break;
        }
        if (flag(M::PrintPermission)) {
            if (isBottom()) {
                useFont(M::oHdrFont);
                call("printFooter");
            }
            call("PrintFrame");
            if (isBottom()) {
                useFont(M::oFont);
                call("printFootingArea");
            }
        }
        // Another group of columns begins on a fresh sheet, unless all columns are printed or the
        // highest listed page is reached.
        if (integer(M::endCol) < integer(M::ColCount) && !lastPage(integer(M::PageNum))) {
            call("DefPageColumn");
            if (flag(M::PrintPermission) && sheet_) sheet_->eject();
            setNum(M::currentRow, num(M::StartY));
            setNum(M::currentPos, num(M::StartX));
            call("PrintPageNumber");
            at(M::currentPageRow) = rt::Value(1);
        } else {
            break;
        }
    }
}

// ---- page lists, page breaks, cancellation -------------------------------------

std::vector<double> parsePageList(std::string_view cPages, std::size_t room) {
    // Groups are split by ';' and items by ','. Each item is a number or a range "a-b". For
    // example, "1,5-7;10" gives 1, 5, 6, 7, 10. An item with more than one dash is skipped. A
    // reversed range adds nothing, and no range runs past kMaxListedPage.
    std::vector<double> out;
    room = std::min(room, std::size_t(kMaxListedPage));
    if (win::blank(cPages)) return out;
    auto number = [](const std::string& t) { return win::val(rt::Value(t)); };
    for (const std::string& group : STOA(cPages, ";")) {
        // A range counts inside a comma group as well: "1,5-7" is 1, 5, 6, 7.
        std::vector<std::string> items = contains(group, ',') ? STOA(group, ",") : std::vector<std::string>{group};
        for (const std::string& item : items) {
            // room is checked before each item and inside each range, so the list never grows past
            // it.
            if (out.size() >= room) return out;
            if (!contains(item, '-')) {
                out.push_back(number(item));
                continue;
            }
            auto ends = STOA(item, "-");
            if (ends.size() != 2) continue;
            double from = number(ends[0]), to = std::min(number(ends[1]), kMaxListedPage);
            for (double p = from; p <= to && out.size() < room; ++p) out.push_back(p);
        }
    }
    return out;
}

void SysPrint::createPageList(std::string_view cPages) {
    // New pages are appended, so a second call extends the list, with the total held to
    // kMaxListedPage.
    if (!at(M::PageList).isArray()) at(M::PageList) = rt::makeArray();
    rt::Array* list = at(M::PageList).arr();
    const std::size_t have = list->size();
    const std::vector<double> pages = parsePageList(cPages, have < kMaxListedPage ? std::size_t(kMaxListedPage) - have : 0);
    for (double p : pages) list->push(rt::Value(p));
    // A text that names no page ("7-5", "27-") selects none, as one that is
    // no number does: left empty, the list would print every page.
    if (pages.empty() && !win::blank(cPages) && have < kMaxListedPage) list->push(rt::Value(0));
}

// An empty or missing list allows every page. Otherwise only an exact numeric match allows one, so
// the 0 that marks "no page" matches none.
bool SysPrint::checkPage(int nPage) const {
    rt::Array* list = ivars[M::PageList].arr();
    if (!list || list->size() == 0) return true;
    for (const auto& v : list->items)
        if (v.isNum() && v.n() == nPage) return true;
    return false;
}

bool SysPrint::lastPage(int nPage) const {
    // The job ends after the highest page listed, whatever the order of the
    // list: "5-7;1" prints 1 and 5 to 7.
    rt::Array* list = ivars[M::PageList].arr();
    if (!list || list->size() == 0) return false;
    // Entries that are not numbers are ignored. An empty list never ends the job early.
    double highest = -1e300;
    for (const auto& v : list->items)
        if (v.isNum()) highest = std::max(highest, v.n());
    return nPage == highest;
}

// nRow is the row about to be printed on the page. Nothing changes while it is within nMaxRows and
// no break is forced. Unforced, the PrintPageNumber hook handles the new page. Forced, PageNum is
// raised here and the page list decides whether the page draws.
bool SysPrint::checkNextPage(int& nRow, int nMaxRows, bool lHeader, bool lForce) {
    // A rendered report polls here, once per row it draws.
    if (flag(M::QRFPrinting)) checkInterrupt();
    if (nRow <= nMaxRows && !lForce) return true;
    // The highest listed page ends the job rather than starting another page.
    if (lastPage(integer(M::PageNum))) return false;
    if (flag(M::PrintPermission)) {
        call("PrintFrame");
        if (sheet_) sheet_->eject();
    }
    setNum(M::currentRow, num(M::StartY));
    setNum(M::currentPos, num(M::StartX));
    if (!lForce) {
        call("PrintPageNumber");
    } else {
        at(M::PageNum) = rt::Value(integer(M::PageNum) + 1);
        // The new page is drawn when the list holds it, whatever the old one was.
        setFlag(M::PrintPermission, checkPage(integer(M::PageNum)));
    }
    // Every path that reaches here starts a new page and restarts the row count at 1.
    nRow = 1;
    if (flag(M::PrintPermission)) {
        if (lHeader) {
            useFont(M::oHdrFont);
            call("printHeader");
        }
        useFont(M::oFont);
    }
    return true;
}

void SysPrint::checkInterrupt() {
    rt::Value mp1, mp2, target;
    // One pending event is taken per call. Events for any target other than a push button are
    // discarded unhandled.
    int code = rt::ui::pollAppEvent(mp1, mp2, target);
    if (code == rt::ui::ev::None) return;
    // Only the monitor's Cancel is served while a job runs; the rest is dropped.
    if (target.isObject() && target.obj()->className() == "XbpPushButton")
        rt::ui::dispatchEvent(code, mp1, mp2, target);
}

// ---- class "SysPrint" -------------------------------------------------------------

rt::ClassDesc* SysPrint::classDesc() {
    // The class is built once, on the first call.
    static rt::ClassDesc* cls = [] {
        auto* c = rt::defineClass("SysPrint");
        rt::setNativeFactory<SysPrint>(c);
        for (const char* m :
             {"oPrn", "oPS", "oXbp", "TopOffset", "BottomOffset", "LeftOffset", "RightOffset", "vStep", "RowCount",
              "PageWidth", "PrintWidth", "PageHeight", "StartX", "EndX", "StartY", "EndY", "oFont", "oHdrFont",
              "oHdr2Font", "oTitlFont", "currentPos", "currentRow", "goTopBlock", "skipBlock", "isBottomBlock",
              "FontSize", "begCol", "endCol", "ColCount", "FrameTop", "FrameBottom", "PageNum", "lExecute",
              "lFirstPage", "lDirLandscape", "NCopys", "PageList", "DataRowNum", "PrintPermission", "PrinterName",
              "lPrintEmptyDigit", "HdrExist", "msg", "currentPageRow", "lPrintTable", "lUseColumnPart", "QRFPrinting",
              "lPrinted", "lPrintDate", "lError", "savedEH"})
            c->addMember(m);
        // Logical arguments fall back to their default. init reads a[0] as the source and a[2] to
        // a[6] as flags, and lSetCopies defaults to true.
        auto lg = [](const rt::Args& a, int i, bool def) { return a[i].isLog() ? a[i].b() : def; };
        c->addMethod("init", [lg](rt::Object& o, rt::Args& a) {
            rt::native<SysPrint>(o, "SysPrint").init(a[0], lg(a, 2, false), lg(a, 3, false), lg(a, 4, false), lg(a, 5, false), lg(a, 6, true));
            return o.self();
        });
        c->addMethod("create", [](rt::Object& o, rt::Args& a) {
            rt::native<SysPrint>(o, "SysPrint").create(a[0], a[1]);
            return o.self();
        });
        c->addMethod("start", [](rt::Object& o, rt::Args&) {
            rt::native<SysPrint>(o, "SysPrint").start();
            return o.self();
        });
        c->addMethod("stop", [](rt::Object& o, rt::Args&) {
            rt::native<SysPrint>(o, "SysPrint").stop();
            return rt::Value();
        });
        c->addMethod("print", [](rt::Object& o, rt::Args&) {
            rt::native<SysPrint>(o, "SysPrint").print();
            return o.self();
        });
        c->addMethod("execute", [](rt::Object& o, rt::Args& a) {
            rt::native<SysPrint>(o, "SysPrint").execute(a[0], a[1]);
            return o.self();
        });
        c->addMethod("defWidth", [](rt::Object& o, rt::Args& a) { return rt::Value(rt::native<SysPrint>(o, "SysPrint").defWidth(a[0], a[1])); });
        c->addMethod("PrintCell", [](rt::Object& o, rt::Args& a) {
            rt::native<SysPrint>(o, "SysPrint").printCell(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
            return o.self();
        });
        c->addMethod("CheckInterrupt", [](rt::Object& o, rt::Args&) {
            rt::native<SysPrint>(o, "SysPrint").checkInterrupt();
            return rt::Value();
        });
        c->addMethod("CheckNextPage", [](rt::Object& o, rt::Args& a) {
            // The updated row is written back only when the caller passed it by reference. A
            // header is printed on the new page unless the third argument is a logical false.
            int row = int(a[0].asInt());
            bool r = rt::native<SysPrint>(o, "SysPrint").checkNextPage(row, int(a[1].asInt()), a[2].isLog() ? a[2].b() : true, isTrue(a[3]));
            if (a.isRef(0)) a.set(0, rt::Value(row));
            return rt::Value(r);
        });
        // The hooks do nothing here; subclasses fill them.
        for (const char* hook : {"printTitle", "printHeader", "printHeadingArea", "printFooter", "printFootingArea",
                                 "printData", "PrintFrame", "DefPageColumn", "PrintPageNumber"})
            c->addMethod(hook, [](rt::Object& o, rt::Args&) { return o.self(); });
        c->addMethod("destroy", [](rt::Object& o, rt::Args&) {
            rt::native<SysPrint>(o, "SysPrint").destroy();
            return o.self();
        });
        c->addMethod("goTop", [](rt::Object& o, rt::Args&) { return rt::native<SysPrint>(o, "SysPrint").goTop(); });
        c->addMethod("isBottom", [](rt::Object& o, rt::Args&) { return rt::Value(rt::native<SysPrint>(o, "SysPrint").isBottom()); });
        c->addMethod("skip", [](rt::Object& o, rt::Args&) {
            rt::native<SysPrint>(o, "SysPrint").skip();
            return rt::Value();
        });
        c->addMethod("NextRow", [](rt::Object& o, rt::Args& a) {
            rt::native<SysPrint>(o, "SysPrint").nextRow(a[0].isNum() ? a[0].n() : 1);
            return o.self();
        });
        c->addMethod("ErrorHandler", [](rt::Object& o, rt::Args& a) -> rt::Value { rt::native<SysPrint>(o, "SysPrint").errorHandler(a[0]); });
        c->addMethod("PrintDateAndTime", [](rt::Object& o, rt::Args&) {
            rt::native<SysPrint>(o, "SysPrint").printDateAndTime();
            return o.self();
        });
        c->addMethod("SetupDialog", [](rt::Object& o, rt::Args& a) {
            return rt::Value(rt::native<SysPrint>(o, "SysPrint").setupDialog(isTrue(a[0]), isTrue(a[1]), isTrue(a[2])));
        });
        c->addMethod("CreatePageList", [](rt::Object& o, rt::Args& a) {
            rt::native<SysPrint>(o, "SysPrint").createPageList(a[0].isStr() ? a[0].sv() : std::string_view());
            return rt::Value();
        });
        c->addMethod("CheckPage", [](rt::Object& o, rt::Args& a) { return rt::Value(rt::native<SysPrint>(o, "SysPrint").checkPage(int(a[0].asInt()))); });
        c->addMethod("LastPage", [](rt::Object& o, rt::Args& a) { return rt::Value(rt::native<SysPrint>(o, "SysPrint").lastPage(int(a[0].asInt()))); });
        return c;
    }();
    return cls;
}

namespace {
// Defined during static initialisation, so the class exists before any script asks for it.
const bool registered = [] {
    SysPrint::classDesc();
    return true;
}();
}  // namespace

}  // namespace voska
