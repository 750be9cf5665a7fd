#pragma once
// Report devices and the drawing of rendered rows. QRFDevice is the screen
// device of the report viewer: a presentation space on the report area, the
// running row position and the row height. DRAWQRFREPORT draws a range of HFE
// rows on a screen device or on a print job (any object with the printer
// device's members), sharing the table width among the cells by their parts.

#include "runtime/core/object.h"
#include "runtime/core/value.h"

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
