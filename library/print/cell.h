#pragma once
// One report cell, a text or a bitmap, drawn on a device's presentation
// space: the print job and the report viewer's screen device both draw every
// cell through QRFDRAWCELL. A text is cut to the cell's width and aligned
// left, right or centred; a bitmap is placed at the device's current cell and
// may be shown shrunk. Frames, boxes and backgrounds are the callers' work.
//
// Text position {x, y}: the left end of the text's base line, whatever
// string alignment the presentation space holds.

#include <string_view>

#include "runtime/core/value.h"

namespace rt::ui {
class PresSpace;
}

namespace voska {

// What a cell drawing reads of its device (oPS, currentPos, currentRow,
// vStep, PageWidth).
struct CellDevice {
    rt::ui::PresSpace* ps = nullptr;
    double currentPos = 0;
    double currentRow = 0;
    double vStep = 0;
    double pageWidth = 0;
};
CellDevice cellDeviceOf(const rt::Value& oDev);

// Width of a text on a space with its current font (text box right minus
// left). With cap, a text wider than two thirds of pageWidth measures
// INT(pageWidth / 3 * 2).
double textWidthOn(rt::ui::PresSpace* ps, std::string_view text, double pageWidth, bool cap);

// DEFSTRWIDTH(oDev, cText, oPS): on oPS when given (never capped), else on
// the device's own space, capped at two thirds of its PageWidth.
double DEFSTRWIDTH(const rt::Value& oDev, std::string_view text, const rt::Value& oPS = {});

struct CellFlags {
    bool right = false;
    bool center = false;
    bool bitmap = false;
    bool zoomable = false;  // the screen: a cell with lZoom is shown at 0.48
    bool cellZoom = false;  // oCell:lZoom
    bool drawDown = false;  // oCell:DrawDown, the bitmap hangs down from the row
    // The text is a number (number), or is one when it reads as one
    // (numberText): a number too wide for its cell shows as asterisks filling
    // the cell, never as its first digits.
    bool number = false;
    bool numberText = false;
};

// Whether a text, without its surrounding blanks, is one number as numbers
// are shown: a minus, a plus or brackets around it, digits (grouped in
// threes by blanks, commas or points), a decimal point or comma and its
// digits. A date (31.01.2024) is not one.
bool readsAsNumber(std::string_view text);

// Draws one cell. pos: {x, y} of the text, or null for the device's default
// position (currentPos + 6, currentRow + INT(vStep / 4)); its x is moved by
// the alignment. A text is cut to width by its full measured width (the
// two-thirds cap of DEFSTRWIDTH does not let a long text overflow its cell).
// A number that does not fit (right-aligned: in the width less the 12 units
// it keeps clear of the right edge, so that it never starts left of its
// cell) loses its blanks; when its digits do not fit either, asterisks fill
// the cell less 12 units.
// A bitmap stands at y currentRow + INT(vStep / 4) and x 6 right of its
// cell: pos's x when given, else currentPos, so a picture in a later cell of
// a row is drawn in that cell.
void drawCell(const CellDevice& dev, const rt::Value& content, double width, double* pos, const CellFlags& f);
// How far above its row's line a bitmap cell (oCell, a report cell) reaches
// as drawCell draws it; 0 for a picture that hangs down or cannot be loaded.
double bitmapRise(const rt::Value& oCell, double vStep, bool zoomable);

// QRFDRAWCELL(oDev, xContent, nWidth, aPos, lRight, lCenter, lBitmap,
// lZoomable, oCell): NIL content draws nothing; a given aPos array gets the
// aligned x written back. A text in a cell object (a report cell) is a
// number when the cell's type is "N" or the text reads as a number.
void QRFDRAWCELL(const rt::Value& oDev, const rt::Value& content, double width, const rt::Value& aPos = {},
                 bool right = false, bool center = false, bool bitmap = false, bool zoomable = false,
                 const rt::Value& oCell = {});
// The same on a device already read (a print job reads its own slots).
void QRFDRAWCELL(const CellDevice& dev, const rt::Value& content, double width, const rt::Value& aPos = {},
                 bool right = false, bool center = false, bool bitmap = false, bool zoomable = false,
                 const rt::Value& oCell = {});

}  // namespace voska
