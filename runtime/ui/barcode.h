#pragma once
// EAN-13 bars on a presentation space (the default GraBarcodeEAN13).

#include <string>
#include <string_view>

namespace rt::ui {

class PresSpace;

// The 95 modules ("1" bar, "0" space) of a 12- or 13-digit code; a 12-digit
// code gets its check digit. "" for any other text and for a 13-digit code
// whose check digit is wrong.
std::string ean13Modules(std::string_view code);
// Draws the bars with their upper-left corner at (x, y), hanging `height`
// tenths of a millimetre down (on a printer's space and on the screen's
// alike), in the presentation space's line colour. A code that is no EAN-13
// (or a height of 0) is written as text in a struck-through frame there
// instead, and the result is false.
bool drawEan13(PresSpace& ps, double x, double y, double height, std::string_view code, bool box);

}  // namespace rt::ui
