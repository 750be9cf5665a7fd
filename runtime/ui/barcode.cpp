// The default GraBarcodeEAN13 for hosts that define none: a host program that
// registers its own function of that name replaces this one.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "runtime/core/registry.h"
#include "runtime/ui/barcode.h"
#include "runtime/ui/ps.h"

namespace rt::ui {

namespace {

// Module patterns of the left (odd and even parity) and right digits.
const char* const kL[10] = {"0001101", "0011001", "0010011", "0111101", "0100011",
                            "0110001", "0101111", "0111011", "0110111", "0001011"};
const char* const kG[10] = {"0100111", "0110011", "0011011", "0100001", "0011101",
                            "0111001", "0000101", "0010001", "0001001", "0010111"};
const char* const kR[10] = {"1110010", "1100110", "1101100", "1000010", "1011100",
                            "1001110", "1010000", "1000100", "1001000", "1110100"};
// Parity of the six left digits, chosen by the first digit.
const char* const kParity[10] = {"LLLLLL", "LLGLGG", "LLGGLG", "LLGGGL", "LGLLGG",
                                 "LGGLLG", "LGGGLL", "LGLGLG", "LGLGGL", "LGGLGL"};

}  // namespace

std::string ean13Modules(std::string_view code) {
    std::string digits;
    for (char c : code) {
        if (c == ' ') continue;
        if (!std::isdigit(static_cast<unsigned char>(c))) return {};
        digits += c;
    }
    if (digits.size() != 12 && digits.size() != 13) return {};
    int sum = 0;
    for (int i = 0; i < 12; ++i) sum += (digits[i] - '0') * (i % 2 ? 3 : 1);
    const char check = char('0' + (10 - sum % 10) % 10);
    // A wrong check digit is a mistyped code: bars of it would scan as
    // another article or not at all.
    if (digits.size() == 13 && digits[12] != check) return {};
    digits.resize(12);
    digits += check;
    std::string m = "101";
    const char* parity = kParity[digits[0] - '0'];
    for (int i = 1; i <= 6; ++i) m += (parity[i - 1] == 'L' ? kL : kG)[digits[i] - '0'];
    m += "01010";
    for (int i = 7; i <= 12; ++i) m += kR[digits[i] - '0'];
    m += "101";
    return m;
}

namespace {

// A code that gives no bars is written as it stands in a struck-through
// frame where the bars would be: the reader sees the code and that it was
// not drawn, instead of an empty place.
void drawUndrawable(PresSpace& ps, double x, double top, double width, double height, std::string_view code) {
    const auto tb = ps.textBox(code.empty() ? std::string_view("?") : code);
    const double textH = tb[0].second - tb[1].second, margin = std::max(1.0, std::floor(textH / 4));
    const double w = std::max(tb[2].first + 2 * margin, width);
    const double h = std::max(height, textH + 2 * margin);
    ps.box(x, top - h, x + w, top, kOutline);
    // The stroke stays under the text where the frame has room for both.
    const double band = textH + 2 * margin;
    ps.line(x, top - h, x + w, h >= 2 * band ? top - band : top);
    const StringAttrs keep = ps.stringAttrs;
    ps.stringAttrs.hAlign = kHAlignLeft;
    ps.stringAttrs.vAlign = kVAlignBase;
    ps.stringAt(x + margin, top - margin - tb[0].second, code);
    ps.stringAttrs = keep;
}

}  // namespace

bool drawEan13(PresSpace& ps, double x, double y, double height, std::string_view code, bool box) {
    // The height is the printer's 0.1 mm: on the screen's pixels the bars
    // stand as tall beside the text as on paper.
    const double scale = ps.unitsPerMm() / 10;
    // About the proportions of a printed EAN-13 symbol, never thinner than one unit.
    const double w = std::max(1.0, std::floor(std::floor(height / 50.0) * scale));
    const std::string m = ean13Modules(code);
    if (m.empty() || height <= 0) {
        drawUndrawable(ps, x, y, 95 * w, std::max(0.0, height) * scale, code);
        return false;
    }
    height *= scale;
    // The bars hang from the point down over the rows that follow the
    // barcode's row, which a form leaves empty for them; standing on the
    // point they covered the rows already written above.
    const double bottom = y - height;
    AreaAttrs keep = ps.areaAttrs;
    ps.areaAttrs.color = ps.lineAttrs.color;
    ps.areaAttrs.symbol = 0;
    for (size_t i = 0; i < m.size();) {
        if (m[i] != '1') {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < m.size() && m[j] == '1') ++j;
        // A box on pixels covers its right edge too: the space after a bar
        // would be filled when it is one pixel wide.
        ps.box(x + i * w, bottom, x + j * w - (ps.unit() == kUnitPixel ? 1 : 0), y, kFill);
        i = j;
    }
    ps.areaAttrs = keep;
    if (box) ps.box(x - 2 * w, bottom - 2 * w, x + (m.size() + 2) * w, y + 2 * w, kOutline);
    return true;
}

namespace {
// GraBarcodeEAN13(oPS, {x, y}, nHeight, cCode, lBox, ...): the last three
// arguments are the host's own and not used here.
rt::FunctionRegistrar regEan13("GraBarcodeEAN13", [](rt::Args& a) {
    PresSpace* ps = presSpaceOf(a[0]);
    rt::Array* pos = a[1].arr();
    if (!ps || !pos || pos->size() < 2 || !a[3].isStr()) return rt::Value(false);
    return rt::Value(drawEan13(*ps, (*pos)[0].n(), (*pos)[1].n(), a[2].n(), a[3].sv(), a[4].isLog() && a[4].b()));
});
}  // namespace

}  // namespace rt::ui
