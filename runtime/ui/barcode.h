#pragma once
// EAN-13 bars on a presentation space (the default GraBarcodeEAN13).

#include <string>
#include <string_view>

namespace rt::ui {

class PresSpace;

// The 95 modules ("1" bar, "0" space) of a 12- or 13-digit code; a 12-digit
// code gets its check digit. "" for any other text.
std::string ean13Modules(std::string_view code);
// Draws the bars with their lower-left corner at (x, y), `height` tenths of
// a millimetre high (on a printer's space and on the screen's alike), in the
// presentation space's line colour; false when the code is no EAN-13.
bool drawEan13(PresSpace& ps, double x, double y, double height, std::string_view code, bool box);

}  // namespace rt::ui
