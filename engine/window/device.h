#pragma once
// Report devices and the drawing of rendered rows. QRFDevice is the screen
// device of the report viewer: a presentation space on the report area, the
// running row position and the row height. DRAWQRFREPORT draws a range of HFE
// rows on a screen device or on a print job (any object with the printer
// device's members), sharing the table width among the cells by their parts.

#include <memory>

#include "runtime/core/object.h"
#include "runtime/core/value.h"

namespace rt::ui {
class PresSpace;
}

namespace qrfeng {

// The members of class "QRFDevice" (its objects are plain runtime objects):
// QRFDevice::M::vStep and so on.
struct QRFDevice {
#define QRFDEVICE_MEMBERS(X)                                                                                       \
    X(oPs) X(reportArea) X(StartX) X(EndX) X(StartY) X(EndY) X(pgWidth) X(PageHeight) X(PageWidth) X(ScreenWidth) \
    X(RowCount) X(currentPos) X(currentRow) X(hStep) X(vStep) X(lTableAlign) X(lDirLandscape) X(lPrintEmptyDigit) \
    X(aShift)
    RT_MEMBER_SLOTS(QRFDEVICE_MEMBERS);
    // The device object of v when it is one (a QRFDevice or a subclass), else null.
    static rt::Object* of(const rt::Value& v);
};

// Class "QRFDevice".
rt::ClassDesc* QRFDeviceClass();
// QRFDevice():new(oReportArea, oSizeWindow, aShift, aColumns, nWidthFactor, cFont)
rt::Value newQRFDevice(const rt::Value& oReportArea, const rt::Value& oSizeWindow, const rt::Value& aShift,
                       const rt::Value& aColumns, const rt::Value& nWidthFactor, const rt::Value& cFont);
// configure(): limits from the report area's current size, first row.
void configureQRFDevice(const rt::Value& oDev);
// NextRow(n): the running row n rows further down.
void nextQRFRow(rt::Object& dev, double n = 1);

// A device a report is drawn on: the viewer's screen (QRFDevice), a print
// job (SysPrint and its subclasses, ReportPrint among them) or an object a
// form or host hands to DRAWQRFREPORT with a print job's members, which is
// read and sent to by name. The screen and the print job are reached
// through their slots and C++ methods.
class ReportDevice {
public:
    virtual ~ReportDevice() = default;
    // The device object (the cell layout measures texts on it).
    virtual const rt::Value& object() const = 0;
    virtual bool isScreen() const = 0;
    // The presentation space, as a pointer and as its object.
    virtual rt::Value psValue() = 0;
    rt::ui::PresSpace* ps();
    // The print source whose header rows repeat (a print job's oXbp); NIL on the screen.
    virtual rt::Value source() = 0;
    // The width the cells of a row share.
    virtual double tableWidth() = 0;
    virtual double vStep() = 0;
    virtual double currentPos() = 0;
    virtual double currentRow() = 0;
    virtual void setCurrentRow(double y) = 0;
    virtual double endY() = 0;
    virtual double pageHeight() = 0;
    // One cell at pos {x, y} (its x written back aligned).
    virtual void printCell(const rt::Value& content, double width, const rt::Value& pos, bool right = false,
                           bool center = false, bool bitmap = false, bool zoomable = false,
                           const rt::Value& cell = {}) = 0;
    // A text that is no cell object, at pos.
    virtual void printText(const rt::Value& text, const rt::Value& pos) { printCell(text, 0, pos); }
    virtual void nextRow() = 0;

    // Pages: the screen has one endless page.
    // The rows a page holds below its header (checkNextPage's limit).
    virtual double pageRowLimit() { return 0; }
    // Counts the page being started; false when it is not to be printed.
    virtual bool checkPage() { return true; }
    // Starts a new page when the row count reached limit (or force); false
    // when printing is to stop.
    virtual bool checkNextPage(double /*limit*/, bool /*inTable*/, bool /*force*/) { return true; }
    // One more row on the page.
    virtual void countPageRow() {}
    // The rest of the job is not printed.
    virtual void stopPrinting() {}
};
// The device behind oDev: null when oDev is no object.
std::unique_ptr<ReportDevice> reportDevice(const rt::Value& oDev);

// DRAWQRFREPORT(aRows, oDev, nFrom, nTo): NIL bounds take the whole list.
void DRAWQRFREPORT(const rt::Value& aRows, const rt::Value& oDev, const rt::Value& nFrom = {},
                   const rt::Value& nTo = {});

// Where rows land on the screen: the y of row `row` when drawing starts at
// `from` at startY, following the screen's rules (a row without elements
// takes no space, "GB" and "GH" move the running row). Rows are numbered
// from 1; the layout of rows past `row` does not matter.
struct ScreenLayout {
    double startY = 0, endY = 0, vStep = 1, pageHeight = 0;
};
// The last row that drawing from `from` shows whole above endY, and whether
// the report's last row is among them.
long long lastRowShown(const rt::Value& aRows, long long from, const ScreenLayout& l, bool* reachesEnd);
// The first row to draw so that the report's last row is shown: the smallest
// start from which the rows down to the last one are all in view.
long long bottomStart(const rt::Value& aRows, const ScreenLayout& l);

}  // namespace qrfeng
